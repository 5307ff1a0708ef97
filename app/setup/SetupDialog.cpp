/*
 * Builds the acquisition settings dialog, fills it from the current settings and writes the edited
 * values back to the parameter file. The fields listed in m_checked are watched by eventFilter,
 * which puts off CheckField until a focus change has finished and gives the focus back on a
 * refusal. giveFocusBack sets m_refocusing so that its own focus moves start no new check. Apply
 * goes through takeValues into a Values record and writes every key in one WriteAcsparmTogether
 * call. Only once that succeeds does it copy the values into the live settings and call
 * UpdateCurRange. The backup button copies the parameter file into a dated folder under the
 * application folder.
 */
#include "SetupDialog.h"
#include "AppFiles.h"

#include "Clock.h"
#include "Dialogs.h"
#include "IniFile.h"
#include "ValueFormat.h"
#include "totalvar.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace totalvar;

namespace {

const QString kErrorCaption = QStringLiteral("错误");
// Prefix of the machine combo items: the channel number is read from the text after it, so "试验机2"
// gives 2.
const QString kMachinePrefix = QStringLiteral("试验机");

// The hint becomes the tooltip, and the tooltip is the field's name in every error message about
// it.
QLineEdit* newEdit(QWidget* parent, const char* name, const QString& hint = QString()) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    if (!hint.isEmpty()) e->setToolTip(hint);
    return e;
}

QLabel* caption(QWidget* parent, const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}

// The item's id in the button group is its index, which is the value stored for the setting, so
// checkedId() yields the setting directly.
QRadioButton* radioItem(QGroupBox* group, QButtonGroup* items, const QString& text, int index) {
    auto* b = new QRadioButton(text, group);
    b->setObjectName(group->objectName() + QStringLiteral("Item") + QString::number(index));
    items->addButton(b, index);
    return b;
}

void checkItem(QButtonGroup* items, int index) {
    if (QAbstractButton* b = items->button(index)) {
        b->setChecked(true);
        return;
    }
    // A value no item stands for: no item checked, the value itself is kept.
    items->setExclusive(false);
    for (QAbstractButton* b : items->buttons())
        b->setChecked(false);
    items->setExclusive(true);
}

// Decimal values, here the adjust factor, are parsed with the IniFile parser.
bool parseNumber(const QString& text, double& out) {
    return platform::IniFile::parseDouble(text, out);
}

} // namespace

// Each message puts the field's hint in quotes, the hint being the tooltip given to the field in
// the constructor.
QString PercentOutOfRangeMessage(const QString& hint) {
    return u'"' + hint + QStringLiteral("\"越界,数据在1～100之间，请正确输入");
}

QString FactorOutOfRangeMessage(const QString& hint) {
    return u'"' + hint + QStringLiteral("\"\"越界,数据在0.1～1.0之间，请正确输入");
}

QString RangeOrderMessage(const QString& hint) {
    return u'"' + hint + QStringLiteral("\"输入错误,第一二三档依次减小,请正确输入");
}

QString RangeBoundsMessage(const QString& hint, int maxRange) {
    return u'"' + hint + QStringLiteral("\"越界,数据在1～%1之间，请正确输入").arg(maxRange);
}

QString MaxRangeMessage() {
    return QStringLiteral("\"最大量程\"越界,数据应大于0，请正确输入");
}

QString InvalidFieldMessage(const QString& hint) {
    return u'"' + hint + QStringLiteral("\"输入信息不合法,请正确输入");
}

// Example: an empty or blank model gives "Acs" followed by the day in parentheses as yyyyMMdd; any
// other model passes through SafeFileNamePart first.
QString BackupFolderName(const QString& machineModel, const QDate& day) {
    const QString date = u'(' + day.toString(QStringLiteral("yyyyMMdd")) + u')';
    if (machineModel.trimmed().isEmpty()) return QStringLiteral("Acs") + date;
    // With the date after it, the name can never be "." or ".." either, so the folder always lies
    // inside the application folder.
    return appfiles::SafeFileNamePart(machineModel) + date;
}

// The values taken from the fields by takeValues. They reach the live settings only after the file
// write in Button1Click succeeds, so a refused or failed apply changes nothing. ranges uses
// indices 1..3; index 0 stays unused.
struct TsetupForm::Values {
    QString serialPort;
    int plotRange = 0;
    int autoEndMin = 0;
    int breakRatio = 0;
    double adjustFactor = 0;
    bool dualChannel = false;
    bool autoSwitch = false;
    int switchRatio = 0;
    bool isSaveGraph = false;
    bool isSaveData = false;
    QString dataDirText; // as typed: the file keeps it so
    QString dataDir;     // the folder used, ending with "/"
    int channelNo = 1;
    std::array<int, 4> ranges{};
    int maxRange = 0;
    QString machineModel;
    QString jkPath;
};

