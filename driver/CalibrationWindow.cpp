/*
 * Shows and edits the controller's calibration registers held in State().fRegs: four read-only
 * grids, one per tab, list each calibration point's value and code for force, position and two
 * extensometers, and two edits hold the system's maximum force and the motor protection AD value.
 * Each time the dialog is shown, the grids and edits are filled again from the registers. Saving
 * checks both numbers and stores them, and on an MX8 it also queues a Modbus write for each.
 * RunCalibrationWindow runs the dialog modally, then restarts the link and puts pending register
 * writes back at the front of the queue.
 */
#include "CalibrationWindow.h"

#include "calibration/NumberText.h"
#include "core/ShareMem.h"
#include "SettingsDialog.h"
#include "LinkSession.h"
#include "codecs/HexText.h"

#include <Calibration.h>
#include <Dialogs.h>

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace vux {

namespace {

// Pixel widths of the index, value and code columns, the same in every grid.
constexpr int kColumnWidths[3] = {90, 108, 113};

// Builds one tab page with a headerless grid of TFrm_BD::kGridRows rows by three columns that
// selects whole rows and cannot be edited; the page comes back through page, and the grid is the
// return value.
QTableWidget* gridPage(QTabWidget* tabs, const QString& pageName, const QString& caption,
                       const QString& gridName, QWidget** page) {
    *page = new QWidget(tabs);
    (*page)->setObjectName(pageName);
    auto* pl = new QVBoxLayout(*page);
    auto* box = new QGroupBox(QStringLiteral("控制箱标定值"), *page);
    auto* bl = new QVBoxLayout(box);
    auto* g = new QTableWidget(TFrm_BD::kGridRows, 3, box);
    g->setObjectName(gridName);
    g->horizontalHeader()->hide(); // row 0 is the grid's own fixed header row
    g->verticalHeader()->hide();
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int c = 0; c < 3; ++c)
        g->setColumnWidth(c, kColumnWidths[c]);
    bl->addWidget(g);
    pl->addWidget(box);
    tabs->addTab(*page, caption);
    return g;
}

// Row j (from 1) shows register valueBase + j to one decimal and register codeBase + j as
// GeneralFloatText, so neither base index itself is shown; with a valueBase of 100, row 3 reads
// fRegs[103].
void fillGrid(QTableWidget* g, const QString& valueHeader, int valueBase, int codeBase) {
    // Resetting the count makes every refill start from exactly kGridRows rows.
    g->setRowCount(TFrm_BD::kGridRows);
    const QString head[3] = {QStringLiteral("标定点序号"), valueHeader, QStringLiteral("码值")};
    for (int c = 0; c < 3; ++c) {
        auto* item = new QTableWidgetItem(head[c]);
        // Enabled only, so header cells cannot be selected; the button colour sets them apart from
        // data rows.
        item->setFlags(Qt::ItemIsEnabled);
        item->setBackground(g->palette().button());
        g->setItem(0, c, item);
    }
    for (int j = 1; j < TFrm_BD::kGridRows; ++j) {
        const QString cells[3] = {QStringLiteral("第 ") + QString::number(j) + QStringLiteral(" 标定点"),
                                  QString::number(double(State().fRegs[valueBase + j]), 'f', 1),
                                  GeneralFloatText(State().fRegs[codeBase + j])};
        for (int c = 0; c < 3; ++c)
            g->setItem(j, c, new QTableWidgetItem(cells[c]));
    }
}

// Byte 1 of the frame is the Modbus function code; a frame shorter than two bytes never counts as
// a register write.
bool isRegisterWrite(const Command& cmd) {
    const QByteArray& b = cmd.bytes();
    return b.size() > 1 && uint8_t(b[1]) == MODBUS_FC_WRITE_MULTIPLE_REGISTERS;
}

} // namespace

