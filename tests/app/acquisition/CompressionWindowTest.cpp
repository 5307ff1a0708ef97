// The compression/flexural window (TgetdateForm, TgetdateForm_ok) offscreen, driven by its keys and
// controls, with the scripted driver, the manual clock and a pseudo-terminal for the display.
#include "AcqFixture.h"
#include "CompressionWindow.h"
#include "CurveChart.h"
#include "DisplayFrame.h"
#include "DisplayReader.h"
#include "SampleSources.h"
#include "AppFiles.h"
#include "TextCodec.h"
#include "totalvar.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLCDNumber>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <limits>

using namespace acquisition;
using namespace acqtest;

namespace {

class Compression : public AcqTest {
protected:
    template <class W> std::unique_ptr<W> open() {
        auto w = std::make_unique<W>(run);
        onlyManualTicks(*w);
        w->show();
        settle();
        return w;
    }
    static QString text(QWidget& w, const char* name) {
        return w.findChild<QLabel*>(QLatin1String(name))->text();
    }
    static bool closed(AcquisitionWindow& w) { return w.closedOnce() && !w.isVisible(); }
};

TEST_F(Compression, ProcessForceCases) {
    struct Step {
        double F;
        int rangeNo;
        bool open;
    };
    const struct {
        const char* name;
        int rangeNo;
        bool autoSwitch;
        QList<Step> steps;
        double maxForce;
    } cases[] = {
        // Exit minimum 30 kN on range 1: a peak of 30 does not arm the break detection.
        {"peak equal to the exit minimum",
         1,
         false,
         {{10, 1, true}, {30, 1, true}, {20, 1, true}, {1, 1, true}},
         30},
        // A peak of 50 arms it: 35.1 is above 70 % of 50, 35 is the threshold itself and ends the test.
        {"break at exactly 70 %",
         1,
         false,
         {{20, 1, true}, {50, 1, true}, {35.1, 1, true}, {35, 1, false}},
         50},
        // Automatic switching opens on range 3 and steps up above 80 % of 60 and of 150, never back.
        {"switching",
         2,
         true,
         {{30, 3, true},
          {48, 3, true},
          {48.01, 2, true},
          {120, 2, true},
          {120.01, 1, true},
          {250, 1, true},
          {180, 1, true}},
         250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults();
        totalvar::SelectRange(c.rangeNo);
        totalvar::autoSwitch = c.autoSwitch;
        auto w = open<TgetdateForm_ok>();
        for (const Step& s : c.steps) {
            tick(*w, s.F);
            EXPECT_EQ(totalvar::curRangeNo, s.rangeNo) << s.F;
            EXPECT_EQ(w->LCD->intValue(), totalvar::ranges[s.rangeNo]) << s.F;
            EXPECT_TRUE(w->rangeButtons[s.rangeNo]->isChecked()) << s.F;
            EXPECT_EQ(w->plotTop(), RoundHalfEven(totalvar::ranges[s.rangeNo] * 0.8)) << s.F;
            EXPECT_EQ(!closed(*w), s.open) << s.F;
        }
        EXPECT_DOUBLE_EQ(run.maxForce, c.maxForce);
        // Every tick is a curve point, the breaking one included; five a second.
        EXPECT_EQ(run.dxMemData.rowCount(), c.steps.size());
        EXPECT_DOUBLE_EQ(run.dxMemData.values().last().PlayTime, 0.2 * c.steps.size());
    }
}

TEST_F(Compression, ReadingsAboveMaxRangeAndNonNumbersAreNotShown) {
    totalvar::autoSwitch = true; // opens on range 3 (60 kN)
    auto w = open<TgetdateForm_ok>();
    tick(*w, 40);
    EXPECT_EQ(text(*w, "zxpower"), QStringLiteral("40.00"));
    tick(*w, 311); // above 最大量程 310: no display, peak, plot or switch, but still a curve point
    EXPECT_EQ(text(*w, "zxpower"), QStringLiteral("40.00"));
    EXPECT_EQ(text(*w, "zdpower"), QStringLiteral("40.00"));
    EXPECT_EQ(totalvar::curRangeNo, 3);
    EXPECT_EQ(w->SeriesCurve->count(), 1);
    ASSERT_EQ(run.dxMemData.rowCount(), 2);
    EXPECT_EQ(run.dxMemData.values()[1].LoadValue, 311.0);
    // Not a number, infinite: the tick is dropped whole.
    tick(*w, std::numeric_limits<double>::quiet_NaN());
    tick(*w, std::numeric_limits<double>::infinity());
    EXPECT_EQ(run.dxMemData.rowCount(), 2);
    EXPECT_EQ(run.maxForce, 40.0);
    EXPECT_FALSE(closed(*w));
}

TEST_F(Compression, PlotsAboveTwoKnAndTwoPercentOfTheAxisAndStretchesTheTime) {
    auto w = open<TgetdateForm_ok>(); // range 2: plotTop 120, nothing at or below 2.4 kN
    EXPECT_EQ(w->ChartCurve->leftAxis().max, 120);
    EXPECT_EQ(w->ChartCurve->leftAxis().increment, 24);
    ticks(*w, {2.4, 2.41});
    ASSERT_EQ(w->SeriesCurve->count(), 1);
    EXPECT_EQ(w->SeriesCurve->at(0), QPointF(0.4, 2.41));
    press(*w, Qt::Key_F7); // range 3: plotTop 48, the 2 kN floor rules
    EXPECT_EQ(w->plotTop(), 48);
    ticks(*w, {1.9, 2.0, 2.01});
    EXPECT_EQ(w->SeriesCurve->count(), 2);
    EXPECT_EQ(w->ChartCurve->bottomAxis().max, 50);
    clock.advance(50000);
    tick(*w, 3); // t = 51.2 s: the axis runs to 101.2, step round(20.24)
    EXPECT_DOUBLE_EQ(w->ChartCurve->bottomAxis().max, 101.2);
    EXPECT_EQ(w->ChartCurve->bottomAxis().increment, 20);
}

TEST_F(Compression, OpeningTextsAndDriverCalls) {
    auto w = open<TgetdateForm_ok>();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("自动采集【抗压抗折试验】"));
    EXPECT_EQ(FakeDriver::calls,
              QStringList({QStringLiteral("Dll_Init"), QStringLiteral("SetReadSpeed(1)")}));
    EXPECT_TRUE(w->findChild<QTimer*>(QStringLiteral("TR_Load"))->isActive());
    EXPECT_EQ(w->findChild<QTimer*>(QStringLiteral("TR_Load"))->interval(), 200);
    EXPECT_FALSE(w->BitBtnTest->isEnabled());
    EXPECT_TRUE(w->BitBtnTest->isVisible());
    EXPECT_FALSE(w->ComboBoxDevice->isVisible());
    EXPECT_EQ(text(*w, "LabelDateTime"), QStringLiteral("2026年1月2日 星期五"));
    EXPECT_EQ(text(*w, "PanelDevice"), QStringLiteral("通道1:PD-2000A"));
    EXPECT_EQ(text(*w, "Label4"), QStringLiteral("当前量程"));
    EXPECT_EQ(w->LCD->intValue(), 150);
    EXPECT_TRUE(w->findChild<QToolButton*>(QStringLiteral("getlc2"))->isChecked());
    QStringList captions;
    for (int i = 1; i <= 3; ++i)
        captions << w->findChild<QToolButton*>(QStringLiteral("getlc%1").arg(i))->text();
    EXPECT_EQ(captions,
              QStringList({QStringLiteral("[1]300"), QStringLiteral("[2]150"), QStringLiteral("[3]60")}));
    for (const char* n : {"zxpower", "zdpower", "jhspeed"})
        EXPECT_EQ(text(*w, n), QStringLiteral("0.00")) << n;
    EXPECT_EQ(w->StatusBar1->currentMessage(),
              QStringLiteral("F1-退出最小值  F5-第一档  F6-第二档  F7-第三档 F8-保存数据  F12-结束采集  "));
    EXPECT_EQ(w->ChartCurve->bottomAxis().max, 50);
    EXPECT_EQ(w->ChartCurve->bottomAxis().increment, 10);
    EXPECT_EQ(w->ChartCurve->leftAxis().title, QStringLiteral("kN"));
    EXPECT_EQ(w->ChartCurve->bottomAxis().title, QStringLiteral("S"));

    // The loading speed is the driver's, in kN/s.
    FakeDriver::speed = 12345;
    tick(*w, 5);
    EXPECT_EQ(text(*w, "jhspeed"), QStringLiteral(" 12.35"));
}

TEST_F(Compression, KeysDoOnlyWhatTheWindowSays) {
    auto w = open<TgetdateForm_ok>();
    ticks(*w, {10, 20});
    for (int key :
         {int(Qt::Key_Escape), int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Up), int(Qt::Key_Down),
          int(Qt::Key_Left), int(Qt::Key_Right), int(Qt::Key_F2), int(Qt::Key_F3), int(Qt::Key_F10)})
        press(*w, key);
    EXPECT_FALSE(closed(*w)); // a plain dialog would have closed on Esc
    EXPECT_EQ(totalvar::curRangeNo, 2);