// The width is fixed here; the height is set by FormCreate and TogglePanelAcsType, depending on
// whether the acquisition type panel shows.
TsetupForm::TsetupForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("setupForm"));
    setWindowTitle(QStringLiteral("数据采集(参数设置)"));
    setFixedWidth(520);

    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(6);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(5, 1);
    grid->setColumnMinimumWidth(3, 16);

    ComboBoxComm = new QComboBox(this);
    ComboBoxComm->setObjectName(QStringLiteral("ComboBoxComm"));
    // Editable, so a port other than COM1..COM6 can be typed; apply takes currentText as it
    // stands.
    ComboBoxComm->setEditable(true);
    for (int i = 1; i <= 6; ++i)
        ComboBoxComm->addItem(QStringLiteral("COM%1").arg(i));
    ComboBoxSensorLoad = new QComboBox(this);
    ComboBoxSensorLoad->setObjectName(QStringLiteral("ComboBoxSensorLoad"));
    // Editable: the full scale is typed or picked, and it is parsed as an integer when a range is
    // checked and on apply.
    ComboBoxSensorLoad->setEditable(true);
    ComboBoxSensorLoad->addItems({QStringLiteral("2020"), QStringLiteral("1010"), QStringLiteral("610")});
    EditBreakDownPos = newEdit(this, "EditBreakDownPos", QStringLiteral("破坏判断"));
    EditSetuplc1 = newEdit(this, "EditSetuplc1", QStringLiteral("第一档l量程"));
    EditSetuplc2 = newEdit(this, "EditSetuplc2", QStringLiteral("第二档l量程"));
    EditSetuplc3 = newEdit(this, "EditSetuplc3", QStringLiteral("第三档l量程"));
    EditAreaht = newEdit(this, "EditAreaht", QStringLiteral("绘图范围"));
    EditAutostop = newEdit(this, "EditAutostop", QStringLiteral("退出最小值"));
    ZDCBox = new QCheckBox(QStringLiteral("自动切换"), this);
    ZDCBox->setObjectName(QStringLiteral("ZDCBox"));
    EditQhbl = newEdit(this, "EditQhbl", QStringLiteral("自动切换比例"));
    EditQhbl->setAccessibleName(QStringLiteral("自动切换比例"));
    EditDevice = newEdit(this, "EditDevice");
    CBSaveGraph = new QCheckBox(QStringLiteral("保存图形"), this);
    CBSaveGraph->setObjectName(QStringLiteral("CBSaveGraph"));
    CBSaveData = new QCheckBox(QStringLiteral("保存数据"), this);
    CBSaveData->setObjectName(QStringLiteral("CBSaveData"));
    EditDir = newEdit(this, "EditDir");
    SBBrowse = new QToolButton(this);
    SBBrowse->setObjectName(QStringLiteral("SBBrowse"));
    SBBrowse->setText(QStringLiteral("浏览(&B)"));
    SBBrowse->setFocusPolicy(Qt::NoFocus); // a speed button: leaving no field for it
    edtjk = newEdit(this, "edtjk");
    EditTzxs = newEdit(this, "EditTzxs", QStringLiteral("调整系数"));
    EditTzxs->setAccessibleName(QStringLiteral("调整系数"));
    ComboBoxDevice = new QComboBox(this);
    ComboBoxDevice->setObjectName(QStringLiteral("ComboBoxDevice"));
    ComboBoxDevice->addItems({QStringLiteral("试验机1"), QStringLiteral("试验机2")});
    tdcbx = new QCheckBox(QStringLiteral("双通道"), this);
    tdcbx->setObjectName(QStringLiteral("tdcbx"));

    const auto unit = [this](const QString& text) { return new QLabel(text, this); };
    // Left column: link, full scale and the percentages; right column: the ranges, switching, the machine.
    grid->addWidget(caption(this, QStringLiteral("串行口："), ComboBoxComm), 0, 0);
    grid->addWidget(ComboBoxComm, 0, 1);
    grid->addWidget(caption(this, QStringLiteral("最大量程："), ComboBoxSensorLoad), 1, 0);
    grid->addWidget(ComboBoxSensorLoad, 1, 1);
    grid->addWidget(unit(QStringLiteral("kN")), 1, 2);
    grid->addWidget(caption(this, QStringLiteral("破坏判断："), EditBreakDownPos), 2, 0);
    grid->addWidget(EditBreakDownPos, 2, 1);
    grid->addWidget(unit(QStringLiteral("%")), 2, 2);
    grid->addWidget(caption(this, QStringLiteral("绘图范围："), EditAreaht), 3, 0);
    grid->addWidget(EditAreaht, 3, 1);
    grid->addWidget(unit(QStringLiteral("%")), 3, 2);
    grid->addWidget(caption(this, QStringLiteral("退出最小值："), EditAutostop), 4, 0);
    grid->addWidget(EditAutostop, 4, 1);
    grid->addWidget(unit(QStringLiteral("%")), 4, 2);

    grid->addWidget(caption(this, QStringLiteral("第一档位："), EditSetuplc1), 0, 4);
    grid->addWidget(EditSetuplc1, 0, 5);
    grid->addWidget(caption(this, QStringLiteral("第二档位："), EditSetuplc2), 1, 4);
    grid->addWidget(EditSetuplc2, 1, 5);
    grid->addWidget(caption(this, QStringLiteral("第三档位："), EditSetuplc3), 2, 4);
    grid->addWidget(EditSetuplc3, 2, 5);
    grid->addWidget(ZDCBox, 3, 4);
    grid->addWidget(EditQhbl, 3, 5);
    grid->addWidget(unit(QStringLiteral("%")), 3, 6);
    grid->addWidget(caption(this, QStringLiteral("试验机名称："), EditDevice), 4, 4);
    grid->addWidget(EditDevice, 4, 5, 1, 2);
    outer->addLayout(grid);

    auto* saveRow = new QHBoxLayout();
    saveRow->addWidget(CBSaveGraph);
    saveRow->addWidget(CBSaveData);
    saveRow->addStretch(1);
    // Kept and written back; not offered to the operator.
    for (QWidget* w : {static_cast<QWidget*>(EditTzxs), static_cast<QWidget*>(ComboBoxDevice),
                       static_cast<QWidget*>(tdcbx)}) {
        saveRow->addWidget(w);
        w->hide();
    }
    // Disabled, so neither the focus-out check nor takeValues range-checks the factor; takeValues
    // still requires it to parse as a number.
    EditTzxs->setEnabled(false);
    outer->addLayout(saveRow);

    auto* paths = new QGridLayout();
    paths->addWidget(caption(this, QStringLiteral("保存路径："), EditDir), 0, 0);
    paths->addWidget(EditDir, 0, 1);
    paths->addWidget(SBBrowse, 0, 2);
    paths->addWidget(caption(this, QStringLiteral("监控路径："), edtjk), 1, 0);
    paths->addWidget(edtjk, 1, 1, 1, 2);
    outer->addLayout(paths);

    PanelAcsType = new QWidget(this);
    PanelAcsType->setObjectName(QStringLiteral("PanelAcsType"));
    // This fixed height is what FormCreate and TogglePanelAcsType subtract from or add to the
    // dialog height.
    PanelAcsType->setFixedHeight(kPanelAcsTypeHeight);
    auto* panel = new QHBoxLayout(PanelAcsType);
    panel->setContentsMargins(0, 0, 0, 0);
    RadioGroupAcsType = new QGroupBox(QStringLiteral("采集类型"), PanelAcsType);
    RadioGroupAcsType->setObjectName(QStringLiteral("RadioGroupAcsType"));
    AcsTypeItems = new QButtonGroup(this);
    auto* acsLayout = new QGridLayout(RadioGroupAcsType);
    acsLayout->addWidget(radioItem(RadioGroupAcsType, AcsTypeItems, QStringLiteral("通用数显"), 0), 0, 0);
    acsLayout->addWidget(radioItem(RadioGroupAcsType, AcsTypeItems, QStringLiteral("Vux"), 1), 0, 1);
    RadioGroupDisplayDot = new QGroupBox(QStringLiteral("小数位"), PanelAcsType);
    RadioGroupDisplayDot->setObjectName(QStringLiteral("RadioGroupDisplayDot"));
    DisplayDotItems = new QButtonGroup(this);
    auto* dotLayout = new QHBoxLayout(RadioGroupDisplayDot);
    const QStringList dots = {QStringLiteral("0.1"), QStringLiteral("0.01"), QStringLiteral("0.001")};
    for (int i = 0; i < dots.size(); ++i)
        dotLayout->addWidget(radioItem(RadioGroupDisplayDot, DisplayDotItems, dots[i], i));
    panel->addWidget(RadioGroupAcsType, 1);
    panel->addWidget(RadioGroupDisplayDot, 1);
    outer->addWidget(PanelAcsType);
    // Hidden until the shortcut below toggles it.
    PanelAcsType->hide();

    outer->addStretch(1);
    PanelButton = new QWidget(this);
    PanelButton->setObjectName(QStringLiteral("PanelButton"));
    auto* buttons = new QHBoxLayout(PanelButton);
    buttons->setContentsMargins(0, 0, 0, 0);
    ButtonBackup = new QPushButton(QStringLiteral("备份(&B)"), PanelButton);
    ButtonBackup->setObjectName(QStringLiteral("ButtonBackup"));
    Button1 = new QPushButton(QStringLiteral("应用(&A)"), PanelButton);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("退出(&X)"), PanelButton);
    Button2->setObjectName(QStringLiteral("Button2"));
    // A click does not pull the focus out of a field: apply checks every field itself, and leaving
    // must never be held up by a field the operator is abandoning.
    for (QPushButton* b : {ButtonBackup, Button1, Button2}) {
        b->setFocusPolicy(Qt::TabFocus);
        b->setAutoDefault(false);
    }
    buttons->addWidget(ButtonBackup);
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    outer->addWidget(PanelButton);

    const QList<QWidget*> tabOrder = {ComboBoxComm,
                                      ComboBoxSensorLoad,
                                      EditBreakDownPos,
                                      EditAreaht,
                                      EditAutostop,
                                      EditSetuplc1,
                                      EditSetuplc2,
                                      EditSetuplc3,
                                      ZDCBox,
                                      EditQhbl,
                                      EditDevice,
                                      CBSaveGraph,
                                      CBSaveData,
                                      EditDir,
                                      edtjk,
                                      ButtonBackup,
                                      Button1,
                                      Button2};
    // Chains each widget to the one after it, so the tab order follows the list.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // Only these fields are checked on leaving; the hint read from each tooltip names the field in
    // messages. Every entry gets the dialog as its event filter.
    m_checked = {{EditQhbl, Kind::Percent, EditQhbl->toolTip()},
                 {EditAutostop, Kind::Percent, EditAutostop->toolTip()},
                 {EditAreaht, Kind::Percent, EditAreaht->toolTip()},
                 {EditBreakDownPos, Kind::Percent, EditBreakDownPos->toolTip()},
                 {EditTzxs, Kind::Factor, EditTzxs->toolTip()},
                 {EditSetuplc1, Kind::Range, EditSetuplc1->toolTip()},
                 {EditSetuplc2, Kind::Range, EditSetuplc2->toolTip()},
                 {EditSetuplc3, Kind::Range, EditSetuplc3->toolTip()}};
    for (const Checked& c : m_checked)
        c.edit->installEventFilter(this);

    // FormCreate runs before the connects below, so setting the check boxes and the machine combo
    // calls none of their handlers; FormCreate calls the radio handlers itself.
    FormCreate();

    connect(ZDCBox, &QCheckBox::toggled, this, &TsetupForm::ZDCBoxClick);
    connect(tdcbx, &QCheckBox::toggled, this, &TsetupForm::tdcbxClick);
    connect(ComboBoxDevice, &QComboBox::currentIndexChanged, this, &TsetupForm::ComboBoxDeviceChange);
    connect(AcsTypeItems, &QButtonGroup::idClicked, this, &TsetupForm::RadioGroupAcsTypeClick);
    connect(DisplayDotItems, &QButtonGroup::idClicked, this, &TsetupForm::RadioGroupDisplayDotClick);
    connect(SBBrowse, &QToolButton::clicked, this, &TsetupForm::SBBrowseClick);
    connect(Button1, &QPushButton::clicked, this, &TsetupForm::Button1Click);
    connect(ButtonBackup, &QPushButton::clicked, this, &TsetupForm::ButtonBackupClick);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    // Ctrl+Shift+Alt+F5 shows or hides the acquisition type and decimals panel.
    auto* toggle = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_F5), this);
    connect(toggle, &QShortcut::activated, this, &TsetupForm::TogglePanelAcsType);
}