TFrm_BD::TFrm_BD(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Frm_BD"));
    setWindowTitle(QStringLiteral("标定点"));
    setFont(QFont(QStringLiteral("Tahoma")));
    auto* outer = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    SG_LEqu = gridPage(PageControl1, QStringLiteral("TS_LZ"), QStringLiteral("力值"),
                       QStringLiteral("SG_LEqu"), &TS_LZ);
    SG_PEqu = gridPage(PageControl1, QStringLiteral("TabSheet2"), QStringLiteral("位移"),
                       QStringLiteral("SG_PEqu"), &TabSheet2);
    SG_EEqu = gridPage(PageControl1, QStringLiteral("TabSheet3"), QStringLiteral("引伸计1"),
                       QStringLiteral("SG_EEqu"), &TabSheet3);
    SG_EEqu2 = gridPage(PageControl1, QStringLiteral("TabSheet4"), QStringLiteral("引伸计2"),
                        QStringLiteral("SG_EEqu2"), &TabSheet4);
    outer->addWidget(PageControl1, 1);

    auto* form = new QFormLayout();
    Et_MaxLoad = new QLineEdit(this);
    Et_MaxLoad->setObjectName(QStringLiteral("Et_MaxLoad"));
    Et_MaxAD = new QLineEdit(this);
    Et_MaxAD->setObjectName(QStringLiteral("Et_MaxAD"));
    form->addRow(QStringLiteral("系统最大力："), Et_MaxLoad);
    form->addRow(QStringLiteral("电机保护AD值： "), Et_MaxAD);
    InstallDigitFilter(Et_MaxLoad);
    InstallDigitFilter(Et_MaxAD);
    outer->addLayout(form);

    auto* buttons = new QHBoxLayout();
    Btn_Save = new QPushButton(QStringLiteral("保存"), this);
    Btn_Save->setObjectName(QStringLiteral("Btn_Save"));
    Btn_exit = new QPushButton(QStringLiteral("退出"), this);
    Btn_exit->setObjectName(QStringLiteral("Btn_exit"));
    buttons->addStretch(1);
    buttons->addWidget(Btn_Save);
    buttons->addWidget(Btn_exit);
    outer->addLayout(buttons);
    connect(Btn_Save, &QPushButton::clicked, this, &TFrm_BD::Btn_SaveClick);
    connect(Btn_exit, &QPushButton::clicked, this, &QDialog::close);

    // Room for all 16 rows of a grid, so the header row never scrolls away.
    resize(400, 560);
}

// Refills after the base show, so every opening reflects the current registers and returns to the
// force tab.
void TFrm_BD::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TFrm_BD::FormShow() {
    const QString mm = QStringLiteral("标定值(mm)");
    fillGrid(SG_LEqu, QStringLiteral("标定值(kN)"), kRegLoadValue, kRegLoadCode);
    fillGrid(SG_PEqu, mm, kRegPosiValue, kRegPosiCode);
    fillGrid(SG_EEqu, mm, kRegExtn1Value, kRegExtn1Code);
    fillGrid(SG_EEqu2, mm, kRegExtn2Value, kRegExtn2Code);
    PageControl1->setCurrentWidget(TS_LZ);
    Et_MaxLoad->setText(GeneralFloatText(State().fRegs[kRegSysMaxForce]));
    Et_MaxAD->setText(GeneralFloatText(State().fRegs[kRegMotorProtectAd]));
}

// An empty, non-numeric, infinite or NaN entry shows an error and returns false with nothing
// queued or stored. On success the register is updated even when nothing is sent.
bool TFrm_BD::saveValue(QLineEdit* edit, uint16_t address, int regIndex, bool toController) {
    const QString text = edit->text().trimmed();
    bool ok = false;
    const float v = text.toFloat(&ok);
    if (!ok || !std::isfinite(v)) {
        platform::dialogs().error(this, QStringLiteral("'%1' is not a valid floating point value").arg(text));
        return false;
    }
    if (toController) {
        State().slFuncList << Command(WriteFloatRequest(address, v));
        pUIShareMem->slFuncList = kFuncListRef;
    }
    State().fRegs[regIndex] = v;
    return true;
}

// Maximum force goes first: if it is rejected, the AD value is neither checked nor saved and no
// notice appears.
void TFrm_BD::Btn_SaveClick() {
    // Another controller would be held up by a Modbus request it never answers.
    const bool mx8 = pUIShareMem && pUIShareMem->DevType == int(Device::Mx8);
    if (!saveValue(Et_MaxLoad, 170, kRegSysMaxForce, mx8)) return;
    if (!saveValue(Et_MaxAD, 190, kRegMotorProtectAd, mx8)) return;
    if (!mx8)
        platform::dialogs().info(this, QStringLiteral("系统最大力和电机保护AD值只发送给MX8控制器；"
                                                      "当前设备不是MX8，数值只保留在驱动中，未发送。"));
}

// The dialog sits in its own block, so it is destroyed before the link restarts.
void RunCalibrationWindow(LinkSession* session, QWidget* parent) {
    {
        TFrm_BD dlg(parent);
        dlg.exec();
    }
    if (!session || session->inert() || !pUIShareMem) return;
    // Opening the link empties the queue: register writes the poll has not sent yet go out first after it.
    CommandList writes;
    for (const Command& cmd : State().slFuncList)
        if (isRegisterWrite(cmd)) writes << cmd;
    session->InitialLinkControl();
    // The kept writes return to the front only on an MX8 and only when the restarted link has
    // queued commands of its own; otherwise they are not put back.
    if (!writes.isEmpty() && pUIShareMem && pUIShareMem->DevType == int(Device::Mx8) && !State().slFuncList.isEmpty())
        State().slFuncList = writes + State().slFuncList;
}

} // namespace vux
