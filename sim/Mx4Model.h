#pragma once
// The MX4 controller of a universal machine: 9-byte frames FD 07 cc 00 v0 v1 v2 v3 sum, v an IEEE single
// with its least significant byte first, sum the low 8 bits of the sum of bytes 0..7.
#include "DeviceModel.h"

namespace vuxsim {

class Mx4Model : public DeviceModel {
public:
    static constexpr qsizetype kFrame = 9;
    enum Code : quint8 {
        Force = 0x01,        // N (kN in the combined answer)
        Displacement = 0x02, // µm
        Extension = 0x04,    // µm
        MaxForce = 0x05,     // N, peak since the specimen's start
        Rate = 0x06,         // N/s
        Zero1 = 0x08,
        Zero2 = 0x10,
        Zero3 = 0x20, // the last zeroing step: force and displacement read 0 from here on
        RawCode = 0x11,
        UpperReady = 0xD0,
        UpperYield = 0xD2, // ReH, N
        LowerReady = 0xE0,
        LowerYield = 0xE2, // ReL, N
    };

    using DeviceModel::DeviceModel;

    FrameCut cut(QByteArrayView buf) const override;
    QByteArray answer(QByteArrayView request, double now) override;
    QByteArray corrupt(QByteArray answer) const override;
    char startByte() const override { return char(0xFD); }
    QByteArray forceRequest() const override { return request(Force); }

    static QByteArray request(quint8 code);            // FD 07 code 00 00 00 00 00 sum
    static QByteArray combinedRequest();               // FD 08 00 00 00 00 00 00 05
    static QByteArray frame(quint8 code, float value); // FD 07 code 00 v sum
    static QByteArray readyFrame(quint8 code, bool ready);

    double forceOffset() const { return m_forceOffset; }
    double displacementOffset() const { return m_displacementOffset; }

private:
    double m_forceOffset = 0;        // N
    double m_displacementOffset = 0; // mm
};

} // namespace vuxsim
