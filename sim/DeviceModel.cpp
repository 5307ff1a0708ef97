/*
 * Simulator helpers. SpecimenRun keeps a shared specimen and the moment its run started, and
 * reports the specimen's state at a given time. Alongside are an 8-bit sum and a Modbus CRC for
 * frames, and conversions between floats and four bytes in either byte order.
 */
#include "DeviceModel.h"

#include <cmath>
#include <cstring>

namespace vuxsim {

SpecimenRun::SpecimenRun(std::shared_ptr<const Specimen> specimen) : m_specimen(std::move(specimen)) {}

void SpecimenRun::start(double now) {
    m_start = now;
    m_started = true;
}

double SpecimenRun::time(double now) const {
    if (m_started) return now - m_start;
    // Before start the time is at most -1, for example now=2.5 gives -3.5; status still shows
    // t=0.000 and state idle.
    return -1.0 - std::fabs(now);
}

QString SpecimenRun::status(double now) const {
    const double t = time(now);
    const auto n = [](double v) { return QString::number(v, 'f', 1); };
    return QStringLiteral("fm=%1 reh=%2 rel=%3 state=%4 t=%5 force=%6")
        .arg(n(m_specimen->trueFm()), n(m_specimen->trueReH()), n(m_specimen->trueReL()),
             m_started ? m_specimen->phase(t) : QStringLiteral("idle"),
             QString::number(m_started ? t : 0.0, 'f', 3), n(m_specimen->sample(t).force));
}

quint8 sum8(QByteArrayView bytes) {
    unsigned s = 0;
    for (char c : bytes)
        s += quint8(c);
    // The sum is taken modulo 256: bytes FF 02 give 0x01.
    return quint8(s & 0xFF);
}

quint16 modbusCrc(QByteArrayView bytes) {
    // CRC-16 with start value 0xFFFF and reflected polynomial 0xA001; "123456789" gives 0x4B37.
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

void putFloatLE(QByteArray& out, float v) {
    quint32 u;
    // memcpy copies the float's bit pattern without breaking aliasing rules: 1.0f is 0x3F800000,
    // appended as 00 00 80 3F here and as 3F 80 00 00 in putFloatBE.
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i)
        out.append(char((u >> (8 * i)) & 0xFF));
}

void putFloatBE(QByteArray& out, float v) {
    quint32 u;
    std::memcpy(&u, &v, 4);
    for (int i = 3; i >= 0; --i)
        out.append(char((u >> (8 * i)) & 0xFF));
}

QByteArray bytesOf(std::initializer_list<quint8> bytes) {
    QByteArray out;
    out.reserve(qsizetype(bytes.size()));
    for (quint8 b : bytes)
        out.append(char(b));
    return out;
}

float floatLE(QByteArrayView b) {
    quint32 u = 0;
    // Bytes are taken from index 3 down to 0, so byte 0 ends up in the low bits, the reverse of
    // putFloatLE.
    for (int i = 3; i >= 0; --i)
        u = (u << 8) | byteAt(b, i);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

float floatBE(QByteArrayView b) {
    quint32 u = 0;
    for (int i = 0; i < 4; ++i)
        u = (u << 8) | byteAt(b, i);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

} // namespace vuxsim
