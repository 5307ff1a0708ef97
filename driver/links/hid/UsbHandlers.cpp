// The hidden window's USB side: the HID controller's events, the choice of the device in use, output
// reports and the input-report handlers of the two controllers served over USB.
#include "../../MonitorWindow.h"
#include "HidCtl.h"
#include "ReportDescriptor.h"
#include "UsbEnvelope.h"

#include "../../core/ShareMem.h"
#include "../../core/Status.h"
#include "../../protocols/mx4/Mx4Protocol.h"
#include "../../protocols/press/PressProtocol.h"
#include "../../codecs/HexText.h"

#include <QCheckBox>
#include <QListWidget>
#include <cerrno>
#include <cstring>

namespace vux {

namespace {
const QString kFailState = QStringLiteral("连接失败");

// The USB link serves the MX4 and the press; with any other link the device events are shown and
// logged, but they leave the polling of that link alone.
bool usbLinkInUse(const TUIShareMem* b) { return b && b->LinkType == 3 && (b->DevType == 1 || b->DevType == 2); }

bool isController(const TUIShareMem* b, const hid::HidDeviceInfo& d) {
    return b && int(d.vendorId) == b->Vid && int(d.productId) == b->Pid;
}

QString systemMessage(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

QString errorLine(const char* prefix, int code) {
    return QString::fromLatin1(prefix) + systemMessage(code) + QStringLiteral(" (") +
           QString::number(uint(code), 16).toUpper() + u')';
}

QString exceptionText(const std::exception& e) { return QString::fromLocal8Bit(e.what()).trimmed(); }

// Lines of a scan go straight into the list, whatever the monitor's switches say.
void addDirect(QListWidget* list, const QString& line) {
    auto* item = new QListWidgetItem(line);
    item->setForeground(HistoryLineColor(line));
    list->addItem(item);
    while (list->count() > TFrm_dll::kHistoryLimit) delete list->takeItem(0);
    list->setCurrentItem(item);
}

QString currentDevText(const hid::HidDevice* d) { return d ? hid::DevText(d->info()) : QString(); }
} // namespace

void TFrm_dll::setupHid() {
    HidCtl = new hid::HidCtl(this);
    HidCtl->OnArrival = [this](const hid::HidDeviceInfo& d) { HidCtlArrival(d); };
    HidCtl->OnRemoval = [this](const hid::HidDeviceInfo& d) { HidCtlRemoval(d); };
    HidCtl->OnDeviceDataError = [this](hid::HidDevice& d, int error) { HidCtlDeviceDataError(d, error); };
    HidCtl->SetDeviceChangeHandler([this] { HidCtlDeviceChange(); });
}

void TFrm_dll::shutdownHid() {
    CurrentDevice = nullptr;
    HidDevList.clear(); // each reader stops before its device is closed
    HidCtl->Shutdown();
}

void TFrm_dll::Open_Usb_YLJ() {
    if (!HidCtl->HasDeviceChangeHandler())
        HidCtl->SetDeviceChangeHandler([this] { HidCtlDeviceChange(); });
    else
        SetcurDev(); // the settings may name another controller kind or other ids than at the last scan
    HistoryListBox->clear();
    if (pUIShareMem) pUIShareMem->UsbChannel = 1;
}

void TFrm_dll::HidCtlArrival(const hid::HidDeviceInfo& device) {
    TUIShareMem* b = pUIShareMem;
    if (m_inert || !isController(b, device)) return;
    try {
        AddToHistory(QStringLiteral("Arrival of ") + hid::DeviceName(device));
        WriteLog(QStringLiteral("插上USB设备：") + hid::DevText(device));
        if (CurrentDevice && usbLinkInUse(b)) (b->DevType == 1 ? TM_WNJ : TM_YLJ)->start();
    } catch (const std::exception& e) {
        const QString value = QStringLiteral("插上USB设备：") + hid::DevText(device) + QStringLiteral(",ErrorMessage: ") +
                              exceptionText(e);
        WriteLog(value, QStringLiteral("HidCtlArrival Error: "));
        SetErrorStr(value);
    }
}

void TFrm_dll::HidCtlRemoval(const hid::HidDeviceInfo& device) {
    TUIShareMem* b = pUIShareMem;
    if (m_inert || !isController(b, device)) return;
    try {
        const bool usb = usbLinkInUse(b);
        if (usb) {
            TM_YLJ->stop();
            TM_WNJ->stop();
        }
        AddToHistory(QStringLiteral("Removal of ") + hid::DeviceName(device));
        WriteLog(QStringLiteral("拔出USB设备：") + hid::DevText(device));
        CurrentDevice = nullptr;
        if (usb) {
            b->NoReplyTicks = 0;
            b->CanSend = 1;
            b->UsbChannel = 1;
        }
    } catch (const std::exception&) {
        const QString value = QStringLiteral("拔出USB设备：") + hid::DevText(device);
        WriteLog(value, QStringLiteral("HidCtlRemoval Error: "));
        SetErrorStr(value);
    }
}

void TFrm_dll::HidCtlDeviceChange() {
    TUIShareMem* b = pUIShareMem;
    if (m_inert || !b) return;
    try {
        // The device in use goes with the list; the scan chooses it afresh (or none).
        CurrentDevice = nullptr;
        HidDevList.clear();
        HidCtl->Enumerate([this](const hid::HidDeviceInfo& d, int index) { return HidCtlEnumerate(d, index); });
        SetcurDev();
        if (usbLinkInUse(b)) {
            b->CanSend = 1;
            b->NoReplyTicks = 0;
            QTimer* t = b->DevType == 1 ? TM_WNJ : TM_YLJ;
            if (CurrentDevice && !t->isActive()) t->start();
        }
    } catch (const std::exception&) {
        const QString value = QStringLiteral("USB设备发生变化：") + currentDevText(CurrentDevice);
        WriteLog(value, QStringLiteral("HidCtlDeviceChange Error: "));
        SetErrorStr(value);
    }
}

bool TFrm_dll::HidCtlEnumerate(const hid::HidDeviceInfo& device, int index) {
    bool listed = false;
    try {
        if (auto d = HidCtl->CheckOutByIndex(index)) {
            HidDevList.push_back(std::move(d));
            listed = true;
        }
        const QString name = hid::DeviceName(device);
        addDirect(HistoryListBox, QStringLiteral("设备：") + name);
        WriteLog(QStringLiteral("设备：") + name + QStringLiteral("Vid:") + QString::number(device.vendorId) +
                 QStringLiteral(",PID:") + QString::number(device.productId));
        return true;
    } catch (const std::exception&) {
        const QString value = QStringLiteral("USB设备：") + hid::DevText(device);
        WriteLog(value, QStringLiteral("HidCtlRemoval Error: "));
        SetErrorStr(value);
        return listed;
    }
}

void TFrm_dll::HidCtlDeviceDataError(hid::HidDevice& device, int error) {
    if (m_inert) return;
    AddToHistory(errorLine("READ ERROR: ", error));
    // The message names the device in use; without one, the device that failed.
    const QString value = QStringLiteral("USB设备发生变化：") + hid::DevText(CurrentDevice ? CurrentDevice->info() : device.info());
    WriteLog(value, QStringLiteral("HidCtlDeviceChange Error: "));
    SetErrorStr(value);
}

void TFrm_dll::SetcurDev() {
    TUIShareMem* b = pUIShareMem;
    CurrentDevice = nullptr;
    if (m_inert || !b) return;
    for (const auto& d : HidDevList) {
        if (isController(b, d->info())) {
            CurrentDevice = d.get();
            break;
        }
    }
    if (!CurrentDevice) return;
    if (CurrentDevice->HasReadWriteAccess() && b->DevType == 1)
        CurrentDevice->SetReportHandler([this](hid::HidDevice& d, uint8_t id, const uint8_t* data, int size) {
            Read_USB_WNJ_Data(d, id, data, size);
        });
    else if (CurrentDevice->HasReadWriteAccess() && b->DevType == 2)
        CurrentDevice->SetReportHandler([this](hid::HidDevice& d, uint8_t id, const uint8_t* data, int size) {
            Read_USB_YLJ_Data(d, id, data, size);
        });
    else
        CurrentDevice->SetReportHandler(nullptr);
}

namespace {
// An error inside a read handler is logged with the device that sent the report.
void logReadFailure(const hid::HidDevice& device, const std::exception& e) {
    const QString value = QStringLiteral("USB设备发生变化：") + hid::DevText(device.info()) +
                          QStringLiteral(",Error Message:") + exceptionText(e);
    WriteLog(value, QStringLiteral("HidCtlDeviceChange Error: "));
    SetErrorStr(value);
}
} // namespace

void TFrm_dll::Read_USB_WNJ_Data(hid::HidDevice& device, uint8_t reportId, const uint8_t* data, int size) {
    const TUIShareMem* b = pUIShareMem;
    if (m_inert || !b || b->DevType != 1 || b->LinkType != 3) return;
    try {
        mx4::UsbReport(*this, State(), reportId, data, size);
    } catch (const std::exception& e) {
        logReadFailure(device, e);
    }
}

void TFrm_dll::Read_USB_YLJ_Data(hid::HidDevice& device, uint8_t reportId, const uint8_t* data, int size) {
    const TUIShareMem* b = pUIShareMem;
    if (m_inert || !b || b->DevType != 2 || b->LinkType != 3) return;
    try {
        press::UsbReport(*this, State(), reportId, data, size);
    } catch (const std::exception& e) {
        logReadFailure(device, e);
    }
}

void TFrm_dll::Send_USB_Data(const Command& cmd) {
    TUIShareMem* b = pUIShareMem;
    if (m_inert || !b || !CurrentDevice) return;
    if (!CB_Charge->isChecked()) b->UsbChannel = 2;
    State().LastCmd = cmd;
    b->LastCmd = kLastCmdRef;
    const int length = qBound(0, CurrentDevice->info().outputReportLength, hid::kMaxReportLength);
    if (length < 3) { // no room for the report's head: the device takes no commands
        const QString line = errorLine("WRITE ERROR: ", EMSGSIZE);
        AddToHistory(line);
        if (ErrorStrText() != line) {
            WriteErrorState(line, kFailState);
            SetErrorStr(line);
        }
        return;
    }
    // Command bytes beyond the report are not sent; byte 2 still tells the full count.
    qsizetype n = 0;
    const std::optional<QByteArray> bytes = cmd.usbBytes(length - 3, &n);
    if (!bytes) {
        const QString value = QStringLiteral("插上USB设备：") + hid::DevText(CurrentDevice->info());
        WriteLog(value, QStringLiteral("HidCtlArrival Error: "));
        SetErrorStr(value);
        return;
    }
    QByteArray command = *bytes;
    command.resize(n); // byte 2 tells the full count; only what fits is sent
    const QByteArray report = hid::OutputReport(uint8_t(b->UsbChannel), command, length);

    int error = 0;
    const int written = CurrentDevice->WriteReport(report, &error);
    if (written < 0) {
        // Shown, and recorded for people as well; the poll timer keeps supervising the link, so the
        // request is resent and the time-out still comes.
        const QString line = errorLine("WRITE ERROR: ", error);
        AddToHistory(line);
        if (ErrorStrText() != line) {
            WriteErrorState(line, kFailState);
            SetErrorStr(line);
        }
        return;
    }
    const int shown = qMin(14, qMin(written, length) - 1);
    AddToHistory(hid::ReportLine(QStringLiteral("发送--> "), reinterpret_cast<const uint8_t*>(report.constData()) + 1, shown));
    if (uint8_t(report[1]) == 1) State().Cnt01 += 1;
    State().CntSend += 1;
    UsbCountersChanged();
}

} // namespace vux
