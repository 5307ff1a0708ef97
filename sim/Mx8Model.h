#pragma once
// The MX8 controller: Modbus RTU station 1 with a register image of 345 floats (float k = holding
// registers 2k and 2k+1, most significant byte first). Raw codes follow the specimen through the inverse
// of the sensor's factory calibration; the tables in the image are what the driver converts with.
#include "DeviceModel.h"

#include <array>

namespace vuxsim {

// Up to 15 points of a channel: point j (1..15) is value[j-1] at code[j-1].
struct CalibrationTable {
    std::array<float, 15> value{};
    std::array<float, 15> code{};
};

// The code at which a table reads `value` (value in table units times `scale`): the inverse of the
// piecewise-linear conversion, on the same segments (points from 3 on count when value and code are set).
double calibrationCode(const CalibrationTable& t, double value, double scale);

class Mx8Model : public DeviceModel {
public:
    static constexpr int kFloats = 345;
    static constexpr int kRegisters = 2 * kFloats;
    static constexpr quint8 kStation = 0x01;
    // Float indexes of the image.
    enum Index : int {
        State = 5, // 0 idle, 1 loading, 2 broken
        Time = 6,  // s since the specimen's start
        ForceCode = 8,
        DisplacementCode = 10,
        Extension1Code = 12,
        Extension2Code = 14,
        RateKn = 16,      // kN/s
        PeakKn = 17,      // kN
        ForceValues = 35, // + j, kN
        ForceCodes = 50,  // + j
        SystemMaxForce = 85,
        MotorProtectionAd = 95,
        DisplacementValues = 96, // + j, mm
        DisplacementCodes = 111,
        Extension1Values = 218,
        Extension1Codes = 233,
        Extension2Values = 279,
        Extension2Codes = 294,
    };

    explicit Mx8Model(std::shared_ptr<const Specimen> specimen);

    FrameCut cut(QByteArrayView buf) const override;
    QByteArray answer(QByteArrayView request, double now) override;
    QByteArray corrupt(QByteArray answer) const override;
    char startByte() const override { return char(kStation); }

    float floatAt(int k) const;
    void setFloat(int k, float v);
    quint16 reg(int r) const { return m_regs.at(r); }
    CalibrationTable table(int valuesBase, int codesBase) const;
    // Live values into the image (raw codes, state, time, rate, peak) at time now.
    void refresh(double now);

    static QByteArray readRequest(quint16 address, quint16 count);
    static QByteArray writeFloatRequest(quint16 address, float value);
    static QByteArray exception(quint8 function, quint8 code);
    static void appendCrc(QByteArray& frame);

private:
    double physicalDisplacementCode(double now) const;

    std::array<quint16, kRegisters> m_regs{};
    // The sensors' own characteristics; the image's tables may be rewritten (zero point), these not.
    CalibrationTable m_forceSensor, m_displacementSensor, m_extension1Sensor;
    double m_displacementCodeOffset = 0;
};

} // namespace vuxsim
