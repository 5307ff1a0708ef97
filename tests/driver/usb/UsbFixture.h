#pragma once
// The driver over USB against in-process HID devices: a temporary runtime folder, the fake backend
// installed for the driver's HID controller, and controller models of vuxsim answering the output
// reports the way the controllers' USB interface does.
#include "TestSupport.h"
#include "FakeHidBackend.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

#include "LinkSession.h"
#include "MonitorWindow.h"
#include "links/hid/UsbLink.h"

#include <QTimer>
namespace vuxsim {
class DeviceModel;
}

namespace usbtest {

enum class Controller { Mx4, Press };

// Input report as the controller sends it: kind, payload length, payload, zeros up to size bytes.
QByteArray report(quint8 kind, const QByteArray& payload, int size = 64);
QByteArray dataReport(const QByteArray& payload, int size = 64);
// An MX4 answer frame FD 07 code 00 value sum.
QByteArray mx4Frame(quint8 code, float value);
// A press answer frame A5 00 00 00 channel 04 value 5A.
QByteArray pressFrame(quint8 channel, qint32 value);

// A controller on the USB cable: each output report's command goes to the model, its answer comes back
// as a data report. The specimen has been loading for a few seconds, so the force is well above 0.
class ModelDevice {
public:
    explicit ModelDevice(Controller c);
    ~ModelDevice();
    vux::hid::FakeHidBackend::Responder responder();
    int answered() const { return m_answered; }

private:
    std::shared_ptr<vuxsim::DeviceModel> m_model;
    QElapsedTimer m_clock;
    int m_answered = 0;
};

// The controller's usual strings: product "USB HID Controller", serial per argument.
vux::hid::FakeHidSpec controllerSpec(const QString& serial = QStringLiteral("0001"), int outputLength = 65);

class UsbFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // vuxsetup.ini for the controller over USB (poll timers every 10 ms), plus extra
    // "section|key|value" entries; then Dll_Init and the first scan.
    bool start(Controller c, const QList<QStringList>& extra = {});
    vux::TFrm_dll* win() const;
    vux::LinkSession* session() const;
    vux::hid::UsbLink* usb() const;
    QTimer* pollTimer() const;
    // History lines of the monitor (shown: IsShow = 1).
    QStringList history() const;
    bool historyHas(const QString& line) const;
    // [Log] of LogInfo.ini as key, value pairs, in file order.
    QList<QPair<QString, QString>> log() const;
    bool logHasValue(const QString& value) const;
    QString status(const QString& key) const;
    QString errorStr() const;
    // Waits until the driver has polled the device and force values arrive.
    bool waitForPolling(int timeoutMs = 15000);
    // Plugs a device, then waits until the driver has scanned and holds it as the device in use.
    int plugController(const vux::hid::FakeHidSpec& desc, vux::hid::FakeHidBackend::Responder r = {});

    testsupport::TempRuntime rt;
    std::shared_ptr<vux::hid::FakeHidBackend> fake;
};

} // namespace usbtest
