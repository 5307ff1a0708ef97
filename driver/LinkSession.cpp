#include "LinkSession.h"

#include "core/DriverState.h"
#include "core/Settings.h"
#include "core/ShareMem.h"
#include "core/Status.h"
#include "links/SerialLink.h"
#include "links/TcpLink.h"
#include "links/hid/HidCtl.h"
#include "links/hid/UsbEnvelope.h"
#include "links/hid/UsbLink.h"
#include "protocols/Protocol.h"
#include "protocols/Scanner.h"
#include "recording/Recorder.h"
#include "recording/TestPointStore.h"

#include <Clock.h>

#include <QTimer>
#include <cerrno>
#include <cmath>

namespace vux {

namespace {
QPointer<LinkSession> g_current;

const QString kFailState = QStringLiteral("连接失败");
constexpr int kReopenIntervalMs = 2000;

QTimer* namedTimer(QObject* parent, const char* name, int interval) {
    auto* t = new QTimer(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setInterval(interval);
    return t;
}

QString exceptionText(const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
}

// A failed write or a device without room for the report's head: shown, and recorded for people; the
// poll timer keeps supervising the link, so the request is resent and the time-out still comes.
void usbWriteFailed(const QString& line) {
    ToHistory(line);
    if (ErrorStrText() != line) {
        WriteErrorState(line, kFailState);
        SetErrorStr(line);
    }
}
} // namespace

LinkSession* LinkSession::current() {
    return g_current.data();
}

LinkSession::LinkSession(DriverState& st, QObject* parent) : QObject(parent), m_st(st) {
    setObjectName(QStringLiteral("LinkSession"));
    m_serial = new SerialLink(QStringLiteral("Comm_WNJ"), this);
    m_tcp = new TcpLink(QStringLiteral("CS_Lan"), this);
    m_usb = new hid::UsbLink(this);
    m_poll = namedTimer(this, "TM_WNJ", 500);
    m_savedata = namedTimer(this, "TM_savedata", 50);
    m_reopen = namedTimer(this, "reopenTimer", kReopenIntervalMs);
    m_afterSilence = namedTimer(this, "afterSilenceTimer", 0);
    m_afterSilence->setSingleShot(true);

    // An answer goes to its handler the moment its last byte is in, not a quiet gap later.
    m_serial->setAnswerCheck([this](const QByteArray& bytes) {
        return m_protocol &&
               EndsWithWholeAnswer(*m_protocol, m_st, reinterpret_cast<const uint8_t*>(bytes.constData()),
                                   bytes.size());
    });
    connect(m_serial, &Link::bytesReceived, this, [this](const QByteArray& b) { streamReceived(b, false); });
    connect(m_tcp, &Link::bytesReceived, this, [this](const QByteArray& b) { streamReceived(b, true); });
    connect(m_serial, &Link::communicationError, this, &LinkSession::serialLost);
    connect(m_usb, &Link::bytesReceived, this, &LinkSession::usbReport);
    connect(m_usb, &Link::communicationError, this, &LinkSession::usbLost);
    connect(m_usb, &hid::UsbLink::arrived, this, &LinkSession::usbArrived);
    connect(m_usb, &hid::UsbLink::devicesChanged, this, &LinkSession::usbDevicesChanged);
    connect(m_poll, &QTimer::timeout, this, &LinkSession::pollTick);
    connect(m_savedata, &QTimer::timeout, this, &LinkSession::recorderTick);
    connect(m_reopen, &QTimer::timeout, this, &LinkSession::retryLostLink);
    connect(m_afterSilence, &QTimer::timeout, this, &LinkSession::pollTick);
    g_current = this;
}

LinkSession::~LinkSession() {
    if (g_current == this) g_current = nullptr;
}

// ---- links ------------------------------------------------------------------------------------

void LinkSession::closeLinks() {
    // A burst of noise that was still going on ends with the link.
    ReportRejected(*this, m_st);
    m_poll->stop();
    m_afterSilence->stop();
    m_serial->close();
    m_tcp->close();
    m_link = nullptr;
}

void LinkSession::StopAll() {
    closeLinks();
    m_reopen->stop();
    m_savedata->stop();
    CloseTestPointStore();
    m_usb->Shutdown();
    m_inert = true;
}

bool LinkSession::openSerial(Device device) {
    TUIShareMem* b = pUIShareMem;
    const ControllerLinks* c = ControllerFor(device);
    if (!b || m_inert || !c) return false;
    // One link at a time: whatever was open goes first.
    closeLinks();
    m_device = device;
    m_protocol = ProtocolFor(device);
    m_poll->setObjectName(QString::fromLatin1(c->pollTimer));
    m_poll->setInterval(qMax(kMinRWInterval, b->RWInterval));
    m_serial->setObjectName(QString::fromLatin1(c->serialPort));
    QString error;
    if (!m_serial->open(b->ComPort, b->BaudRate, ModuleDir(), &error)) {
        const QString msg = Text(c->serialFailPrefix) + error;
        WriteStatus(c->serialFailKey ? Text(c->serialFailKey) : kErrorCodeKey, msg);
        WriteStatus(kStateKey, kFailState);
        SetErrorStr(msg);
        return false;
    }
    m_link = m_serial;
    m_st.RxPos = 0;
    m_poll->start();
    b->NoReplyTicks = 0;
    keepUnansweredCommand(device);
    WriteStatus(kStateKey, Text(c->serialOk));
    if (m_st.TimeoutShown.isEmpty()) SetErrorStr(QString());
    m_reopen->stop();
    return true;
}

bool LinkSession::openSocket(Device device) {
    TUIShareMem* b = pUIShareMem;
    const ControllerLinks* c = ControllerFor(device);
    if (!b || m_inert || !c || !c->socket) return false;
    closeLinks();
    m_device = device;
    m_protocol = ProtocolFor(device);
    m_poll->setObjectName(QString::fromLatin1(c->pollTimer));
    m_tcp->setObjectName(QString::fromLatin1(c->socket));
    // The connect runs on in the background: an unreachable controller shows up as missing answers.
    QString error;
    if (!m_tcp->open(m_st.IPAddress.trimmed(), quint16(qBound(0, b->IPPort, 65535)), &error)) {
        const QString msg = Text(c->socketFailPrefix) + error;
        WriteErrorState(msg, kFailState);
        SetErrorStr(msg);
        return false;
    }
    m_link = m_tcp;
    m_st.RxPos = 0;
    m_poll->setInterval(qMax(kMinRWInterval, b->RWInterval));
    b->NoReplyTicks = 0;
    keepUnansweredCommand(device);
    WriteStatus(kStateKey, Text(c->socketOk));
    if (m_st.TimeoutShown.isEmpty()) SetErrorStr(QString());
    m_poll->start();
    return true;
}

void LinkSession::keepUnansweredCommand(Device device) {
    TUIShareMem* b = pUIShareMem;
    if (device != Device::Mx8 || m_st.LastCmd.isBlank()) {
        b->CanSend = 1;
        return;
    }
    // An unanswered MX8 command survives the open and goes out again first, at the first tick.
    m_st.ResendDue = true;
}

void LinkSession::openUsb() {
    m_usb->Open();
    emit historyCleared();
    if (pUIShareMem) pUIShareMem->UsbChannel = 1;
    m_link = m_usb;
}

void LinkSession::InitialLinkControl() {
    TUIShareMem* b = pUIShareMem;
    if (!b || m_inert) return;
    QString marker;
    try {
        // Whatever the new cell is, nothing of the old link keeps polling with the old protocol.
        closeLinks();
        m_reopen->stop();
        m_savedata->stop();
        CloseTestPointStore();
        m_st.slFuncList.clear();
        m_st.RxPos = 0;
        // A new link of the current settings: nothing awaited on the old one, no old time-out standing.
        ForgetRequests(m_st);
        m_st.TimeoutShown.clear();
        const ControllerLinks* c = ControllerFor(b->DevType);
        m_protocol = ProtocolFor(b->DevType);
        if (c && m_protocol) {
            m_device = c->device;
            m_poll->setObjectName(QString::fromLatin1(c->pollTimer));
            const auto kind = LinkKind(b->LinkType);
            const QString name = Text(c->name);
            if (kind == LinkKind::Serial || (kind == LinkKind::Tcp && c->socket)) {
                const bool serial = kind == LinkKind::Serial;
                marker = (serial ? QStringLiteral("Open Com of ") : QStringLiteral("Open Socket of ")) + name;
                if (serial ? openSerial(c->device) : openSocket(c->device))
                    m_st.slFuncList = m_protocol->startup();
            } else if (kind == LinkKind::Usb && c->usb) {
                marker = QStringLiteral("Open Usb of ") + name;
                if (c->device == Device::Mx4)
                    Open_Usb_WNJ();
                else
                    Open_Usb_YLJ();
                m_poll->setInterval(qMax(kMinRWInterval, b->RWInterval));
                m_poll->start();
            }
        }
        if (c && c->device == Device::Mx8) {
            // The MX8 test points are recorded whatever the link; without the database nothing is.
            marker = QStringLiteral("Open ExpResult.mdb");
            if (OpenExpResult()) m_savedata->start();
        }
        b->slFuncList = kFuncListRef;
    } catch (const std::exception& e) {
        WriteErrorState(QStringLiteral("InitialLinkControl失败：") + exceptionText(e) +
                            QStringLiteral("Locate：") + marker,
                        kFailState);
    }
}

bool LinkSession::InitialTestParam(QString* error) {
    if (!pUIShareMem) return false;
    // The log stays open from the start; its key count is kept, not read again on every re-read.
    if (!LogOpen()) OpenLog();
    return ReadSettings(*pUIShareMem, kRereadRepeatFactor, error);
}

void LinkSession::serialLost(const QString& reason) {
    const ControllerLinks* c = ControllerFor(m_device);
    if (m_inert || !pUIShareMem || !c) return;
    const QString msg = Text(c->serialFailPrefix) + reason;
    WriteErrorState(msg, kFailState);
    SetErrorStr(msg);
    m_poll->stop();
    m_link = nullptr;
    m_reopen->start();
}

void LinkSession::retryLostLink() {
    const TUIShareMem* b = pUIShareMem;
    if (m_inert || !b || b->LinkType != int(LinkKind::Serial) || b->DevType != int(m_device)) {
        m_reopen->stop();
        return;
    }
    if (openSerial(m_device)) m_reopen->stop();
}

bool LinkSession::Write(const QByteArray& bytes) {
    if (m_inert || !m_link || m_link->kind() == LinkKind::Usb) return false;
    // The serial link may hold a burst for as long as the answer to this request takes on the line.
    if (m_link == m_serial && m_protocol && m_protocol->answer_length)
        m_serial->expectAnswer(
            m_protocol->answer_length(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size()));
    return m_link->write(bytes);
}

void LinkSession::CloseLink() {
    if (m_link && m_link->kind() != LinkKind::Usb) m_link->close();
}

bool LinkSession::LineBusy() const {
    if (m_link && m_link == m_serial && m_serial->receiving()) return true;
    return silenceLeftMs() > 0;
}

double LinkSession::silenceLeftMs() const {
    if (m_link && m_link == m_serial) return m_serial->silenceLeftMs();
    // Over TCP at the baud rate of the line behind a serial-to-network converter.
    if (m_link && m_link == m_tcp && pUIShareMem) return m_tcp->silenceLeftMs(pUIShareMem->BaudRate);
    return 0;
}

void LinkSession::AddToHistory(const QString& line) {
    if (!m_inert) ToHistory(line);
}

bool LinkSession::HistoryWanted() const {
    return !m_inert && vux::HistoryWanted();
}

// ---- polling and receiving --------------------------------------------------------------------

void LinkSession::pollTick() {
    TUIShareMem* b = pUIShareMem;
    if (m_inert || !b || b->DevType != int(m_device)) return;
    TickSpec tick;
    if (!PollTickSpec(*b, &tick)) return;
    tick.intervalMs = m_poll->interval(); // as the timer runs, whatever the settings say since
    // A burst of rejected bytes gets its one line once the line has been quiet for the gap.
    if (RejectedBurstEnded(m_st, platform::clock().tickMs(), kReadIntervalGapMs)) ReportRejected(*this, m_st);
    try {
        const TickOutcome outcome = SuperviseTick(*this, m_st, tick);
        if (outcome == TickOutcome::HeldForLine) {
            // The request goes out once the silence after the last byte has passed, not a tick later;
            // while an answer is still coming in, the ticks look again.
            const double left = silenceLeftMs();
            if (left > 0 && !m_afterSilence->isActive()) m_afterSilence->start(int(std::ceil(left)));
            return;
        }
        if (outcome != TickOutcome::TimedOut || tick.usb) return;
        if (m_device == Device::Mx8) {
            // The MX8's settings are read again before its link opens again.
            QString error;
            if (!InitialTestParam(&error)) WriteErrorState(error, kFailState);
        }
        const bool serial = b->LinkType == int(LinkKind::Serial);
        const bool ok = serial ? openSerial(m_device) : openSocket(m_device);
        if (!ok && serial) m_reopen->start();
    } catch (const std::exception& e) {
        WriteErrorState(QStringLiteral("Timer异常：") + exceptionText(e), kFailState);
    }
}

void LinkSession::recorderTick() {
    if (m_inert || !pUIShareMem || pUIShareMem->DevType != int(Device::Mx8)) return;
    try {
        SaveDataTick();
    } catch (const std::exception& e) {
        WriteErrorState(QStringLiteral("Timer异常：") + exceptionText(e), kFailState);
    }
}

void LinkSession::streamReceived(const QByteArray& bytes, bool tcp) {
    const TUIShareMem* b = pUIShareMem;
    if (m_inert || !b || !m_protocol || b->DevType != int(m_device)) return;
    ReceiveStream(*this, m_st, *m_protocol, reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(), tcp);
}

bool LinkSession::usbInUse() const {
    const TUIShareMem* b = pUIShareMem;
    const ControllerLinks* c = b ? ControllerFor(b->DevType) : nullptr;
    return b && c && c->usb && b->LinkType == int(LinkKind::Usb);
}

void LinkSession::usbReport(const QByteArray& report) {
    const TUIShareMem* b = pUIShareMem;
    if (m_inert || report.isEmpty() || !usbInUse() || b->DevType != int(m_device) || !m_protocol ||
        !m_protocol->usb_report)
        return;
    try {
        m_protocol->usb_report(*this, m_st, uint8_t(report[0]),
                               reinterpret_cast<const uint8_t*>(report.constData()) + 1,
                               int(report.size() - 1));
        // An answer came: a USB time-out text that stood until now goes.
        if (pUIShareMem && pUIShareMem->NoReplyTicks == 0) ClearStandingTimeout(m_st);
    } catch (const std::exception& e) {
        // Logged with the device that sent the report: the one in use.
        const hid::HidDevice* d = m_usb->CurrentDevice();
        const QString value = QStringLiteral("USB设备发生变化：") +
                              (d ? hid::DevText(d->info()) : QString()) + QStringLiteral(",Error Message:") +
                              exceptionText(e).trimmed();
        WriteLog(value, QStringLiteral("HidCtlDeviceChange Error: "));
        SetErrorStr(value);
    }
}

void LinkSession::usbArrived() {
    if (!m_inert && m_usb->CurrentDevice() && usbInUse()) m_poll->start();
}

void LinkSession::usbLost() {
    TUIShareMem* b = pUIShareMem;
    if (m_inert || !usbInUse()) return;
    m_poll->stop();
    b->NoReplyTicks = 0;
    b->CanSend = 1;
    b->UsbChannel = 1;
}

void LinkSession::usbDevicesChanged() {
    TUIShareMem* b = pUIShareMem;
    if (m_inert || !usbInUse()) return;
    b->CanSend = 1;
    b->NoReplyTicks = 0;
    if (m_usb->CurrentDevice() && !m_poll->isActive()) m_poll->start();
}

void LinkSession::Send_USB_Data(const Command& cmd) {
    TUIShareMem* b = pUIShareMem;
    if (m_inert || !b || !m_usb->CurrentDevice()) return;
    if (!m_charge) b->UsbChannel = 2;
    m_st.LastCmd = cmd;
    b->LastCmd = kLastCmdRef;
    const int length = m_usb->OutputReportLength();
    if (length < 3) { // no room for the report's head: the device takes no commands
        usbWriteFailed(hid::ErrorLine("WRITE ERROR: ", EMSGSIZE));
        return;
    }
    // Command bytes beyond the report are not sent; byte 2 still tells the full count.
    qsizetype n = 0;
    const std::optional<QByteArray> bytes = cmd.usbBytes(length - 3, &n);
    if (!bytes) {
        const QString value = QStringLiteral("插上USB设备：") + hid::DevText(m_usb->CurrentDevice()->info());
        WriteLog(value, QStringLiteral("HidCtlArrival Error: "));
        SetErrorStr(value);
        return;
    }
    const QByteArray report = hid::OutputReport(uint8_t(b->UsbChannel), *bytes, n, length);
    int error = 0;
    const int written = m_usb->WriteReport(report, &error);
    if (written < 0) {
        usbWriteFailed(hid::ErrorLine("WRITE ERROR: ", error));
        return;
    }
    if (HistoryWanted()) {
        const int shown = qMin(14, qMin(written, length) - 1);
        ToHistory(hid::ReportLine(QStringLiteral("发送--> "),
                                  reinterpret_cast<const uint8_t*>(report.constData()) + 1, shown));
    }
    if (uint8_t(report[1]) == 1) m_st.Cnt01 += 1;
    m_st.CntSend += 1;
    emit countersChanged();
}

// ---- the monitor's buttons ----------------------------------------------------------------------

void LinkSession::resetCounters() {
    m_st.CntSend = m_st.CntRev = m_st.Cnt01 = m_st.Cnt12 = m_st.Cnt99 = 0;
    emit countersChanged();
}

bool LinkSession::TogglePolling() {
    if (m_inert || !pUIShareMem) return false;
    if (ControllerFor(pUIShareMem->DevType)) {
        if (m_poll->isActive())
            m_poll->stop();
        else
            m_poll->start();
    }
    if (!m_poll->isActive()) return false;
    resetCounters();
    m_st.LastTx.clear();
    return true;
}

} // namespace vux
