/*
 * Calibration dialog for one force channel that edits process-wide values from totalvar: the
 * preload, the compensation flag, the range factor and a table of nominal and three measured
 * values for 3 ranges × 10 points. The constructor builds the widgets and FormCreate copies the
 * shared values into them; only then are the signals connected and the live force source started.
 * Clicking a measured cell captures the displayed force into that cell and into calibData.
 * ButtonOKClick validates every cell, writes the settings file and then refreshes calibData. done
 * saves the memo and stops the source once, and the destructor stops it only if done never ran.
 */
#include "ChannelCalibrationDialog.h"

#include "Clock.h"
#include "Dialogs.h"
#include "IniFile.h"
#include "LiveForceSource.h"
#include "TextCodec.h"
#include "ValueFormat.h"
#include "totalvar.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

using namespace totalvar;

namespace {

// Row order in every grid: row 0 holds the nominal value and rows 1 to 3 the measured ones,
// matching the last index of calibData.
const QString kRowTitles[4] = {QStringLiteral("标称值"), QStringLiteral("实测1"), QStringLiteral("实测2"),
                               QStringLiteral("实测3")};
// Shown when there is no live force, and also written into emptied cells, so an empty cell reads
// the same as a stored zero.
const QString kNoForce = QStringLiteral("0.0");
const QString kNoCaptureNote = QStringLiteral("当前力值保持0.0，选择实测单元格不改变其数值。");
const QString kNoSourceHint = QStringLiteral("没有接入试验机的力值来源。\n") + kNoCaptureNote;
const QString kNotRunningHint = QStringLiteral("力值来源没有运行。\n") + kNoCaptureNote;
const QString kWaitingHint = QStringLiteral("正在等待试验机的力值读数。\n") + kNoCaptureNote;

constexpr int kDialogWidth = 600;
constexpr int kTitleColumnWidth = 58;
constexpr int kPointColumnWidth = 52;
constexpr int kRowHeight = 24;

QString cellText(double v) {
    // One decimal, right-justified in six characters: 12.34 becomes "  12.3".
    return QString::asprintf("%6.1f", v);
}

bool parseCell(const QString& text, double& out) {
    return platform::IniFile::parseDouble(text, out);
}

// Builds one range's grid of 4 rows by 11 columns: column 0 is a read-only title and columns 1 to
// 10 are the points. Every cell gets an item here, which the later item(row, col) calls rely on.
// The fixed size is 58 + 10 × 52 = 578 px wide plus the frame, which fits the 600 px dialog, and 4
// × 24 = 96 px tall with scroll bars off.
QTableWidget* newGrid(QWidget* parent, int range) {
    auto* g = new QTableWidget(4, 11, parent);
    g->setObjectName(QStringLiteral("SG%1").arg(range));
    g->setAccessibleName(QStringLiteral("第%1档量程标定数据").arg(range));
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                       QAbstractItemView::AnyKeyPressed);
    g->setColumnWidth(0, kTitleColumnWidth);
    for (int c = 1; c <= 10; ++c)
        g->setColumnWidth(c, kPointColumnWidth);
    for (int r = 0; r < 4; ++r) {
        g->setRowHeight(r, kRowHeight);
        auto* title = new QTableWidgetItem(kRowTitles[r]);
        title->setFlags(Qt::ItemIsEnabled); // a fixed column: neither edited nor selected
        title->setBackground(g->palette().button());
        g->setItem(r, 0, title);
        for (int c = 1; c <= 10; ++c) {
            auto* item = new QTableWidgetItem();
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            g->setItem(r, c, item);
        }
    }
    g->setFixedSize(kTitleColumnWidth + 10 * kPointColumnWidth + 2 * g->frameWidth(),
                    4 * kRowHeight + 2 * g->frameWidth());
    return g;
}

QLabel* newLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

} // namespace

