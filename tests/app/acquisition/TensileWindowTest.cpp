// The tensile window (Tconcreteform, Tconcreteform_ok) offscreen: its own ProcessForce order and
// switching threshold, the yield search at the end of the test, the cursor and Enter, F2, discarding.
#include "AcqFixture.h"
#include "CurveChart.h"
#include "SampleSources.h"
#include "TensileWindow.h"
#include "DisplayReader.h"
#include "totalvar.h"

#include <QComboBox>
#include <QLCDNumber>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

using namespace acquisition;
using namespace acqtest;

namespace {

// 3, 6 .. 150 (indexes 0..49), a dip 148, 146, 148, 150, then up to 300 (index 68).
QList<double> barCurve() {
    QList<double> L;
    for (int i = 1; i <= 50; ++i)
        L << 3.0 * i;
    L << 148 << 146 << 148 << 150;
    for (int f = 160; f <= 300; f += 10)
        L << f;
    return L;
}

class Tensile : public AcqTest {
protected:
    void SetUp() override {
        AcqTest::SetUp();
        run.testKind = 2;
    }
    std::unique_ptr<Tconcreteform_ok> open() {
        auto w = std::make_unique<Tconcreteform_ok>(run);
        onlyManualTicks(*w);
        w->show();
        settle();
        return w;
    }
    // The bar's curve and its fracture: the break rule ends the test.
    std::unique_ptr<Tconcreteform_ok> brokenBar() {
        auto w = open();
        ticks(*w, barCurve());
        tick(*w, 0.5);
        return w;
    }
    static QString text(QWidget& w, const char* name) {
        return w.findChild<QLabel*>(QLatin1String(name))->text();
    }
    static bool closed(AcquisitionWindow& w) { return w.closedOnce() && !w.isVisible(); }
};

TEST_F(Tensile, Opening) {
    run.maxForce = 55;
    run.yieldForce = 44;
    totalvar::curRange = 999; // taken anew from the range number
    auto w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("数据采集【抗拉试验】"));
    EXPECT_EQ(run.maxForce, 0.0);
    EXPECT_EQ(run.yieldForce, 0.0);
    EXPECT_EQ(totalvar::curRange, 150);
    EXPECT_EQ(w->LCD->intValue(), 150);
    EXPECT_TRUE(w->findChild<QToolButton*>(QStringLiteral("conlc2"))->isChecked());
    EXPECT_EQ(FakeDriver::calls, QStringList({QStringLiteral("Dll_Init"), QStringLiteral("ToClear"),
                                              QStringLiteral("StartTest")}));
    EXPECT_TRUE(w->findChild<QTimer*>(QStringLiteral("TR_Load"))->isActive());
    EXPECT_FALSE(w->BitBtnTest->isEnabled());
    EXPECT_TRUE(w->BitBtnTest->isDefault());
    EXPECT_EQ(text(*w, "Labeldate"), QStringLiteral("2026年1月2日 星期五"));
    EXPECT_EQ(text(*w, "Labeltime"), QStringLiteral("03:04:06"));
    EXPECT_EQ(text(*w, "Label3"), QStringLiteral("当前量程"));
    EXPECT_EQ(text(*w, "Label4"), QStringLiteral("加荷速度"));
    for (const char* n : {"Panel5", "Panel6", "jhspeed"})
        EXPECT_EQ(text(*w, n), QStringLiteral("0.0")) << n;
    QStringList mes;
    for (QLabel* l : w->mesPanel->findChildren<QLabel*>())
        mes << l->text();
    EXPECT_EQ(mes, QStringList({QStringLiteral("光标键选择屈服点"), QStringLiteral("回车键-确认屈服点"),
                                QStringLiteral("F4-数据无效"), QStringLiteral("F3-保存数据退出")}));
    EXPECT_FALSE(w->Panel10->isVisible());
    EXPECT_EQ(w->SpeedButtonQFOK->text(), QStringLiteral("确认屈服(&Q)"));
    EXPECT_EQ(
        w->StatusBar1->currentMessage(),
        QStringLiteral(
            "F1-退出最小值  F2-绘图范围 《F5-第一档  F6-第二档  F7-第三档》 F8-保存数据  F12-结束采集  "));
    EXPECT_TRUE(w->ChartCurve->title().isEmpty());
    EXPECT_EQ(w->SeriesQfpoint->count(), 0);

