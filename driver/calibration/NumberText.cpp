/*
 * Formats a float for the calibration values: NaN, infinities and zero get fixed texts, and
 * to_chars without a precision gives the shortest round-tripping digits, fixed or scientific by
 * magnitude.
 */
#include "NumberText.h"

#include <charconv>
#include <cmath>

namespace vux {

QString GeneralFloatText(float v) {
    if (std::isnan(v)) return QStringLiteral("NAN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (v == 0.0f) return QStringLiteral("0"); // also for -0
    const float a = std::fabs(v);
    const auto format = (a >= 1e-4f && a < 1e15f) ? std::chars_format::fixed : std::chars_format::scientific;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, format);
    if (r.ec != std::errc()) return QString::number(double(v), 'g', 9);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

} // namespace vux
