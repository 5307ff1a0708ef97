// The parameter setup dialog: its controls, the checks on leaving a field, apply, the folder browser,
// the channel selector and switches, backup; and the switch that offers the calibration button.
#include "SetupFixture.h"

#include "ServiceSwitch.h"
#include "SetupDialog.h"
#include "ValueFormat.h"

#include <QButtonGroup>
#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QToolButton>

using namespace totalvar;

namespace {

// Two channels with dual channel on, channel 1 current on range 1, a data folder "data",
// acquisition type 1 and two display decimals: the values the display test compares with.
const QString kFile = QStringLiteral("[公用参数]\n"
                                     "串行口=COM3\n"
                                     "当前量程号=1\n"
                                     "绘图范围=75\n"
                                     "绘图间隔=4\n"
                                     "通道号=1\n"
                                     "自动切换=1\n"
                                     "切换比例=85\n"
                                     "双通道=1\n"
                                     "补偿有效=1\n"
                                     "自动结束最小值=12\n"
                                     "破坏判断=65\n"
                                     "调整系数=0.3\n"
                                     "isSaveGraph=1\n"
                                     "isSaveData=0\n"
                                     "DataDir=data\n"
                                     "jkPath=http://lab/monitor\n"
                                     "采集类型=1\n"
                                     "数显小数位=2\n"
                                     "[通道1]\n"
                                     "量程1=600\n"
                                     "量程2=300\n"
                                     "量程3=100\n"
                                     "最大量程=610\n"
                                     "试验机型号=PD-2000A\n"
                                     "[通道2]\n"
                                     "量程1=2000\n"
                                     "量程2=1000\n"
                                     "量程3=500\n"
                                     "最大量程=2020\n"
                                     "试验机型号=WE-1000\n"
                                     "[标定参数]\n"
                                     "标定数据1100=30\n");

class SetupDialog : public SetupFixture {
protected:
    // EXPECT_NE adds a failure for a missing field but still returns the null pointer, so callers
    // can ASSERT on it.
    static QLineEdit* edit(TsetupForm& f, const char* name) {
        auto* e = f.findChild<QLineEdit*>(QLatin1String(name));
        EXPECT_NE(e, nullptr) << name;
        return e;
    }
    // The focus is in the widget (or in the line edit of a combo box).
    static bool focusIn(TsetupForm& f, QWidget* w) {
        QWidget* fw = f.focusWidget();
        // isAncestorOf covers an editable combo box, whose focus sits on its inner line edit.
        return fw && (fw == w || w->isAncestorOf(fw));
    }
    // Types the text into the field and leaves it with Tab, as the operator does.
    void leaveWith(TsetupForm& f, QLineEdit* e, const QString& text) {
        e->setFocus();
        // The field must really hold the focus before typing, or the Tab would not make a
        // focus-out and the check on leaving would not run.
        ASSERT_TRUE(testsupport::waitUntil([&] { return e->hasFocus(); }, 5000));
        e->setText(text);
        QTest::keyClick(e, Qt::Key_Tab);
        // Two rounds of event processing let the check on leaving, and any focus it gives back,
        // happen before the caller looks.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(SetupDialog, ShowsTheParameters) {
    start(kFile);
    TsetupForm f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("数据采集(参数设置)"));
    // With PanelAcsType hidden the dialog is its full height less the panel's.
    EXPECT_EQ(f.height(), TsetupForm::kHeight - TsetupForm::kPanelAcsTypeHeight);
    EXPECT_TRUE(f.PanelAcsType->isHidden());