    press(*w, Qt::Key_F5);
    EXPECT_EQ(w->LCD->intValue(), 300);
    EXPECT_EQ(w->ChartCurve->leftAxis().max, 240);
    EXPECT_EQ(w->ChartCurve->leftAxis().increment, 48);
    press(*w, Qt::Key_F7);
    EXPECT_EQ(totalvar::curRange, 60);
    EXPECT_TRUE(w->rangeButtons[3]->isChecked());

    press(*w, Qt::Key_F1);
    ASSERT_FALSE(dialogs.asked.isEmpty());
    EXPECT_EQ(dialogs.asked.last().caption, QStringLiteral("设置退出最小值"));

    // F9 while measuring starts again: the points so far are dropped, the times start anew.
    press(*w, Qt::Key_F9);
    EXPECT_EQ(run.dxMemData.rowCount(), 0);
    tick(*w, 5);
    EXPECT_DOUBLE_EQ(run.dxMemData.values().first().PlayTime, 0.2);

    press(*w, Qt::Key_F8);
    EXPECT_TRUE(closed(*w));
    w->close(); // the title bar after the keys: the closing steps ran once
    press(*w, Qt::Key_F12);
    EXPECT_EQ(FakeDriver::calls.filter(QStringLiteral("EndTest")).size(), 1);
    EXPECT_EQ(FakeDriver::calls.filter(QStringLiteral("Dll_Free")).size(), 1);
    EXPECT_EQ(FakeDriver::calls.last(), QStringLiteral("Dll_Free"));
}

