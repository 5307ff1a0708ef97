#include "Mx4Model.h"

#include <algorithm>
#include <cmath>

namespace vuxsim {

QByteArray Mx4Model::frame(quint8 code, float value) {
    QByteArray f;
    f.reserve(kFrame);
    f.append(char(0xFD)).append(char(0x07)).append(char(code)).append(char(0));
    putFloatLE(f, value);
    f.append(char(sum8(f)));
    return f;
}

QByteArray Mx4Model::readyFrame(quint8 code, bool ready) {
    QByteArray f;
    f.append(char(0xFD)).append(char(0x07)).append(char(code)).append(char(0));
    f.append(char(ready ? 0x55 : 0x00)).append(3, char(0));
    f.append(char(sum8(f)));
    return f;
}

QByteArray Mx4Model::request(quint8 code) {
    return readyFrame(code, false);
}

QByteArray Mx4Model::combinedRequest() {
    QByteArray f(8, char(0));
    f[0] = char(0xFD);
    f[1] = char(0x08);
    f.append(char(sum8(f)));
    return f;
}

FrameCut Mx4Model::cut(QByteArrayView buf) const {
    const qsizetype start = buf.indexOf(char(0xFD));
    if (start < 0) return {buf.size(), false};
    if (start > 0) return {start, false};
    if (buf.size() < kFrame) return {};
    const quint8 kind = byteAt(buf, 1);
    if ((kind != 0x07 && kind != 0x08) || byteAt(buf, 8) != sum8(buf.first(8)))
        return {1, false}; // not a frame or a bad sum: look for the next 0xFD
    return {kFrame, true};
}

QByteArray Mx4Model::answer(QByteArrayView req, double now) {
    if (req.size() != kFrame || byteAt(req, 0) != 0xFD || byteAt(req, 8) != sum8(req.first(8))) return {};
    const SpecimenSample s = m_run.sample(now);
    const double force = s.force - m_forceOffset;
    const double posUm = (s.displacement - m_displacementOffset) * 1000.0;
    const double extUm = s.extension * 1000.0;
    if (byteAt(req, 1) == 0x08) {
        if (byteAt(req, 2) != 0x00) return {};
        return frame(Force, float(force / 1000.0)) + frame(Displacement, float(posUm)) +
               frame(Extension, float(extUm));
    }
    if (byteAt(req, 1) != 0x07) return {};

    const bool broken = m_run.broken(now);
    // A yield force the specimen never had (a cube) reads 0; the others are taken against the zero.
    const auto result = [&](double truth) {
        return broken && truth > 0 ? float(truth - m_forceOffset) : 0.0f;
    };
    const quint8 code = byteAt(req, 2);
    switch (code) {
    case Force:
        return frame(code, float(force));
    case Displacement:
        return frame(code, float(posUm));
    case Extension:
        return frame(code, float(extUm));
    case Rate:
        return frame(code, float(s.rate));
    case MaxForce:
        return frame(code, m_run.started() ? float(std::max(0.0, m_run.peak(now) - m_forceOffset)) : 0.0f);
    case Zero1:
    case Zero2:
        return frame(code, 0);
    case Zero3:
        // At rest the tare is the mean of the idle readings, 0 N: the peak a test shows is then the
        // specimen's own, as "status" tells it.
        m_forceOffset = m_run.started() ? s.force : 0.0;
        m_displacementOffset = s.displacement;
        if (onZeroed) onZeroed();
        return frame(code, 0);
    case LowerReady:
    case UpperReady:
        return readyFrame(code, broken);
    case LowerYield:
        return frame(code, result(m_run.specimen().trueReL()));
    case UpperYield:
        return frame(code, result(m_run.specimen().trueReH()));
    case RawCode: {
        // Raw code in four nibbles, one per byte: the force in units of 10 N.
        const long c = std::clamp<long>(std::lround(force / 10.0), 0, 0xFFFF);
        QByteArray f = readyFrame(code, false);
        for (int i = 0; i < 4; ++i)
            f[4 + i] = char((c >> (4 * i)) & 0xF);
        f[8] = char(sum8(QByteArrayView(f).first(8)));
        return f;
    }
    default:
        return frame(code, 0); // an unknown command is echoed
    }
}

QByteArray Mx4Model::corrupt(QByteArray a) const {
    if (a.size() >= kFrame) a[kFrame - 1] = char(quint8(a[kFrame - 1]) + 1);
    return a;
}

} // namespace vuxsim