    QStringList comm;
    for (int i = 0; i < f.ComboBoxComm->count(); ++i)
        comm << f.ComboBoxComm->itemText(i);
    // A fixed list of six ports, editable so other names can be typed; COM3 from the file is the
    // current text.
    EXPECT_EQ(comm, QStringList({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"}));
    EXPECT_TRUE(f.ComboBoxComm->isEditable());
    EXPECT_EQ(f.ComboBoxComm->currentText(), QStringLiteral("COM3"));
    QStringList loads;
    for (int i = 0; i < f.ComboBoxSensorLoad->count(); ++i)
        loads << f.ComboBoxSensorLoad->itemText(i);
    EXPECT_EQ(loads, QStringList({"2020", "1010", "610"}));
    // The current sensor load is channel 1's largest force from the file.
    EXPECT_EQ(f.ComboBoxSensorLoad->currentText(), QStringLiteral("610"));

    // Each field with its caption (its accessible name), hint and value.
    const struct {
        const char* name;
        const char* caption; // empty: no caption label
        const char* hint;
        const char* value;
    } fields[] = {
        {"EditBreakDownPos", "破坏判断：", "破坏判断", "65"},
        {"EditSetuplc1", "第一档位：", "第一档l量程", "600"},
        {"EditSetuplc2", "第二档位：", "第二档l量程", "300"},
        {"EditSetuplc3", "第三档位：", "第三档l量程", "100"},
        {"EditAreaht", "绘图范围：", "绘图范围", "75"},
        {"EditAutostop", "退出最小值：", "退出最小值", "12"},
        {"EditQhbl", "", "自动切换比例", "85"},
        {"EditDevice", "试验机名称：", "", "PD-2000A"},
        {"edtjk", "监控路径：", "", "http://lab/monitor"},
        {"EditTzxs", "", "调整系数", "0.3"},
    };
    const QList<QLabel*> labels = f.findChildren<QLabel*>();
    for (const auto& c : fields) {
        QLineEdit* e = edit(f, c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->text(), QString::fromUtf8(c.value)) << c.name;
        EXPECT_EQ(e->toolTip(), QString::fromUtf8(c.hint)) << c.name;
        const auto buddy =
            std::find_if(labels.begin(), labels.end(), [&](QLabel* l) { return l->buddy() == e; });
        // A field with a caption is found through the label whose buddy it is; a field without one
        // must carry its hint as its accessible name instead.
        if (*c.caption)
            EXPECT_TRUE(buddy != labels.end() && (*buddy)->text() == QString::fromUtf8(c.caption)) << c.name;
        else
            EXPECT_EQ(e->accessibleName(), QString::fromUtf8(c.hint)) << c.name;
    }
    // The relative "data" is shown under the program folder, with '/' appended.
    EXPECT_EQ(f.EditDir->text(), dir + QStringLiteral("data/"));
    EXPECT_TRUE(f.ZDCBox->isChecked());
    EXPECT_TRUE(f.EditQhbl->isEnabled());
    EXPECT_TRUE(f.CBSaveGraph->isChecked());
    EXPECT_FALSE(f.CBSaveData->isChecked());
    EXPECT_EQ(f.SBBrowse->text(), QStringLiteral("浏览(&B)"));
    // Kept and written back, not offered.
    EXPECT_TRUE(f.EditTzxs->isHidden());
    EXPECT_FALSE(f.EditTzxs->isEnabled());
    EXPECT_TRUE(f.ComboBoxDevice->isHidden());
    EXPECT_TRUE(f.tdcbx->isHidden());
    EXPECT_EQ(f.ComboBoxDevice->currentText(), QStringLiteral("试验机1"));
    // Enabled because dual channel is on in the file.
    EXPECT_TRUE(f.ComboBoxDevice->isEnabled()); // two machines
    EXPECT_TRUE(f.tdcbx->isChecked());
    // The checked ids come from the file's acquisition type 1 and its two display decimals.
    EXPECT_EQ(f.AcsTypeItems->checkedId(), 1);
    EXPECT_EQ(f.AcsTypeItems->button(0)->text(), QStringLiteral("通用数显"));
    EXPECT_EQ(f.AcsTypeItems->button(1)->text(), QStringLiteral("Vux"));
    EXPECT_EQ(f.DisplayDotItems->checkedId(), 2);
    EXPECT_FALSE(f.RadioGroupDisplayDot->isEnabled());
    EXPECT_EQ(f.ButtonBackup->text(), QStringLiteral("备份(&B)"));
    EXPECT_EQ(f.Button1->text(), QStringLiteral("应用(&A)"));
    EXPECT_EQ(f.Button2->text(), QStringLiteral("退出(&X)"));

    showActive(f);
    picture(f, QStringLiteral("setup-dialog"));
    // Ctrl+Shift+Alt+F5 toggles the panel, both when the form has the focus and when a field
    // inside it has.
    QTest::keyClick(&f, Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_TRUE(f.PanelAcsType->isVisible());
    EXPECT_EQ(f.height(), TsetupForm::kHeightWithPanel);
    picture(f, QStringLiteral("setup-dialog-acstype"));
    QTest::keyClick(f.EditDevice, Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_TRUE(f.PanelAcsType->isHidden());
    EXPECT_EQ(f.height(), TsetupForm::kHeight - TsetupForm::kPanelAcsTypeHeight);
}

TEST_F(SetupDialog, FieldChecksWhenAFieldIsLeft) {
    start();
    const struct {
        const char* field;
        QString text;
        QString message; // empty: accepted
    } cases[] = {
        {"EditAutostop", "0", PercentOutOfRangeMessage("退出最小值")},
        {"EditAutostop", "101", PercentOutOfRangeMessage("退出最小值")},
        {"EditAutostop", "1", ""},
        {"EditAutostop", "100", ""},
        {"EditAreaht", "0", "\"绘图范围\"越界,数据在1～100之间，请正确输入"},
        {"EditAreaht", "abc", "\"绘图范围\"输入信息不合法,请正确输入"},
        {"EditBreakDownPos", "12.5", InvalidFieldMessage("破坏判断")},
        {"EditBreakDownPos", QString(50, u'9'), InvalidFieldMessage("破坏判断")},
        {"EditBreakDownPos", " 0x10 ", ""},
        {"EditQhbl", "-5", PercentOutOfRangeMessage("自动切换比例")},
        {"EditQhbl", "", InvalidFieldMessage("自动切换比例")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.text.toStdString());
        dialogs.asked.clear();
        TsetupForm f;
        // ZDCBox is checked so that EditQhbl is enabled and can take the focus.
        f.ZDCBox->setChecked(true);
        showActive(f);
        QLineEdit* e = edit(f, c.field);
        leaveWith(f, e, c.text);
        // Accepted means no message and the Tab moved the focus on; refused means exactly that one
        // message, with the focus given back to the field.
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages().isEmpty());
            EXPECT_FALSE(focusIn(f, e));
        } else {
            EXPECT_EQ(messages(), QStringList{c.message});
            EXPECT_TRUE(testsupport::waitUntil([&] { return focusIn(f, e); }, 5000))
                << "focus not given back";
        }
    }

    // The range order: the three texts as they stand when one of them is left.
    const struct {
        QString r1, r2, r3;
        const char* left;
        QString message;
    } orders[] = {
        {"300", "150", "60", "EditSetuplc2", ""},
        {"300", "60", "150", "EditSetuplc2", "\"第二档l量程\"输入错误,第一二三档依次减小,请正确输入"},
        {"300", "60", "150", "EditSetuplc3", RangeOrderMessage("第三档l量程")},
        {"150", "150", "150", "EditSetuplc1", ""},
        {"100", "150", "60", "EditSetuplc1", RangeOrderMessage("第一档l量程")},
        {"x", "150", "60", "EditSetuplc1", InvalidFieldMessage("第一档l量程")},
        {"300", "x", "60", "EditSetuplc1", ""}, // the neighbour is refused when it is left itself
        // Within the machine's largest force (310 kN here) and above 0.
        {"310", "150", "60", "EditSetuplc1", ""},
        {"311", "150", "60", "EditSetuplc1", "\"第一档l量程\"越界,数据在1～310之间，请正确输入"},
        {"300", "150", "0", "EditSetuplc3", RangeBoundsMessage("第三档l量程", 310)},
        {"300", "-5", "-10", "EditSetuplc2", RangeBoundsMessage("第二档l量程", 310)},
    };
    // A largest force that is none yet (0) bounds nothing: apply refuses it.
    {
        dialogs.asked.clear();
        TsetupForm f;
        showActive(f);
        // With a largest force of 0, leaving range 1 with 300 brings no message.
        f.ComboBoxSensorLoad->setCurrentText("0");
        leaveWith(f, f.EditSetuplc1, "300");
        EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    }
    for (const auto& c : orders) {
        SCOPED_TRACE((QStringList{c.r1, c.r2, c.r3}.join('/') + " " + c.left).toStdString());
        dialogs.asked.clear();
        TsetupForm f;
        showActive(f);
        f.EditSetuplc1->setText(c.r1);
        f.EditSetuplc2->setText(c.r2);
        f.EditSetuplc3->setText(c.r3);
        QLineEdit* e = edit(f, c.left);
        // The field is left with its own text, so only the check on leaving runs.
        leaveWith(f, e, e->text());
        EXPECT_EQ(messages(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(testsupport::waitUntil([&] { return focusIn(f, e); }, 5000));
        }
    }

    // The adjustment factor (hidden, so checked directly): 0.1 to 1.0.
    const struct {
        QString text;
        QString message;
    } factors[] = {
        {"0.1", ""},
        {"1.0", ""},
        {"1", ""},
        {"0.09", FactorOutOfRangeMessage("调整系数")},
        {"1.01", "\"调整系数\"\"越界,数据在0.1～1.0之间，请正确输入"},
        {"abc", InvalidFieldMessage("调整系数")},
    };
    // One form serves every factor, since CheckField is called directly and nothing needs showing.
    TsetupForm f;
    for (const auto& c : factors) {
        dialogs.asked.clear();
        f.EditTzxs->setText(c.text);
        // CheckField returns true for a good value; both "1" and "1.0" pass, so the upper bound is
        // included, while 0.09 falls below 0.1.
        EXPECT_EQ(f.CheckField(f.EditTzxs), c.message.isEmpty()) << c.text.toStdString();
        EXPECT_EQ(messages(), c.message.isEmpty() ? QStringList() : QStringList{c.message})
            << c.text.toStdString();
    }
}

TEST_F(SetupDialog, ApplyWritesEveryKeyInOrderAndForm) {
    start();
    TsetupForm f;
    f.ComboBoxComm->setCurrentText("COM4");
    f.ComboBoxSensorLoad->setCurrentText("2020");
    f.EditBreakDownPos->setText("60");
    f.EditSetuplc1->setText("1000");
    f.EditSetuplc2->setText("500");
    f.EditSetuplc3->setText("200");
    f.EditAreaht->setText("90");
    f.EditAutostop->setText("100");
    f.ZDCBox->setChecked(true);
    f.EditQhbl->setText("75");
    f.EditDevice->setText("WE-1000B");
    f.CBSaveGraph->setChecked(true);
    f.CBSaveData->setChecked(true);
    f.EditDir->setText("curves");
    f.edtjk->setText("http://lab/jk");
    f.Button1->click();

    EXPECT_TRUE(messages().isEmpty());
    // Apply writes the whole key set in a fixed order, including keys the form offers no field
    // for.
    EXPECT_EQ(acsText(), QStringLiteral("[公用参数]\n"
                                        "串行口=COM4\n"
                                        "双通道=0\n"
                                        "通道号=1\n"
                                        "绘图范围=90\n"
                                        "绘图间隔=3\n"
                                        "调整系数=0.5\n"
                                        "自动切换=1\n"
                                        "切换比例=75\n"
                                        "补偿有效=0\n"
                                        "自动结束最小值=100\n"
                                        "破坏判断=60\n"
                                        "当前量程号=2\n"
                                        "isSaveGraph=1\n"
                                        "isSaveData=1\n"
                                        "DataDir=curves\n"
                                        "采集类型=0\n"
                                        "数显小数位=0\n"
                                        "jkPath=http://lab/jk\n"
                                        "[通道1]\n"
                                        "量程1=1000\n"
                                        "量程2=500\n"
                                        "量程3=200\n"
                                        "最大量程=2020\n"
                                        "试验机型号=WE-1000B\n"
                                        "量程系数=0.49328449\n"));
    EXPECT_EQ(serialPort, QStringLiteral("COM4"));
    EXPECT_EQ(plotRange, 90);
    EXPECT_EQ(autoEndMin, 100);
    EXPECT_EQ(breakRatio, 60);
    EXPECT_TRUE(autoSwitch);
    EXPECT_EQ(switchRatio, 75);
    EXPECT_TRUE(isSaveGraph && isSaveData);
    EXPECT_EQ(maxRange, 2020);
    // The range factor is the largest force over 4095: 2020 / 4095 ≈ 0.49328449, the same digits
    // that reach the file.
    EXPECT_DOUBLE_EQ(rangeFactor, 2020 / 4095.0);
    // Element 0 of ranges is unused; ranges 1 to 3 sit at their own indices.
    EXPECT_EQ(ranges, (std::array<int, 4>{0, 1000, 500, 200}));
    // The current range number written is 2, so curRange is range 2's new value 500.
    EXPECT_EQ(curRange, 500); // range 2 of the values just applied
    EXPECT_EQ(machineModel, QStringLiteral("WE-1000B"));
    EXPECT_EQ(jkPath, QStringLiteral("http://lab/jk"));
    // The folder typed did not exist: it is made, and used with "/" appended.
    EXPECT_EQ(DataDir, dir + QStringLiteral("curves/"));
    EXPECT_TRUE(QFileInfo(dir + "curves").isDir());

    // Applied again over an existing file: values are replaced in place, every other line stays.
    writeAcs("; 实验室的注释\n[公用参数]\n其他=7\n串行口=COM1\n[标定参数]\n标定数据1100=30\n");
    f.ComboBoxComm->setCurrentText("COM2");
    f.Button1->click();
    const QStringList lines = acsText().split('\n');
    // The port line keeps its place after the unknown key rather than moving to the key order
    // apply writes.
    EXPECT_EQ(lines.mid(0, 4), QStringList({"; 实验室的注释", "[公用参数]", "其他=7", "串行口=COM2"}));
    EXPECT_TRUE(lines.contains("标定数据1100=30"));
    EXPECT_EQ(acsValue(ChannelSection(1), kKeyRangeFactor), QStringLiteral("0.49328449"));
}

TEST_F(SetupDialog, ApplyRefusesABadValueAndTakesNothing) {
    start(kFile);
    // A plain file named "afile", so that no folder can be made beneath it.
    QFile(dir + "afile").open(QIODevice::WriteOnly);
    const QByteArray before = acsBytes();
    const struct {
        const char* field;
        QString text;
        QString message; // the whole text, or its beginning when it ends with "…"
        // A second field set before applying, for cases whose refusal depends on two values
        // together.
        const char* field2 = nullptr;
        QString text2 = {};
    } cases[] = {
        {"EditAreaht", "abc", InvalidFieldMessage("绘图范围")},
        {"EditAutostop", "0", PercentOutOfRangeMessage("退出最小值")},
        {"EditBreakDownPos", QString(50, u'1'), InvalidFieldMessage("破坏判断")},
        {"EditQhbl", "101", PercentOutOfRangeMessage("自动切换比例")},
        {"EditSetuplc3", "150", RangeOrderMessage("第三档l量程"), "EditSetuplc2", "60"},
        {"EditSetuplc2", "700", RangeOrderMessage("第二档l量程")},
        {"EditSetuplc1", "六百", InvalidFieldMessage("第一档l量程")},
        {"ComboBoxSensorLoad", "2O20", InvalidIntegerMessage("2O20")},
        {"EditDir", dir + "afile/curves", "不能创建文件夹:\r\n" + dir + "afile/curves/!…"},
        // The ranges within the machine's largest force, which must be a force.
        {"EditSetuplc1", "99999", "\"第一档l量程\"越界,数据在1～1100之间，请正确输入", "ComboBoxSensorLoad", "1100"},
        {"EditSetuplc1", "611", RangeBoundsMessage("第一档l量程", 610)},
        {"EditSetuplc1", "600", RangeBoundsMessage("第一档l量程", 500), "ComboBoxSensorLoad", "500"},
        {"EditSetuplc3", "0", RangeBoundsMessage("第三档l量程", 610)},
        {"ComboBoxSensorLoad", "0", MaxRangeMessage()},
        {"ComboBoxSensorLoad", "-2020", "\"最大量程\"越界,数据应大于0，请正确输入"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.text.toStdString());
        dialogs.asked.clear();
        TsetupForm f;
        showActive(f);
        f.ComboBoxComm->setCurrentText("COM6"); // a good value, which must not be taken either
        QWidget* field = f.findChild<QWidget*>(QLatin1String(c.field));
        ASSERT_NE(field, nullptr);
        if (auto* e = qobject_cast<QLineEdit*>(field)) e->setText(c.text);
        if (auto* cb = qobject_cast<QComboBox*>(field)) cb->setCurrentText(c.text);
        // A field name that is a line edit or a combo box matches only one of the two lookups, so
        // only one of them sets the second value.
        if (auto* e = c.field2 ? f.findChild<QLineEdit*>(QLatin1String(c.field2)) : nullptr) e->setText(c.text2);
        if (auto* cb = c.field2 ? f.findChild<QComboBox*>(QLatin1String(c.field2)) : nullptr)
            cb->setCurrentText(c.text2);
        f.Button1->click();
        ASSERT_EQ(messages().size(), 1);
        // A message ending in '…' is compared by its beginning only, as the rest of it is text
        // from the system.
        if (c.message.endsWith(u'…'))
            EXPECT_TRUE(messages()[0].startsWith(c.message.chopped(1))) << messages()[0].toStdString();
        else
            EXPECT_EQ(messages()[0], c.message);
        // The focus goes to the refused field itself, the combo box and the folder field included.
        EXPECT_TRUE(testsupport::waitUntil([&] { return focusIn(f, field); }, 5000)) << "focus";
        EXPECT_EQ(acsBytes(), before);
        EXPECT_EQ(serialPort, QStringLiteral("COM3"));
        EXPECT_EQ(ranges, (std::array<int, 4>{0, 600, 300, 100}));
        // File and memory are unchanged: the port, ranges and largest force are still those of the
        // file.
        EXPECT_EQ(maxRange, 610);
    }

    // The largest force itself is a range, and 1 kN the least.
    dialogs.asked.clear();
    // The form is not shown; 610, the largest force itself, is accepted as range 1, and 1 is
    // accepted for ranges 2 and 3, equal values included.
    TsetupForm f;
    f.EditSetuplc1->setText("610");
    f.EditSetuplc2->setText("1");
    f.EditSetuplc3->setText("1");
    f.Button1->click();
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    EXPECT_EQ(ranges, (std::array<int, 4>{0, 610, 1, 1}));
}

TEST_F(SetupDialog, ReadOnlyParameterFileIsLeftAsItIs) {
    start(kFile);
    const QByteArray before = acsBytes();
    QFile(acsPath()).setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    TsetupForm f;
    f.ComboBoxComm->setCurrentText("COM6");
    f.Button1->click();
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].startsWith("不能写入文件:\r\n" + acsPath() + "!"))
        << messages()[0].toStdString();
    EXPECT_TRUE(messages()[0].endsWith("采集参数没有应用。"));
    EXPECT_EQ(acsBytes(), before);
    // Memory keeps COM3, so a failed write applies nothing.
    EXPECT_EQ(serialPort, QStringLiteral("COM3"));
}

TEST_F(SetupDialog, BrowsedFolderIsWhereTheNextPictureGoes) {
    start(kFile);
    QDir().mkpath(dir + "data");
    QDir().mkpath(dir + "pictures");
    TsetupForm f;
    // Cancelled: the field keeps its folder.
    f.SBBrowse->click();
    EXPECT_EQ(f.EditDir->text(), dir + "data/");
    dialogs.textAnswers << std::optional<QString>(dir + "pictures");
    f.SBBrowse->click();
    ASSERT_EQ(dialogs.asked.size(), 2);
    EXPECT_EQ(dialogs.asked[1].kind, QStringLiteral("folder"));
    // The folder dialog starts at the folder the field holds.
    EXPECT_EQ(dialogs.asked[1].text, dir + "data/"); // starts at the folder of the field
    // The field takes the chosen folder as returned, without '/' added.
    EXPECT_EQ(f.EditDir->text(), dir + "pictures");
    f.Button1->click();
    // Applying asks nothing more, since the chosen folder exists.
    EXPECT_EQ(dialogs.asked.size(), 2);
    EXPECT_EQ(DataDir, dir + "pictures/");
    // The file keeps the folder as chosen, while DataDir in memory gets '/' appended.
    EXPECT_EQ(acsValue(kSecCommon, kKeyDataDir), dir + "pictures"); // as chosen
    // The next start of the program uses it too.
    ResetTotalVar();
    ASSERT_TRUE(ReadAcsParams(dir));
    EXPECT_EQ(DataDir, dir + "pictures/");
}

// A relative folder belongs to the program's folder, as apply takes it: the browser starts there,
// not in the folder the program was started from.
TEST_F(SetupDialog, BrowseStartsFromTheProgramFolderForARelativeFolder) {
    start(kFile);
    QDir().mkpath(dir + "pictures");
    QTemporaryDir elsewhere; // the working folder, with a folder of the same name
    ASSERT_TRUE(QDir().mkpath(elsewhere.filePath("pictures")));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    TsetupForm f;
    // "pictures", with or without spaces and a slash, resolves under the program folder with '/'
    // appended; "missing" and an empty field start at the program folder itself.
    for (const char* typed : {"pictures", "  pictures/ ", "missing", ""}) {
        dialogs.asked.clear();
        f.EditDir->setText(QString::fromUtf8(typed));
        f.SBBrowse->click();
        ASSERT_EQ(dialogs.asked.size(), 1);
        EXPECT_EQ(dialogs.asked[0].text, QByteArray(typed).trimmed().startsWith("pictures") ? dir + "pictures/" : dir)
            << typed;
    }
    // The working folder is put back for the tests that follow.
    QDir::setCurrent(before);
}

TEST_F(SetupDialog, ChannelSelectorSwitchesAndLeaving) {
    start(kFile);
    // Channel 1's section text, compared after apply to show it is untouched.
    const QString channel1 = acsText().section("[通道1]", 1).section("[通道2]", 0, 0);
    {
        TsetupForm f;
        // Choosing index 1 sets channelNo to 2 at once and loads channel 2's ranges, largest force
        // and model into the fields.
        f.ComboBoxDevice->setCurrentIndex(1);
        EXPECT_EQ(channelNo, 2);
        EXPECT_EQ(f.EditSetuplc1->text(), "2000");
        EXPECT_EQ(f.EditSetuplc2->text(), "1000");
        EXPECT_EQ(f.EditSetuplc3->text(), "500");
        EXPECT_EQ(f.ComboBoxSensorLoad->currentText(), "2020");
        EXPECT_EQ(f.EditDevice->text(), "WE-1000");

        // The dual-channel box and the acquisition-type button change memory at once, while ZDCBox
        // only enables or disables EditQhbl.
        f.tdcbx->click();
        EXPECT_FALSE(dualChannel); // at once
        EXPECT_FALSE(f.ComboBoxDevice->isEnabled());
        f.ZDCBox->click();
        EXPECT_FALSE(f.EditQhbl->isEnabled());
        f.AcsTypeItems->button(0)->click();
        EXPECT_EQ(acsType, 0); // at once
        EXPECT_FALSE(f.RadioGroupDisplayDot->isEnabled());

        // Apply writes the channel number, type, dual flag and channel 2's range factor, and
        // leaves channel 1's section text as it was.
        f.Button1->click();
        EXPECT_TRUE(messages().isEmpty());
        EXPECT_EQ(acsValue(kSecCommon, kKeyChannelNo), "2");
        EXPECT_EQ(acsValue(kSecCommon, kKeyAcsType), "0");
        EXPECT_EQ(acsValue(kSecCommon, kKeyDualChannel), "0");
        EXPECT_EQ(acsValue(ChannelSection(2), kKeyRangeFactor), "0.49328449");
        EXPECT_EQ(acsText().section("[通道1]", 1).section("[通道2]", 0, 0), channel1);
        EXPECT_EQ(curRange, 2000); // range 1 of channel 2
    }

    // 退出 and Esc leave without applying.
    const QByteArray before = acsBytes();
    // Round 0 leaves by clicking Button2, round 1 by pressing Escape inside the field.
    for (int how = 0; how < 2; ++how) {
        TsetupForm f;
        showActive(f);
        f.ComboBoxComm->setCurrentText("COM6");
        f.EditAutostop->setFocus();
        ASSERT_TRUE(testsupport::waitUntil([&] { return f.EditAutostop->hasFocus(); }, 5000));
        f.EditAutostop->setText("0"); // a bad field does not hold up leaving
        if (how == 0)
            QTest::mouseClick(f.Button2, Qt::LeftButton);
        else
            QTest::keyClick(f.EditAutostop, Qt::Key_Escape);
        // Leaving either way rejects the dialog, takes nothing into memory and writes nothing to
        // the file.
        EXPECT_EQ(f.result(), QDialog::Rejected);
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(serialPort, QStringLiteral("COM3"));
        EXPECT_EQ(acsBytes(), before);
        EXPECT_TRUE(messages().isEmpty());
    }
}

TEST_F(SetupDialog, BackupIntoADatedFolder) {
    start(kFile);
    // Each folder is the model text followed by the fixture clock's day in parentheses; a blank or
    // empty model gives "Acs", and '/' and the NUL character become '_'.
    const struct {
        QString model;
        QString folder;
    } cases[] = {
        {"PD-2000A", "PD-2000A(20260102)"},
        {"   ", "Acs(20260102)"},
        {"", "Acs(20260102)"},
        {"../../etc", ".._.._etc(20260102)"},
        {"..", "..(20260102)"},
        {QString("a") + QChar(u'\0') + "b", "a_b(20260102)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        dialogs.asked.clear();
        machineModel = c.model;
        TsetupForm f;
        f.ButtonBackup->click();
        const QString folder = dir + c.folder + u'/';
        EXPECT_EQ(messages(), QStringList{"采集参数备份成功!\r\n" + folder});
        QFile copy(folder + "acsparm.sys");
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        // The copy must match the parameter file byte for byte.
        EXPECT_EQ(copy.readAll(), acsBytes());
        // Inside the program folder, whatever the model text.
        EXPECT_EQ(QFileInfo(QDir(folder).canonicalPath()).canonicalPath(), QDir(dir).canonicalPath());
    }

    // The same day again: the copy is replaced.
    machineModel = "PD-2000A";
    // The file changes, and a second backup on the same day must replace the earlier copy with the
    // new content.
    writeAcs("[公用参数]\n串行口=COM5\n");
    dialogs.asked.clear();
    TsetupForm f;
    f.ButtonBackup->click();
    EXPECT_EQ(messages().size(), 1);
    QFile copy(dir + "PD-2000A(20260102)/acsparm.sys");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), acsBytes());

    // A folder that cannot be made, and no parameter file to copy.
    QFile(dir + "Blocked(20260102)").open(QIODevice::WriteOnly);
    machineModel = "Blocked";
    dialogs.asked.clear();
    f.ButtonBackup->click();
    EXPECT_EQ(messages(), QStringList{"采集参数备份失败!"});
    machineModel = "Other";
    const QByteArray earlier = acsBytes();
    // With the parameter file removed there is nothing to copy, and the backup fails.
    QFile::remove(acsPath());
    dialogs.asked.clear();
    f.ButtonBackup->click();
    EXPECT_EQ(messages(), QStringList{"采集参数备份失败!"});

    // A failing copy on a day that has a backup leaves that backup as it was.
    machineModel = "PD-2000A";
    dialogs.asked.clear();
    // The copy fails because the parameter file is gone; the day's backup keeps the content the
    // file had just before it was removed.
    f.ButtonBackup->click();
    EXPECT_EQ(messages(), QStringList{"采集参数备份失败!"});
    QFile kept(dir + "PD-2000A(20260102)/acsparm.sys");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), earlier);
}

