/*
 * Simulates HID devices for tests behind the HidBackend interface. Each device lives in a shared
 * Device record, held both by the backend's map and by every handle opened on it, and one mutex
 * and condition variable in the shared State guard all of them. Pulling a device takes it out of
 * the map and marks it absent; handles already open keep the record, but their reads and writes
 * fail with ENODEV. A write records the report, hands it to the device's responder outside the
 * lock, queues the answers as input and wakes waiting reads. Plugging and pulling post a changed
 * signal to every live monitor.
 */
#include "FakeHidBackend.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vux::hid {

struct FakeHidBackend::Device {
    int number = 0;
    FakeHidSpec desc;
    QString path;
    bool present = true;
    // Stays set until set back to 0, unlike readError, which the next read clears.
    int writeError = 0;
    int readError = 0;
    // Open handles: raised by open, lowered by the handle's destructor.
    int handles = 0;
    Responder responder; // GUI thread only
    // Each entry is one whole input report, handed out by one read.
    std::deque<QByteArray> input;
    QList<QByteArray> writes;
};

struct FakeHidBackend::State {
    mutable std::mutex lock;
    std::condition_variable arrived;
    std::map<int, std::shared_ptr<Device>> devices; // present ones, in plug order
    // Device numbers start at 1 and are never reused, even after a pull.
    int next = 1;
    int closedWhileReading = 0;
};

namespace {
class FakeHandle : public HidHandle {
public:
    FakeHandle(std::shared_ptr<FakeHidBackend::State> s, std::shared_ptr<FakeHidBackend::Device> d)
        : m_state(std::move(s)), m_dev(std::move(d)) {}
    // A read still waiting on this handle at destruction is counted, for the tests to check.
    ~FakeHandle() override {
        std::lock_guard g(m_state->lock);
        if (m_reading > 0) ++m_state->closedWhileReading;
        --m_dev->handles;
    }

    int read(uint8_t* buf, size_t size, int timeoutMs, int* error) override {
        std::unique_lock g(m_state->lock);
        ++m_reading;
        // Waits at most timeoutMs; the condition is checked first, so a pulled device, a pending
        // error or queued input returns at once.
        m_state->arrived.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                  [&] { return !m_dev->present || m_dev->readError || !m_dev->input.empty(); });
        --m_reading;
        // Absence comes before a pending read error, and the error comes before queued data.
        if (!m_dev->present) return fail(error, ENODEV);
        if (m_dev->readError) {
            const int e = m_dev->readError;
            m_dev->readError = 0;
            return fail(error, e);
        }
        if (m_dev->input.empty()) return 0;
        const QByteArray r = m_dev->input.front();
        m_dev->input.pop_front();
        // A report longer than the buffer is cut to fit and its remaining bytes are lost: a
        // 65-byte report read into 64 bytes returns 64.
        const size_t n = std::min(size, size_t(r.size()));
        std::memcpy(buf, r.constData(), n);
        return int(n);
    }

    int write(const uint8_t* data, size_t size, int* error) override {
        FakeHidBackend::Responder responder;
        QByteArray seen;
        {
            std::lock_guard g(m_state->lock);
            if (!m_dev->present) return fail(error, ENODEV);
            if (m_dev->writeError) return fail(error, m_dev->writeError);
            // An empty write fails with EINVAL, since it has no first byte to look at.
            if (size == 0) return fail(error, EINVAL);
            const QByteArray report(reinterpret_cast<const char*>(data), qsizetype(size));
            m_dev->writes.append(report);
            // The kernel takes a zero report id off before the device sees the report.
            seen = !m_dev->desc.numberedReports && data[0] == 0 ? report.mid(1) : report;
            responder = m_dev->responder;
        }
        // The responder runs without the lock so it can call back into the backend, for example
        // inject, which would otherwise lock the same non-recursive mutex twice.
        if (responder) {
            const QList<QByteArray> answers = responder(seen);
            std::lock_guard g(m_state->lock);
            // Answers for a device pulled while the responder ran are dropped.
            if (m_dev->present)
                for (const QByteArray& a : answers) m_dev->input.push_back(a);
            m_state->arrived.notify_all();
        }
        // Returns the full size written, report id included.
        return int(size);
    }

private:
    static int fail(int* error, int e) {
        if (error) *error = e;
        return -1;
    }
    std::shared_ptr<FakeHidBackend::State> m_state;
    std::shared_ptr<FakeHidBackend::Device> m_dev;
    // Reads in progress on this handle.
    int m_reading = 0; // under the state lock
};
} // namespace

FakeHidBackend::FakeHidBackend() : m_state(std::make_shared<State>()) {}
FakeHidBackend::~FakeHidBackend() = default;

int FakeHidBackend::plug(const FakeHidSpec& desc, Responder responder) {
    int number;
    {
        std::lock_guard g(m_state->lock);
        auto d = std::make_shared<Device>();
        d->number = number = m_state->next++;
        d->desc = desc;
        d->path = QStringLiteral("/dev/fakehidraw%1").arg(number);
        d->responder = std::move(responder);
        m_state->devices[number] = d;
    }
    // Monitors are notified after the lock is released.
    notify();
    return number;
}