void TsetupForm::FormCreate() {
    // Starts with the acquisition panel hidden, matching the constructor's hide().
    setFixedHeight(kHeight - kPanelAcsTypeHeight);
    ComboBoxComm->setCurrentText(serialPort);
    ComboBoxSensorLoad->setCurrentText(QString::number(maxRange));
    EditBreakDownPos->setText(QString::number(breakRatio));
    EditAreaht->setText(QString::number(plotRange));
    EditAutostop->setText(QString::number(autoEndMin));
    ZDCBox->setChecked(autoSwitch);
    EditQhbl->setText(QString::number(switchRatio));
    EditQhbl->setEnabled(autoSwitch);
    CBSaveGraph->setChecked(isSaveGraph);
    CBSaveData->setChecked(isSaveData);
    EditDir->setText(DataDir);
    edtjk->setText(jkPath);
    // Shortest text that reads back as the same double, e.g. 0.5 rather than 0.500000.
    EditTzxs->setText(QString::number(adjustFactor, 'g', QLocale::FloatingPointShortest));
    // Selects the item of the current channel; in this non-editable combo a text that matches no
    // item leaves the selection unchanged.
    ComboBoxDevice->setCurrentText(kMachinePrefix + QString::number(channelNo));
    tdcbx->setChecked(dualChannel);
    ComboBoxDevice->setEnabled(dualChannel);
    showChannelValues();
    // If acsType matches no item, every item is left unchecked; the handler then sees checkedId()
    // as -1 and keeps acsType as it is.
    checkItem(AcsTypeItems, acsType);
    RadioGroupAcsTypeClick();
    checkItem(DisplayDotItems, displayDecimals);
    RadioGroupDisplayDotClick();
}

