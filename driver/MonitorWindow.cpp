#include "MonitorWindow.h"

#include "core/Settings.h"
#include "core/ShareMem.h"
#include "core/Status.h"
#include "links/SerialLink.h"
#include "links/hid/HidCtl.h"
#include "protocols/Protocol.h"
#include "protocols/mx4/Mx4Protocol.h"
#include "protocols/mx8/Mx8Protocol.h"
#include "protocols/press/PressProtocol.h"
#include "recording/Recorder.h"
#include "recording/TestPointStore.h"
#include "CalibrationWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vux {

namespace {
QPointer<TFrm_dll> g_current;

QLineEdit* counterEdit(QWidget* parent, QHBoxLayout* row, const QString& name, const QString& label) {
    row->addWidget(new QLabel(label, parent));
    auto* e = new QLineEdit(QStringLiteral("0"), parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignCenter);
    e->setMaximumWidth(80);
    e->setStyleSheet(QStringLiteral("background-color: #00ff00;"));
    row->addWidget(e);
    return e;
}

QTimer* namedTimer(QObject* parent, const QString& name, int interval) {
    auto* t = new QTimer(parent);
    t->setObjectName(name);
    t->setInterval(interval);
    return t;
}

const QString kFailState = QStringLiteral("连接失败");
} // namespace

QColor HistoryLineColor(const QString& line) {
    const QString head = line.left(5).trimmed();
    if (head == QStringLiteral("发送-->")) return Qt::red;
    if (head == QStringLiteral("接收<--")) return Qt::blue;
    return Qt::black;
}

TFrm_dll* TFrm_dll::current() { return g_current.data(); }

