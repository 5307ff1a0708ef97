#pragma once
// What the benchmarks share: a host that takes what the protocol code hands out and drops it, a driver
// state to run the handlers on, and the protocols' frames.
#include "core/DriverHost.h"
#include "core/ShareMem.h"

#include <QByteArray>
#include <QString>

namespace benchsupport {

class NullHost : public vux::DriverHost {
public:
    long writes = 0, lines = 0;
    bool shown = true; // false: the monitor hidden and nothing logged
    bool Write(const QByteArray&) override { return ++writes, true; }
    void SendUsb(const vux::Command&) override { ++writes; }
    void AddToHistory(const QString&) override { ++lines; }
    bool HistoryWanted() const override { return shown; }
    bool ChargeChecked() const override { return true; }
    void SetStateText(const QString&) override {}
    void CloseLink() override {}
};

// A zeroed block as a start leaves it, for the controller and link given.
vux::TUIShareMem& FreshState(int devType, int linkType);

// Frames as the controllers send them.
QByteArray Mx4Answer(uint8_t cmd, float value);
QByteArray PressAnswer(uint8_t channel, int32_t value);
QByteArray Mx8ReadAnswer(const float* values, int count);
// Force, displacement and extension tables in the register image, as a calibrated machine has them.
void FillCalibration();

} // namespace benchsupport