TEST_F(Compression, DiscardLeavesNoPeak) {
    auto w = open<TgetdateForm_ok>();
    ticks(*w, {10, 60, 80});
    w->BitBtn2->click();
    EXPECT_TRUE(closed(*w));
    EXPECT_EQ(run.maxForce, 0.0);
    EXPECT_EQ(text(*w, "zdpower"), QStringLiteral("0.000"));
    EXPECT_EQ(FakeDriver::calls.mid(2), QStringList({QStringLiteral("EndTest"), QStringLiteral("Dll_Free")}));
}

TEST_F(Compression, DriverThatFailsToStart) {
    FakeDriver::initResult = false;
    auto w = open<TgetdateForm_ok>();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("初始化失败"));
    EXPECT_FALSE(w->findChild<QTimer*>(QStringLiteral("TR_Load"))->isActive());
    tick(*w, 50);
    EXPECT_EQ(FakeDriver::reads, 0); // a driver that is not running is not read

    press(*w, Qt::Key_F9); // tries the start again
    EXPECT_EQ(dialogs.boxes.size(), 2);
    FakeDriver::initResult = true;
    press(*w, Qt::Key_F9);
    EXPECT_EQ(FakeDriver::calls,
              QStringList({QStringLiteral("Dll_Init"), QStringLiteral("Dll_Init"), QStringLiteral("Dll_Init"),
                           QStringLiteral("SetReadSpeed(1)")}));
    EXPECT_TRUE(w->findChild<QTimer*>(QStringLiteral("TR_Load"))->isActive());
    tick(*w, 12);
    EXPECT_EQ(text(*w, "zxpower"), QStringLiteral("12.00"));
}

