/*
 * Builds the settings dialog, fills it from vuxsetup.ini and writes it back. The constructor lays
 * out the widgets, limits the numeric fields to ASCII digits, wires the link radio buttons to
 * showLinkControls and finally calls FormCreate. FormCreate reads each setting into its control
 * and shows only the controls of the stored link type. Btn_SaveClick parses every numeric field
 * before writing anything, then writes the connection keys and the six test parameters and
 * refreshes ReadFM in the shared memory. When a live session is attached, it then has the session
 * re-read the test parameters and re-open its link before the dialog is accepted.
 */
#include "SettingsDialog.h"

#include "core/Settings.h"
#include "core/ShareMem.h"
#include "core/Status.h"
#include "LinkSession.h"

#include <Dialogs.h>
#include <IniFile.h>

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace vux {

namespace {

// Drops every key press that would type anything other than one ASCII digit; returning true from
// eventFilter swallows the event, false lets the edit handle it.
class DigitKeyFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            const int key = k->key();
            // Backspace and Enter always pass, before the text test below could reject them.
            if (key == Qt::Key_Backspace || key == Qt::Key_Return || key == Qt::Key_Enter) return false;
            // Navigation and editing keys move the caret; they are no characters.
            if (k->text().isEmpty()) return false;
            const QString t = k->text();
            // Only a single character from '0' to '9' passes: multi-character key text and
            // non-ASCII digits such as full-width ones are dropped.
            return !(t.size() == 1 && t[0].isDigit() && t[0].unicode() < 128);
        }
        // Events other than key presses go to the base filter untouched.
        return QObject::eventFilter(o, e);
    }
};

// Puts a label, the edit and an optional unit label in columns 0, 1 and 2 of the given row, and
// installs the digit filter on the edit.
QLineEdit* labelledEdit(QWidget* parent, QGridLayout* grid, int row, const QString& name, const QString& label,
                        const QString& unit = QString()) {
    auto* l = new QLabel(label, parent);
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    grid->addWidget(l, row, 0);
    grid->addWidget(e, row, 1);
    if (!unit.isEmpty()) grid->addWidget(new QLabel(unit, parent), row, 2);
    InstallDigitFilter(e);
    return e;
}

QString conversionError(const QString& text) { return QStringLiteral("'%1' is not a valid integer value").arg(text); }

// Blanks around the text are dropped before parsing; what counts as an integer is decided by
// IniFile::parseInteger.
bool toInt(const QString& text, qint64& out) { return platform::IniFile::parseInteger(text.trimmed(), out); }

} // namespace

void InstallDigitFilter(QWidget* w) {
    // The filter is a child of w, so Qt deletes it with the widget.
    w->installEventFilter(new DigitKeyFilter(w));
    // The validator catches text that arrives without a key press, such as a paste; the pattern
    // '[0-9]*' also accepts an empty field.
    auto* v = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), w);
    // A combo box takes the validator only when it is editable and so has a line edit; a
    // non-editable one, such as CB_Port, gets the key filter alone.
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setValidator(v);
    else if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit())
        c->lineEdit()->setValidator(v);
}