TFrm_dll::TFrm_dll(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Frm_dll"));
    setWindowTitle(QStringLiteral("V181220.01"));
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint);
    resize(1053, 538);
    setFont(QFont(QStringLiteral("Tahoma")));

    auto* outer = new QVBoxLayout(this);
    GroupBox2 = new QGroupBox(QStringLiteral("数据收发"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto* gl = new QVBoxLayout(GroupBox2);
    HistoryListBox = new QListWidget(GroupBox2);
    HistoryListBox->setObjectName(QStringLiteral("HistoryListBox"));
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(13);
    HistoryListBox->setFont(mono);
    HistoryListBox->setStyleSheet(QStringLiteral("background: white;"));
    HistoryListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // One font, one line per item: uniform sizes keep a long history cheap to lay out.
    HistoryListBox->setUniformItemSizes(true);
    gl->addWidget(HistoryListBox);
    outer->addWidget(GroupBox2, 1);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(58);
    auto* pv = new QVBoxLayout(Panel1);
    pv->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    Et_Send = counterEdit(Panel1, row, QStringLiteral("Et_Send"), QStringLiteral("发送：  "));
    Et_Rev = counterEdit(Panel1, row, QStringLiteral("Et_Rev"), QStringLiteral("接收： "));
    Et_01 = counterEdit(Panel1, row, QStringLiteral("Et_01"), QStringLiteral("01:"));
    Et_12 = counterEdit(Panel1, row, QStringLiteral("Et_12"), QStringLiteral("12:"));
    Et_99 = counterEdit(Panel1, row, QStringLiteral("Et_99"), QStringLiteral("99:"));
    CB_Show = new QCheckBox(QStringLiteral("显示收发"), Panel1);
    CB_Show->setObjectName(QStringLiteral("CB_Show"));
    CB_Show->setChecked(true);
    CB_Charge = new QCheckBox(QStringLiteral("交替读取"), Panel1);
    CB_Charge->setObjectName(QStringLiteral("CB_Charge"));
    CB_Charge->setChecked(true);
    BitBtn1 = new QPushButton(QStringLiteral("暂停/继续"), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    SaveBtn = new QToolButton(Panel1);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    SaveBtn->setText(QStringLiteral("保存"));
    SaveBtn->setAutoRaise(true);
    ClearBtn = new QToolButton(Panel1);
    ClearBtn->setObjectName(QStringLiteral("ClearBtn"));
    ClearBtn->setText(QStringLiteral("清空列表"));
    ClearBtn->setAutoRaise(true);
    for (QWidget* w : {static_cast<QWidget*>(CB_Show), static_cast<QWidget*>(CB_Charge),
                       static_cast<QWidget*>(BitBtn1), static_cast<QWidget*>(SaveBtn),
                       static_cast<QWidget*>(ClearBtn)})
        row->addWidget(w);
    pv->addLayout(row);
    auto* strip = new QHBoxLayout();
    SpeedButton1 = new QToolButton(Panel1);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("标定点"));
    SpeedButton1->setAutoRaise(true);
    Pnl_state = new QLabel(Panel1);
    Pnl_state->setObjectName(QStringLiteral("Pnl_state"));
    strip->addWidget(SpeedButton1);
    strip->addWidget(Pnl_state, 1);
    pv->addLayout(strip);
    outer->addWidget(Panel1);

    Comm_WNJ = new SerialLink(QStringLiteral("Comm_WNJ"), this);
    Comm_YLJ = new SerialLink(QStringLiteral("Comm_YLJ"), this);
    Comm_mx8 = new SerialLink(QStringLiteral("Comm_mx8"), this);
    // An answer goes to its handler the moment its last byte is in, not a quiet gap later.
    for (auto [link, dev] : {std::pair{Comm_WNJ, Device::Mx4}, std::pair{Comm_YLJ, Device::Press},
                             std::pair{Comm_mx8, Device::Mx8}}) {
        const ProtocolDescriptor* protocol = ProtocolFor(int(dev));
        link->setAnswerCheck([protocol](const QByteArray& bytes) {
            return EndsWithWholeAnswer(*protocol, State(), reinterpret_cast<const uint8_t*>(bytes.constData()),
                                       bytes.size());
        });
    }
    CS_Lan = new QTcpSocket(this);
    CS_Lan->setObjectName(QStringLiteral("CS_Lan"));
    CS_mx8 = new QTcpSocket(this);
    CS_mx8->setObjectName(QStringLiteral("CS_mx8"));
    TM_WNJ = namedTimer(this, QStringLiteral("TM_WNJ"), 500);
    TM_YLJ = namedTimer(this, QStringLiteral("TM_YLJ"), 50);
    TM_mx8 = namedTimer(this, QStringLiteral("TM_mx8"), 500);
    TM_savedata = namedTimer(this, QStringLiteral("TM_savedata"), 50);
    TM_socket = namedTimer(this, QStringLiteral("TM_socket"), 500);
    Timer1 = namedTimer(this, QStringLiteral("Timer1"), 1000);
    m_reopenTimer = namedTimer(this, QStringLiteral("reopenTimer"), 2000);

    connect(Comm_WNJ, &SerialLink::burst, this, &TFrm_dll::Comm_WNJReceiveData);
    connect(Comm_YLJ, &SerialLink::burst, this, &TFrm_dll::Comm_YLJReceiveData);
    connect(Comm_mx8, &SerialLink::burst, this, &TFrm_dll::Comm_mx8ReceiveData);
    connect(Comm_WNJ, &SerialLink::lost, this, [this](const QString& r) { serialLost(1, r); });
    connect(Comm_YLJ, &SerialLink::lost, this, [this](const QString& r) { serialLost(2, r); });
    connect(Comm_mx8, &SerialLink::lost, this, [this](const QString& r) { serialLost(3, r); });
    connect(CS_Lan, &QTcpSocket::readyRead, this, &TFrm_dll::CS_LanRead);
    connect(CS_mx8, &QTcpSocket::readyRead, this, &TFrm_dll::CS_mx8Read);
    connect(TM_WNJ, &QTimer::timeout, this, &TFrm_dll::TM_WNJTimer);
    connect(TM_YLJ, &QTimer::timeout, this, &TFrm_dll::TM_YLJTimer);
    connect(TM_mx8, &QTimer::timeout, this, &TFrm_dll::TM_mx8Timer);
    connect(TM_savedata, &QTimer::timeout, this, &TFrm_dll::TM_savedataTimer);
    connect(m_reopenTimer, &QTimer::timeout, this, &TFrm_dll::retryLostLink);
    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_dll::BitBtn1Click);
    connect(SaveBtn, &QToolButton::clicked, this, &TFrm_dll::SaveBtnClick);
    connect(ClearBtn, &QToolButton::clicked, this, &TFrm_dll::ClearBtnClick);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrm_dll::SpeedButton1Click);
    setupHid();

    g_current = this;
    SetHistorySink([w = QPointer<TFrm_dll>(this)](const QString& line) {
        if (w) w->AddToHistory(line);
    });
}

