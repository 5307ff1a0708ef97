/*
 * Exact rational arithmetic on 128-bit integers, built for parsing decimal text, computing with it
 * and rounding half to even. Every constructor and operator ends in make, which puts the sign on
 * the numerator, divides by the gcd and marks the result not valid on a zero denominator or a
 * failed overflow check. Because every number is kept in that reduced form, equality can compare
 * the stored pairs directly. fromStored turns a double into the data layer's text and parses it,
 * and RoundHalfEven divides by the step, rounds the quotient to a whole number and writes the
 * step's decimals.
 */
#include "ExactNumber.h"

#include "TestDatabase.h"

#include <cmath>

namespace results {

namespace {

using Int = Exact::Int;

// The result is never negative; Gcd(0, b) is |b|, so make(0, 5) reduces to 0/1.
Int Gcd(Int a, Int b) {
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b != 0) {
        const Int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// The compiler builtins report overflow instead of wrapping, so each helper returns false when the
// exact result does not fit in Int.
bool Mul(Int a, Int b, Int& out) {
    return !__builtin_mul_overflow(a, b, &out);
}
bool Add(Int a, Int b, Int& out) {
    return !__builtin_add_overflow(a, b, &out);
}

// Enough digits for any stored number (15 significant) and far from the limit of Int (about 1.7e38).
constexpr int kMaxDigits = 30;

// Unchecked: callers keep n at or below kMaxDigits, and 10^30 fits well inside Int.
Int Pow10(int n) {
    Int p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

// floor(a / b) for b > 0.
Int FloorDiv(Int a, Int b) {
    // C++ division truncates toward zero, so a negative non-exact quotient is moved down one: -7 /
    // 2 gives -3, corrected to -4.
    Int q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return q;
}

QString IntText(Int v) {
    if (v == 0) return QStringLiteral("0");
    const bool negative = v < 0;
    QString digits;
    while (v != 0) {
        // For a negative v, v % 10 is negative, so each digit's magnitude is taken instead of
        // negating v itself; -45 yields "5", then "45", then "-45".
        const int d = int(v % 10);
        digits.prepend(QChar(u'0' + (d < 0 ? -d : d)));
        v /= 10;
    }
    return negative ? u'-' + digits : digits;
}

} // namespace

// The single normalising step: a zero denominator or a false valid gives an invalid number, and g
// is at least 1 because q is nonzero here.
Exact Exact::make(Int p, Int q, bool valid) {
    Exact e;
    if (!valid || q == 0) {
        e.m_valid = false;
        return e;
    }
    if (q < 0) {
        p = -p;
        q = -q;
    }
    const Int g = Gcd(p, q);
    e.m_num = g > 1 ? p / g : p;
    e.m_den = g > 1 ? q / g : q;
    return e;
}

Exact Exact::whole(long long n) {
    return make(n, 1, true);
}

Exact Exact::ratio(long long p, long long q) {
    return make(p, q, true);
}

Exact Exact::fraction(Int p, Int q) {
    return make(p, q, true);
}

Exact Exact::notValid() {
    return make(0, 1, false);
}

// The whole trimmed text must be consumed: an optional sign, digits with at most one point, then
// an optional exponent; "-0.125" gives mantissa 125 with 3 places, which is -125/1000 and reduces
// to -1/8.
std::optional<Exact> Exact::fromDecimalText(QStringView text, int maxDecimals) {
    text = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    Int mantissa = 0;
    int digits = 0, fraction = 0;
    bool point = false, any = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9') break;
        any = true;
        // Leading zeros are not significant digits, but after the point they are places: "0.05"
        // ends with mantissa 5 and 2 places.
        if (mantissa == 0 && c == u'0') {
            if (point) ++fraction; // leading zeros after the point still count as places
            continue;
        }
        if (++digits > kMaxDigits) return std::nullopt;
        mantissa = mantissa * 10 + (c.unicode() - u'0');
        if (point) ++fraction;
    }
    if (!any) return std::nullopt;
    int exponent = 0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) expNegative = text[i++] == u'-';
        bool expAny = false;
        for (; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c < u'0' || c > u'9') break;
            expAny = true;
            exponent = exponent * 10 + (c.unicode() - u'0');
            if (exponent > 400) return std::nullopt;
        }
        if (!expAny) return std::nullopt;
        if (expNegative) exponent = -exponent;
    }
    if (i != text.size()) return std::nullopt;
    // value = mantissa × 10^(exponent - fraction)
    int places = fraction - exponent;
    if (mantissa == 0) return Exact();
    // A positive exponent is moved into the mantissa: "4.2e3" is 42 with places 1 - 3 = -2, so
    // 4200 with 0 places.
    if (places < 0) {
        if (digits - places > kMaxDigits) return std::nullopt;
        mantissa *= Pow10(-places);
        places = 0;
    }
    if (places > maxDecimals) {
        // Only digits beyond the documented precision are rounded, half to even.
        const int drop = places - maxDecimals;
        // The mantissa has at most 30 digits and is therefore below half of a unit of 10^31 or
        // more, so it rounds to 0 without computing an overflowing power.
        if (drop > kMaxDigits) {
            mantissa = 0;
        } else {
            const Int unit = Pow10(drop);
            Int q = mantissa / unit;
            const Int r = mantissa % unit;
            // Rounding is applied to the magnitude before the sign is added: "2.345" to 2 places
            // keeps 234 (a tie with an even q), while "2.355" becomes 236.
            if (2 * r > unit || (2 * r == unit && q % 2 != 0)) ++q;
            mantissa = q;
        }
        places = maxDecimals;
    }
    if (places > kMaxDigits) return std::nullopt;
    return make(negative ? -mantissa : mantissa, Pow10(places), true);
}