TEST_F(Compression, ClosingAfterAFailedStartCallsNothingOfTheDriver) {
    FakeDriver::initResult = false;
    auto w = open<TgetdateForm_ok>();
    press(*w, Qt::Key_F12);
    EXPECT_TRUE(closed(*w));
    EXPECT_EQ(FakeDriver::calls, QStringList({QStringLiteral("Dll_Init")}));
    EXPECT_EQ(run.maxForce, 0.0);
}

TEST_F(Compression, MachineSelector) {
    totalvar::AcsparmFile().writeInteger(totalvar::ChannelSection(2), totalvar::kKeyRange1, 600);
    totalvar::AcsparmFile().writeInteger(totalvar::ChannelSection(2), totalvar::kKeyRange2, 300);
    totalvar::AcsparmFile().writeInteger(totalvar::ChannelSection(2), totalvar::kKeyRange3, 100);
    totalvar::AcsparmFile().writeString(totalvar::ChannelSection(2), totalvar::kKeyMachineModel,
                                        QStringLiteral("WAW-600"));
    totalvar::dualChannel = true;
    auto w = open<TgetdateForm_ok>();
    EXPECT_TRUE(w->ComboBoxDevice->isVisible());
    EXPECT_FALSE(w->BitBtnTest->isVisible());
    EXPECT_EQ(w->ComboBoxDevice->currentText(), QStringLiteral("试验机1"));
    // The window sees the keys before the selector: an arrow key does not change the machine.
    w->ComboBoxDevice->setFocus();
    press(*w->ComboBoxDevice, Qt::Key_Down);
    EXPECT_EQ(w->ComboBoxDevice->currentIndex(), 0);
    w->ComboBoxDevice->setCurrentIndex(1);
    EXPECT_EQ(totalvar::channelNo, 2);
    EXPECT_EQ(w->LCD->intValue(), 300); // range 2 of channel 2
    EXPECT_EQ(w->rangeButtons[1]->text(), QStringLiteral("[1]600"));
    EXPECT_EQ(text(*w, "PanelDevice"), QStringLiteral("通道2:WAW-600"));
    EXPECT_EQ(w->ChartCurve->leftAxis().max, 120); // the chart keeps its scale
    // At or above the exit minimum (30 kN now) the machine cannot be changed.
    tick(*w, 30);
    EXPECT_FALSE(w->ComboBoxDevice->isEnabled());
    tick(*w, 29.9);
    EXPECT_TRUE(w->ComboBoxDevice->isEnabled());
}