TFrm_dll::~TFrm_dll() {
    if (g_current == this) g_current = nullptr;
}

void TFrm_dll::closeEvent(QCloseEvent* e) {
    // Closing only hides the monitor; the driver keeps running.
    e->accept();
}

// ---- monitor ----------------------------------------------------------------------------------

void TFrm_dll::AddToHistory(const QString& line) {
    if (m_inert || !CB_Show->isChecked()) return;
    if (pUIShareMem && pUIShareMem->IsLog == 1) WriteLog(line);
    if (!isVisible()) return;
    auto* item = new QListWidgetItem(line);
    item->setForeground(HistoryLineColor(line));
    HistoryListBox->addItem(item);
    while (HistoryListBox->count() > kHistoryLimit) delete HistoryListBox->takeItem(0);
    HistoryListBox->setCurrentItem(item);
}

bool TFrm_dll::ChargeChecked() const { return CB_Charge->isChecked(); }
void TFrm_dll::SetStateText(const QString& text) { Pnl_state->setText(text); }

void TFrm_dll::UsbCountersChanged() {
    Et_Send->setText(QString::number(State().CntSend));
    Et_Rev->setText(QString::number(State().CntRev));
    Et_01->setText(QString::number(State().Cnt01));
    Et_12->setText(QString::number(State().Cnt12));
    Et_99->setText(QString::number(State().Cnt99));
}

void TFrm_dll::resetCounters() {
    State().CntSend = State().CntRev = State().Cnt01 = State().Cnt12 = State().Cnt99 = 0;
    UsbCountersChanged();
}

void TFrm_dll::SetDebugMode(bool on) {
    if (m_inert || !pUIShareMem) return;
    pUIShareMem->IsShow = on ? 1 : 0;
    HistoryListBox->clear();
    if (on) {
        move(1, 1);
        show();
        raise();
    } else {
        hide();
    }
}

void TFrm_dll::PlaceOnStart() {
    if (pUIShareMem && pUIShareMem->IsShow == 1) {
        move(1, 1);
        show();
    }
}

void TFrm_dll::BitBtn1Click() {
    if (m_inert || !pUIShareMem) return;
    QTimer* t = pUIShareMem->DevType == 1 ? TM_WNJ : pUIShareMem->DevType == 2 ? TM_YLJ
                : pUIShareMem->DevType == 3 ? TM_mx8 : nullptr;
    if (t) {
        if (t->isActive())
            t->stop();
        else
            t->start();
    }
    if (TM_WNJ->isActive() || TM_YLJ->isActive() || TM_mx8->isActive()) {
        resetCounters();
        State().LastTx.clear();
    }
}

void TFrm_dll::ClearBtnClick() { HistoryListBox->clear(); }

void TFrm_dll::SaveBtnClick() {
    if (HistoryListBox->count() == 0) return;
    QStringList lines;
    for (int i = 0; i < HistoryListBox->count(); ++i) lines << HistoryListBox->item(i)->text();
    // Appended after the log's own lines (the USB events among them), never replacing them.
    AppendLogLines(lines);
}

void TFrm_dll::SpeedButton1Click() {
    if (m_inert) return;
    RunCalibrationWindow(this);
}

// ---- links ------------------------------------------------------------------------------------

void TFrm_dll::stopLinks(bool includeSockets) {
    TM_YLJ->stop();
    TM_WNJ->stop();
    TM_mx8->stop();
    Comm_WNJ->close();
    Comm_YLJ->close();
    Comm_mx8->close();
    if (includeSockets) {
        CS_Lan->abort();
        CS_mx8->abort();
    }
}

void TFrm_dll::StopAll() {
    stopLinks(true);
    m_reopenTimer->stop();
    TM_savedata->stop();
    CloseTestPointStore();
    TM_socket->stop();
    Timer1->stop();
    shutdownHid();
    m_inert = true;
    hide();
}