// Shows the ranges, full scale and machine name of the channel loaded last; called on opening and
// after each machine change.
void TsetupForm::showChannelValues() {
    EditSetuplc1->setText(QString::number(ranges[1]));
    EditSetuplc2->setText(QString::number(ranges[2]));
    EditSetuplc3->setText(QString::number(ranges[3]));
    ComboBoxSensorLoad->setCurrentText(QString::number(maxRange));
    EditDevice->setText(machineModel);
}

void TsetupForm::ZDCBoxClick() {
    EditQhbl->setEnabled(ZDCBox->isChecked());
}

void TsetupForm::tdcbxClick() {
    dualChannel = tdcbx->isChecked();
    ComboBoxDevice->setEnabled(dualChannel);
}

void TsetupForm::ComboBoxDeviceChange() {
    // Example: "试验机2" with the prefix removed is "2", so channel 2's ranges are loaded and then
    // shown; a text without a number gives 0.
    LoadChannelRanges(ComboBoxDevice->currentText().mid(kMachinePrefix.size()).toInt());
    showChannelValues();
}

void TsetupForm::RadioGroupAcsTypeClick() {
    const int index = AcsTypeItems->checkedId();
    // Only a checked item updates acsType; with none checked the stored value stays and is written
    // back unchanged on apply.
    if (index >= 0) acsType = index;
    RadioGroupDisplayDot->setEnabled(index == 2 || index == 13);
}

