#pragma once
// The HID device controller of the driver's window: scans the devices, reports arrival, removal and
// change on the GUI thread, checks devices out, writes output reports and reads input reports.
//
// Each device with an input-report handler has a reader thread of its own. The thread reads with a
// time-out and a stop flag and puts every report into one small mutex-guarded queue; the GUI thread
// drains that queue in arrival order and calls the handlers there, so the handlers and the poll timers
// never run at the same time. A device is closed only after its reader stopped.
#include "HidBackend.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QSocketNotifier;

namespace vux::hid {

struct HidShared;
class HidCtl;

// A device checked out from the controller.
class HidDevice {
public:
    // (device, report id, data after the id, number of data bytes), on the GUI thread.
    using ReportHandler = std::function<void(HidDevice&, uint8_t, const uint8_t*, int)>;

    ~HidDevice(); // stops the reader, then closes the device
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    const HidDeviceInfo& info() const { return m_info; }
    bool HasReadWriteAccess() const { return m_info.readWrite; }

    // A handler starts the reader (the device is opened for it); null stops it.
    void SetReportHandler(ReportHandler handler);
    bool HasReportHandler() const { return bool(m_handler); }
    bool Reading() const { return m_thread.joinable(); }

    // One output report (byte 0 the report id): bytes written, or -1 with the system error code.
    int WriteReport(const QByteArray& report, int* error);

private:
    friend class HidCtl;
    HidDevice(std::shared_ptr<HidShared> shared, quint64 key, HidDeviceInfo info);
    void stopReading();
    bool startReading(int* error);

    std::shared_ptr<HidShared> m_shared;
    quint64 m_key;
    HidDeviceInfo m_info;
    ReportHandler m_handler;
    std::unique_ptr<HidHandle> m_writer;
    std::unique_ptr<HidHandle> m_reader;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

class HidCtl : public QObject {
    Q_OBJECT
public:
    // Scans once soon after creation (a posted device change), and again on every system notice.
    explicit HidCtl(QObject* parent, std::shared_ptr<HidBackend> backend = HidBackendInUse());
    ~HidCtl() override;

    // Events, all on the GUI thread. Arrival and removal name devices of the last scan (their strings
    // cached then, so a removed device can still be named); the change follows them.
    std::function<void(const HidDeviceInfo&)> OnArrival;
    std::function<void(const HidDeviceInfo&)> OnRemoval;
    std::function<void(HidDevice&, int error)> OnDeviceDataError;
    // Setting the change handler scans once more; setting it again while one is set does nothing.
    bool HasDeviceChangeHandler() const { return bool(m_onChange); }
    void SetDeviceChangeHandler(std::function<void()> handler);

    // Scans now and calls back for every device with its index; the callback returns false to stop.
    void Enumerate(const std::function<bool(const HidDeviceInfo&, int)>& callback);
    // The device of that index in the scan running or last run; null for a bad index.
    std::unique_ptr<HidDevice> CheckOutByIndex(int index);

    // The scan posted at creation (or by a new change handler) has not run yet.
    bool ScanPending() const { return m_scanPosted; }

    // From now on nothing is reported: no notices, no scans, queued reports dropped.
    void Shutdown();
    bool IsShutDown() const { return m_shutdown; }
    // Reports waiting in the queue (tests); reports dropped because it was full.
    size_t Pending() const;
    quint64 Dropped() const;

    // How long a reader waits for a report before it looks at its stop flag.
    static constexpr int kReadTimeoutMs = 50;
    // Reports the queue holds before it drops new ones (the GUI thread is stuck).
    static constexpr size_t kQueueLimit = 4096;
    // Reports handled at one wake-up of the GUI thread.
    static constexpr size_t kDrainBatch = 256;

private:
    void systemChanged();
    void postedChange();
    void drain();

    std::shared_ptr<HidBackend> m_backend;
    std::shared_ptr<HidShared> m_shared;
    std::unique_ptr<HidMonitor> m_monitor;
    QSocketNotifier* m_wake = nullptr;
    QList<HidDeviceInfo> m_known; // devices of the last notice, for arrival and removal
    QList<HidDeviceInfo> m_scan;  // devices of the last Enumerate
    std::function<void()> m_onChange;
    bool m_shutdown = false;
    bool m_scanPosted = false;
};

// Name of a device in messages: product name or "Device VID=.. PID=..", with the serial number.
QString DeviceName(const HidDeviceInfo& d);
// DeviceName followed by ids and strings, for the log.
QString DevText(const HidDeviceInfo& d);

} // namespace vux::hid