    // The speed comes from successive forces, 0.2 s apart.
    tick(*w, 10);
    tick(*w, 12);
    EXPECT_EQ(text(*w, "jhspeed"), QStringLiteral(" 10.00"));
    EXPECT_EQ(text(*w, "Panel5"), QStringLiteral("12.00"));
    EXPECT_EQ(run.dxMemData.rowCount(), 2);
}

TEST_F(Tensile, SwitchesOnTheTopOfTheForceAxis) {
    totalvar::autoSwitch = true;
    auto w = open(); // range 3: top 48, switching above 80 % of it (38.4), not above 48
    ASSERT_EQ(totalvar::curRangeNo, 3);
    const struct {
        double F;
        int rangeNo;
    } steps[] = {{38.4, 3}, {38.5, 2}, {96, 2}, {96.5, 1}, {250, 1}};
    for (const auto& s : steps) {
        tick(*w, s.F);
        EXPECT_EQ(totalvar::curRangeNo, s.rangeNo) << s.F;
        EXPECT_EQ(w->LCD->intValue(), totalvar::ranges[s.rangeNo]) << s.F;
    }
}

TEST_F(Tensile, BreakRuleAndMachineSelectorAtTheExitMinimum) {
    // Range 2 (150 kN) and exit minimum 10 %: 15 kN; the break at 70 % of the peak.
    const struct {
        const char* name;
        QList<double> forces;
        bool finished;
    } cases[] = {
        {"a peak equal to the exit minimum does not arm the break", {10, 15, 5, 1}, false},
        {"35.1 is above 70 % of 50", {20, 50, 35.1}, false},
        {"35 is 70 % of 50: the break", {20, 50, 35}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = open();
        ticks(*w, c.forces);
        EXPECT_EQ(w->finished(), c.finished);
    }
    // At or above the exit minimum the machine cannot be changed.
    auto w = open();
    tick(*w, 15);
    EXPECT_FALSE(w->ComboBoxDevice->isEnabled());
    tick(*w, 14.9);
    EXPECT_TRUE(w->ComboBoxDevice->isEnabled());
}

TEST_F(Tensile, YieldPointFoundShownAndConfirmed) {
    auto w = brokenBar();
    const int n = int(barCurve().size());
    EXPECT_TRUE(w->finished());
    EXPECT_FALSE(closed(*w)); // the operator confirms
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.boxTexts().join(u'\n').toStdString();
    EXPECT_EQ(w->SeriesCurve->count(), n); // the fracture's 0.5 kN is not plotted
    EXPECT_EQ(w->yieldIdx(), 49);
    EXPECT_EQ(run.yieldForce, 150.0);
    EXPECT_EQ(run.maxForce, 300.0);
    EXPECT_EQ(text(*w, "Label1"), QStringLiteral("屈服力值"));
    EXPECT_EQ(text(*w, "Panel5"), QStringLiteral("150.00"));
    ASSERT_EQ(w->SeriesQfpoint->count(), 2);
    EXPECT_EQ(w->SeriesQfpoint->at(0), QPointF(0, 150));
    EXPECT_EQ(w->SeriesQfpoint->at(1), w->SeriesCurve->at(49));
    EXPECT_EQ(w->SeriesQfpoint->lastLabel(), QStringLiteral("屈服力值"));
    // The test is over: the range buttons are gone, F5 to F7 do nothing, the top row is disabled.
    EXPECT_FALSE(w->lcPanel->isVisible());
    EXPECT_FALSE(w->Panel1->isEnabled());
    press(*w, Qt::Key_F5);
    EXPECT_EQ(totalvar::curRangeNo, 2);

    press(*w, Qt::Key_Return);
    EXPECT_TRUE(closed(*w));
    EXPECT_EQ(run.yieldForce, 150.0);
    EXPECT_EQ(FakeDriver::calls.mid(3), QStringList({QStringLiteral("EndTest"), QStringLiteral("Dll_Free")}));
}

TEST_F(Tensile, CursorWalkPastBothEnds) {
    auto w = brokenBar();
    const QList<double> L = barCurve();
    const int n = int(L.size());
    for (int i = 0; i < 48; ++i)
        press(*w, Qt::Key_Left);
    ASSERT_EQ(w->yieldIdx(), 1);
    EXPECT_EQ(text(*w, "Panel5"), QStringLiteral("  6.00"));
    EXPECT_EQ(w->SeriesQfpoint->at(1), w->SeriesCurve->at(1));
    EXPECT_TRUE(dialogs.boxes.isEmpty());

    press(*w, Qt::Key_Left); // index 0
    press(*w, Qt::Key_Left); // index -1: the index is not put back
    ASSERT_EQ(dialogs.boxes.size(), 2);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("注意:已达数据始端"));
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(dialogs.boxes[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(w->yieldIdx(), -1);
    press(*w, Qt::Key_Right); // index 0: nothing shown, no warning
    EXPECT_EQ(dialogs.boxes.size(), 2);
    EXPECT_EQ(text(*w, "Panel5"), QStringLiteral("  6.00"));
    w->SpeedButtonNext->click(); // the same as Right: index 1 is shown again
    EXPECT_EQ(w->yieldIdx(), 1);
    EXPECT_EQ(text(*w, "Panel5"), QStringLiteral("  6.00"));

    while (w->yieldIdx() < n - 2)
        press(*w, Qt::Key_Right);
    EXPECT_EQ(text(*w, "Panel5"), Format62(L[n - 2]));
    EXPECT_EQ(dialogs.boxes.size(), 2);
    press(*w, Qt::Key_Right); // the last point cannot be chosen
    EXPECT_EQ(dialogs.boxes.last().text, QStringLiteral("注意:已达数据末端"));
    EXPECT_EQ(text(*w, "Panel5"), Format62(L[n - 2]));
    EXPECT_EQ(w->SeriesQfpoint->at(1), w->SeriesCurve->at(n - 2));
    press(*w, Qt::Key_Enter);
    EXPECT_EQ(run.yieldForce, L[n - 2]);
}

TEST_F(Tensile, FortyNinePlottedPointsAreNotEnough) {
    auto w = open();
    QList<double> rising;
    for (int i = 1; i <= 49; ++i)
        rising << 2.0 + i; // all above 2.4 kN: all plotted
    ticks(*w, rising);
    ASSERT_EQ(w->SeriesCurve->count(), 49);
    press(*w, Qt::Key_F12);
    EXPECT_FALSE(w->finished());
    EXPECT_TRUE(w->lcPanel->isVisible());
    EXPECT_TRUE(dialogs.boxes.isEmpty());

    // A fracture after 49 points only stops the processing; the window waits for a key.
    tick(*w, 0.5);
    EXPECT_TRUE(w->finished());
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_FALSE(closed(*w));
    press(*w, Qt::Key_F8);
    EXPECT_TRUE(closed(*w));
}

TEST_F(Tensile, FiftyPlottedPointsAreEnough) {
    auto w = open();
    QList<double> rising;
    for (int i = 1; i <= 50; ++i)
        rising << 2.0 + i;
    ticks(*w, rising);
    ASSERT_EQ(w->SeriesCurve->count(), 50);
    press(*w, Qt::Key_F12);
    EXPECT_TRUE(w->finished());
    EXPECT_FALSE(w->lcPanel->isVisible());
    // A curve that only rises has no yield point: the operator is told so.
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].text,
              QStringLiteral("屈服力值不明显,请手工确定屈服力值!\r\n<-,->光标选择屈服,[确认屈服]确定!"));
}

