#pragma once
// The USB side of the driver: the HID controller, the devices of its last scan and the one in use. It
// scans whatever link the settings name, and shows and logs the device events; the device in use is
// the first one with the settings' Vid and Pid. As a link it writes output reports to that device and
// hands each of its input reports over as bytesReceived (report id first); the removal of the
// controller's device is its communicationError.
#include "../Link.h"
#include "HidBackend.h"

#include <memory>
#include <vector>

namespace vux::hid {

class HidCtl;
class HidDevice;

class UsbLink : public Link {
    Q_OBJECT
public:
    explicit UsbLink(QObject* parent = nullptr);
    ~UsbLink() override;

    LinkKind kind() const override { return LinkKind::Usb; }
    bool isOpen() const override { return m_current != nullptr; }
    // One output report (byte 0 the report id) to the device in use.
    bool write(const QByteArray& report) override;
    // The device stays; only the settings' next scan or removal changes it.
    void close() override {}

    // Serves the controller of the settings: chooses the device in use among the last scan again.
    void Open();
    // Nothing is reported from now on; every reader stops before its device is closed.
    void Shutdown();

    HidDevice* CurrentDevice() const { return m_current; }
    const std::vector<std::unique_ptr<HidDevice>>& Devices() const { return m_devices; }
    HidCtl* Ctl() const { return m_ctl; }
    // Length of the device's output reports (the report id included), bounded; 0 without a device.
    int OutputReportLength() const;
    // One output report to the device in use: bytes written, or -1 with the system error code.
    int WriteReport(const QByteArray& report, int* error);

    // The HID controller's events.
    void HidCtlArrival(const HidDeviceInfo& device);
    void HidCtlRemoval(const HidDeviceInfo& device);
    void HidCtlDeviceChange();
    bool HidCtlEnumerate(const HidDeviceInfo& device, int index);
    void HidCtlDeviceDataError(HidDevice& device, int error);
    void SetcurDev();

signals:
    // The controller's device was plugged in (the device in use may still be the old one until the scan).
    void arrived();
    // A scan chose the device in use afresh.
    void devicesChanged();

private:
    HidCtl* m_ctl;
    std::vector<std::unique_ptr<HidDevice>> m_devices;
    HidDevice* m_current = nullptr;
    bool m_shutDown = false;
};

// "READ ERROR: " or "WRITE ERROR: " with the system's message and the code in hexadecimal.
QString ErrorLine(const char* prefix, int code);

} // namespace vux::hid
