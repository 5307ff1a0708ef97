/*
 * Wraps a HID controller as a Link. The constructor routes the controller's arrival, removal,
 * device-change and read-error callbacks to the handlers here, which log them and, for the
 * settings' controller, update the device in use. A device change clears and refills m_devices
 * through HidCtlEnumerate. SetcurDev then picks the first device whose ids match the shared block
 * and installs a report handler that re-emits each input report with its id in front. Writes go to
 * that device only, and after Shutdown sets m_shutDown every handler returns at once.
 */
#include "UsbLink.h"

#include "HidCtl.h"
#include "ReportDescriptor.h"

#include "../../core/Controllers.h"
#include "../../core/ShareMem.h"
#include "../../core/Status.h"

#include <cstring>

namespace vux::hid {

namespace {
// The block's Vid and Pid are ints, so the device ids are widened to int before comparing; a null
// block matches nothing.
bool isController(const TUIShareMem* b, const HidDeviceInfo& d) {
    return b && int(d.vendorId) == b->Vid && int(d.productId) == b->Pid;
}

QString exceptionText(const std::exception& e) {
    return QString::fromLocal8Bit(e.what()).trimmed();
}

QString currentDevText(const HidDevice* d) {
    return d ? DevText(d->info()) : QString();
}
} // namespace

QString ErrorLine(const char* prefix, int code) {
    // Error 22, for instance, ends with "(16)": the code is printed in upper-case hexadecimal
    // after the system message.
    return QString::fromLatin1(prefix) + QString::fromLocal8Bit(std::strerror(code)) + QStringLiteral(" (") +
           QString::number(uint(code), 16).toUpper() + u')';
}

UsbLink::UsbLink(QObject* parent) : Link(parent), m_ctl(new HidCtl(this)) {
    setObjectName(QStringLiteral("HidCtl"));
    m_ctl->OnArrival = [this](const HidDeviceInfo& d) { HidCtlArrival(d); };
    m_ctl->OnRemoval = [this](const HidDeviceInfo& d) { HidCtlRemoval(d); };
    m_ctl->OnDeviceDataError = [this](HidDevice& d, int error) { HidCtlDeviceDataError(d, error); };
    m_ctl->SetDeviceChangeHandler([this] { HidCtlDeviceChange(); });
}

UsbLink::~UsbLink() {
    Shutdown();
}

void UsbLink::Shutdown() {
    // Set first, so callbacks still arriving during teardown return at once; m_current is cleared
    // before m_devices because it points into that list.
    m_shutDown = true;
    m_current = nullptr;
    m_devices.clear(); // each reader stops before its device is closed
    m_ctl->Shutdown();
}

void UsbLink::Open() {
    // A missing handler is installed again; otherwise the last scan's list is searched again
    // without a new scan.
    if (!m_ctl->HasDeviceChangeHandler())
        m_ctl->SetDeviceChangeHandler([this] { HidCtlDeviceChange(); });
    else
        SetcurDev(); // the settings may name another controller kind or other ids than at the last scan
}

int UsbLink::OutputReportLength() const {
    return m_current ? qBound(0, m_current->info().outputReportLength, kMaxReportLength) : 0;
}

int UsbLink::WriteReport(const QByteArray& report, int* error) {
    if (!m_current) {
        *error = ENODEV;
        return -1;
    }
    return m_current->WriteReport(report, error);
}

bool UsbLink::write(const QByteArray& report) {
    int error = 0;
    // A short write counts as a failure just as an error does.
    return WriteReport(report, &error) == report.size();
}

void UsbLink::HidCtlArrival(const HidDeviceInfo& device) {
    if (m_shutDown || !isController(pUIShareMem, device)) return;
    try {
        ToHistory(QStringLiteral("Arrival of ") + DeviceName(device));
        WriteLog(QStringLiteral("插上USB设备：") + DevText(device));
        // Only signals; m_current stays as it was until the next device change scans again.
        emit arrived();
    } catch (const std::exception& e) {
        const QString value = QStringLiteral("插上USB设备：") + DevText(device) +
                              QStringLiteral(",ErrorMessage: ") + exceptionText(e);
        WriteLog(value, QStringLiteral("HidCtlArrival Error: "));
        SetErrorStr(value);
    }
}

void UsbLink::HidCtlRemoval(const HidDeviceInfo& device) {
    if (m_shutDown || !isController(pUIShareMem, device)) return;
    try {
        ToHistory(QStringLiteral("Removal of ") + DeviceName(device));
        WriteLog(QStringLiteral("拔出USB设备：") + DevText(device));
        // Any removed device with the settings' ids clears the device in use, so isOpen turns
        // false before communicationError is emitted.
        m_current = nullptr;
        emit communicationError(QStringLiteral("拔出USB设备：") + DevText(device));
    } catch (const std::exception&) {
        const QString value = QStringLiteral("拔出USB设备：") + DevText(device);
        WriteLog(value, QStringLiteral("HidCtlRemoval Error: "));
        SetErrorStr(value);
    }
}

void UsbLink::HidCtlDeviceChange() {
    if (m_shutDown || !pUIShareMem) return;
    try {
        // The device in use goes with the list; the scan chooses it afresh (or none).
        m_current = nullptr;
        m_devices.clear();
        m_ctl->Enumerate([this](const HidDeviceInfo& d, int index) { return HidCtlEnumerate(d, index); });
        SetcurDev();
        emit devicesChanged();
    } catch (const std::exception&) {
        const QString value = QStringLiteral("USB设备发生变化：") + currentDevText(m_current);
        WriteLog(value, QStringLiteral("HidCtlDeviceChange Error: "));
        SetErrorStr(value);
    }
}

bool UsbLink::HidCtlEnumerate(const HidDeviceInfo& device, int index) {
    bool listed = false;
    try {
        if (auto d = m_ctl->CheckOutByIndex(index)) {
            m_devices.push_back(std::move(d));
            listed = true;
        }
        const QString name = DeviceName(device);
        // Shown whatever the monitor's switches say.
        ToHistoryDirect(QStringLiteral("设备：") + name);
        WriteLog(QStringLiteral("设备：") + name + QStringLiteral("Vid:") + QString::number(device.vendorId) +
                 QStringLiteral(",PID:") + QString::number(device.productId));
        // True even when the device could not be checked out; after an exception the result tells
        // whether the device was added.
        return true;
    } catch (const std::exception&) {
        const QString value = QStringLiteral("USB设备：") + DevText(device);
        WriteLog(value, QStringLiteral("HidCtlRemoval Error: "));
        SetErrorStr(value);
        return listed;
    }
}

void UsbLink::HidCtlDeviceDataError(HidDevice& device, int error) {
    if (m_shutDown) return;
    ToHistory(ErrorLine("READ ERROR: ", error));
    // The message names the device in use; without one, the device that failed.
    const QString value =
        QStringLiteral("USB设备发生变化：") + DevText(m_current ? m_current->info() : device.info());
    WriteLog(value, QStringLiteral("HidCtlDeviceChange Error: "));
    SetErrorStr(value);
}

void UsbLink::SetcurDev() {
    const TUIShareMem* b = pUIShareMem;
    m_current = nullptr;
    if (m_shutDown || !b) return;
    for (const auto& d : m_devices) {
        if (isController(b, d->info())) {
            m_current = d.get();
            break;
        }
    }
    if (!m_current) return;
    // Only a controller served over USB reads its reports, and only from a device it may read.
    const ControllerLinks* c = ControllerFor(b->DevType);
    // Without read-write access, or for a controller kind not served over USB, the handler is
    // removed, so no reports are delivered.
    if (m_current->HasReadWriteAccess() && c && c->usb)
        m_current->SetReportHandler([this](HidDevice&, uint8_t id, const uint8_t* data, int size) {
            // A report with id 0 and 3 data bytes is emitted as 4 bytes with 0x00 first; a size of
            // zero or less sends the id alone.
            QByteArray report;
            report.reserve(1 + qMax(0, size));
            report.append(char(id));
            if (size > 0) report.append(reinterpret_cast<const char*>(data), size);
            emit bytesReceived(report);
        });
    else
        m_current->SetReportHandler(nullptr);
}

} // namespace vux::hid