void TsetupForm::RadioGroupDisplayDotClick() {
    const int index = DisplayDotItems->checkedId();
    if (index >= 0) displayDecimals = index;
}

void TsetupForm::SBBrowseClick() {
    // A relative folder is the program's, as apply takes it, whatever folder the program was started in.
    const QString current = NormalizeDataDir(EditDir->text(), appDir);
    // A folder that does not exist yet starts the browser at the application folder instead.
    const QString start = QFileInfo(current).isDir() ? current : appDir;
    const QString chosen = platform::dialogs().browseFolder(this, QStringLiteral("选择保存路径"), start);
    // Cancelling gives an empty string and leaves the field as it was.
    if (!chosen.isEmpty()) EditDir->setText(chosen);
    // Brings the dialog back to the front after the folder browser closes.
    raise();
    activateWindow();
}

void TsetupForm::TogglePanelAcsType() {
    // isHidden() gives the state before the toggle, so show is the new visibility; the height
    // grows by the panel or shrinks back to the FormCreate height.
    const bool show = PanelAcsType->isHidden();
    PanelAcsType->setVisible(show);
    setFixedHeight(show ? kHeightWithPanel : kHeight - kPanelAcsTypeHeight);
}

// Linear search of m_checked; null means the field is not checked on leaving.
const TsetupForm::Checked* TsetupForm::checkedField(const QObject* o) const {
    for (const Checked& c : m_checked)
        if (c.edit == o) return &c;
    return nullptr;
}

// Shows the error, then returns the focus to the field with its text selected so the operator can
// retype it.
void TsetupForm::refuse(QWidget* field, const QString& text) {
    platform::dialogs().message(this, QMessageBox::Critical, kErrorCaption, text, QMessageBox::Yes);
    giveFocusBack(field);
}