TFrm_setParam::TFrm_setParam(LinkSession* session, QWidget* parent) : QDialog(parent), m_driver(session) {
    setObjectName(QStringLiteral("Frm_setParam"));
    setWindowTitle(QStringLiteral("设置试验参数"));
    setFixedSize(516, 450);
    setFont(QFont(QStringLiteral("Tahoma")));
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();

    GroupBox1 = new QGroupBox(QStringLiteral("控制器类型"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* g1 = new QVBoxLayout(GroupBox1);
    RB_wnj_mx4 = new QRadioButton(QStringLiteral("万能机MX4"), GroupBox1);
    RB_ylj_mx4 = new QRadioButton(QStringLiteral("压力机"), GroupBox1);
    RB_wnj_mx8 = new QRadioButton(QStringLiteral("万能机MX8"), GroupBox1);
    RB_wnj_mx4->setObjectName(QStringLiteral("RB_wnj_mx4"));
    RB_ylj_mx4->setObjectName(QStringLiteral("RB_ylj_mx4"));
    RB_wnj_mx8->setObjectName(QStringLiteral("RB_wnj_mx8"));
    for (auto* r : {RB_wnj_mx4, RB_ylj_mx4, RB_wnj_mx8}) g1->addWidget(r);
    top->addWidget(GroupBox1);

    GroupBox2 = new QGroupBox(QStringLiteral("连接方式"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto* g2 = new QGridLayout(GroupBox2);
    RB_Com = new QRadioButton(QStringLiteral("串口连接"), GroupBox2);
    RB_socket = new QRadioButton(QStringLiteral("网口连接"), GroupBox2);
    RB_USB = new QRadioButton(QStringLiteral("USB连接"), GroupBox2);
    RB_Com->setObjectName(QStringLiteral("RB_Com"));
    RB_socket->setObjectName(QStringLiteral("RB_socket"));
    RB_USB->setObjectName(QStringLiteral("RB_USB"));
    LB_Com = new QLabel(QStringLiteral("选择串口："), GroupBox2);
    LB_bote = new QLabel(QStringLiteral("波特率："), GroupBox2);
    LB_IP = new QLabel(QStringLiteral("控制器IP地址："), GroupBox2);
    LB_Port = new QLabel(QStringLiteral("控制器端口："), GroupBox2);
    LB_Com->setObjectName(QStringLiteral("LB_Com"));
    LB_bote->setObjectName(QStringLiteral("LB_bote"));
    LB_IP->setObjectName(QStringLiteral("LB_IP"));
    LB_Port->setObjectName(QStringLiteral("LB_Port"));
    CB_Com = new QComboBox(GroupBox2);
    CB_Com->setObjectName(QStringLiteral("CB_Com"));
    // Item i-1 stands for serial port i (1 to 21); FormCreate relies on this order and
    // Btn_SaveClick on the two characters before the number.
    for (int i = 1; i <= 21; ++i) CB_Com->addItem(QStringLiteral("串口 %1").arg(i));
    CB_bote = new QComboBox(GroupBox2);
    CB_bote->setObjectName(QStringLiteral("CB_bote"));
    // Editable, so a baud rate outside the list can be typed and a stored one outside it can be
    // shown.
    CB_bote->setEditable(true);
    CB_bote->addItems({QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200")});
    CB_IP = new QComboBox(GroupBox2);
    CB_IP->setObjectName(QStringLiteral("CB_IP"));
    CB_IP->setEditable(true);
    CB_IP->addItems({QStringLiteral("192.168.0.100"), QStringLiteral("192.168.1.100"), QStringLiteral("192.168.2.100"),
                     QStringLiteral("192.168.3.100"), QStringLiteral("192.168.4.100"), QStringLiteral("192.168.5.100"),
                     QStringLiteral("127.0.0.1")});
    CB_Port = new QComboBox(GroupBox2);
    CB_Port->setObjectName(QStringLiteral("CB_Port"));
    // The list starts with 8001 only; FormCreate adds the stored port when it differs.
    CB_Port->addItem(QStringLiteral("8001"));
    auto* vidLabel = new QLabel(QStringLiteral("厂家识别码：   "), GroupBox2);
    auto* pidLabel = new QLabel(QStringLiteral("产品识别码：   "), GroupBox2);
    Et_Vid = new QLineEdit(GroupBox2);
    Et_Vid->setObjectName(QStringLiteral("Et_Vid"));
    Et_Pid = new QLineEdit(GroupBox2);
    Et_Pid->setObjectName(QStringLiteral("Et_Pid"));
    // The USB identifier labels and edits, shown or hidden together by showLinkControls.
    m_vidPid = {vidLabel, pidLabel, Et_Vid, Et_Pid};
    g2->addWidget(RB_Com, 0, 0);
    g2->addWidget(LB_Com, 0, 1);
    g2->addWidget(CB_Com, 0, 2);
    g2->addWidget(LB_bote, 1, 1);
    g2->addWidget(CB_bote, 1, 2);
    g2->addWidget(RB_socket, 2, 0);
    g2->addWidget(LB_IP, 2, 1);
    g2->addWidget(CB_IP, 2, 2);
    g2->addWidget(LB_Port, 3, 1);
    g2->addWidget(CB_Port, 3, 2);
    g2->addWidget(RB_USB, 4, 0);
    g2->addWidget(vidLabel, 4, 1);
    g2->addWidget(Et_Vid, 4, 2);
    g2->addWidget(pidLabel, 5, 1);
    g2->addWidget(Et_Pid, 5, 2);
    top->addWidget(GroupBox2, 1);
    outer->addLayout(top);

    auto* mid = new QHBoxLayout();
    GroupBox3 = new QGroupBox(QStringLiteral("连接参数"), this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    auto* g3 = new QGridLayout(GroupBox3);
    Et_ms = labelledEdit(GroupBox3, g3, 0, QStringLiteral("Et_ms"), QStringLiteral("速率：   "), QStringLiteral("ms"));
    Et_repeat = labelledEdit(GroupBox3, g3, 1, QStringLiteral("Et_repeat"), QStringLiteral("重发：   "));
    mid->addWidget(GroupBox3);
    GroupBox4 = new QGroupBox(QStringLiteral("试验参数"), this);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    auto* g4 = new QGridLayout(GroupBox4);
    Et_curve = labelledEdit(GroupBox4, g4, 0, QStringLiteral("Et_curve"), QStringLiteral("曲线起限： "), QStringLiteral("N"));
    Et_Start = labelledEdit(GroupBox4, g4, 1, QStringLiteral("Et_Start"), QStringLiteral("起判力值： "), QStringLiteral("N"));
    Et_End = labelledEdit(GroupBox4, g4, 2, QStringLiteral("Et_End"), QStringLiteral("结束力值： "), QStringLiteral("N"));
    Et_DLBFB = labelledEdit(GroupBox4, g4, 3, QStringLiteral("Et_DLBFB"), QStringLiteral("断裂判断百分比： "), QStringLiteral("%"));
    Et_down = labelledEdit(GroupBox4, g4, 4, QStringLiteral("Et_down"), QStringLiteral("下屈服区间： "));
    Et_up = labelledEdit(GroupBox4, g4, 5, QStringLiteral("Et_up"), QStringLiteral("上屈服区间： "));
    mid->addWidget(GroupBox4, 1);
    outer->addLayout(mid);

    auto* buttons = new QHBoxLayout();
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("MX8标定数据"));
    SpeedButton1->setAutoRaise(true);
    Btn_Save = new QPushButton(QStringLiteral("保存"), this);
    Btn_Save->setObjectName(QStringLiteral("Btn_Save"));
    Btn_exit = new QPushButton(QStringLiteral("退出"), this);
    Btn_exit->setObjectName(QStringLiteral("Btn_exit"));
    buttons->addWidget(SpeedButton1);
    buttons->addStretch(1);
    buttons->addWidget(Btn_Save);
    buttons->addWidget(Btn_exit);
    outer->addLayout(buttons);

    InstallDigitFilter(CB_bote);
    InstallDigitFilter(Et_Vid);
    InstallDigitFilter(Et_Pid);
    InstallDigitFilter(CB_Port);

    // Link type codes are 1 serial, 2 TCP and 3 USB, the same numbers FormCreate reads and
    // Btn_SaveClick writes for LinkType.
    connect(RB_Com, &QRadioButton::clicked, this, [this] { showLinkControls(1); });
    connect(RB_socket, &QRadioButton::clicked, this, [this] { showLinkControls(2); });
    connect(RB_USB, &QRadioButton::clicked, this, [this] { showLinkControls(3); });
    connect(Btn_Save, &QPushButton::clicked, this, &TFrm_setParam::Btn_SaveClick);
    connect(Btn_exit, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog only emits the signal; whoever owns it opens the calibration window.
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrm_setParam::calibrationRequested);

    // Runs last, so every control already exists when the stored values are set.
    FormCreate();
}

QString TFrm_setParam::iniPath() const { return HostDir() + QStringLiteral("vuxsetup.ini"); }

// Any value other than 1, 2 or 3 hides all three groups of link controls.
void TFrm_setParam::showLinkControls(int linkType) {
    for (QWidget* w : {static_cast<QWidget*>(CB_Com), static_cast<QWidget*>(CB_bote), static_cast<QWidget*>(LB_Com),
                       static_cast<QWidget*>(LB_bote)})
        w->setVisible(linkType == 1);
    for (QWidget* w : {static_cast<QWidget*>(CB_IP), static_cast<QWidget*>(CB_Port), static_cast<QWidget*>(LB_IP),
                       static_cast<QWidget*>(LB_Port)})
        w->setVisible(linkType == 2);
    for (QWidget* w : m_vidPid) w->setVisible(linkType == 3);
}

void TFrm_setParam::FormCreate() {
    using namespace setting;
    const platform::IniFile ini(iniPath());
    // A stored type outside 1 to 3 leaves all three type buttons unchecked.
    switch (DialogInt(ini, DevType)) {
    case 1: RB_wnj_mx4->setChecked(true); break;
    case 2: RB_ylj_mx4->setChecked(true); break;
    case 3: RB_wnj_mx8->setChecked(true); break;
    default: break;
    }
    const int port = DialogInt(ini, ComPort);
    // Port 3 selects index 2; a port of 0 or above the 21 listed gives index -1, an empty
    // selection.
    CB_Com->setCurrentIndex(port >= 1 && port <= CB_Com->count() ? port - 1 : -1);
    const int baud = DialogInt(ini, BaudRate);
    // A stored rate below 1 shows the dialog default; any other number is shown even when the list
    // lacks it.
    CB_bote->setEditText(baud < 1 ? BaudRate.dialogDefault : QString::number(baud));
    // A stored address or port that the lists do not hold is shown as it is, so Save keeps it.
    CB_IP->setEditText(DialogText(ini, IPAddress));
    const QString ipPort = QString::number(DialogInt(ini, IPPort));
    // For example, a stored 9000 is appended beside 8001 and selected, so currentText gives it
    // back on Save; the box is then disabled, so the port is shown but not edited here.
    if (CB_Port->findText(ipPort) < 0) CB_Port->addItem(ipPort);
    CB_Port->setCurrentIndex(CB_Port->findText(ipPort));
    CB_Port->setEnabled(false);
    Et_Vid->setText(DialogText(ini, Vid));
    Et_Pid->setText(DialogText(ini, Pid));
    Et_ms->setText(QString::number(DialogInt(ini, RWInterval)));
    Et_repeat->setText(QString::number(DialogInt(ini, RepeatCnt)));
    const int link = DialogInt(ini, LinkType);
    RB_Com->setChecked(link == 1);
    RB_socket->setChecked(link == 2);
    RB_USB->setChecked(link == 3);
    showLinkControls(link);
    Et_curve->setText(DialogText(ini, CurveStart));
    Et_Start->setText(DialogText(ini, JudgeStartForce));
    Et_End->setText(DialogText(ini, EndForce));
    Et_DLBFB->setText(DialogText(ini, BreakPercent));
    Et_down->setText(DialogText(ini, YieldRange1));
    Et_up->setText(DialogText(ini, YieldRange2));
}

void TFrm_setParam::Btn_SaveClick() {
    // Every value is checked before the first write: a bad one writes nothing and the dialog stays open.
    const QString comText = CB_Com->currentText().trimmed().mid(2).trimmed();
    struct Num {
        QString text;
        qint64 value = 0;
    };
    Num com{comText}, baud{CB_bote->currentText().trimmed()}, ipPort{CB_Port->currentText().trimmed()},
        ms{Et_ms->text().trimmed()}, repeat{Et_repeat->text().trimmed()}, curve{Et_curve->text().trimmed()},
        start{Et_Start->text().trimmed()}, end{Et_End->text().trimmed()}, brk{Et_DLBFB->text().trimmed()},
        down{Et_down->text().trimmed()}, up{Et_up->text().trimmed()};
    // Fields are checked in this order, and the first failure is the one reported, quoting its
    // text.
    for (Num* n : {&com, &baud, &ipPort, &ms, &repeat, &curve, &start, &end, &brk, &down, &up}) {
        if (!toInt(n->text, n->value)) {
            platform::dialogs().error(this, conversionError(n->text));
            return;
        }
    }

    using namespace setting;
    platform::IniFile ini(iniPath());
    QList<QPair<QString, QString>> conn;
    // Only a checked button adds a DevType or LinkType pair; with none checked, that key is not
    // among those written.
    if (RB_wnj_mx4->isChecked()) conn.append({DevType.key, QStringLiteral("1")});
    if (RB_ylj_mx4->isChecked()) conn.append({DevType.key, QStringLiteral("2")});
    if (RB_wnj_mx8->isChecked()) conn.append({DevType.key, QStringLiteral("3")});
    if (RB_Com->isChecked()) conn.append({LinkType.key, QStringLiteral("1")});
    if (RB_socket->isChecked()) conn.append({LinkType.key, QStringLiteral("2")});
    if (RB_USB->isChecked()) conn.append({LinkType.key, QStringLiteral("3")});
    // Checked numbers are written back through QString::number, so the stored text is the parsed
    // value rather than what was typed.
    conn.append({ComPort.key, QString::number(com.value)});
    conn.append({BaudRate.key, QString::number(baud.value)});
    // Address, VID and PID are written as typed and trimmed, without the integer check.
    conn.append({IPAddress.key, CB_IP->currentText().trimmed()});
    conn.append({IPPort.key, QString::number(ipPort.value)});
    conn.append({Vid.key, Et_Vid->text().trimmed()});
    conn.append({Pid.key, Et_Pid->text().trimmed()});
    conn.append({RWInterval.key, QString::number(ms.value)});
    conn.append({RepeatCnt.key, QString::number(repeat.value)});
    // The six test parameters pass the integer check but are stored as their trimmed text, both in
    // the connection section (appended below) and in the mode section.
    const QList<QPair<QString, QString>> params = {
        {CurveStart.key, Et_curve->text().trimmed()},  {JudgeStartForce.key, Et_Start->text().trimmed()},
        {EndForce.key, Et_End->text().trimmed()},      {BreakPercent.key, Et_DLBFB->text().trimmed()},
        {YieldRange1.key, Et_down->text().trimmed()}, {YieldRange2.key, Et_up->text().trimmed()}};
    conn.append(params);
    // The mode section is written only when the connection section succeeded; on a failure the
    // dialog names the file and stays open.
    if (!ini.appendKeys(kConnSection, conn) || !ini.appendKeys(kModeSection, params)) {
        platform::dialogs().error(this, QStringLiteral("无法写入文件：") + iniPath());
        return;
    }
    // ReadFM is refreshed through the same ini object that was just written; with no shared
    // memory, nothing is set.
    if (pUIShareMem) pUIShareMem->ReadFM = DriverInt(ini, IsReadCtrlData) == 1;
    // The session reloads only when it exists, is not inert and the shared memory exists;
    // otherwise the save alone completes.
    if (m_driver && !m_driver->inert() && pUIShareMem) {
        QString error;
        // The file is already written at this point; a failure here shows the session's message
        // and keeps the dialog open.
        if (!m_driver->InitialTestParam(&error)) {
            platform::dialogs().error(this, error);
            return;
        }
        // The link is re-opened only after the test parameters were read successfully.
        m_driver->InitialLinkControl();
    }
    accept();
}

} // namespace vux
