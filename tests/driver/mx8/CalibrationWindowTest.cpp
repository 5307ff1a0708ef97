// The calibration-points window and the number texts of calibration values.
#include "Mx8Fixture.h"

#include "calibration/NumberText.h"
#include "core/ShareMem.h"
#include "CalibrationWindow.h"
#include "SettingsDialog.h"
#include "vux_dll.h"
#include "codecs/HexText.h"

#include <Calibration.h>
#include <Dialogs.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <limits>

using namespace vux;
using namespace mx8test;

namespace {

// Values print without needless zeros, and -0 prints as "0". Very small and very large values
// switch to an exponent form. 123456789 prints as 123456792, the nearest value a float holds. NaN
// and infinity print in capitals.
TEST(GeneralFloatText, Cases) {
    const struct {
        float v;
        const char* text;
    } cases[] = {
        {1000, "1000"},
        {1, "1"},
        {1.46f, "1.46"},
        {0, "0"},
        {-0.0f, "0"},
        {1201800, "1201800"},
        {0.5f, "0.5"},
        {-2.25f, "-2.25"},
        {0.0001f, "0.0001"},
        {1e-5f, "1e-05"},
        {1e20f, "1e+20"},
        {123456789.0f, "123456792"},
        {std::numeric_limits<float>::quiet_NaN(), "NAN"},
        {std::numeric_limits<float>::infinity(), "INF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GeneralFloatText(c.v), QLatin1String(c.text)) << c.text;
}

// Message boxes go to the scripted dialogs, which record them in dialogs.asked. TearDown unhooks
// them before the base fixture tears down.
class CalibrationWindow : public BlockTest {
protected:
    platform::ScriptedDialogs dialogs;
    void SetUp() override {
        BlockTest::SetUp();
        platform::setDialogs(&dialogs);
    }
    void TearDown() override {
        platform::setDialogs(nullptr);
        BlockTest::TearDown();
    }
};

// Page 2 is chosen before show, yet TS_LZ is current afterwards. The value column rounds to one
// decimal, so 1.46 shows as "1.5" and 600 as "600.0", and codes show as whole numbers. The two
// edit boxes show their register values without decimals.
TEST_F(CalibrationWindow, ShowsTheTables) {
    setTable(kRegLoadValue, kRegLoadCode, {{0, 0}, {1.46f, 1000}, {600, 1201800}});
    setTable(kRegPosiValue, kRegPosiCode, {{0, 0}, {12.34f, 123400}});
    State().fRegs[kRegExtn2Value + 15] = 25;
    State().fRegs[kRegSysMaxForce] = 600;
    State().fRegs[kRegMotorProtectAd] = 1250000;
    TFrm_BD w;
    w.PageControl1->setCurrentIndex(2);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("标定点"));
    EXPECT_EQ(w.PageControl1->currentWidget(), w.TS_LZ);
    const QStringList tabs = {QStringLiteral("力值"), QStringLiteral("位移"), QStringLiteral("引伸计1"),
                              QStringLiteral("引伸计2")};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w.PageControl1->tabText(i), tabs[i]);

    auto cell = [](QTableWidget* g, int r, int c) {
        return g->item(r, c) ? g->item(r, c)->text() : QString();
    };
    for (QTableWidget* g : {w.SG_LEqu, w.SG_PEqu, w.SG_EEqu, w.SG_EEqu2}) {
        SCOPED_TRACE(g->objectName().toStdString());
        EXPECT_EQ(g->rowCount(), 16);
        EXPECT_EQ(g->columnCount(), 3);
        EXPECT_EQ(cell(g, 0, 0), QStringLiteral("标定点序号"));
        EXPECT_EQ(cell(g, 0, 1),
                  g == w.SG_LEqu ? QStringLiteral("标定值(kN)") : QStringLiteral("标定值(mm)"));
        EXPECT_EQ(cell(g, 0, 2), QStringLiteral("码值"));
        EXPECT_EQ(cell(g, 1, 0), QStringLiteral("第 1 标定点"));
        EXPECT_EQ(cell(g, 15, 0), QStringLiteral("第 15 标定点"));
        EXPECT_EQ(g->columnWidth(0), 90);
        EXPECT_EQ(g->columnWidth(1), 108);
        EXPECT_EQ(g->columnWidth(2), 113);
    }
    EXPECT_EQ(cell(w.SG_LEqu, 2, 1), QStringLiteral("1.5"));
    EXPECT_EQ(cell(w.SG_LEqu, 2, 2), QStringLiteral("1000"));
    EXPECT_EQ(cell(w.SG_LEqu, 3, 1), QStringLiteral("600.0"));
    EXPECT_EQ(cell(w.SG_LEqu, 3, 2), QStringLiteral("1201800"));
    // Rows beyond the points set still show zeros rather than empty cells.
    EXPECT_EQ(cell(w.SG_LEqu, 4, 1), QStringLiteral("0.0")); // an empty point shows zeros
    EXPECT_EQ(cell(w.SG_LEqu, 4, 2), QStringLiteral("0"));
    EXPECT_EQ(cell(w.SG_PEqu, 2, 1), QStringLiteral("12.3"));
    EXPECT_EQ(cell(w.SG_EEqu2, 15, 1), QStringLiteral("25.0"));
    EXPECT_EQ(w.Et_MaxLoad->text(), QStringLiteral("600"));
    EXPECT_EQ(w.Et_MaxAD->text(), QStringLiteral("1250000"));
}

// From "12a.3-4 5", the letter, dot, minus and space are dropped, leaving "12345". The backspace
// then removes the 5, so both edits end as "1234".
TEST_F(CalibrationWindow, EditsTakeDigitsOnly) {
    TFrm_BD w;
    w.show();
    for (QLineEdit* e : {w.Et_MaxLoad, w.Et_MaxAD}) {
        e->clear();
        QTest::keyClicks(e, QStringLiteral("12a.3-4 5"));
        QTest::keyClick(e, Qt::Key_Backspace);
        EXPECT_EQ(e->text(), QStringLiteral("1234"));
    }
}

// Spaces around " 500 " are accepted. Both writes are queued in field order, the registers take
// the new values at once, and no message is shown.
TEST_F(CalibrationWindow, SaveQueuesTheTwoWritesForAnMx8) {
    TFrm_BD w;
    w.show();
    w.Et_MaxLoad->setText(QStringLiteral(" 500 "));
    w.Et_MaxAD->setText(QStringLiteral("1000"));
    QTest::mouseClick(w.Btn_Save, Qt::LeftButton);
    // Write two registers from 170 (500.0f = 43FA0000) and from 190 (1000.0f = 447A0000); the CRCs
    // worked out apart from the driver's codec.
    EXPECT_EQ(CommandTexts(State().slFuncList), QStringList({QStringLiteral("011000AA00020443FA00004C1D"),
                                                             QStringLiteral("011000BE000204447A00004C7E")}));
    EXPECT_EQ(State().fRegs[kRegSysMaxForce], 500.0f);
    EXPECT_EQ(State().fRegs[kRegMotorProtectAd], 1000.0f);
    EXPECT_TRUE(dialogs.asked.isEmpty());
}

// For controller types 1 and 2, nothing is queued, yet both values are stored in fRegs. Exactly
// one message is shown, and it names the MX8.
TEST_F(CalibrationWindow, SaveWithAnotherControllerKeepsTheValuesAndSaysSo) {
    for (int dev : {1, 2}) {
        SCOPED_TRACE(dev);
        pUIShareMem->DevType = dev;
        dialogs.asked.clear();
        TFrm_BD w;
        w.show();
        w.Et_MaxLoad->setText(QStringLiteral("300"));
        w.Et_MaxAD->setText(QStringLiteral("77"));
        w.Btn_Save->click();
        EXPECT_TRUE(State().slFuncList.isEmpty());
        EXPECT_EQ(State().fRegs[kRegSysMaxForce], 300.0f);
        EXPECT_EQ(State().fRegs[kRegMotorProtectAd], 77.0f);
        ASSERT_EQ(dialogs.asked.size(), 1);
        EXPECT_TRUE(dialogs.asked[0].text.contains(QStringLiteral("MX8")));
    }
}

// The maximum load is handled first, so its write is queued before the empty second field stops
// the save. The second register keeps its old 5.
TEST_F(CalibrationWindow, TextThatIsNoNumberStopsTheSave) {
    State().fRegs[kRegMotorProtectAd] = 5;
    TFrm_BD w;
    w.show();
    w.Et_MaxLoad->setText(QStringLiteral("450"));
    w.Et_MaxAD->clear();
    w.Btn_Save->click();
    // The first value is queued and kept; the second is refused with the conversion error.
    EXPECT_EQ(CommandTexts(State().slFuncList), QStringList({QStringLiteral("011000AA00020443E100003C1A")}));
    EXPECT_EQ(State().fRegs[kRegMotorProtectAd], 5.0f);
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("'' is not a valid floating point value"));
}