TEST_F(Compression, DisplaySamplesSpeedAndOnePointASecond) {
    LinkedPty port(dir(), 1);
    ASSERT_TRUE(port.ok());
    auto w = open<TgetdateForm>();
    ASSERT_TRUE(w->displaySource()->portOpen());
    EXPECT_FALSE(w->BitBtnTest->isEnabled()); // measuring
    sample(*w, 1000, 1.0f, 0.25f, 0.5f);      // the first sample is stored and gives no speed
    EXPECT_EQ(text(*w, "jhspeed"), QStringLiteral("0.00"));
    sample(*w, 1100, 2.0f);
    EXPECT_EQ(text(*w, "jhspeed"), QStringLiteral(" 10.00"));
    sample(*w, 1100, 2.5f); // same time: the speed keeps its text
    EXPECT_EQ(text(*w, "jhspeed"), QStringLiteral(" 10.00"));
    for (int t = 1200; t <= 2900; t += 100)
        sample(*w, t, 3.0f, 1.0f, 2.0f);
    sample(*w, 3000, 311.0f, 1.5f, 2.5f); // above 最大量程: enters the speed and the points only
    EXPECT_EQ(text(*w, "jhspeed"), QStringLiteral("3080.00"));
    EXPECT_EQ(text(*w, "zxpower"), QStringLiteral("3.000"));
    const QList<CurvePoint>& pts = run.dxMemData.values();
    ASSERT_EQ(pts.size(), 3);
    EXPECT_EQ(pts[0].PlayTime, 0.0);
    EXPECT_EQ(pts[0].PositionValue, 0.25);
    EXPECT_EQ(pts[0].ExtendValue, 0.5);
    EXPECT_EQ(pts[1].PlayTime, 1.0);
    EXPECT_EQ(pts[2].PlayTime, 2.0);
    EXPECT_EQ(pts[2].LoadValue, 311.0);

    // A reading that is no number is dropped whole.
    sample(*w, 4000, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(run.dxMemData.rowCount(), 3);
    EXPECT_EQ(text(*w, "jhspeed"), QStringLiteral("3080.00"));

    // Frames through the port reach the same handler.
    port.write(display::encodeFrame({5000, 4.5f, 2.0f, 3.0f}));
    ASSERT_TRUE(waitUntil([&] { return text(*w, "zxpower") == QStringLiteral("4.500"); }));

    // The stored force is the one shown, parsed back.
    sample(*w, 6000, 12.3456f);
    ASSERT_EQ(run.dxMemData.rowCount(), 5);
    EXPECT_EQ(run.dxMemData.values().last().LoadValue, 12.35);
}

TEST_F(Compression, DisplayPortProblems) {
    // No port behind Com5: the reason first, then the verdict; the reason stays in the link state.
    QFile::link(QStringLiteral("/nonexistent/tty"), dir() + QStringLiteral("Com5"));
    totalvar::serialPort = QStringLiteral("COM5");
    auto w = open<TgetdateForm>();
    ASSERT_EQ(dialogs.boxes.size(), 2) << dialogs.boxTexts().join(u'\n').toStdString();
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith(dir() + QStringLiteral("Com5: ")))
        << dialogs.boxes[0].text.toStdString();
    EXPECT_TRUE(dialogs.boxes[0].text.contains(QStringLiteral("No such file"))) << dialogs.boxes[0].text.toStdString();
    EXPECT_EQ(dialogs.boxes[1].text, QStringLiteral("此串口不能使用！"));
    EXPECT_EQ(dialogs.boxes[1].caption, QStringLiteral("信息"));
    EXPECT_EQ(w->linkState(), dialogs.boxes[0].text);
    EXPECT_EQ(w->LinkState->text(), dialogs.boxes[0].text);
    EXPECT_FALSE(w->BitBtnTest->isEnabled());
    press(*w, Qt::Key_F9);
    EXPECT_EQ(dialogs.boxes.last().text, QStringLiteral("设备连接失败,无法进行试验！"));
    press(*w, Qt::Key_F8);
    EXPECT_TRUE(closed(*w));

    // A port name without a number: reported, and the window opens without a link.
    dialogs.boxes.clear();
    totalvar::serialPort = QStringLiteral("COMX");
    auto w2 = open<TgetdateForm>();
    EXPECT_EQ(dialogs.boxTexts(), QStringList({QStringLiteral("“X”不是有效的整数值")}));
    press(*w2, Qt::Key_F4);
    EXPECT_TRUE(closed(*w2));
}

TEST_F(Compression, PortLostMidTestKeepsThePoints) {
    auto port = std::make_unique<LinkedPty>(dir(), 1);
    auto w = open<TgetdateForm>();
    for (int t = 1000; t <= 3000; t += 500)
        sample(*w, t, float(t) / 100.0f);
    const int points = run.dxMemData.rowCount();
    port.reset(); // the cable is pulled
    ASSERT_TRUE(waitUntil([&] { return !dialogs.boxes.isEmpty(); }));
    EXPECT_TRUE(dialogs.boxes[0].text.contains(QStringLiteral("串口已断开")))
        << dialogs.boxes[0].text.toStdString();
    EXPECT_EQ(run.dxMemData.rowCount(), points);
    EXPECT_EQ(run.maxForce, 30.0);
    press(*w, Qt::Key_F8);
    EXPECT_TRUE(closed(*w));
    EXPECT_EQ(run.maxForce, 30.0);
}

