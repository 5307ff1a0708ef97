#pragma once
// In-process HID devices for the tests: plugged, pulled, denied access, made to fail, and answering
// output reports through a device model. It behaves like hidapi on Linux: input reports of a device
// without numbered reports come without the report id byte, and output reports carry it first.
#include "links/hid/HidBackend.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace vux::hid {

struct FakeHidSpec {
    quint16 vendorId = 0x0483;
    quint16 productId = 0x5750;
    QString productName, serialNumber, vendorName;
    int outputReportLength = 65; // id byte included
    int inputReportLength = 65;
    bool readWrite = true;
    bool numberedReports = false;
};

class FakeHidBackend : public HidBackend {
public:
    // Called on the GUI thread with each output report as the device receives it (the report id byte
    // of a device without numbered reports already taken off); returns the input reports it sends back.
    using Responder = std::function<QList<QByteArray>(const QByteArray& report)>;

    FakeHidBackend();
    ~FakeHidBackend() override;

    // Plugs a device in and notifies the monitors (posted, like a system notice). Returns its number.
    int plug(const FakeHidSpec& desc, Responder responder = {});
    // Pulls it out: its reads and writes fail from now on, the monitors are notified.
    void pull(int device);
    // Without access the node does not open for reading and writing.
    void setAccess(int device, bool readWrite);
    // Non-zero: every write fails with this error code until set back to 0.
    void failWrites(int device, int error);
    // Non-zero: the next read fails with this error code.
    void failRead(int device, int error);
    void setResponder(int device, Responder responder);
    // Sends an input report as the device would (any thread).
    void inject(int device, const QByteArray& report);

    // Output reports written to the device, as written (report id first).
    QList<QByteArray> writes(int device) const;
    void clearWrites(int device);
    int openHandles(int device) const;
    // Handles destroyed while a read on them was still running (must stay 0).
    int closedWhileReading() const;
    // Reports waiting to be read.
    size_t queued(int device) const;

    // HidBackend
    QList<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidHandle> open(const QString& path, int* error) override;
    std::unique_ptr<HidMonitor> createMonitor() override;

    struct Device;
    struct State;

private:
    void notify();
    std::shared_ptr<Device> find(int device) const;

    std::shared_ptr<State> m_state;
    QList<QPointer<HidMonitor>> m_monitors;
};

} // namespace vux::hid
