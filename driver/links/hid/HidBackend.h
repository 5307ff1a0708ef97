#pragma once
// What the HID controller needs from the system: the devices present, an open device node, and a
// notice when devices come and go. The real backend is hidapi (hidraw) with a udev monitor; tests
// install the in-process fake.
#include <QList>
#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vux::hid {

struct HidDeviceInfo {
    QString path; // device node, unique while the device is present
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString productName, serialNumber, vendorName;
    // Longest report of each direction in bytes, the report id byte included (0: the device has none).
    int outputReportLength = 0;
    int inputReportLength = 0;
    bool readWrite = false;       // the node opens for reading and writing
    bool numberedReports = false; // the report descriptor declares report ids
};

// One open device node. read() is called by the device's reader thread only, write() by the GUI
// thread only; the node is closed when the handle is destroyed.
class HidHandle {
public:
    virtual ~HidHandle() = default;
    // One input report as hidapi hands it over: without the report id byte when the device has no
    // numbered reports. 0 after timeoutMs without a report; -1 on failure with the system error code.
    virtual int read(uint8_t* buf, size_t size, int timeoutMs, int* error) = 0;
    // One output report, its first byte the report id (0 without numbered reports). Bytes written, or
    // -1 with the system error code.
    virtual int write(const uint8_t* data, size_t size, int* error) = 0;
};

// Raised on the GUI thread whenever the system's set of HID devices may have changed.
class HidMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // The devices present, their strings and report lengths read now.
    virtual QList<HidDeviceInfo> enumerate() = 0;
    // Null with the system error code when the node does not open for reading and writing.
    virtual std::unique_ptr<HidHandle> open(const QString& path, int* error) = 0;
    // Null when the system offers no device notices (the first scan still runs).
    virtual std::unique_ptr<HidMonitor> createMonitor() = 0;
};

// The backend new HID controllers use: the one installed for tests, else hidapi.
std::shared_ptr<HidBackend> HidBackendInUse();
// Installs a backend for the controllers created from now on; null restores hidapi.
void SetHidBackendForTests(std::shared_ptr<HidBackend> backend);
// hidapi and udev, created on first use and kept for the process.
std::shared_ptr<HidBackend> SystemHidBackend();

} // namespace vux::hid