void TsetupForm::giveFocusBack(QWidget* field) {
    // Set while the focus moves back, so the focus-out this causes in another checked field starts
    // no further check and message box.
    m_refocusing = true;
    activateWindow(); // back from the message box
    field->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(field)) e->selectAll();
    m_refocusing = false;
}

// Returns true for fields not in m_checked. Only shows the message; putting the focus back is left
// to the callers. A text that does not parse breaks out of the switch to the invalid-input message
// at the end.
bool TsetupForm::CheckField(QLineEdit* field) {
    const Checked* c = checkedField(field);
    if (!c) return true;
    const QString text = field->text();
    switch (c->kind) {
    case Kind::Percent: {
        int v = 0;
        if (!ParseIntegerText(text, v)) break;
        if (v < 1 || v > 100) {
            platform::dialogs().message(this, QMessageBox::Critical, kErrorCaption,
                                        PercentOutOfRangeMessage(c->hint), QMessageBox::Yes);
            return false;
        }
        return true;
    }
    case Kind::Factor: {
        double v = 0;
        if (!parseNumber(text, v)) break;
        if (v < 0.1 || v > 1.0) {
            platform::dialogs().message(this, QMessageBox::Critical, kErrorCaption,
                                        FactorOutOfRangeMessage(c->hint), QMessageBox::Yes);
            return false;
        }
        return true;
    }
    case Kind::Range: {
        int own = 0;
        if (!ParseIntegerText(text, own)) break;
        // Example: 100, 80, 50 passes; 100, 50, 80 fails the order check, whichever of the three
        // is being left.
        int r1 = 0, r2 = 0, r3 = 0;
        // A neighbour that is no number yet is refused when it is left itself.
        if (!ParseIntegerText(EditSetuplc1->text(), r1) || !ParseIntegerText(EditSetuplc2->text(), r2) ||
            !ParseIntegerText(EditSetuplc3->text(), r3))
            return true;
        if (!(r1 >= r2 && r2 >= r3)) {
            platform::dialogs().message(this, QMessageBox::Critical, kErrorCaption,
                                        RangeOrderMessage(c->hint), QMessageBox::Yes);
            return false;
        }
        // The exit minimum, the break and the switching are percentages of the range: a range the
        // machine cannot reach would judge every test on forces it never measures.
        int maxRange = 0;
        // A full scale that does not parse or is below 1 skips the bounds check here; takeValues
        // refuses it on apply.
        if (ParseIntegerText(ComboBoxSensorLoad->currentText(), maxRange) && maxRange >= 1 &&
            (own < 1 || own > maxRange)) {
            platform::dialogs().message(this, QMessageBox::Critical, kErrorCaption,
                                        RangeBoundsMessage(c->hint, maxRange), QMessageBox::Yes);
            return false;
        }
        return true;
    }
    }
    platform::dialogs().message(this, QMessageBox::Critical, kErrorCaption, InvalidFieldMessage(c->hint),
                                QMessageBox::Yes);
    return false;
}

bool TsetupForm::eventFilter(QObject* watched, QEvent* event) {
    // isVisible() keeps a hidden or closing dialog from checking; m_refocusing skips the
    // focus-outs that giveFocusBack itself causes.
    if (event->type() == QEvent::FocusOut && !m_refocusing && isVisible()) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A message box or a menu taking the focus for a moment is no leaving of the field.
        const bool leaving = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
        auto* edit = qobject_cast<QLineEdit*>(watched);
        // A disabled edit is never checked on leaving.
        if (leaving && edit && edit->isEnabled()) {
            // Checked once the focus change under way has finished, so the message box and the focus
            // given back do not cut into it; a dialog closed in the meantime checks nothing.
            QTimer::singleShot(0, edit, [this, edit] {
                if (isVisible() && !CheckField(edit)) giveFocusBack(edit);
            });
        }
    }
    // The event is always passed on: the check never blocks the focus change itself.
    return QDialog::eventFilter(watched, event);
}