TEST_F(Tensile, NoYieldPointAndEnter) {
    auto w = open();
    QList<double> rising;
    for (int i = 1; i <= 60; ++i)
        rising << 2.0 * i + 1;
    ticks(*w, rising);
    press(*w, Qt::Key_Return); // not finished yet: nothing
    EXPECT_FALSE(closed(*w));
    press(*w, Qt::Key_F12);
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].text,
              QStringLiteral("屈服力值不明显,请手工确定屈服力值!\r\n<-,->光标选择屈服,[确认屈服]确定!"));
    EXPECT_EQ(dialogs.boxes[0].buttons, QMessageBox::Yes);
    EXPECT_EQ(text(*w, "Label1"), QStringLiteral("最新力值"));
    EXPECT_EQ(text(*w, "Panel5"), QStringLiteral("121.0")); // the last force, not a yield point

    // Enter with no yield point on show repeats the message and keeps the window open.
    press(*w, Qt::Key_Return);
    EXPECT_EQ(dialogs.boxes.size(), 2);
    EXPECT_EQ(dialogs.boxes[1].text, dialogs.boxes[0].text);
    EXPECT_FALSE(closed(*w));
    EXPECT_EQ(run.yieldForce, 0.0);

    // The cursor chooses one; Enter stores it with the two decimals shown.
    press(*w, Qt::Key_Right);
    EXPECT_EQ(text(*w, "Panel5"), QStringLiteral("  5.00"));
    press(*w, Qt::Key_Return);
    EXPECT_TRUE(closed(*w));
    EXPECT_EQ(run.yieldForce, 5.0);
    EXPECT_EQ(run.maxForce, 121.0);
}

