#include "HidCtl.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace vux::hid {

namespace {
// Big enough for any report a full-speed or high-speed HID device sends; a longer one is cut here and
// still recognised as too long by the handlers.
constexpr size_t kReadBuffer = 1024;

struct QueuedReport {
    quint64 key = 0;
    bool failed = false;
    int error = 0;
    std::vector<uint8_t> bytes; // report id first
};
} // namespace

// What the controller shares with its devices and their readers. The queue is the only part the
// readers touch; everything else belongs to the GUI thread.
struct HidShared {
    std::shared_ptr<HidBackend> backend;
    std::map<quint64, HidDevice*> live; // checked-out devices by key (GUI thread)
    quint64 nextKey = 1;

    std::mutex lock;
    std::deque<QueuedReport> queue;
    bool closed = false;
    quint64 dropped = 0;
    int wakeFd = -1; // eventfd that wakes the GUI thread; -1: the GUI thread polls

    ~HidShared() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    void push(QueuedReport&& r) {
        bool wake = false;
        {
            std::lock_guard g(lock);
            if (closed) return;
            if (queue.size() >= HidCtl::kQueueLimit) {
                ++dropped;
                return;
            }
            wake = queue.empty();
            queue.push_back(std::move(r));
        }
        if (wake && wakeFd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
        }
    }

    // Up to max reports from the front; *more tells whether some are left.
    std::deque<QueuedReport> take(size_t max, bool* more) {
        if (wakeFd >= 0) { // reset the wake-up first: a report pushed into an empty queue wakes again
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
        }
        std::deque<QueuedReport> out;
        std::lock_guard g(lock);
        if (queue.size() <= max) {
            out.swap(queue);
        } else {
            for (size_t i = 0; i < max; ++i) {
                out.push_back(std::move(queue.front()));
                queue.pop_front();
            }
        }
        *more = !queue.empty();
        return out;
    }
};

namespace {
void readerLoop(HidShared* shared, HidHandle* handle, const std::atomic<bool>* stop, quint64 key, bool numbered) {
    std::vector<uint8_t> buf(kReadBuffer + 1);
    while (!stop->load(std::memory_order_acquire)) {
        int error = 0;
        // Read behind a spare byte: hidapi leaves the report id out when the device has no numbered
        // reports, and the handlers always get it first.
        const int n = handle->read(buf.data() + 1, kReadBuffer, HidCtl::kReadTimeoutMs, &error);
        if (n == 0) continue;
        if (n < 0) {
            if (!stop->load(std::memory_order_acquire)) shared->push({key, true, error, {}});
            return; // a failing device fails again at once; a rescan starts a new reader
        }
        const size_t len = std::min(size_t(n), kReadBuffer);
        QueuedReport r;
        r.key = key;
        if (numbered) {
            r.bytes.assign(buf.begin() + 1, buf.begin() + 1 + std::ptrdiff_t(len));
        } else {
            buf[0] = 0;
            r.bytes.assign(buf.begin(), buf.begin() + 1 + std::ptrdiff_t(len));
        }
        shared->push(std::move(r));
    }
}
} // namespace

// ---- HidDevice ---------------------------------------------------------------------------------

HidDevice::HidDevice(std::shared_ptr<HidShared> shared, quint64 key, HidDeviceInfo info)
    : m_shared(std::move(shared)), m_key(key), m_info(std::move(info)) {
    m_shared->live[m_key] = this;
}

HidDevice::~HidDevice() {
    stopReading();
    m_writer.reset();
    m_shared->live.erase(m_key);
}

void HidDevice::SetReportHandler(ReportHandler handler) {
    if (!handler) {
        stopReading();
        m_handler = nullptr;
        return;
    }
    m_handler = std::move(handler);
    if (Reading()) return;
    int error = 0;
    if (!startReading(&error)) m_shared->push({m_key, true, error, {}}); // reported like a failed read
}

bool HidDevice::startReading(int* error) {
    m_reader = m_shared->backend->open(m_info.path, error);
    if (!m_reader) return false;
    m_stop.store(false, std::memory_order_release);
    m_thread = std::thread(readerLoop, m_shared.get(), m_reader.get(), &m_stop, m_key, m_info.numberedReports);
    return true;
}

void HidDevice::stopReading() {
    m_stop.store(true, std::memory_order_release);
    if (m_thread.joinable()) m_thread.join();
    m_reader.reset(); // closed only now that nobody reads it
}

int HidDevice::WriteReport(const QByteArray& report, int* error) {
    int e = 0;
    if (!m_writer) m_writer = m_shared->backend->open(m_info.path, &e);
    int n = -1;
    if (m_writer) n = m_writer->write(reinterpret_cast<const uint8_t*>(report.constData()), size_t(report.size()), &e);
    // A failed node is opened afresh for the next report.
    if (n < 0) m_writer.reset();
    if (error) *error = n < 0 ? e : 0;
    return n;
}

// ---- HidCtl -------------------------------------------------------------------------------------

HidCtl::HidCtl(QObject* parent, std::shared_ptr<HidBackend> backend)
    : QObject(parent), m_backend(std::move(backend)), m_shared(std::make_shared<HidShared>()) {
    setObjectName(QStringLiteral("HidCtl"));
    m_shared->backend = m_backend;
    m_shared->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_shared->wakeFd >= 0) {
        m_wake = new QSocketNotifier(m_shared->wakeFd, QSocketNotifier::Read, this);
        connect(m_wake, &QSocketNotifier::activated, this, &HidCtl::drain);
    } else {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, &HidCtl::drain);
        poll->start(5);
    }
    m_monitor = m_backend->createMonitor();
    if (m_monitor) connect(m_monitor.get(), &HidMonitor::changed, this, &HidCtl::systemChanged);
    // The first scan runs once the thread handles its events again.
    m_scanPosted = true;
    QMetaObject::invokeMethod(this, &HidCtl::postedChange, Qt::QueuedConnection);
}