// Reads the fields into v in a fixed order and stops at the first refused field, with a message
// shown and the focus given back. v may then be partly filled and is not used.
bool TsetupForm::takeValues(Values& v) {
    const auto percent = [this](QLineEdit* e, int& out) {
        // A disabled field is taken as it stands; only an enabled one can be put right.
        if (e->isEnabled() && !CheckField(e)) {
            giveFocusBack(e);
            return false;
        }
        if (!ParseIntegerText(e->text(), out)) {
            refuse(e, InvalidFieldMessage(e->toolTip()));
            return false;
        }
        return true;
    };

    v.serialPort = ComboBoxComm->currentText();
    if (!percent(EditAreaht, v.plotRange) || !percent(EditAutostop, v.autoEndMin) ||
        !percent(EditBreakDownPos, v.breakRatio))
        return false;
    // Same two steps as the percent fields: a range check only while enabled, then the parse.
    if (EditTzxs->isEnabled() && !CheckField(EditTzxs)) {
        giveFocusBack(EditTzxs);
        return false;
    }
    if (!parseNumber(EditTzxs->text(), v.adjustFactor)) {
        refuse(EditTzxs, InvalidFieldMessage(EditTzxs->toolTip()));
        return false;
    }
    v.dualChannel = tdcbx->isChecked();
    v.autoSwitch = ZDCBox->isChecked();
    // EditQhbl is disabled while automatic switching is off; its value is then only parsed, not
    // range-checked, and is still written.
    if (!percent(EditQhbl, v.switchRatio)) return false;
    v.isSaveGraph = CBSaveGraph->isChecked();
    v.isSaveData = CBSaveData->isChecked();

    v.dataDirText = EditDir->text();
    // The file keeps the typed text; the folder used is normalized against the application folder,
    // so a relative path is the program's.
    v.dataDir = NormalizeDataDir(v.dataDirText, appDir);
    // A missing folder is created with all its parents; if that fails, apply is refused, since
    // graphs and data could not be saved.
    if (!QFileInfo(v.dataDir).isDir() && !QDir().mkpath(v.dataDir)) {
        refuse(EditDir, QStringLiteral("不能创建文件夹:\r\n") + QDir::toNativeSeparators(v.dataDir) +
                            QStringLiteral("!\r\n采集数据曲线将不能保存，请选择其他保存路径。"));
        return false;
    }

    // Clamped to 1..2: an item text without a number gives 0 and so channel 1.
    v.channelNo = qBound(1, ComboBoxDevice->currentText().mid(kMachinePrefix.size()).toInt(), 2);

    // Index 0 is unused so the indices match the ranges array and the range keys 1..3.
    QLineEdit* const rangeEdits[4] = {nullptr, EditSetuplc1, EditSetuplc2, EditSetuplc3};
    for (int i = 1; i <= 3; ++i) {
        if (!ParseIntegerText(rangeEdits[i]->text(), v.ranges[i])) {
            refuse(rangeEdits[i], InvalidFieldMessage(rangeEdits[i]->toolTip()));
            return false;
        }
    }
    // Each range must not exceed the one before it; the later field of a wrong pair is refused.
    // Example: 100, 50, 80 refuses the third.
    for (int i = 2; i <= 3; ++i) {
        if (v.ranges[i - 1] < v.ranges[i]) {
            refuse(rangeEdits[i], RangeOrderMessage(rangeEdits[i]->toolTip()));
            return false;
        }
    }
    if (!ParseIntegerText(ComboBoxSensorLoad->currentText(), v.maxRange)) {
        refuse(ComboBoxSensorLoad, InvalidIntegerMessage(ComboBoxSensorLoad->currentText()));
        return false;
    }
    if (v.maxRange < 1) {
        refuse(ComboBoxSensorLoad, MaxRangeMessage());
        return false;
    }
    // Each range must lie in 1..maxRange; e.g. with a full scale of 1010, a range of 0 or 2000 is
    // refused.
    for (int i = 1; i <= 3; ++i) {
        if (v.ranges[i] < 1 || v.ranges[i] > v.maxRange) {
            refuse(rangeEdits[i], RangeBoundsMessage(rangeEdits[i]->toolTip(), v.maxRange));
            return false;
        }
    }
    v.machineModel = EditDevice->text();
    v.jkPath = edtjk->text();
    return true;
}