TbdForm::TbdForm(LiveForceSource* source, QWidget* parent) : QDialog(parent), m_source(source) {
    setObjectName(QStringLiteral("bdForm"));
    setWindowTitle(QStringLiteral("数据采集(校准标定)"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(6);
    auto* top = new QHBoxLayout();
    auto* left = new QVBoxLayout();

    // Current force and the compensation force.
    auto* forces = new QGridLayout();
    LblPower = newLabel(this, "LblPower", QStringLiteral("当前力值"));
    LabelPower = newLabel(this, "LabelPower", kNoForce);
    LabelPower->setFrameShape(QFrame::Panel);
    LabelPower->setFrameShadow(QFrame::Sunken);
    LabelPower->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelPower->setMinimumWidth(150);
    QFont big = LabelPower->font();
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);
    LabelPower->setFont(big);
    LabelPower->setAccessibleName(QStringLiteral("当前力值"));
    LabelPowerUnit = newLabel(this, "LabelPowerUnit", QStringLiteral("kN"));
    LblAdjust = newLabel(this, "LblAdjust", QStringLiteral("补偿力值"));
    LabelAdjust = newLabel(this, "LabelAdjust", kNoForce);
    LabelAdjust->setFrameShape(QFrame::Panel);
    LabelAdjust->setFrameShadow(QFrame::Sunken);
    LabelAdjust->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelAdjustUnit = newLabel(this, "LabelAdjustUnit", QStringLiteral("kN"));
    // Label8 shares row 1 with the compensation force widgets, and showCorrectionView shows either
    // Label8 or those widgets.
    Label8 = newLabel(this, "Label8", QStringLiteral("进入补偿状态....."));
    Label8->setStyleSheet(QStringLiteral("color: #c00000;"));
    forces->addWidget(LblPower, 0, 0);
    forces->addWidget(LabelPower, 0, 1);
    forces->addWidget(LabelPowerUnit, 0, 2);
    forces->addWidget(LblAdjust, 1, 0);
    forces->addWidget(LabelAdjust, 1, 1);
    forces->addWidget(LabelAdjustUnit, 1, 2);
    forces->addWidget(Label8, 1, 0, 1, 3);
    forces->setRowMinimumHeight(1, 24);
    forces->setColumnStretch(3, 1);
    left->addLayout(forces);

    GroupBox1 = new QGroupBox(QStringLiteral("特殊功能"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* special = new QGridLayout(GroupBox1);
    special->setContentsMargins(8, 4, 8, 4);
    SpeedButtonClear = new QToolButton(GroupBox1);
    SpeedButtonClear->setObjectName(QStringLiteral("SpeedButtonClear"));
    SpeedButtonClear->setText(QStringLiteral("清零"));
    EditYjlz = new QLineEdit(GroupBox1);
    EditYjlz->setObjectName(QStringLiteral("EditYjlz"));
    // Read only: the preload changes only through the clear button, which adds the current force
    // to it.
    EditYjlz->setReadOnly(true);
    EditYjlz->setAccessibleName(QStringLiteral("预加力值"));
    EditYjlz->setToolTip(QStringLiteral("预加力值(kN)"));
    CheckBoxBC = new QCheckBox(QStringLiteral("(&C)补偿有效"), GroupBox1);
    CheckBoxBC->setObjectName(QStringLiteral("CheckBoxBC"));
    Label7 = newLabel(GroupBox1, "Label7", QStringLiteral("量程系数"));
    EditLCXS = new QLineEdit(GroupBox1);
    EditLCXS->setObjectName(QStringLiteral("EditLCXS"));
    EditLCXS->setReadOnly(true);
    // Shows rangeFactor, which ButtonOKClick writes back unchanged.
    EditLCXS->setEnabled(false);
    Label7->setBuddy(EditLCXS);
    CheckBoxPause = new QCheckBox(QStringLiteral("(&P)暂停显示"), GroupBox1);
    CheckBoxPause->setObjectName(QStringLiteral("CheckBoxPause"));
    special->addWidget(SpeedButtonClear, 0, 0);
    special->addWidget(EditYjlz, 0, 1);
    special->addWidget(CheckBoxBC, 0, 2);
    special->addWidget(Label7, 1, 0);
    special->addWidget(EditLCXS, 1, 1);
    special->addWidget(CheckBoxPause, 1, 2);
    special->setColumnStretch(1, 1);
    left->addWidget(GroupBox1);
    top->addLayout(left, 1);

    // Range, machine and the buttons.
    auto* right = new QVBoxLayout();
    auto* rangeRow = new QHBoxLayout();
    Label6 = newLabel(this, "Label6", QStringLiteral("当前量程"));
    LCD = new QLCDNumber(4, this);
    LCD->setObjectName(QStringLiteral("LCD"));
    LCD->setSegmentStyle(QLCDNumber::Filled);
    LCD->setFixedSize(84, 34);
    LCD->setAccessibleName(QStringLiteral("当前量程"));
    rangeRow->addWidget(Label6);
    rangeRow->addWidget(LCD);
    rangeRow->addWidget(new QLabel(QStringLiteral("kN"), this));
    right->addLayout(rangeRow);
    PanelDevice = newLabel(this, "PanelDevice", QString());
    PanelDevice->setFrameShape(QFrame::Panel);
    PanelDevice->setFrameShadow(QFrame::Sunken);
    right->addWidget(PanelDevice);
    auto* buttons = new QGridLayout();
    ButtonBC = new QPushButton(QStringLiteral("校正"), this);
    ButtonBC->setObjectName(QStringLiteral("ButtonBC"));
    ButtonWriteByte = new QPushButton(QStringLiteral("量程"), this);
    ButtonWriteByte->setObjectName(QStringLiteral("ButtonWriteByte"));
    ButtonOK = new QPushButton(QStringLiteral("确定"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonExit = new QPushButton(QStringLiteral("退出"), this);
    ButtonExit->setObjectName(QStringLiteral("ButtonExit"));
    for (QPushButton* b : {ButtonBC, ButtonWriteByte, ButtonOK, ButtonExit})
        b->setAutoDefault(false);
    buttons->addWidget(ButtonBC, 0, 0);
    buttons->addWidget(ButtonWriteByte, 0, 1);
    buttons->addWidget(ButtonOK, 1, 0);
    buttons->addWidget(ButtonExit, 1, 1);
    right->addLayout(buttons);
    right->addStretch(1);
    top->addLayout(right);
    outer->addLayout(top);

    PanelSG = new QWidget(this);
    PanelSG->setObjectName(QStringLiteral("PanelSG"));
    auto* sg = new QVBoxLayout(PanelSG);
    sg->setContentsMargins(0, 0, 0, 0);
    SG1 = newGrid(PanelSG, 1);
    SG2 = newGrid(PanelSG, 2);
    SG3 = newGrid(PanelSG, 3);
    for (QTableWidget* g : {SG1, SG2, SG3})
        sg->addWidget(g, 0, Qt::AlignHCenter | Qt::AlignTop);
    // The panel is exactly as tall as the difference the dialog grows by between its normal and
    // correction heights.
    PanelSG->setFixedHeight(kCorrectionHeight - kNormalHeight);
    outer->addWidget(PanelSG);
    outer->addStretch(1);

    // MemoData stays out of every layout; ToggleMemoData positions it by hand over the dialog.
    MemoData = new QPlainTextEdit(this);
    MemoData->setObjectName(QStringLiteral("MemoData"));
    MemoData->setAccessibleName(QStringLiteral("记录"));
    MemoData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoData->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoData->hide();

    setFixedWidth(kDialogWidth);
    // Fills every widget from the shared values before any handler is connected.
    FormCreate();

    for (int range = 1; range <= 3; ++range) {
        QTableWidget* g = grid(range);
        // currentCellChanged covers keyboard moves and clicks on a new cell. cellClicked also
        // catches a click on the cell that is already current, so clicking it again captures the
        // force again.
        connect(g, &QTableWidget::currentCellChanged, this,
                [this, range](int row, int col, int, int) { SGSelectCell(range, col, row); });
        connect(g, &QTableWidget::cellClicked, this,
                [this, range](int row, int col) { SGSelectCell(range, col, row); });
    }
    connect(ButtonBC, &QPushButton::clicked, this, &TbdForm::ButtonBCClick);
    connect(ButtonWriteByte, &QPushButton::clicked, this, &TbdForm::ButtonWriteByteClick);
    connect(SpeedButtonClear, &QToolButton::clicked, this, &TbdForm::SpeedButtonClearClick);
    connect(CheckBoxBC, &QCheckBox::toggled, this, &TbdForm::CheckBoxBCClick);
    connect(ButtonOK, &QPushButton::clicked, this, &TbdForm::ButtonOKClick);
    connect(ButtonExit, &QPushButton::clicked, this, &TbdForm::ButtonExitClick);
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, &TbdForm::ToggleMemoData);

    // Without a source the dialog can still edit and save; the tooltip explains why measured cells
    // are not filled.
    if (!m_source) {
        LabelPower->setToolTip(kNoSourceHint);
        return;
    }
    connect(m_source, &LiveForceSource::forceChanged, this, &TbdForm::onForce);
    connect(m_source, &LiveForceSource::stopped, this, &TbdForm::onSourceStopped);
    LabelPower->setToolTip(kNotRunningHint);
    m_source->start();
    // A source that runs but has not delivered a reading yet gets the waiting tooltip; onForce
    // replaces it at the first reading.
    if (m_source && m_source->running() && !m_haveForce) LabelPower->setToolTip(kWaitingHint);
}

TbdForm::~TbdForm() {
    // Disconnecting first keeps the source from calling into a dialog being destroyed. The source
    // is stopped here only when done has not already stopped it.
    if (m_source) {
        disconnect(m_source, nullptr, this, nullptr);
        if (!m_closed) m_source->stop();
    }
}

void TbdForm::FormCreate() {
    PanelSG->hide();
    for (int range = 1; range <= 3; ++range)
        grid(range)->hide();
    LCD->display(curRange);
    // Left-justified with three decimals.
    EditYjlz->setText(QString::asprintf("%-6.3f", preloadForce));
    setFixedHeight(kNormalHeight);
    CheckBoxBC->setChecked(compensationOn);
    Label8->hide();

    // channelNo is clamped to 1 or 2 to index calibData, while the device panel shows the raw
    // channelNo.
    const int ch = qBound(1, channelNo, 2);
    for (int range = 1; range <= 3; ++range)
        for (int c = 1; c <= 10; ++c)
            for (int r = 0; r < 4; ++r)
                grid(range)->item(r, c)->setText(cellText(calibData[ch][range][c - 1][r]));

    // The grid of curRangeNo is marked visible, but the panel holding it stays hidden until the
    // correction view is turned on.
    showGrid(curRangeNo);
    PanelDevice->setText(QStringLiteral(" 通道") + QString::number(channelNo) + u' ' + machineModel);
    EditLCXS->setText(FormatFixed8(rangeFactor));
}

QTableWidget* TbdForm::grid(int range) const {
    switch (range) {
    case 1:
        return SG1;
    case 2:
        return SG2;
    default:
        return SG3;
    }
}

void TbdForm::showGrid(int range) {
    for (int r = 1; r <= 3; ++r)
        grid(r)->setVisible(r == range);
}

// Switches between the normal and the correction view: the grid panel and Label8 replace the
// compensation force row, and the dialog's fixed height follows.
void TbdForm::showCorrectionView(bool on) {
    Label8->setVisible(on);
    LblAdjust->setVisible(!on);
    LabelAdjust->setVisible(!on);
    LabelAdjustUnit->setVisible(!on);
    PanelSG->setVisible(on);
    if (on) showGrid(curRangeNo);
    setFixedHeight(on ? kCorrectionHeight : kNormalHeight);
}

void TbdForm::ButtonBCClick() {
    // Label8 is visible exactly when the correction view is on, so its hidden state decides which
    // way to toggle.
    showCorrectionView(Label8->isHidden());
}

void TbdForm::ButtonWriteByteClick() {
    // Cycles the range number: 1 → 2, 2 → 3, and 3 % 3 + 1 = 1.
    SelectRange(curRangeNo % 3 + 1);
    LCD->display(curRange);
    showGrid(curRangeNo);
}

bool TbdForm::hasLiveForce() const {
    // A force counts as live only while the source runs and has delivered a finite reading since
    // it last stopped.
    return m_source && m_source->running() && m_haveForce;
}

void TbdForm::SGSelectCell(int range, int col, int row) {
    // m_selecting is set while ButtonOKClick moves the selection to a rejected cell, so that move
    // does not overwrite the text the user must correct. Out-of-range positions, including title
    // column 0, are ignored.
    if (m_selecting || range < 1 || range > 3 || col < 1 || col > 10 || row < 0 || row > 3) return;
    QTableWidgetItem* item = grid(range)->item(row, col);
    // Only a reading of the machine may replace a measured value: without one the cell keeps its value.
    if (row != 0 && hasLiveForce()) item->setText(LabelPower->text());
    // An emptied cell is shown as 0.0.
    if (item->text().trimmed().isEmpty()) item->setText(kNoForce);
    double v = 0;
    // A cell that holds no number is left to the store, which names it.
    if (parseCell(item->text(), v) && std::fabs(v) <= kMaxCalibValue)
        calibData[qBound(1, channelNo, 2)][range][col - 1][row] = v;
}

void TbdForm::SpeedButtonClearClick() {
    double v = 0;
    // Adds the displayed force to the preload, so a preload of 0.500 and a display of 1.2 give
    // 1.700. A display that does not parse changes nothing.
    if (!parseCell(LabelPower->text(), v)) return;
    preloadForce += v;
    EditYjlz->setText(QString::asprintf("%6.3f", preloadForce));
}

void TbdForm::CheckBoxBCClick() {
    // The shared flag follows the box at once; ButtonOKClick writes it to the file.
    compensationOn = CheckBoxBC->isChecked();
}

void TbdForm::ButtonOKClick() {
    const int ch = qBound(1, channelNo, 2);
    // Indexed by range 1 to 3, so entry 0 of the first dimension stays zero and unused. Empty
    // cells count as 0.
    double values[4][10][4] = {};
    // Every cell is checked before anything is written: the table is stored whole or not at all.
    for (int range = 1; range <= 3; ++range)
        for (int point = 0; point < 10; ++point)
            for (int row = 0; row < 4; ++row) {
                const QString text = grid(range)->item(row, point + 1)->text();
                double v = 0;
                QString problem;
                if (text.trimmed().isEmpty())
                    v = 0;
                else if (!parseCell(text, v))
                    problem = InvalidFloatMessage(text.trimmed());
                else if (std::fabs(v) > kMaxCalibValue)
                    problem = QStringLiteral("“%1”超出范围(-999999～999999)").arg(text.trimmed());
                // At the first bad cell nothing is written. The error names the range, the row
                // title and the point; the correction view opens on that range, and the cell is
                // selected with SGSelectCell suppressed.
                if (!problem.isEmpty()) {
                    platform::dialogs().error(this, QStringLiteral("第%1档量程 %2 第%3点：")
                                                            .arg(range)
                                                            .arg(kRowTitles[row])
                                                            .arg(point + 1) +
                                                        problem + QStringLiteral("\r\n标定数据没有保存。"));
                    showCorrectionView(true);
                    showGrid(range);
                    m_selecting = true;
                    grid(range)->setCurrentCell(row, point + 1);
                    m_selecting = false;
                    grid(range)->setFocus();
                    return;
                }
                values[range][point][row] = v;
            }

    QString error;
    const bool compensation = CheckBoxBC->isChecked();
    // The writes are chained with &&, so the first that fails skips the rest and the callback
    // returns false. The compensation flag goes to the common section, the preload and range
    // factor to the channel's section, and the 3 × 10 × 4 = 120 calibration keys are appended
    // together.
    const bool written = WriteAcsparmTogether(
        [&](platform::IniFile& ini) {
            const QString channel = ChannelSection(ch);
            QList<QPair<QString, QString>> keys;
            for (int range = 1; range <= 3; ++range)
                for (int point = 0; point < 10; ++point)
                    for (int row = 0; row < 4; ++row)
                        keys.append({CalibKey(ch, range, point, row),
                                     platform::IniFile::formatDouble(values[range][point][row])});
            return ini.writeBool(kSecCommon, kKeyCompensation, compensation) &&
                   ini.writeDouble(channel, kKeyPreload, preloadForce) &&
                   ini.writeDouble(channel, kKeyRangeFactor, rangeFactor) && ini.appendKeys(kSecCalib, keys);
        },
        &error);
    if (!written) {
        platform::dialogs().error(this, error + QStringLiteral("\r\n标定数据没有保存。"));
        return;
    }
    // The shared table is replaced from the validated values only after the write succeeds. Cells
    // left empty, which were saved as 0, now show 0.0.
    compensationOn = compensation;
    for (int range = 1; range <= 3; ++range)
        for (int point = 0; point < 10; ++point)
            for (int row = 0; row < 4; ++row) {
                calibData[ch][range][point][row] = values[range][point][row];
                QTableWidgetItem* item = grid(range)->item(row, point + 1);
                if (item->text().trimmed().isEmpty()) item->setText(kNoForce);
            }
    accept();
}

void TbdForm::ButtonExitClick() {
    reject();
}

void TbdForm::ToggleMemoData() {
    // Each toggle also clears the memo, and the fixed geometry leaves 90 px on each side of the
    // 600 px dialog.
    MemoData->setVisible(MemoData->isHidden());
    MemoData->clear();
    MemoData->setGeometry(90, 15, kDialogWidth - 180, 90);
    MemoData->raise();
}

void TbdForm::onForce(double kN) {
    // Ignores readings when the source is not running or the value is not finite, so a late signal
    // after a stop cannot restore the live state.
    if (!m_source || !m_source->running() || !std::isfinite(kN)) return;
    if (!m_haveForce) LabelPower->setToolTip(QStringLiteral("通道%1的实时力值(kN)").arg(channelNo));
    m_haveForce = true;
    LabelPower->setText(FormatForce(kN));
}

void TbdForm::onSourceStopped(const QString& reason) {
    // Clearing m_haveForce makes later cell clicks keep their values until a new reading arrives.
    // An empty reason falls back to the generic text.
    m_haveForce = false;
    LabelPower->setText(kNoForce);
    LabelPower->setToolTip((reason.isEmpty() ? QStringLiteral("力值来源没有运行。") : reason) + u'\n' +
                           kNoCaptureNote);
}

// Saves the memo only when it holds more than 10 lines, and a final newline does not count as a
// line. Eleven lines ending in a newline split into 12 parts; the empty last part is dropped,
// leaving 11, so the memo is saved.
void TbdForm::saveMemo() {
    QString text = MemoData->toPlainText();
    if (text.isEmpty()) return;
    QStringList lines = text.split(u'\n');
    if (text.endsWith(u'\n')) lines.removeLast();
    if (lines.size() <= 10) return;
    const QString dir = DataDir.isEmpty() ? appDir : DataDir;
    // The file is named by the current time to the second and written as GBK text with CRLF line
    // ends.
    const QString path =
        dir + platform::clock().now().toString(QStringLiteral("yyyyMMdd-hhmmss")) + QStringLiteral(".txt");
    QFile f(path);
    const QByteArray bytes = platform::toGbk(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    const bool folder = QFileInfo(dir).isDir() || QDir().mkpath(dir);
    // A new file only (O_CREAT|O_EXCL): a file or a link already at the name, planted there or not,
    // is never written through.
    if (folder && f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.write(bytes) == bytes.size() &&
        f.flush())
        return;
    // When the open failed inside an existing folder and something already sits at the name, the
    // message says so; otherwise Qt's own error text is shown.
    const bool taken = folder && !f.isOpen() && (QFileInfo(path).exists() || QFileInfo(path).isSymLink());
    platform::dialogs().error(this, QStringLiteral("不能保存文件:\r\n") + QDir::toNativeSeparators(path) +
                                        QStringLiteral("!\r\n") +
                                        (taken ? QStringLiteral("这个名称已有文件或链接，标定记录没有写入。")
                                               : f.errorString()));
}

void TbdForm::done(int result) {
    // m_closed makes this block run only once even if done is called again, and tells the
    // destructor that the source is already stopped.
    if (!m_closed) {
        m_closed = true;
        saveMemo();
        if (m_source) {
            disconnect(m_source, nullptr, this, nullptr);
            m_source->stop();
        }
    }
    QDialog::done(result);
}