TEST(ServiceSwitch, OffersTheCalibrationButton) {
    const struct {
        QStringList args;
        bool offered;
    } cases[] = {
        {{"quarnel"}, false},
        {{"quarnel", "--service"}, true},
        {{"quarnel", "-x", "--service"}, true},
        {{"--service"}, false}, // the program's own name
        {{"quarnel", "--Service"}, false},
        {{"quarnel", "service"}, false},
    };
    for (const auto& c : cases) {
        QPushButton Button2(QStringLiteral("校准标定"));
        // The button starts in the state opposite to the expected one, so each case shows that the
        // call sets both visibility and enabled state.
        Button2.setVisible(!c.offered);
        Button2.setEnabled(!c.offered);
        OfferCalibrationButton(&Button2, c.args);
        // isHidden, not isVisible, because the button's window is never shown, so isVisible would
        // be false in every case.
        EXPECT_EQ(!Button2.isHidden(), c.offered) << c.args.join(' ').toStdString();
        EXPECT_EQ(Button2.isEnabled(), c.offered) << c.args.join(' ').toStdString();
    }
}

// With Qt's own message box: the box is answered, the operator stays in the field, also when another
// field is clicked, until the value is good.
TEST_F(SetupDialog, RefusedFieldKeepsTheFocusPastTheRealMessageBox) {
    start();
    // With no dialogs hook set, Qt's real QMessageBox is used.
    platform::setDialogs(nullptr);
    TsetupForm f;
    showActive(f);
    int boxes = 0;
    int answerTicks = 0;
    QTimer answer;
    // The box's exec blocks the test, so a timer answers any modal QMessageBox every 20 ms and
    // counts the boxes answered.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        ++answerTicks;
        if (auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++boxes;
            m->done(QMessageBox::Yes);
        }
    });
    answer.start(20);
    f.EditAutostop->setFocus();
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.EditAutostop->hasFocus(); }, 5000));
    f.EditAutostop->setText("0");
    // Tab out of the refused field: one box, and the focus is back in EditAutostop once it is
    // answered.
    QTest::keyClick(f.EditAutostop, Qt::Key_Tab);
    EXPECT_TRUE(testsupport::waitUntil([&] { return boxes == 1 && f.EditAutostop->hasFocus(); }));
    // Clicking another field also runs the check and brings a second box, with the focus again
    // given back to EditAutostop.
    QTest::mouseClick(f.EditAreaht, Qt::LeftButton);
    EXPECT_TRUE(testsupport::waitUntil([&] { return boxes == 2 && f.EditAutostop->hasFocus(); }));
    f.EditAutostop->setText("5");
    // With a good value the click moves the focus to EditAreaht, and no further box is expected.
    QTest::mouseClick(f.EditAreaht, Qt::LeftButton);
    EXPECT_TRUE(testsupport::waitUntil([&] { return f.EditAreaht->hasFocus(); }));
    // Two more rounds of the answering timer: a box the last click had queued would have come by then.
    const int ticksBefore = answerTicks;
    ASSERT_TRUE(testsupport::waitUntil([&] { return answerTicks >= ticksBefore + 2; }));
    EXPECT_EQ(boxes, 2);
}