void TsetupForm::Button1Click() {
    Values v;
    if (!takeValues(v)) return;
    // Derived from the full scale; it is written as fixed-point text and kept in rangeFactor once
    // the write succeeds.
    const double factor = v.maxRange / kRangeFactorDivisor;

    QString error;
    // All keys go through one WriteAcsparmTogether call. The && chain stops at the first failing
    // write and the lambda returns false; error then carries the reason shown below.
    const bool written = WriteAcsparmTogether(
        [&](platform::IniFile& ini) {
            const QString& c = kSecCommon;
            const QString channel = ChannelSection(v.channelNo);
            // The keys not taken from Values (plot interval, compensation, current range number,
            // acquisition type, decimals) are written from the current settings; acquisition type
            // and decimals already hold the radio choices.
            return ini.writeString(c, kKeySerialPort, v.serialPort) &&
                   ini.writeBool(c, kKeyDualChannel, v.dualChannel) &&
                   ini.writeInteger(c, kKeyChannelNo, v.channelNo) &&
                   ini.writeInteger(c, kKeyPlotRange, v.plotRange) &&
                   ini.writeInteger(c, kKeyPlotInterval, plotInterval) &&
                   ini.writeDouble(c, kKeyAdjustFactor, v.adjustFactor) &&
                   ini.writeBool(c, kKeyAutoSwitch, v.autoSwitch) &&
                   ini.writeInteger(c, kKeySwitchRatio, v.switchRatio) &&
                   ini.writeBool(c, kKeyCompensation, compensationOn) &&
                   ini.writeInteger(c, kKeyAutoEndMin, v.autoEndMin) &&
                   ini.writeInteger(c, kKeyBreakRatio, v.breakRatio) &&
                   ini.writeInteger(c, kKeyCurRangeNo, curRangeNo) &&
                   ini.writeBool(c, kKeySaveGraph, v.isSaveGraph) &&
                   ini.writeBool(c, kKeySaveData, v.isSaveData) &&
                   ini.writeString(c, kKeyDataDir, v.dataDirText) &&
                   ini.writeInteger(c, kKeyAcsType, acsType) &&
                   ini.writeInteger(c, kKeyDisplayDecimals, displayDecimals) &&
                   ini.writeInteger(channel, kKeyRange1, v.ranges[1]) &&
                   ini.writeInteger(channel, kKeyRange2, v.ranges[2]) &&
                   ini.writeInteger(channel, kKeyRange3, v.ranges[3]) &&
                   ini.writeInteger(channel, kKeyMaxRange, v.maxRange) &&
                   ini.writeString(channel, kKeyMachineModel, v.machineModel) &&
                   ini.writeString(channel, kKeyRangeFactor, FormatFixed8(factor)) &&
                   ini.writeString(c, kKeyJkPath, v.jkPath);
        },
        &error);
    // On failure no setting in memory changes and the dialog stays open for another try.
    if (!written) {
        platform::dialogs().message(this, QMessageBox::Critical, kErrorCaption,
                                    error + QStringLiteral("\r\n采集参数没有应用。"), QMessageBox::Ok);
        return;
    }

    // The live settings change only here, after the file holds them; DataDir takes the normalized
    // folder, while the file got the typed text.
    serialPort = v.serialPort;
    plotRange = v.plotRange;
    autoEndMin = v.autoEndMin;
    breakRatio = v.breakRatio;
    adjustFactor = v.adjustFactor;
    dualChannel = v.dualChannel;
    autoSwitch = v.autoSwitch;
    switchRatio = v.switchRatio;
    isSaveGraph = v.isSaveGraph;
    isSaveData = v.isSaveData;
    DataDir = v.dataDir;
    channelNo = v.channelNo;
    ranges = v.ranges;
    maxRange = v.maxRange;
    rangeFactor = factor;
    machineModel = v.machineModel;
    jkPath = v.jkPath;
    // From the range values just applied: the next window draws, switches and judges the break on them.
    UpdateCurRange();
}

void TsetupForm::ButtonBackupClick() {
    // The name comes from the applied machine model and today's date, so all backups of one day
    // share a folder.
    const QString name = BackupFolderName(machineModel, platform::clock().now().date());
    const QString folder = appDir + name + u'/';
    // mkdir makes one level inside appDir; an existing folder is used as it is.
    bool ok = QFileInfo(folder).isDir() || QDir(appDir).mkdir(name);
    if (ok) {
        // The day's earlier backup is replaced only by a whole new one: a copy that fails leaves it.
        const QString targetPath = folder + QStringLiteral("acsparm.sys");
        // A link in its place is no backup: the copy must not be written through it.
        if (QFileInfo(targetPath).isSymLink()) QFile::remove(targetPath);
        QFile source(AcsparmPath());
        QSaveFile target(targetPath);
        // ok stays false if either file cannot be opened.
        ok = source.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly);
        if (ok) {
            const QByteArray bytes = source.readAll();
            // Commit runs only after a clean read and a complete write; otherwise the uncommitted
            // QSaveFile is discarded when destroyed, and the existing target file stays as it was.
            ok = source.error() == QFileDevice::NoError && target.write(bytes) == bytes.size() && target.commit();
        }
    }
    // Success names the backup folder; any failure shows one message.
    if (ok)
        platform::dialogs().info(this, QStringLiteral("采集参数备份成功!\r\n") + QDir::toNativeSeparators(folder));
    else
        platform::dialogs().error(this, QStringLiteral("采集参数备份失败!"));
}
