/*
 * Writes the files a test leaves: the curve text built line by line with FormatFixed, and the
 * window picture as BMP. FormatFixed rounds on decimal digits taken from the C library's 15-digit
 * scientific text rather than on the binary double. Both savers go through QSaveFile, which writes
 * to a temporary file and only replaces the target on commit.
 */
#include "CurveFiles.h"

#include "CurvePointTable.h"

#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace acquisition {

QString MomentStem(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyyMMdd-hhmmss"));
}

QString FormatFixed(double v, int decimals) {
    // NaN and infinities skip the digit work and get Qt's own text.
    if (!std::isfinite(v)) return QString::number(v);
    // Clamped so that keep and the zero padding below stay in range.
    decimals = std::clamp(decimals, 0, 15);
    // The 15 significant digits of the value, rounded by the C library (exactly).
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));
    QByteArray digits;
    for (const char* p = buf; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits.append(*p);
    const char* e = std::strchr(buf, 'e');
    int exp = e ? std::atoi(e + 1) : 0; // value = d0.d1d2... × 10^exp
    // Keep the digits down to 10^-decimals, rounding half away from zero on the next one.
    const int keep = exp + decimals + 1;
    // The value is below half a unit of the last decimal: 0.0004 with 2 decimals has keep = −1 and
    // becomes "0.00".
    if (keep < 0) {
        digits = "0";
        exp = -decimals;
    } else if (keep < digits.size()) {
        const bool up = digits[keep] >= '5';
        digits.truncate(keep);
        if (up) {
            int i = keep - 1;
            // A carry through nines: 9.995 with 2 decimals turns "999" into "1000" with exp 1,
            // giving "10.00".
            while (i >= 0 && digits[i] == '9')
                digits[i--] = '0';
            if (i >= 0) {
                digits[i] = char(digits[i] + 1);
            } else {
                digits.prepend('1');
                ++exp;
            }
        }
        // keep = 0 without rounding up, e.g. 0.004 with 2 decimals, leaves no digits.
        if (digits.isEmpty()) {
            digits = "0";
            exp = -decimals;
        }
    }
    // Place the point: digit k stands for 10^(exp - k).
    QByteArray intPart, fracPart;
    for (int k = 0; k < digits.size(); ++k) {
        const int power = exp - k;
        if (power >= 0)
            intPart.append(digits[k]);
        else if (-power <= decimals)
            fracPart.append(digits[k]);
    }
    // Zeros for the powers between the last kept digit and 10^0, as for 1e20 with 0 decimals.
    if (exp >= digits.size()) intPart.append(QByteArray(exp - digits.size() + 1, '0'));
    // Leading fraction zeros for values below 1: 0.05 has exp −2, so one zero goes before its "5".
    if (exp < 0) fracPart.prepend(QByteArray(std::min(-exp - 1, decimals), '0'));
    while (fracPart.size() < decimals)
        fracPart.append('0');
    fracPart.truncate(decimals);
    if (intPart.isEmpty()) intPart = "0";
    while (intPart.size() > 1 && intPart[0] == '0')
        intPart.remove(0, 1);
    QByteArray text = intPart;
    if (decimals > 0) text += '.' + fracPart;
    // A result with no nonzero digit gets no minus sign: −0.004 with 2 decimals gives "0.00".
    const bool zero = !text.contains('1') && !text.contains('2') && !text.contains('3') &&
                      !text.contains('4') && !text.contains('5') && !text.contains('6') &&
                      !text.contains('7') && !text.contains('8') && !text.contains('9');
    if (v < 0 && !zero) text.prepend('-');
    return QString::fromLatin1(text);
}

QByteArray CurveText(const CurvePointTable& points) {
    QByteArray out = CurvePointTable::fieldNames().join(u'\t').toLatin1() + "\r\n";
    out.reserve(out.size() + points.values().size() * 24);
    for (const CurvePoint& p : points.values()) {
        out += FormatFixed(p.PlayTime, 2).toLatin1();
        out += '\t';
        out += FormatFixed(p.LoadValue, 2).toLatin1();
        out += '\t';
        if (p.PositionValue) out += FormatFixed(*p.PositionValue, 0).toLatin1();
        out += '\t';
        if (p.ExtendValue) out += FormatFixed(*p.ExtendValue, 0).toLatin1();
        out += "\r\n";
    }
    return out;
}

bool SaveCurveText(const QString& path, const CurvePointTable& points, QString* error) {
    QSaveFile f(path);
    // If open or write fails, commit is skipped and QSaveFile drops the temporary file on
    // destruction.
    if (!f.open(QIODevice::WriteOnly) || f.write(CurveText(points)) < 0 || !f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

bool SaveWindowPicture(const QString& path, const QImage& picture, QString* error) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    QImageWriter w(&f, "BMP");
    if (!w.write(picture)) {
        if (error) *error = w.errorString();
        // The writer's reason is taken first; cancelling makes sure the half-written temporary
        // file is never committed.
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

} // namespace acquisition