TEST_F(Tensile, YieldKeysOnlyInATensileTest) {
    run.testKind = 1;
    auto w = brokenBar();
    const int idx = w->yieldIdx();
    press(*w, Qt::Key_Left);
    press(*w, Qt::Key_Return);
    EXPECT_EQ(w->yieldIdx(), idx);
    EXPECT_FALSE(closed(*w));
}

TEST_F(Tensile, PlotRangeAnswers) {
    auto w = open();
    const struct {
        const char* answer;
        const char* message; // nullptr: accepted
    } cases[] = {
        {"abc", "“abc”不是有效的整数值"},
        {"", "“”不是有效的整数值"},
        {"0", "\"绘图范围\"越界,数据在1～100之间，请正确输入"},
        {"-5", "\"绘图范围\"越界,数据在1～100之间，请正确输入"},
        {"101", "\"绘图范围\"越界,数据在1～100之间，请正确输入"},
        {"50", nullptr},
    };
    for (const auto& c : cases) {
        dialogs.boxes.clear();
        dialogs.asked.clear();
        dialogs.textAnswers = {QString::fromUtf8(c.answer)};
        press(*w, Qt::Key_F2);
        ASSERT_FALSE(dialogs.asked.isEmpty());
        EXPECT_EQ(dialogs.asked.first().caption, QStringLiteral("绘图范围设置"));
        EXPECT_EQ(dialogs.asked.first().text, QStringLiteral("绘图范围%|80"));
        if (c.message) {
            EXPECT_EQ(dialogs.boxTexts(), QStringList({QString::fromUtf8(c.message)})) << c.answer;
            EXPECT_EQ(totalvar::plotRange, 80) << c.answer;
            EXPECT_EQ(w->plotTop(), 120) << c.answer;
        }
    }
    EXPECT_EQ(totalvar::plotRange, 50);
    EXPECT_EQ(w->plotTop(), 75);
    EXPECT_EQ(w->ChartCurve->leftAxis().max, 75);
    EXPECT_EQ(w->ChartCurve->leftAxis().increment, 15);
    EXPECT_TRUE(dialogs.boxes.isEmpty());

    // A top that rounds its step to 0 gets a step of 1.
    press(*w, Qt::Key_F7);
    dialogs.textAnswers = {QStringLiteral("3")};
    press(*w, Qt::Key_F2);
    EXPECT_EQ(w->plotTop(), 2); // round(1.8)
    EXPECT_EQ(w->ChartCurve->leftAxis().increment, 1);
}