// SetTestParam opens the settings dialog modally, so these zero timers run inside its loop. The
// inner timer is queued before SpeedButton1 opens the calibration window. It therefore runs inside
// that nested loop, records the title and exits, then queues the exit of the settings dialog,
// leaving no modal widget.
TEST_F(CalibrationWindow, OpensFromTheSettingsDialog) {
    testsupport::TempRuntime rt;
    QString seen;
    QTimer::singleShot(0, [&] {
        auto* settings = qobject_cast<TFrm_setParam*>(QApplication::activeModalWidget());
        ASSERT_NE(settings, nullptr);
        QTimer::singleShot(0, [&, settings] {
            if (auto* bd = qobject_cast<TFrm_BD*>(QApplication::activeModalWidget())) {
                seen = bd->windowTitle();
                bd->Btn_exit->click();
            }
            QTimer::singleShot(0, settings, [settings] { settings->Btn_exit->click(); });
        });
        settings->SpeedButton1->click();
    });
    SetTestParam();
    EXPECT_EQ(seen, QStringLiteral("标定点"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The exit button hides the window.
TEST_F(CalibrationWindow, ExitCloses) {
    TFrm_BD w;
    w.show();
    ASSERT_TRUE(w.isVisible());
    w.Btn_exit->click();
    EXPECT_FALSE(w.isVisible());
}

} // namespace