bool TFrm_dll::openSerial(SerialLink* link, QTimer* timer, int devType, const QString& okText,
                          const QString& failKey, const QString& failPrefix) {
    TUIShareMem* b = pUIShareMem;
    if (!b || m_inert) return false;
    stopLinks(false);
    timer->setInterval(qMax(kMinRWInterval, b->RWInterval));
    QString error;
    if (!link->open(b->ComPort, b->BaudRate, ModuleDir(), &error)) {
        WriteStatus(failKey, failPrefix + error);
        WriteStatus(kStateKey, kFailState);
        SetErrorStr(failPrefix + error);
        if (devType != 3) {
            link->close();
            timer->stop();
        }
        return false;
    }
    timer->start();
    b->NoReplyTicks = 0;
    if (devType != 3 || State().LastCmd.isBlank()) b->CanSend = 1;
    WriteStatus(kStateKey, okText);
    SetErrorStr(QString());
    m_reopenTimer->stop();
    return true;
}

bool TFrm_dll::Open_Com_WNJ() {
    return openSerial(Comm_WNJ, TM_WNJ, 1, QStringLiteral("普通万能机串口打开正常"),
                      QStringLiteral("Open_Com_WNJ错误代码"), QStringLiteral("普通万能机串口打开错误:"));
}

bool TFrm_dll::Open_Com_YLJ() {
    return openSerial(Comm_YLJ, TM_YLJ, 2, QStringLiteral("普通压力机串口打开正常"), kErrorCodeKey,
                      QStringLiteral("普通压力机串口打开错误："));
}

bool TFrm_dll::Open_Com_Mx8() {
    return openSerial(Comm_mx8, TM_mx8, 3, QStringLiteral("MX8万能机串口打开正常"), kErrorCodeKey,
                      QStringLiteral("MX8万能机串口打开错误:"));
}

bool TFrm_dll::openSocket(QTcpSocket* socket, QTimer* timer, int devType, const QString& okText,
                          const QString& failPrefix) {
    TUIShareMem* b = pUIShareMem;
    if (!b || m_inert) return false;
    stopLinks(false);
    CS_Lan->abort();
    if (devType == 3) CS_mx8->abort();
    // The connect runs on in the background: an unreachable controller shows up as missing answers.
    socket->connectToHost(State().IPAddress.trimmed(), quint16(qBound(0, b->IPPort, 65535)));
    if (socket->state() == QAbstractSocket::UnconnectedState && socket->error() != QAbstractSocket::UnknownSocketError &&
        socket->error() != QAbstractSocket::HostNotFoundError) {
        const QString msg = failPrefix + socket->errorString();
        WriteErrorState(msg, kFailState);
        SetErrorStr(msg);
        if (devType == 1) {
            socket->abort();
            timer->stop();
        }
        return false;
    }
    State().RxPos = 0;
    timer->setInterval(qMax(kMinRWInterval, b->RWInterval));
    b->NoReplyTicks = 0;
    if (devType != 3 || State().LastCmd.isBlank()) b->CanSend = 1;
    WriteStatus(kStateKey, okText);
    SetErrorStr(QString());
    timer->start();
    return true;
}

bool TFrm_dll::Open_Socket_WNJ() {
    return openSocket(CS_Lan, TM_WNJ, 1, QStringLiteral("万能机网口打开正常"), QStringLiteral("万能机网口打开错误:"));
}

bool TFrm_dll::Open_Socket_Mx8() {
    return openSocket(CS_mx8, TM_mx8, 3, QStringLiteral("MX8网口打开正常"), QStringLiteral("MX8网口打开错误:"));
}

