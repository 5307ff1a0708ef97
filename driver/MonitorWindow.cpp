/*
 * Shows the driver's traffic to the operator: a history list, five counters, the show and
 * alternate-read check boxes, and pause, save, clear and calibration buttons. Most controls are
 * wired to the LinkSession given at construction, which reports counters, state text and history
 * clears through its signals. The window also registers itself as the process-wide history sink,
 * so lines from any part of the driver reach AddToHistory or addDirect. After StopAll the window
 * is inert: it hides and ignores further lines and clicks until the runtime deletes it.
 */
#include "MonitorWindow.h"

#include "CalibrationWindow.h"
#include "LinkSession.h"
#include "core/DriverState.h"
#include "core/ShareMem.h"
#include "core/Status.h"

#include <QCheckBox>
#include <QCloseEvent>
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
// The window constructed last; the destructor clears it only while it still points at that window,
// so a newer one is not forgotten.
QPointer<TFrm_dll> g_current;

// Adds a caption and a read-only, centred, green edit that starts at "0" to the row; the caption
// is the edit's buddy.
QLineEdit* counterEdit(QWidget* parent, QHBoxLayout* row, const QString& name, const QString& label) {
    auto* l = new QLabel(label, parent);
    row->addWidget(l);
    auto* e = new QLineEdit(QStringLiteral("0"), parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignCenter);
    e->setMaximumWidth(80);
    e->setStyleSheet(QStringLiteral("background-color: #00ff00;"));
    l->setBuddy(e);
    row->addWidget(e);
    return e;
}
} // namespace

// Only the first five characters decide, trimmed: "发送--> 01 03" gives "发送-->" and so red, received
// lines are blue, everything else black.
QColor HistoryLineColor(const QString& line) {
    const QString head = line.left(5).trimmed();
    if (head == QStringLiteral("发送-->")) return Qt::red;
    if (head == QStringLiteral("接收<--")) return Qt::blue;
    return Qt::black;
}

TFrm_dll* TFrm_dll::current() {
    return g_current.data();
}

TFrm_dll::TFrm_dll(LinkSession* session, QWidget* parent) : QWidget(parent), m_session(session) {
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
    for (QWidget* w :
         {static_cast<QWidget*>(CB_Show), static_cast<QWidget*>(CB_Charge), static_cast<QWidget*>(BitBtn1),
          static_cast<QWidget*>(SaveBtn), static_cast<QWidget*>(ClearBtn)})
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

    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_dll::BitBtn1Click);
    connect(SaveBtn, &QToolButton::clicked, this, &TFrm_dll::SaveBtnClick);
    connect(ClearBtn, &QToolButton::clicked, this, &TFrm_dll::ClearBtnClick);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrm_dll::SpeedButton1Click);
    // Without a session the check box and counters stay unwired and every counter keeps showing 0.
    if (m_session) {
        connect(CB_Charge, &QCheckBox::toggled, m_session, &LinkSession::SetCharge);
        // toggled fires only on a change, so the box's initial state is pushed once to make the
        // session agree with it.
        m_session->SetCharge(CB_Charge->isChecked());
        connect(m_session, &LinkSession::countersChanged, this, &TFrm_dll::showCounters);
        connect(m_session, &LinkSession::stateTextChanged, Pnl_state, &QLabel::setText);
        connect(m_session, &LinkSession::historyCleared, this, &TFrm_dll::ClearBtnClick);
    }

    g_current = this;
    // Both callbacks hold a guarded pointer: once the window is destroyed, lines are dropped and
    // history is reported as unwanted.
    SetHistorySink(
        [w = QPointer<TFrm_dll>(this)](const QString& line, bool direct) {
            if (!w) return;
            if (direct)
                w->addDirect(line);
            else
                w->AddToHistory(line);
        },
        [w = QPointer<TFrm_dll>(this)] { return w && w->HistoryWanted(); });
}

TFrm_dll::~TFrm_dll() {
    if (g_current == this) g_current = nullptr;
}

void TFrm_dll::closeEvent(QCloseEvent* e) {
    // Closing only hides the monitor; the driver keeps running.
    e->accept();
}

// ---- monitor ----------------------------------------------------------------------------------

void TFrm_dll::appendLine(const QString& line) {
    auto* item = new QListWidgetItem(line);
    item->setForeground(HistoryLineColor(line));
    HistoryListBox->addItem(item);
    // Oldest lines leave from the top until the count is back within kHistoryLimit; making the new
    // item current scrolls the list to it.
    while (HistoryListBox->count() > kHistoryLimit)
        delete HistoryListBox->takeItem(0);
    HistoryListBox->setCurrentItem(item);
}

// False while inert or with "显示收发" unchecked; otherwise wanted when file logging is on (IsLog 1),
// even with the window hidden, or when the window is visible.
bool TFrm_dll::HistoryWanted() const {
    if (m_inert || !CB_Show->isChecked()) return false;
    return (pUIShareMem && pUIShareMem->IsLog == 1) || isVisible();
}

// A line can go to the log, the list or both: hidden with IsLog 1 it is only logged, visible
// without logging it is only listed.
void TFrm_dll::AddToHistory(const QString& line) {
    if (!HistoryWanted()) return;
    if (pUIShareMem && pUIShareMem->IsLog == 1) WriteLog(line);
    if (isVisible()) appendLine(line);
}

// Skips the check box, visibility and log tests; only an inert window refuses the line.
void TFrm_dll::addDirect(const QString& line) {
    if (!m_inert) appendLine(line);
}

// Reads the counters from the session's state block, where the session increments them, e.g.
// CntSend after each USB report.
void TFrm_dll::showCounters() {
    if (!m_session) return;
    const DriverState& st = m_session->state();
    Et_Send->setText(QString::number(st.CntSend));
    Et_Rev->setText(QString::number(st.CntRev));
    Et_01->setText(QString::number(st.Cnt01));
    Et_12->setText(QString::number(st.Cnt12));
    Et_99->setText(QString::number(st.Cnt99));
}

// IsShow is written into the shared block so that PlaceOnStart at a later start shows the window
// again; the history is emptied both when showing and when hiding.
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

// With IsShow other than 1 the window stays hidden until SetDebugMode shows it.
void TFrm_dll::PlaceOnStart() {
    if (pUIShareMem && pUIShareMem->IsShow == 1) {
        move(1, 1);
        show();
    }
}

void TFrm_dll::BitBtn1Click() {
    // Continuing restarts the counters; the session shows them through countersChanged.
    if (!m_inert && m_session) m_session->TogglePolling();
}

void TFrm_dll::ClearBtnClick() {
    HistoryListBox->clear();
}

// An empty list appends nothing; otherwise every line is passed in list order.
void TFrm_dll::SaveBtnClick() {
    if (HistoryListBox->count() == 0) return;
    QStringList lines;
    for (int i = 0; i < HistoryListBox->count(); ++i)
        lines << HistoryListBox->item(i)->text();
    // Appended after the log's own lines (the USB events among them), never replacing them.
    AppendLogLines(lines);
}

// Runs modally over this window; afterwards the session's link has been opened anew.
void TFrm_dll::SpeedButton1Click() {
    if (m_inert) return;
    RunCalibrationWindow(m_session, this);
}

// Marks the window inert before hiding it, so sink calls, buttons and SetDebugMode do nothing from
// here on; the runtime deletes it later through deleteLater.
void TFrm_dll::StopAll() {
    m_inert = true;
    hide();
}

} // namespace vux
