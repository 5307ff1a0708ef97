// The system's HID devices through hidapi (hidraw) and the udev monitor on the "hidraw" subsystem.
#include "HidBackend.h"
#include "ReportDescriptor.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vux::hid {

namespace {

// A null hidapi string becomes an empty QString.
QString wide(const wchar_t* s) { return s ? QString::fromWCharArray(s) : QString(); }

// The kernel's copy of the report descriptor: sysfs first (readable without access to the node), then
// the node itself.
QByteArray reportDescriptor(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // Only a plain hidraw node name maps onto its sysfs entry; any other path goes straight to the
    // ioctl.
    if (name.startsWith(QStringLiteral("hidraw")) && !name.contains(u'/')) {
        QFile f(QStringLiteral("/sys/class/hidraw/%1/device/report_descriptor").arg(name));
        if (f.open(QIODevice::ReadOnly)) {
            // An empty read falls through to the node's own copy.
            const QByteArray d = f.read(HID_MAX_DESCRIPTOR_SIZE);
            if (!d.isEmpty()) return d;
        }
    }
    // Read-only is enough for the descriptor ioctls, and O_NONBLOCK keeps the open from waiting.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    QByteArray out;
    int size = 0;
    // The size is bounded by HID_MAX_DESCRIPTOR_SIZE because that is the capacity of the
    // descriptor's value array.
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 && size > 0 && size <= HID_MAX_DESCRIPTOR_SIZE) {
        hidraw_report_descriptor desc{};
        desc.size = quint32(size);
        if (ioctl(fd, HIDIOCGRDESC, &desc) == 0) out = QByteArray(reinterpret_cast<const char*>(desc.value), size);
    }
    ::close(fd);
    return out;
}

// The node is opened and closed again at once; only whether the open succeeds is kept, as
// readWrite.
bool opensReadWrite(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Returns the fallback when the failing call left errno at 0.
int errnoOr(int fallback) { return errno != 0 ? errno : fallback; }

class HidapiHandle : public HidHandle {
public:
    explicit HidapiHandle(hid_device* dev) : m_dev(dev) {}
    ~HidapiHandle() override { hid_close(m_dev); }
    int read(uint8_t* buf, size_t size, int timeoutMs, int* error) override {
        // errno is cleared first so a value left over from an earlier call is not reported as this
        // read's failure.
        errno = 0;
        const int n = hid_read_timeout(m_dev, buf, size, timeoutMs);
        // hidapi reports a vanished device without an errno of its own.
        if (n < 0 && error) *error = errnoOr(ENODEV);
        return n;
    }
    int write(const uint8_t* data, size_t size, int* error) override {
        errno = 0;
        // A failed write without an errno is reported as EIO.
        const int n = hid_write(m_dev, data, size);
        if (n < 0 && error) *error = errnoOr(EIO);
        return n;
    }

private:
    hid_device* m_dev;
};

class UdevMonitor : public HidMonitor {
public:
    UdevMonitor(udev* u, udev_monitor* m) : m_udev(u), m_mon(m) {
        // Reading the monitor's descriptor drives the notifier; each activation takes one event
        // off the monitor.
        m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_mon), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            // One event per activation; arrival, removal and change all mean a new scan.
            if (udev_device* d = udev_monitor_receive_device(m_mon)) {
                udev_device_unref(d);
                emit changed();
            }
        });
    }
    ~UdevMonitor() override {
        // The notifier goes before the monitor whose descriptor it watches, and the monitor before
        // the udev context it came from.
        delete m_notifier;
        udev_monitor_unref(m_mon);
        udev_unref(m_udev);
    }

private:
    udev* m_udev;
    udev_monitor* m_mon;
    QSocketNotifier* m_notifier = nullptr;
};

class HidapiBackend : public HidBackend {
public:
    // hidapi is initialised once per backend and shut down with it.
    HidapiBackend() { hid_init(); }
    ~HidapiBackend() override { hid_exit(); }

    QList<HidDeviceInfo> enumerate() override {
        QList<HidDeviceInfo> out;
        // Vendor and product 0 list every HID device.
        hid_device_info* list = hid_enumerate(0, 0); // null: no devices (or no udev), an empty scan
        QSet<QString> seen;
        for (hid_device_info* d = list; d; d = d->next) {
            if (!d->path) continue;
            HidDeviceInfo info;
            info.path = QString::fromLocal8Bit(d->path);
            // One entry per node: newer hidapi lists a node once per top-level collection.
            if (seen.contains(info.path)) continue;
            // The first entry of a node is kept; later ones for the same path are skipped.
            seen.insert(info.path);
            info.vendorId = d->vendor_id;
            info.productId = d->product_id;
            info.productName = wide(d->product_string);
            info.serialNumber = wide(d->serial_number);
            info.vendorName = wide(d->manufacturer_string);
            // Report lengths and numbering come from the descriptor, not from hidapi.
            const QByteArray desc = reportDescriptor(info.path);
            const ReportLengths lengths =
                ParseReportDescriptor(reinterpret_cast<const uint8_t*>(desc.constData()), size_t(desc.size()));
            info.outputReportLength = lengths.output;
            info.inputReportLength = lengths.input;
            info.numberedReports = lengths.numbered;
            // Probed here during the scan, so it reflects the node's permissions now.
            info.readWrite = opensReadWrite(info.path);
            out.append(info);
        }
        // The list is freed only after every string has been copied out of it.
        hid_free_enumeration(list);
        return out;
    }

    std::unique_ptr<HidHandle> open(const QString& path, int* error) override {
        // errno is cleared so a failure without one reports ENODEV.
        errno = 0;
        hid_device* dev = hid_open_path(QFile::encodeName(path).constData());
        if (!dev) {
            if (error) *error = errnoOr(ENODEV);
            return nullptr;
        }
        return std::make_unique<HidapiHandle>(dev);
    }

    std::unique_ptr<HidMonitor> createMonitor() override {
        udev* u = udev_new();
        if (!u) return nullptr;
        // The "udev" source: events come after the rules ran, so the node already has its permissions.
        udev_monitor* m = udev_monitor_new_from_netlink(u, "udev");
        // Any failing step frees what was made and returns null, so the controller runs without
        // device notices.
        if (!m || udev_monitor_filter_add_match_subsystem_devtype(m, "hidraw", nullptr) < 0 ||
            udev_monitor_enable_receiving(m) < 0 || udev_monitor_get_fd(m) < 0) {
            if (m) udev_monitor_unref(m);
            udev_unref(u);
            return nullptr;
        }
        return std::make_unique<UdevMonitor>(u, m);
    }
};

std::mutex g_backendLock;
std::shared_ptr<HidBackend> g_testBackend;

} // namespace

std::shared_ptr<HidBackend> SystemHidBackend() {
    // Made on the first call and shared by every later caller; the static's initialisation is
    // thread-safe.
    static std::shared_ptr<HidBackend> backend = std::make_shared<HidapiBackend>();
    return backend;
}

std::shared_ptr<HidBackend> HidBackendInUse() {
    {
        std::lock_guard lock(g_backendLock);
        // The test backend is chosen under the lock; the system backend is fetched outside it.
        if (g_testBackend) return g_testBackend;
    }
    return SystemHidBackend();
}

void SetHidBackendForTests(std::shared_ptr<HidBackend> backend) {
    std::lock_guard lock(g_backendLock);
    // Affects only controllers created afterwards; a null pointer falls back to SystemHidBackend.
    g_testBackend = std::move(backend);
}

} // namespace vux::hid