TEST_F(Compression, ClosingWritesPictureAndCurveText) {
    totalvar::isSaveGraph = totalvar::isSaveData = true;
    run.curveFileStem = QStringLiteral("20260102-2026/118-7-1");
    auto w = open<TgetdateForm_ok>();
    ticks(*w, {1.23456, 12.3456, 123.456});
    const QSize size = w->size();
    press(*w, Qt::Key_F8);
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.boxTexts().join(u'\n').toStdString();
    const QString stem = dataDir() + QStringLiteral("20260102-2026_118-7-1");
    QFile text(stem + QStringLiteral(".txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll(), QByteArray("PlayTime\tLoadValue\tPositionValue\tExtendValue\r\n"
                                         "0.20\t1.24\t\t\r\n"
                                         "0.40\t12.35\t\t\r\n"
                                         "0.60\t123.50\t\t\r\n"));
    QFile bmp(stem + QStringLiteral(".bmp"));
    ASSERT_TRUE(bmp.open(QIODevice::ReadOnly));
    EXPECT_EQ(bmp.read(2), QByteArray("BM"));
    const QImage picture(stem + QStringLiteral(".bmp"));
    EXPECT_EQ(picture.size(), size); // the window as drawn, without a frame
    EXPECT_FALSE(QFile::exists(dataDir() + QStringLiteral("2026")));
    EXPECT_EQ(FakeDriver::calls.mid(2), QStringList({QStringLiteral("EndTest"), QStringLiteral("Dll_Free")}));
}

TEST_F(Compression, TestWithoutStemIsNamedAfterTheMoment) {
    totalvar::isSaveGraph = totalvar::isSaveData = true;
    run.curveFileStem.clear();
    auto w = open<TgetdateForm_ok>();
    tick(*w, 5);
    press(*w, Qt::Key_F12);
    // The manual clock starts at 2026-01-02 03:04:05 with a tick count of 1000 ms; one tick later.
    EXPECT_EQ(run.curveFileStem, QStringLiteral("20260102-030406"));
    EXPECT_TRUE(QFile::exists(dataDir() + QStringLiteral("20260102-030406.bmp")));
    EXPECT_TRUE(QFile::exists(dataDir() + QStringLiteral("20260102-030406.txt")));
}

TEST_F(Compression, DataFolderThatCannotBeMade) {
    QFile blocker(dir() + QStringLiteral("plain"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    totalvar::DataDir = dir() + QStringLiteral("plain/data/");
    totalvar::isSaveGraph = totalvar::isSaveData = true;
    auto w = open<TgetdateForm_ok>();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("不能创建文件夹:\r\n") + totalvar::DataDir +
                                         QStringLiteral("!\r\n采集数据曲线将不能保存。"));
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Information);
    EXPECT_FALSE(totalvar::isSaveGraph);
    EXPECT_FALSE(totalvar::isSaveData);
    press(*w, Qt::Key_F8);
    EXPECT_EQ(dialogs.boxes.size(), 1); // nothing to save, nothing more to say
}

TEST_F(Compression, DataFolderGoneAtClosing) {
    totalvar::isSaveGraph = totalvar::isSaveData = true;
    auto w = open<TgetdateForm_ok>();
    tick(*w, 8);
    ASSERT_TRUE(QDir(dataDir()).removeRecursively());
    press(*w, Qt::Key_F8);
    // The picture goes to the program's folder after the message; the text cannot be written and says
    // so; the driver is released all the same.
    ASSERT_EQ(dialogs.boxes.size(), 2);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("不能创建文件夹") + dataDir() + u'!');
    EXPECT_EQ(dialogs.boxes[0].buttons, QMessageBox::Yes);
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(QFile::exists(dir() + QStringLiteral("20260102-T1-S1-1.bmp")));
    EXPECT_TRUE(dialogs.boxes[1].text.startsWith(QStringLiteral("不能保存文件:\r\n") + dataDir() +
                                                 QStringLiteral("20260102-T1-S1-1.txt")))
        << dialogs.boxes[1].text.toStdString();
    EXPECT_EQ(FakeDriver::calls.mid(2), QStringList({QStringLiteral("EndTest"), QStringLiteral("Dll_Free")}));
}

