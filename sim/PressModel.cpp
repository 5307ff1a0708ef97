/*
 * Simulates the press controller. cut() finds frames by their A5 start and 5A end marks, answer()
 * reads the channel byte and returns force, peak or rate from the specimen in 10 N units, and
 * frame() builds both requests and answers.
 */
#include "PressModel.h"

#include <algorithm>
#include <cmath>

namespace vuxsim {

QByteArray PressModel::frame(quint8 channel, qint32 value) {
    QByteArray f(kFrame, char(0));
    f[0] = char(0xA5);
    f[4] = char(channel);
    f[5] = char(0x04);
    // Negative values go out in two's complement.
    const quint32 u = quint32(value);
    for (int i = 0; i < 4; ++i)
        f[6 + i] = char((u >> (8 * (3 - i))) & 0xFF);
    f[10] = char(0x5A);
    return f;
}

QByteArray PressModel::request(quint8 channel) {
    return frame(channel, 0);
}

qint32 PressModel::tens(double newtons) {
    // Example: 12345 N gives 1234.5, rounded to 1235; NaN or infinity gives 0.
    const double v = std::round(newtons / 10.0);
    if (!std::isfinite(v)) return 0;
    return qint32(std::clamp(v, -2147483648.0, 2147483647.0));
}

FrameCut PressModel::cut(QByteArrayView buf) const {
    const qsizetype start = buf.indexOf(char(0xA5));
    if (start < 0) return {buf.size(), false};
    if (start > 0) return {start, false};
    if (buf.size() < kFrame) return {};
    // Without a checksum the end mark is the only check; a mismatch drops one byte so a later A5
    // can start a frame.
    if (byteAt(buf, 10) != 0x5A) return {1, false};
    return {kFrame, true};
}

QByteArray PressModel::answer(QByteArrayView req, double now) {
    if (req.size() != kFrame || byteAt(req, 0) != 0xA5 || byteAt(req, 10) != 0x5A) return {};
    const quint8 ch = byteAt(req, 4);
    switch (ch) {
    case Force:
        return frame(ch, tens(m_run.sample(now).force));
    case MaxForce:
        return frame(ch, tens(m_run.peak(now)));
    case Rate:
        return frame(ch, tens(m_run.sample(now).rate));
    default:
        // Unknown channels answer 0 rather than staying silent.
        return frame(ch, 0);
    }
}

QByteArray PressModel::corrupt(QByteArray a) const {
    if (a.size() >= kFrame) a[kFrame - 1] = char(0x5B); // no checksum here: spoil the end mark
    return a;
}

} // namespace vuxsim