void TFrm_dll::InitialLinkControl() {
    TUIShareMem* b = pUIShareMem;
    if (!b || m_inert) return;
    QString marker;
    try {
        // Whatever the new cell is, nothing of the old link keeps polling with the old protocol.
        stopLinks(true);
        m_reopenTimer->stop();
        TM_savedata->stop();
        CloseTestPointStore();
        State().slFuncList.clear();
        State().RxPos = 0;
        const auto dev = Device(b->DevType);
        const auto link = LinkKind(b->LinkType);
        const bool socket = link == LinkKind::Tcp, serial = link == LinkKind::Serial;
        if (dev == Device::Mx4 && serial) {
            marker = QStringLiteral("Open Com of WNJ");
            Open_Com_WNJ();
        } else if (dev == Device::Mx4 && socket) {
            marker = QStringLiteral("Open Socket of WNJ");
            Open_Socket_WNJ();
        } else if ((dev == Device::Mx4 || dev == Device::Press) && link == LinkKind::Usb) {
            marker = dev == Device::Mx4 ? QStringLiteral("Open Usb of WNJ") : QStringLiteral("Open Usb of YLJ");
            Open_Usb_YLJ(); // the USB link of either controller
            QTimer* t = dev == Device::Mx4 ? TM_WNJ : TM_YLJ;
            t->setInterval(qMax(kMinRWInterval, b->RWInterval));
            t->start();
        } else if (dev == Device::Press && serial) {
            marker = QStringLiteral("Open Com of YLJ");
            Open_Com_YLJ();
        } else if (dev == Device::Mx8 && (serial || socket)) {
            marker = serial ? QStringLiteral("Open Com of Mx8") : QStringLiteral("Open Socket of Mx8");
            const bool ok = serial ? Open_Com_Mx8() : Open_Socket_Mx8();
            if (ok) State().slFuncList = mx8::StartupReads();
        }
        if (dev == Device::Mx8) {
            // The MX8 test points are recorded whatever the link; without the database nothing is.
            marker = QStringLiteral("Open ExpResult.mdb");
            if (OpenExpResult()) TM_savedata->start();
        }
        b->slFuncList = kFuncListRef;
    } catch (const std::exception& e) {
        WriteErrorState(QStringLiteral("InitialLinkControl失败：") + QString::fromLocal8Bit(e.what()) +
                            QStringLiteral("Locate：") + marker,
                        kFailState);
    }
}

bool TFrm_dll::InitialTestParam(QString* error) {
    if (!pUIShareMem) return false;
    OpenLog();
    return ReadSettings(*pUIShareMem, 3, error);
}

void TFrm_dll::serialLost(int devType, const QString& reason) {
    if (m_inert || !pUIShareMem) return;
    static const char* const prefixes[] = {"", "普通万能机串口打开错误:", "普通压力机串口打开错误：",
                                           "MX8万能机串口打开错误:"};
    const QString msg = QString::fromUtf8(prefixes[devType]) + reason;
    WriteErrorState(msg, kFailState);
    SetErrorStr(msg);
    (devType == 1 ? TM_WNJ : devType == 2 ? TM_YLJ : TM_mx8)->stop();
    m_lostDevType = devType;
    m_reopenTimer->start();
}

void TFrm_dll::retryLostLink() {
    TUIShareMem* b = pUIShareMem;
    if (m_inert || !b || b->LinkType != 1 || b->DevType != m_lostDevType) {
        m_reopenTimer->stop();
        return;
    }
    const bool ok = m_lostDevType == 1 ? Open_Com_WNJ() : m_lostDevType == 2 ? Open_Com_YLJ() : Open_Com_Mx8();
    if (ok) m_reopenTimer->stop();
}

bool TFrm_dll::WriteSerial(int devType, const QByteArray& bytes) {
    SerialLink* l = devType == 1 ? Comm_WNJ : devType == 2 ? Comm_YLJ : devType == 3 ? Comm_mx8 : nullptr;
    return l && l->write(bytes);
}

bool TFrm_dll::WriteSocket(int devType, const QByteArray& bytes) {
    QTcpSocket* s = devType == 1 ? CS_Lan : devType == 3 ? CS_mx8 : nullptr;
    if (!s || s->state() == QAbstractSocket::UnconnectedState) return false;
    return s->write(bytes) == bytes.size();
}

void TFrm_dll::CloseMx8Socket() { CS_mx8->abort(); }

// ---- poll timers and receive handlers -----------------------------------------------------------