HidCtl::~HidCtl() { Shutdown(); }

void HidCtl::SetDeviceChangeHandler(std::function<void()> handler) {
    if (m_onChange || !handler) return;
    m_onChange = std::move(handler);
    if (!m_scanPosted && !m_shutdown) {
        m_scanPosted = true;
        QMetaObject::invokeMethod(this, &HidCtl::postedChange, Qt::QueuedConnection);
    }
}

void HidCtl::postedChange() {
    m_scanPosted = false;
    systemChanged();
}

namespace {
bool sameDevice(const HidDeviceInfo& a, const HidDeviceInfo& b) {
    return a.path == b.path && a.vendorId == b.vendorId && a.productId == b.productId &&
           a.serialNumber == b.serialNumber;
}
bool listed(const QList<HidDeviceInfo>& list, const HidDeviceInfo& d) {
    return std::any_of(list.begin(), list.end(), [&](const HidDeviceInfo& x) { return sameDevice(x, d); });
}
} // namespace

void HidCtl::systemChanged() {
    if (m_shutdown) return;
    const QList<HidDeviceInfo> now = m_backend->enumerate();
    QList<HidDeviceInfo> gone, come;
    for (const HidDeviceInfo& d : m_known)
        if (!listed(now, d)) gone.append(d);
    for (const HidDeviceInfo& d : now)
        if (!listed(m_known, d)) come.append(d);
    m_known = now;
    for (const HidDeviceInfo& d : gone) {
        if (m_shutdown) return;
        if (auto h = OnRemoval) h(d);
    }
    for (const HidDeviceInfo& d : come) {
        if (m_shutdown) return;
        if (auto h = OnArrival) h(d);
    }
    if (m_shutdown) return;
    if (auto h = m_onChange) h();
}

void HidCtl::Enumerate(const std::function<bool(const HidDeviceInfo&, int)>& callback) {
    if (m_shutdown) return;
    m_scan = m_backend->enumerate();
    const QList<HidDeviceInfo> scan = m_scan;
    for (int i = 0; i < scan.size(); ++i)
        if (!callback(scan[i], i)) break;
}

std::unique_ptr<HidDevice> HidCtl::CheckOutByIndex(int index) {
    if (m_shutdown || index < 0 || index >= m_scan.size()) return nullptr;
    const quint64 key = m_shared->nextKey++;
    return std::unique_ptr<HidDevice>(new HidDevice(m_shared, key, m_scan[index]));
}

void HidCtl::drain() {
    bool more = false;
    std::deque<QueuedReport> items = m_shared->take(kDrainBatch, &more);
    // A flood of reports is handled in portions, so timers and the windows keep their turn.
    if (more && !m_shutdown) QMetaObject::invokeMethod(this, &HidCtl::drain, Qt::QueuedConnection);
    for (QueuedReport& r : items) {
        if (m_shutdown) return;
        // A report of a device released since it was read goes nowhere.
        const auto it = m_shared->live.find(r.key);
        if (it == m_shared->live.end()) continue;
        HidDevice& dev = *it->second;
        if (r.failed) {
            if (auto h = OnDeviceDataError) h(dev, r.error);
            continue;
        }
        if (!dev.m_handler || r.bytes.empty()) continue;
        const HidDevice::ReportHandler handler = dev.m_handler; // the handler may replace itself
        handler(dev, r.bytes[0], r.bytes.data() + 1, int(r.bytes.size() - 1));
    }
}

void HidCtl::Shutdown() {
    m_shutdown = true;
    m_monitor.reset();
    {
        std::lock_guard g(m_shared->lock);
        m_shared->closed = true;
        m_shared->queue.clear();
    }
    OnArrival = nullptr;
    OnRemoval = nullptr;
    OnDeviceDataError = nullptr;
    m_onChange = nullptr;
}

size_t HidCtl::Pending() const {
    std::lock_guard g(m_shared->lock);
    return m_shared->queue.size();
}

quint64 HidCtl::Dropped() const {
    std::lock_guard g(m_shared->lock);
    return m_shared->dropped;
}

// ---- names --------------------------------------------------------------------------------------

QString DeviceName(const HidDeviceInfo& d) {
    QString name = !d.productName.isEmpty()
                       ? d.productName
                       : QString::asprintf("Device VID=%.4X PID=%.4X", unsigned(d.vendorId), unsigned(d.productId));
    if (!d.serialNumber.isEmpty())
        name += QStringLiteral(" (Serial=%1). VID:%2 and PID:%3")
                    .arg(d.serialNumber, QString::number(d.vendorId), QString::number(d.productId));
    return name;
}

QString DevText(const HidDeviceInfo& d) {
    return DeviceName(d) + QStringLiteral("Vid:") + QString::number(d.vendorId) + QStringLiteral(",PID:") +
           QString::number(d.productId) + QStringLiteral(",ProductName:") + d.productName.trimmed() +
           QStringLiteral(",SerialNumber:") + d.serialNumber.trimmed() + QStringLiteral(",VendorName:") +
           d.vendorName.trimmed();
}

} // namespace vux::hid