TEST_F(Compression, NoSampleIsProcessedWhileABoxIsOpen) {
    // Driver: a reading inside F1's input box waits for the box and is processed after it, not lost.
    auto w = open<TgetdateForm_ok>();
    tick(*w, 10);
    QString peakInBox;
    int pointsInBox = -1;
    dialogs.onAsk = [&] {
        tick(*w, 50);
        peakInBox = text(*w, "zxpower");
        pointsInBox = int(run.dxMemData.rowCount());
    };
    press(*w, Qt::Key_F1);
    dialogs.onAsk = nullptr;
    EXPECT_EQ(peakInBox, QStringLiteral("10.00"));
    EXPECT_EQ(pointsInBox, 1);
    EXPECT_EQ(text(*w, "zxpower"), QStringLiteral("50.00"));
    EXPECT_EQ(run.dxMemData.rowCount(), 2);

    // The break rule's close waits for the box to be gone.
    ticks(*w, {100});
    FakeDriver::load = 20000;
    clock.advance(200);
    w->TR_LoadTimer(); // breaks (20 <= 70 % of 100); the close is queued
    bool visibleInBox = false;
    dialogs.onAsk = [&] {
        settle();
        visibleInBox = w->isVisible();
    };
    press(*w, Qt::Key_F1);
    dialogs.onAsk = nullptr;
    EXPECT_TRUE(visibleInBox);
    EXPECT_TRUE(closed(*w));

    // Display: a sample that comes during a box is handled after it, in order.
    LinkedPty port(dir(), 1);
    auto d = open<TgetdateForm>();
    sample(*d, 1000, 5.0f);
    dialogs.onAsk = [&] {
        d->FyCommAddItem(1100, 6.0f, 0, 0);
        d->FyCommAddItem(2000, 7.0f, 0, 0);
        EXPECT_EQ(text(*d, "zxpower"), QStringLiteral("5.000"));
    };
    press(*d, Qt::Key_F1);
    dialogs.onAsk = nullptr;
    EXPECT_EQ(text(*d, "zxpower"), QStringLiteral("7.000"));
    EXPECT_EQ(run.dxMemData.rowCount(), 2);
}

TEST_F(Compression, ClosingByTheTitleBarWhileMeasuringAsksFirst) {
    // Nothing measured (an unloaded machine's noise): no question.
    {
        auto w = open<TgetdateForm_ok>();
        ticks(*w, {0.01, -0.01, 1.9});
        w->close();
        settle();
        EXPECT_TRUE(closed(*w));
        EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.boxTexts().join(u'\n').toStdString();
    }
    FakeDriver::calls.clear();
    auto w = open<TgetdateForm_ok>();
    ticks(*w, {30, 106.7});
    // No: the test goes on.
    dialogs.buttonAnswers = {QMessageBox::No};
    w->close();
    settle();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("试验正在进行，是否结束本次试验并保存结果？"));
    EXPECT_EQ(dialogs.boxes[0].icon, QMessageBox::Question);
    EXPECT_EQ(dialogs.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_FALSE(closed(*w));
    tick(*w, 120);
    EXPECT_EQ(text(*w, "zdpower"), QStringLiteral("120.0"));
    EXPECT_EQ(FakeDriver::calls.filter(QStringLiteral("EndTest")).size(), 0);
    // Yes: what F12 does, the window closes and its peak is the test's.
    dialogs.buttonAnswers = {QMessageBox::Yes};
    w->close();
    settle();
    EXPECT_TRUE(closed(*w));
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_EQ(run.maxForce, 120.0);
    EXPECT_EQ(run.dxMemData.rowCount(), 3);
    EXPECT_EQ(dialogs.boxes.size(), 2);
}