std::optional<Exact> Exact::fromStored(double v, int maxDecimals) {
    if (!std::isfinite(v)) return std::nullopt;
    return fromDecimalText(db::MaxDotText(v), maxDecimals);
}

int Exact::sign() const {
    return m_num > 0 ? 1 : (m_num < 0 ? -1 : 0);
}

double Exact::toDouble() const {
    return m_valid ? double(m_num) / double(m_den) : std::nan("");
}

Exact operator+(const Exact& a, const Exact& b) {
    Int x = 0, y = 0, p = 0, q = 0;
    // (a/b) + (c/d) = (ad + cb)/(bd); any overflowing step makes ok false, and make then returns
    // an invalid result.
    const bool ok = a.m_valid && b.m_valid && Mul(a.m_num, b.m_den, x) && Mul(b.m_num, a.m_den, y) &&
                    Add(x, y, p) && Mul(a.m_den, b.m_den, q);
    return Exact::make(p, q, ok);
}

Exact operator-(const Exact& a, const Exact& b) {
    Exact negative = b;
    negative.m_num = -negative.m_num;
    return a + negative;
}

Exact operator*(const Exact& a, const Exact& b) {
    if (!a.m_valid || !b.m_valid) return Exact::make(0, 1, false);
    // Cross-reduced first, so that products of reduced fractions stay small.
    const Int g1 = Gcd(a.m_num, b.m_den), g2 = Gcd(b.m_num, a.m_den);
    // Example: 3/4 × 2/9 cross-reduces by 3 and by 2 to 1/2 × 1/3, giving 1/6.
    const Int an = g1 > 1 ? a.m_num / g1 : a.m_num, bd = g1 > 1 ? b.m_den / g1 : b.m_den;
    const Int bn = g2 > 1 ? b.m_num / g2 : b.m_num, ad = g2 > 1 ? a.m_den / g2 : a.m_den;
    Int p = 0, q = 0;
    const bool ok = Mul(an, bn, p) && Mul(ad, bd, q);
    return Exact::make(p, q, ok);
}

Exact operator/(const Exact& a, const Exact& b) {
    if (!b.m_valid || b.m_num == 0) return Exact::make(0, 1, false);
    Exact inverse;
    inverse.m_num = b.m_den;
    inverse.m_den = b.m_num;
    // b is already in lowest terms, so swapping its parts needs no gcd, only the sign moved back
    // onto the numerator so the denominator stays positive.
    if (inverse.m_den < 0) {
        inverse.m_num = -inverse.m_num;
        inverse.m_den = -inverse.m_den;
    }
    return a * inverse;
}

Exact Exact::abs() const {
    Exact e = *this;
    if (e.m_num < 0) e.m_num = -e.m_num;
    return e;
}

bool operator==(const Exact& a, const Exact& b) {
    // Lowest terms with a positive denominator make equal values share the same pair: 2/4 and 1/2
    // are both held as 1/2.
    return a.m_valid && b.m_valid && a.m_num == b.m_num && a.m_den == b.m_den;
}

bool operator<(const Exact& a, const Exact& b) {
    // An overflowing difference is not valid and compares as not less.
    const Exact d = a - b;
    return d.m_valid && d.m_num < 0;
}

Exact RoundingStep::value() const {
    return Exact::fraction(units, Pow10(decimals));
}

Rounded RoundHalfEven(const Exact& x, RoundingStep step) {
    // The step must be positive, with 0 to 6 decimals.
    if (!x.valid() || step.units <= 0 || step.decimals < 0 || step.decimals > 6)
        return {Exact::notValid(), {}};
    const Exact q = x / step.value();
    if (!q.valid()) return {q, {}};
    // Example: 452.5 with step {1, 0} gives q = 905/2, n = 452, twiceRest = 2, which equals the
    // denominator, and n is even, so 452 stands; for -2.5, n = -3 is odd and becomes -2.
    Int n = FloorDiv(q.numerator(), q.denominator());
    const Int twiceRest = 2 * (q.numerator() - n * q.denominator()); // 2 × (q - n), in units of 1/den
    if (twiceRest > q.denominator() || (twiceRest == q.denominator() && n % 2 != 0)) ++n;
    // n × units, written with the step's decimals.
    const Int units = n * step.units;
    QString digits = IntText(units < 0 ? -units : units);
    if (step.decimals > 0) {
        // The digits are padded to at least decimals + 1 before the point is placed: units 5 with
        // 2 decimals becomes "005", then "0.05".
        while (digits.size() <= step.decimals)
            digits.prepend(u'0');
        digits.insert(digits.size() - step.decimals, u'.');
    }
    // Only a nonzero result gets a minus sign, so -0.04 rounded to 0.1 is written "0.0".
    if (units < 0) digits.prepend(u'-');
    return {Exact::fraction(units, Pow10(step.decimals)), digits};
}

} // namespace results
