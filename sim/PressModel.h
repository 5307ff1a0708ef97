#pragma once
// The controller of a compression press: 11-byte frames A5 00 00 00 ch 04 v v v v 5A without a checksum,
// v a signed 32-bit value, most significant byte first, in units of 10 N (10 N/s for the rate).
#include "DeviceModel.h"

namespace vuxsim {

class PressModel : public DeviceModel {
public:
    static constexpr qsizetype kFrame = 11;
    enum Channel : quint8 { Force = 0, MaxForce = 1, Rate = 2 };

    using DeviceModel::DeviceModel;

    FrameCut cut(QByteArrayView buf) const override;
    QByteArray answer(QByteArrayView request, double now) override;
    QByteArray corrupt(QByteArray answer) const override;
    char startByte() const override { return char(0xA5); }
    QByteArray forceRequest() const override { return request(Force); }

    static QByteArray request(quint8 channel);
    static QByteArray frame(quint8 channel, qint32 value);
    // Newtons in the frame's units of 10 N, rounded and kept within 32 bits.
    static qint32 tens(double newtons);
};

} // namespace vuxsim