void FakeHidBackend::pull(int device) {
    {
        std::lock_guard g(m_state->lock);
        const auto it = m_state->devices.find(device);
        // An unknown or already pulled device is ignored, and no notice is posted.
        if (it == m_state->devices.end()) return;
        it->second->present = false;
        // Queued input is dropped and waiting reads are woken; they then fail with ENODEV.
        it->second->input.clear();
        m_state->devices.erase(it);
        m_state->arrived.notify_all();
    }
    notify();
}

// Callers hold the state lock. Returns null for an unknown or pulled device, so the setters below
// do nothing for it.
std::shared_ptr<FakeHidBackend::Device> FakeHidBackend::find(int device) const {
    const auto it = m_state->devices.find(device);
    return it == m_state->devices.end() ? nullptr : it->second;
}

void FakeHidBackend::setAccess(int device, bool readWrite) {
    std::lock_guard g(m_state->lock);
    // Only later opens see the change; handles already open keep working.
    if (auto d = find(device)) d->desc.readWrite = readWrite;
}

void FakeHidBackend::failWrites(int device, int error) {
    std::lock_guard g(m_state->lock);
    if (auto d = find(device)) d->writeError = error;
}

void FakeHidBackend::failRead(int device, int error) {
    std::lock_guard g(m_state->lock);
    if (auto d = find(device)) d->readError = error;
    // Wakes a waiting read so it fails now rather than at its timeout.
    m_state->arrived.notify_all();
}

void FakeHidBackend::setResponder(int device, Responder responder) {
    std::lock_guard g(m_state->lock);
    if (auto d = find(device)) d->responder = std::move(responder);
}

void FakeHidBackend::inject(int device, const QByteArray& report) {
    std::lock_guard g(m_state->lock);
    if (auto d = find(device)) d->input.push_back(report);
    m_state->arrived.notify_all();
}

QList<QByteArray> FakeHidBackend::writes(int device) const {
    std::lock_guard g(m_state->lock);
    const auto d = find(device);
    return d ? d->writes : QList<QByteArray>();
}

void FakeHidBackend::clearWrites(int device) {
    std::lock_guard g(m_state->lock);
    if (auto d = find(device)) d->writes.clear();
}

int FakeHidBackend::openHandles(int device) const {
    std::lock_guard g(m_state->lock);
    const auto d = find(device);
    // A pulled device reports 0 even while handles on it still exist.
    return d ? d->handles : 0;
}

int FakeHidBackend::closedWhileReading() const {
    std::lock_guard g(m_state->lock);
    return m_state->closedWhileReading;
}

size_t FakeHidBackend::queued(int device) const {
    std::lock_guard g(m_state->lock);
    const auto d = find(device);
    return d ? d->input.size() : 0;
}

QList<HidDeviceInfo> FakeHidBackend::enumerate() {
    std::lock_guard g(m_state->lock);
    QList<HidDeviceInfo> out;
    // Lists present devices only, in plug order.
    for (const auto& [n, d] : m_state->devices) {
        HidDeviceInfo i;
        i.path = d->path;
        i.vendorId = d->desc.vendorId;
        i.productId = d->desc.productId;
        i.productName = d->desc.productName;
        i.serialNumber = d->desc.serialNumber;
        i.vendorName = d->desc.vendorName;
        i.outputReportLength = d->desc.outputReportLength;
        i.inputReportLength = d->desc.inputReportLength;
        i.readWrite = d->desc.readWrite;
        i.numberedReports = d->desc.numberedReports;
        out.append(i);
    }
    return out;
}

std::unique_ptr<HidHandle> FakeHidBackend::open(const QString& path, int* error) {
    std::lock_guard g(m_state->lock);
    for (const auto& [n, d] : m_state->devices) {
        if (d->path != path) continue;
        // A device without read-write access refuses with EACCES; a path matching no present
        // device gives ENOENT.
        if (!d->desc.readWrite) {
            if (error) *error = EACCES;
            return nullptr;
        }
        ++d->handles;
        return std::make_unique<FakeHandle>(m_state, d);
    }
    if (error) *error = ENOENT;
    return nullptr;
}

std::unique_ptr<HidMonitor> FakeHidBackend::createMonitor() {
    auto m = std::make_unique<HidMonitor>();
    // Drops pointers to monitors already destroyed; the caller owns the monitor, and the QPointer
    // only tracks it.
    m_monitors.removeAll(QPointer<HidMonitor>());
    m_monitors.append(m.get());
    return m;
}

void FakeHidBackend::notify() {
    for (const QPointer<HidMonitor>& m : m_monitors)
        if (m) QMetaObject::invokeMethod(m.data(), &HidMonitor::changed, Qt::QueuedConnection);
}

} // namespace vux::hid