void TFrm_dll::TM_WNJTimer() {
    TUIShareMem* b = pUIShareMem;
    if (m_inert || !b || b->DevType != 1 || b->LinkType < 1 || b->LinkType > 3) return;
    try {
        TickSpec tick;
        tick.usb = b->LinkType == 3;
        tick.timeoutText = tick.usb ? QStringLiteral("万能机USB连接超时") : QStringLiteral("万能机连接超时");
        tick.poll = mx4::PollCommandOf(*b);
        if (SuperviseTick(*this, State(), tick) == TickOutcome::TimedOut && !tick.usb) {
            const bool ok = b->LinkType == 1 ? Open_Com_WNJ() : Open_Socket_WNJ();
            if (!ok && b->LinkType == 1) {
                m_lostDevType = 1;
                m_reopenTimer->start();
            }
        }
    } catch (const std::exception& e) {
        WriteErrorState(QStringLiteral("Timer异常：") + QString::fromLocal8Bit(e.what()), kFailState);
    }
}

void TFrm_dll::TM_YLJTimer() {
    TUIShareMem* b = pUIShareMem;
    if (m_inert || !b || b->DevType != 2 || (b->LinkType != 1 && b->LinkType != 3)) return;
    try {
        TickSpec tick;
        tick.usb = b->LinkType == 3;
        tick.timeoutText = tick.usb ? QStringLiteral("压力机USB连接超时") : QStringLiteral("压力机连接超时");
        tick.poll = press::PollCommandOf(*b);
        if (SuperviseTick(*this, State(), tick) == TickOutcome::TimedOut && !tick.usb && !Open_Com_YLJ()) {
            m_lostDevType = 2;
            m_reopenTimer->start();
        }
    } catch (const std::exception& e) {
        WriteErrorState(QStringLiteral("Timer异常：") + QString::fromLocal8Bit(e.what()), kFailState);
    }
}

void TFrm_dll::TM_mx8Timer() {
    TUIShareMem* b = pUIShareMem;
    if (m_inert || !b || b->DevType != 3 || (b->LinkType != 1 && b->LinkType != 2)) return;
    try {
        TickSpec tick;
        tick.mx8 = true;
        tick.tcpTrim = b->LinkType == 2;
        tick.timeoutText = QStringLiteral("万能机连接超时");
        tick.poll = mx8::PollCommand();
        if (SuperviseTick(*this, State(), tick) == TickOutcome::TimedOut) {
            QString error;
            if (!InitialTestParam(&error)) WriteErrorState(error, kFailState);
            const bool ok = b->LinkType == 1 ? Open_Com_Mx8() : Open_Socket_Mx8();
            if (!ok && b->LinkType == 1) {
                m_lostDevType = 3;
                m_reopenTimer->start();
            }
        }
    } catch (const std::exception& e) {
        WriteErrorState(QStringLiteral("Timer异常：") + QString::fromLocal8Bit(e.what()), kFailState);
    }
}

void TFrm_dll::TM_savedataTimer() {
    if (m_inert || !pUIShareMem || pUIShareMem->DevType != 3) return;
    try {
        SaveDataTick();
    } catch (const std::exception& e) {
        WriteErrorState(QStringLiteral("Timer异常：") + QString::fromLocal8Bit(e.what()), kFailState);
    }
}

void TFrm_dll::Comm_WNJReceiveData(const QByteArray& bytes) {
    if (m_inert || !pUIShareMem || pUIShareMem->DevType != 1) return;
    mx4::StreamReceive(*this, State(), reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
}

void TFrm_dll::Comm_YLJReceiveData(const QByteArray& bytes) {
    if (m_inert || !pUIShareMem || pUIShareMem->DevType != 2) return;
    press::SerialReceive(*this, State(), reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
}

void TFrm_dll::Comm_mx8ReceiveData(const QByteArray& bytes) {
    if (m_inert || !pUIShareMem || pUIShareMem->DevType != 3) return;
    mx8::Receive(*this, State(), reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(), false);
}

void TFrm_dll::CS_LanRead() {
    // Read everything so the socket never stalls, but hand it over in bounded pieces.
    while (CS_Lan->bytesAvailable() > 0) {
        const QByteArray bytes = CS_Lan->read(500);
        if (m_inert || !pUIShareMem || pUIShareMem->DevType != 1) continue;
        mx4::StreamReceive(*this, State(), reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
    }
}

void TFrm_dll::CS_mx8Read() {
    while (CS_mx8->bytesAvailable() > 0) {
        const QByteArray bytes = CS_mx8->read(500);
        if (m_inert || !pUIShareMem || pUIShareMem->DevType != 3) continue;
        mx8::Receive(*this, State(), reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(), true);
    }
}

} // namespace vux
