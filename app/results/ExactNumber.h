#pragma once
// Exact numbers for the lab's figures. Forces and dimensions enter as the decimals they are stored
// and shown as, every step is a fraction of whole numbers, and a figure is rounded once, half to
// even, at its end: 452.5 goes to 452 and 453.5 to 454, and a stored 4.2 kN is 4.2 kN, not the
// binary number nearest to it.
#include <QString>
#include <QStringView>
#include <optional>

namespace results {

// p/q with q > 0, kept in lowest terms. An operation whose result does not fit leaves a number that
// is not valid(); every later step keeps it so, and the caller reports "数值超出范围".
class Exact {
public:
    using Int = __int128;

    Exact() = default; // 0
    static Exact whole(long long n);
    // p / q; q = 0 gives a number that is not valid.
    static Exact ratio(long long p, long long q);
    // p / q of any size; q = 0 gives a number that is not valid.
    static Exact fraction(Int p, Int q);
    // A number that is not valid (a dimension that cannot be used).
    static Exact notValid();
    // A decimal text ("4.2", "-0.125", "1e-05"), digits beyond maxDecimals rounded half to even.
    static std::optional<Exact> fromDecimalText(QStringView text, int maxDecimals);
    // A stored number as the data layer renders it (shortest form, 15 significant digits), read
    // back as that decimal: the value the operator sees in the list.
    static std::optional<Exact> fromStored(double v, int maxDecimals);

    bool valid() const { return m_valid; }
    int sign() const;
    bool isZero() const { return m_num == 0; }
    Int numerator() const { return m_num; }
    Int denominator() const { return m_den; }
    double toDouble() const;

    friend Exact operator+(const Exact& a, const Exact& b);
    friend Exact operator-(const Exact& a, const Exact& b);
    friend Exact operator*(const Exact& a, const Exact& b);
    friend Exact operator/(const Exact& a, const Exact& b);
    Exact abs() const;
    // Comparisons of valid numbers (an invalid one compares as not equal and not less).
    friend bool operator==(const Exact& a, const Exact& b);
    friend bool operator<(const Exact& a, const Exact& b);
    friend bool operator>(const Exact& a, const Exact& b) { return b < a; }
    friend bool operator<=(const Exact& a, const Exact& b) { return a < b || a == b; }
    friend bool operator>=(const Exact& a, const Exact& b) { return b <= a; }

private:
    static Exact make(Int p, Int q, bool valid);
    Int m_num = 0;
    Int m_den = 1;
    bool m_valid = true;
};

// A rounding step: units × 10^-decimals (0.1 MPa is {1, 1}, 5 MPa is {5, 0}).
struct RoundingStep {
    int units = 1;
    int decimals = 0;
    Exact value() const;
};

// x rounded to a whole multiple of step, half to even (a tie goes to the even multiple), and its
// text with the step's decimals and "." ("30.0", "452", "455"). Empty text when x is not valid.
struct Rounded {
    Exact value;
    QString text;
};
Rounded RoundHalfEven(const Exact& x, RoundingStep step);

} // namespace results