TEST_F(Tensile, DiscardReleasesTheDriverOnce) {
    auto w = open();
    ticks(*w, {20, 40});
    press(*w, Qt::Key_F4);
    EXPECT_TRUE(closed(*w));
    EXPECT_EQ(run.maxForce, 0.0);
    EXPECT_EQ(run.yieldForce, 0.0);
    EXPECT_EQ(text(*w, "Panel6"), QStringLiteral("0.000"));
    EXPECT_EQ(FakeDriver::calls.mid(3), QStringList({QStringLiteral("Dll_Free")}));
    EXPECT_FALSE(w->findChild<QTimer*>(QStringLiteral("TR_Load"))->isActive());

    // F8 keeps the automatic yield force.
    FakeDriver::calls.clear();
    auto b = brokenBar();
    press(*b, Qt::Key_F8);
    EXPECT_EQ(run.yieldForce, 150.0);
    EXPECT_EQ(FakeDriver::calls.mid(3), QStringList({QStringLiteral("EndTest"), QStringLiteral("Dll_Free")}));
}

TEST_F(Tensile, DisplayVariantClosesItsPort) {
    LinkedPty port(dir(), 1);
    Tconcreteform w(run);
    w.show();
    settle();
    ASSERT_TRUE(w.displaySource()->portOpen());
    sample(w, 1000, 10.0f);
    sample(w, 1100, 11.0f);
    EXPECT_EQ(text(w, "jhspeed"), QStringLiteral(" 10.00"));
    EXPECT_EQ(text(w, "Panel5"), QStringLiteral("11.00"));
    press(w, Qt::Key_F8);
    EXPECT_FALSE(w.displaySource()->portOpen());
    EXPECT_EQ(run.maxForce, 11.0);
}

TEST_F(Tensile, ClosingByTheTitleBarWhileMeasuringAsksFirst) {
    auto w = open();
    ticks(*w, barCurve().mid(0, 60));
    dialogs.buttonAnswers = {QMessageBox::No};
    w->close();
    settle();
    ASSERT_EQ(dialogs.boxTexts(), QStringList{kCloseWhileRunningText});
    EXPECT_FALSE(closed(*w));
    EXPECT_FALSE(w->finished());
    // Yes: what F12 does here, the end of the test with its yield point, which the operator confirms.
    dialogs.buttonAnswers = {QMessageBox::Yes};
    w->close();
    settle();
    EXPECT_TRUE(w->finished());
    EXPECT_FALSE(closed(*w));
    EXPECT_EQ(w->yieldIdx(), 49);
    EXPECT_EQ(run.yieldForce, 150.0);
    // After the end of the test the title bar closes without a question.
    dialogs.boxes.clear();
    w->close();
    settle();
    EXPECT_TRUE(closed(*w));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_EQ(run.yieldForce, 150.0);

    // Too few points for F12's yield search: Yes closes as F8 leaves it.
    auto s = open();
    ticks(*s, {10, 20, 30});
    dialogs.buttonAnswers = {QMessageBox::Yes};
    s->close();
    settle();
    EXPECT_TRUE(closed(*s));
    EXPECT_EQ(run.maxForce, 30.0);
    EXPECT_EQ(dialogs.boxes.size(), 1);
}

TEST_F(Tensile, PictureWithYieldMarker) {
    totalvar::SelectRange(1); // 300 kN: the axis reaches 240
    auto w = open();
    // A bar: elastic rise, the drop from the upper yield point, a plateau, hardening, necking.
    QList<double> L;
    for (int i = 1; i <= 40; ++i)
        L << 3.5 * i;
    for (int i = 0; i < 25; ++i)
        L << 131 + 1.5 * std::sin(i * 1.3);
    for (int i = 1; i <= 60; ++i)
        L << 131 + 60 * std::sin(i / 60.0 * 1.5708);
    for (int i = 1; i <= 20; ++i)
        L << 191 - 1.2 * i * i / 10.0;
    ticks(*w, L);
    tick(*w, 0.3);
    ASSERT_TRUE(w->finished());
    ASSERT_GT(w->yieldIdx(), 0);
    savePicture(*w, QStringLiteral("tensile-yield"));
}

} // namespace