TEST_F(Compression, LinkStateOfTheDriver) {
    auto w = open<TgetdateForm_ok>();
    EXPECT_TRUE(w->LinkState->isVisible());
    QList<double> rise;
    for (int i = 1; i <= 40; ++i)
        rise << 1.5 * i;
    ticks(*w, rise);
    EXPECT_TRUE(w->linkState().isEmpty());
    // The controller falls silent: R_Load keeps its last value, IsRefresh stays 0. At the driver's
    // defaults (150 ms, repeatCnt 10) its time-out is 62 ticks, 9.3 s: 46 window ticks say nothing yet.
    FakeDriver::fresh = false;
    for (int i = 0; i < 46; ++i)
        tick(*w, 60);
    EXPECT_TRUE(w->linkState().isEmpty());
    tick(*w, 60);
    EXPECT_EQ(w->linkState(), QStringLiteral("控制器无响应"));
    EXPECT_EQ(w->LinkState->text(), QStringLiteral("控制器无响应"));
    EXPECT_EQ(text(*w, "PanelDevice"), QStringLiteral("通道1:PD-2000A")); // the model text stays
    savePicture(*w, QStringLiteral("compression-no-answer"));
    // The driver's own error text is shown as it is.
    FakeDriver::error = platform::toGbk(QStringLiteral("压力机串口打开失败：No such file or directory (Com3)"));
    tick(*w, 60);
    EXPECT_EQ(w->linkState(), QStringLiteral("压力机串口打开失败：No such file or directory (Com3)"));
    // The driver clears its text while it tries again, still without an answer: the reason stays
    // rather than flicking back to the window's own words.
    FakeDriver::error.clear();
    tick(*w, 60);
    EXPECT_EQ(w->linkState(), QStringLiteral("压力机串口打开失败：No such file or directory (Com3)"));
    // Values flow again: cleared.
    FakeDriver::fresh = true;
    tick(*w, 61);
    EXPECT_TRUE(w->linkState().isEmpty());
    EXPECT_TRUE(w->LinkState->text().isEmpty());
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(Compression, LinkStateOfTheDisplay) {
    LinkedPty port(dir(), 1);
    auto w = open<TgetdateForm>();
    EXPECT_TRUE(w->findChild<QTimer*>(QStringLiteral("LinkWatch"))->isActive());
    sample(*w, 1000, 2.0f);
    clock.advance(2900);
    w->checkDisplayLink();
    EXPECT_TRUE(w->linkState().isEmpty());
    clock.advance(200); // three seconds without a frame
    w->checkDisplayLink();
    EXPECT_EQ(w->linkState(), QStringLiteral("数显表无数据"));
    sample(*w, 4200, 3.0f);
    EXPECT_TRUE(w->linkState().isEmpty());
    // Frames through the port clear it too, and the watch of the real timer sees them.
    clock.advance(5000);
    w->checkDisplayLink();
    ASSERT_FALSE(w->linkState().isEmpty());
    port.write(display::encodeFrame({9000, 4.5f, 0, 0}));
    ASSERT_TRUE(waitUntil([&] { return w->linkState().isEmpty(); }));
}

TEST_F(Compression, LongNamesAreShortenedToAFileNameThatFits) {
    totalvar::isSaveGraph = totalvar::isSaveData = true;
    run.curveFileStem =
        QStringLiteral("20260102-") + QString(100, QChar(u'检')) + u'-' + QString(100, QChar(u'样')) + QStringLiteral("-1");
    auto w = open<TgetdateForm_ok>();
    tick(*w, 5);
    press(*w, Qt::Key_F8);
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.boxTexts().join(u'\n').toStdString();
    const QString name = appfiles::CurveFileName(run.curveFileStem);
    EXPECT_TRUE(QFile::exists(dataDir() + name + QStringLiteral(".bmp")));
    EXPECT_TRUE(QFile::exists(dataDir() + name + QStringLiteral(".txt")));
    EXPECT_LE((name + QStringLiteral(".bmp")).toUtf8().size(), 255);
}

TEST_F(Compression, PictureMidTest) {
    auto w = open<TgetdateForm_ok>();
    QList<double> rise;
    for (int i = 0; i < 180; ++i)
        rise << 0.35 * i + 0.4 * std::sin(i * 0.7);
    FakeDriver::speed = 1750; // N/s
    ticks(*w, rise);
    ASSERT_GT(w->SeriesCurve->count(), 150);
    savePicture(*w, QStringLiteral("compression-mid-test"));
    EXPECT_FALSE(closed(*w));
}

} // namespace
