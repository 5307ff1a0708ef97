// The channel calibration dialog on a real Acsparm.sys, with a fake force source in place of the
// driver poll or the display reader.
#include "SetupFixture.h"

#include "ChannelCalibrationDialog.h"
#include "LiveForceSource.h"
#include "ValueFormat.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <limits>

using namespace totalvar;

namespace {

// A LiveForceSource the test drives by hand: start and stop count their calls and set isRunning,
// send emits a force reading, and lose emits stopped as a dropped connection does.
class FakeForceSource : public LiveForceSource {
public:
    bool startable = true;
    bool isRunning = false;
    int starts = 0, stops = 0;
    // With startable false, isRunning stays false and the failure comes out at once through
    // stopped, which is how the dialog sees a device that cannot be started.
    void start() override {
        ++starts;
        if (startable)
            isRunning = true;
        else
            emit stopped(QStringLiteral("初始化失败"));
    }
    void stop() override {
        ++stops;
        isRunning = false;
    }
    bool running() const override { return isRunning; }
    void send(double kN) { emit forceChanged(kN); }
    // isRunning is cleared before stopped is emitted, so a slot that calls running() from inside
    // the signal already sees false.
    void lose() {
        isRunning = false;
        emit stopped(QStringLiteral("设备连接中断"));
    }
};

// Channel 2 is current, on range 1. Every calibration value of channel 2 is its key number + 0.26
// (shown as key.3); those of channel 1 are their key number.
QString calibrationFile() {
    // This text fixes the state the tests check: channel 2 current on range 1, full scales 2000,
    // 1000 and 500, compensation off, preload 1.5, and a notes folder "notes" under the program
    // folder.
    QString s =
        QStringLiteral("[公用参数]\n通道号=2\n当前量程号=1\n补偿有效=0\nDataDir=notes\n"
                       "[通道2]\n量程1=2000\n量程2=1000\n量程3=500\n最大量程=2020\n量程系数=0.49328449\n"
                       "试验机型号=WE-1000\n预加力值=1.5\n[标定参数]\n");
    // 2 channels × 3 ranges × 4 rows × 10 points make 240 calibration keys, 120 for each channel.
    for (int ch = 1; ch <= 2; ++ch)
        for (int range = 1; range <= 3; ++range)
            for (int row = 0; row < 4; ++row)
                for (int point = 0; point < 10; ++point) {
                    // The key number packs the four indices into decimal digits: channel 2, range
                    // 3, row 3, point 9 gives 2000 + 300 + 30 + 9 = 2339.
                    const int n = ch * 1000 + range * 100 + row * 10 + point;
                    s += QStringLiteral("标定数据%1=%2\n")
                             .arg(n)
                             .arg(ch == 1 ? QString::number(n) : QString::number(n) + ".26");
                }
    return s;
}

// The text a grid cell shows for a channel-2 key: key 2101 holds 2101.26, which is shown rounded
// to one decimal as "2101.3".
QString shown(int key) {
    return QString::number(key) + QStringLiteral(".3");
}

class CalibrationDialog : public SetupFixture {
protected:
    // SetupFixture::SetUp has to run before start, which then writes the calibration text above as
    // the parameter file.
    void SetUp() override {
        SetupFixture::SetUp();
        start(calibrationFile());
    }
    // Clicks a cell of the grid shown, as the operator does.
    static void clickCell(QTableWidget* g, int row, int col) {
        // ASSERT inside a void helper only leaves the helper, but it still fails the test when the
        // grid is hidden, instead of a click landing nowhere.
        ASSERT_TRUE(g->isVisible());
        // The click goes to the viewport, which takes the mouse events for the cells, at the
        // centre of the cell's rectangle on screen.
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualItemRect(g->item(row, col)).center());
    }
    // With only channels 1 and 2 in the file, the prefix for channel 1 matches keys 1100 to 1339
    // and none of channel 2's keys.
    QStringList channelKeyLines(int ch) const {
        QStringList out;
        for (const QString& l : acsText().split('\n'))
            if (l.startsWith(QStringLiteral("标定数据%1").arg(ch))) out << l;
        return out;
    }
};

} // namespace

TEST_F(CalibrationDialog, ShowsTheChannelInBothViews) {
    // calibData is indexed channel, range, point, row, while a grid cell is row, point + 1; so
    // this value appears in range 1's grid at row 1, column 1, as "  12.3".
    calibData[2][1][0][1] = 12.34; // a short value keeps the cells' width: range 1, point 0, measured 1
    TbdForm d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("数据采集(校准标定)"));
    showActive(d);
    EXPECT_EQ(d.height(), TbdForm::kNormalHeight);
    EXPECT_FALSE(d.PanelSG->isVisible());
    EXPECT_FALSE(d.Label8->isVisible());
    EXPECT_EQ(d.Label8->text(), QStringLiteral("进入补偿状态....."));
    EXPECT_EQ(d.LabelPower->text(), QStringLiteral("0.0"));
    // The LCD shows the current range's full scale: 2000 for range 1 of channel 2.
    EXPECT_EQ(d.LCD->intValue(), 2000);
    // The exact padding of the preload text is part of the check, the trailing space included.
    EXPECT_EQ(d.EditYjlz->text(), QStringLiteral("1.500 "));
    EXPECT_EQ(d.EditLCXS->text(), QStringLiteral("0.49328449"));
    EXPECT_FALSE(d.EditLCXS->isEnabled());
    EXPECT_FALSE(d.CheckBoxBC->isChecked());
    EXPECT_EQ(d.CheckBoxBC->text(), QStringLiteral("(&C)补偿有效"));
    EXPECT_EQ(d.PanelDevice->text(), QStringLiteral(" 通道2 WE-1000"));
    const QStringList titles = {"标称值", "实测1", "实测2", "实测3"};
    for (int range = 1; range <= 3; ++range) {
        QTableWidget* g = d.grid(range);
        // Each grid has a title column plus ten point columns, and four rows: the nominal values
        // and three measured ones.
        ASSERT_EQ(g->columnCount(), 11);
        ASSERT_EQ(g->rowCount(), 4);
        for (int r = 0; r < 4; ++r) {
            EXPECT_EQ(g->item(r, 0)->text(), titles[r]);
            // Every other cell's text comes from its key: range 2, row 3, column 10 gives key 2000
            // + 200 + 30 + 9 = 2239, shown as "2239.3".
            for (int c = 1; c <= 10; ++c)
                EXPECT_EQ(g->item(r, c)->text(), range == 1 && r == 1 && c == 1
                                                     ? QStringLiteral("  12.3")
                                                     : shown(2000 + range * 100 + r * 10 + c - 1))
                    << range << " " << r << " " << c;
        }
    }
    picture(d, QStringLiteral("calibration-normal"));

    // ButtonBC switches to the correction view: the dialog grows to kCorrectionHeight, shows the
    // grid panel with only the current range's grid and hides the adjust labels; a second click
    // restores the normal view.
    d.ButtonBC->click();
    EXPECT_EQ(d.height(), TbdForm::kCorrectionHeight);
    EXPECT_TRUE(d.Label8->isVisible());
    EXPECT_FALSE(d.LblAdjust->isVisible());
    EXPECT_FALSE(d.LabelAdjust->isVisible());
    EXPECT_FALSE(d.LabelAdjustUnit->isVisible());
    EXPECT_TRUE(d.PanelSG->isVisible());
    EXPECT_TRUE(d.SG1->isVisible());
    EXPECT_FALSE(d.SG2->isVisible());
    EXPECT_FALSE(d.SG3->isVisible());
    picture(d, QStringLiteral("calibration-correction"));

    // "量程" three times: ranges 2, 3 and 1 again, each with its own grid.
    const struct { int rangeNo, fullScale; } steps[] = {{2, 1000}, {3, 500}, {1, 2000}};
    // Each click of ButtonWriteByte moves to the next range, from 3 back to 1, and changes
    // curRangeNo, curRange and the LCD together, with only that range's grid visible.
    for (const auto& s : steps) {
        d.ButtonWriteByte->click();
        EXPECT_EQ(curRangeNo, s.rangeNo);
        EXPECT_EQ(curRange, s.fullScale);
        EXPECT_EQ(d.LCD->intValue(), s.fullScale);
        for (int range = 1; range <= 3; ++range)
            EXPECT_EQ(d.grid(range)->isVisible(), range == s.rangeNo);
    }

    d.ButtonBC->click();
    EXPECT_EQ(d.height(), TbdForm::kNormalHeight);
    EXPECT_FALSE(d.PanelSG->isVisible());
    EXPECT_FALSE(d.Label8->isVisible());
    EXPECT_TRUE(d.LblAdjust->isVisible());
}

TEST_F(CalibrationDialog, ConfirmRewritesTheCurrentChannelOnly) {
    // Channel 1's 120 lines, kept to show afterwards that confirming left them exactly as they
    // were.
    const QStringList channel1 = channelKeyLines(1);
    ASSERT_EQ(channel1.size(), 120);
    TbdForm d;
    // The dialog is not shown; the text goes straight into SG3's item at row 3, column 10.
    d.SG3->item(3, 10)->setText("123.4"); // range 3, point 9, measured value 3
    d.ButtonOK->click();
    // No message and an Accepted result show that every cell of the current channel was read as a
    // number.
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(d.result(), QDialog::Accepted);

    EXPECT_EQ(channelKeyLines(1), channel1);
    EXPECT_EQ(channelKeyLines(2).size(), 120);
    for (int range = 1; range <= 3; ++range)
        for (int row = 0; row < 4; ++row)
            for (int point = 0; point < 10; ++point) {
                const int n = 2000 + range * 100 + row * 10 + point;
                // Every channel-2 key is written again from its cell, so an unchanged value goes
                // back as its shown text, 2100.26 becoming "2100.3", and only key 2339 takes the
                // new 123.4.
                EXPECT_EQ(acsValue(kSecCalib, QStringLiteral("标定数据%1").arg(n)),
                          n == 2339 ? "123.4" : shown(n))
                    << n;
            }
    EXPECT_EQ(CalibKey(2, 3, 9, 3), QStringLiteral("标定数据2339"));
    EXPECT_DOUBLE_EQ(calibData[2][3][9][3], 123.4);
    // Memory takes the stored values too: key 2100 held 2100.26 before confirming and holds 2100.3
    // after.
    EXPECT_DOUBLE_EQ(calibData[2][1][0][0], 2100.3);
    EXPECT_DOUBLE_EQ(calibData[1][1][0][0], 1100); // the other channel as it was
    // The compensation flag and the current channel's preload and range factor are written back
    // with the values they had.
    EXPECT_EQ(acsValue(kSecCommon, kKeyCompensation), "0");
    EXPECT_EQ(acsValue(ChannelSection(2), kKeyPreload), "1.5");
    EXPECT_EQ(acsValue(ChannelSection(2), kKeyRangeFactor), "0.49328449");
}

TEST_F(CalibrationDialog, SelectedCellTakesTheForceOnlyWhenTheMachineIsRead) {
    // None builds the dialog with no source at all; RunsWithoutReading starts but never sends;
    // Runs sends one reading; Lost sends one and then drops the connection.
    enum Source { None, FailsToStart, RunsWithoutReading, Runs, Lost };
    const struct {
        Source source;
        int row;
        QString cellBefore;
        QString cellAfter;
        const char* hint; // a part of LabelPower's hint
    } cases[] = {
        {None, 2, "", "0.0", "没有接入"},
        {None, 2, "2124.3", "2124.3", "没有接入"},
        {FailsToStart, 1, "2114.3", "2114.3", "初始化失败"},
        {RunsWithoutReading, 3, "2134.3", "2134.3", "等待"},
        {Runs, 1, "2114.3", "12.35", "实时力值"},
        {Runs, 0, "2104.3", "2104.3", "实时力值"}, // nominal values are typed, never measured
        {Lost, 3, "2134.3", "2134.3", "设备连接中断"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.source)) + " row " + std::to_string(c.row));
        // Memory for range 1, point 4 and the clicked row is set to 7, a value no case expects, so
        // the check after the click shows that memory took the cell's text.
        calibData[2][1][4][c.row] = 7; // so a change is seen
        FakeForceSource source;
        source.startable = c.source != FailsToStart;
        // A null pointer is how the dialog is built without any force input.
        TbdForm d(c.source == None ? nullptr : &source);
        // The reading goes out before the dialog is shown; in the Runs case LabelPower and a
        // clicked measured cell take it rounded to two decimals, 12.3456 becoming "12.35".
        if (c.source == Runs || c.source == Lost) source.send(12.3456);
        if (c.source == Lost) source.lose();
        showActive(d);
        // The click is made in the correction view, where SG1 is the grid on screen.
        d.ButtonBC->click();
        // Column 5 is point 4, the same point whose memory value was set to 7.
        d.SG1->item(c.row, 5)->setText(c.cellBefore);
        clickCell(d.SG1, c.row, 5);
        EXPECT_EQ(d.SG1->item(c.row, 5)->text(), c.cellAfter);
        // Memory follows the cell in every case, also the empty one, which the click turns into
        // "0.0" and so 0.
        EXPECT_DOUBLE_EQ(calibData[2][1][4][c.row], c.cellAfter.toDouble());
        EXPECT_EQ(d.LabelPower->text(), c.source == Runs ? "12.35" : "0.0");
        EXPECT_TRUE(d.LabelPower->toolTip().contains(QString::fromUtf8(c.hint)))
            << d.LabelPower->toolTip().toStdString();
        // start is called once for any source given, also when it fails to start, and never
        // without one.
        EXPECT_EQ(source.starts, c.source == None ? 0 : 1);
    }
}

TEST_F(CalibrationDialog, ClearAddsTheLiveForceToThePreload) {
    // The raw bytes of the file before anything happens; leaving through ButtonExit must keep them
    // as they are.
    const QByteArray before = acsBytes();
    {
        FakeForceSource source;
        TbdForm d(&source);
        source.send(0.25);
        // The NaN stands for no reading: the label keeps "0.250" rather than taking it.
        source.send(std::numeric_limits<double>::quiet_NaN()); // no reading
        EXPECT_EQ(d.LabelPower->text(), QStringLiteral("0.250"));
        // The clear button adds the live force to the preload in memory: 1.5 + 0.25 = 1.75, shown
        // in EditYjlz as " 1.750".
        d.SpeedButtonClear->click();
        EXPECT_DOUBLE_EQ(preloadForce, 1.75);
        EXPECT_EQ(d.EditYjlz->text(), QStringLiteral(" 1.750"));
        // The compensation check box changes compensationOn in memory as soon as it is clicked,
        // before any confirm.
        d.CheckBoxBC->click();
        EXPECT_TRUE(compensationOn); // at once
        d.ButtonExit->click();
        EXPECT_EQ(d.result(), QDialog::Rejected);
        // Leaving stops the source exactly once, and a force sent after that no longer reaches the
        // label.
        EXPECT_EQ(source.stops, 1);
        EXPECT_FALSE(source.running());
        source.send(5); // after closing nothing listens
        EXPECT_EQ(d.LabelPower->text(), QStringLiteral("0.250"));
    }
    // 退出 keeps the changes in memory only.
    EXPECT_EQ(acsBytes(), before);

    // Without a force source "清零" adds nothing; 确定 stores what memory holds.
    TbdForm d;
    // The second dialog has no source; memory still holds 1.75 and compensation on from the first
    // dialog, so the clear adds nothing and confirming writes "1.75" and "1".
    d.SpeedButtonClear->click();
    EXPECT_DOUBLE_EQ(preloadForce, 1.75);
    EXPECT_TRUE(d.CheckBoxBC->isChecked());
    d.ButtonOK->click();
    EXPECT_EQ(acsValue(ChannelSection(2), kKeyPreload), "1.75");
    EXPECT_EQ(acsValue(kSecCommon, kKeyCompensation), "1");
}

TEST_F(CalibrationDialog, StoreRefusesABadCellAndWritesNothing) {
    const QByteArray before = acsBytes();
    const struct {
        QString text;
        QString problem;
    } cases[] = {
        {"abc", InvalidFloatMessage("abc")},
        {"1,5", InvalidFloatMessage("1,5")},
        {QString(50, u'1'), "“" + QString(50, u'1') + "”超出范围(-999999～999999)"},
        {"1e400", InvalidFloatMessage("1e400")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        dialogs.asked.clear();
        TbdForm d;
        showActive(d);
        d.SG1->item(0, 1)->setText("5"); // a good change before the bad cell, not to be written either
        d.SG2->item(1, 4)->setText(c.text);
        d.ButtonOK->click();
        // One message locates the refused cell by its range, its row and the point of column 4,
        // followed by the problem and the note that nothing was saved.
        EXPECT_EQ(messages(), QStringList{"第2档量程 实测1 第4点：" + c.problem + "\r\n标定数据没有保存。"});
        EXPECT_EQ(acsBytes(), before);
        // 2100.26 is the value as read from the file; a store would have made it 2100.3, and the
        // "5" typed into SG1 has not reached memory either.
        EXPECT_DOUBLE_EQ(calibData[2][1][0][0], 2100.26);
        EXPECT_TRUE(d.isVisible());
        // The cell is shown and has the focus.
        EXPECT_EQ(d.height(), TbdForm::kCorrectionHeight);
        EXPECT_TRUE(d.SG2->isVisible());
        EXPECT_EQ(d.SG2->currentRow(), 1);
        EXPECT_EQ(d.SG2->currentColumn(), 4);
        EXPECT_EQ(d.SG2->item(1, 4)->text(), c.text);
        // Focus arrives through the event loop, so it is waited for, for up to 5000 ms.
        EXPECT_TRUE(testsupport::waitUntil([&] { return d.SG2->hasFocus(); }, 5000));
    }

    // A read-only parameter file: nothing is written and the dialog stays open.
    dialogs.asked.clear();
    // With the parameter file read-only, the write failure must be reported in the same way and
    // leave both the file and memory as they were.
    QFile(acsPath()).setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    TbdForm d;
    showActive(d);
    d.SG1->item(0, 1)->setText("5");
    d.ButtonOK->click();
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].startsWith("不能写入文件:\r\n" + acsPath() + "!"))
        << messages()[0].toStdString();
    EXPECT_TRUE(messages()[0].endsWith("标定数据没有保存。"));
    EXPECT_EQ(acsBytes(), before);
    EXPECT_DOUBLE_EQ(calibData[2][1][0][0], 2100.26);
    EXPECT_TRUE(d.isVisible());
}

TEST_F(CalibrationDialog, NotesAreSavedWhenTheyHoldMoreThanTenLines) {
    // The name is the notes folder from the file under the program folder, plus the fixture
    // clock's time to the second; with the clock fixed, the name is known beforehand.
    const QString notes = dir + "notes/" + clock.now().toString("yyyyMMdd-hhmmss") + ".txt";
    EXPECT_TRUE(notes.endsWith("/20260102-030406.txt"));
    // Ten lines are not saved and eleven are, so only more than ten lines make a notes file.
    for (int lines : {10, 11}) {
        SCOPED_TRACE(lines);
        TbdForm d;
        showActive(d);
        // F1 opens the notes editor at (90, 15), 90 pixels high.
        QTest::keyClick(&d, Qt::Key_F1);
        ASSERT_TRUE(d.MemoData->isVisible());
        EXPECT_EQ(d.MemoData->geometry().topLeft(), QPoint(90, 15));
        EXPECT_EQ(d.MemoData->height(), 90);
        QStringList text;
        for (int i = 1; i <= lines; ++i)
            text << QStringLiteral("第%1行 %2 kN").arg(i).arg(i * 10);
        // The lines are typed with '\n'; the saved file has "\r\n" endings and is read back
        // through fromGbk.
        d.MemoData->setPlainText(text.join('\n') + '\n');
        d.ButtonExit->click();
        QFile f(notes);
        if (lines == 10) {
            EXPECT_FALSE(f.exists());
            continue;
        }
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(platform::fromGbk(f.readAll()), text.join("\r\n") + "\r\n");
    }

    // A second save in the same second finds the name taken: it is reported, the first notes stay.
    {
        QFile f(notes);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray first = f.readAll();
        f.close();
        dialogs.asked.clear();
        TbdForm d;
        showActive(d);
        QTest::keyClick(&d, Qt::Key_F1);
        // Eleven lines again in the same second give the same name; the save refuses to replace
        // the existing notes, reports it, and the first content stays byte for byte.
        d.MemoData->setPlainText(QString("其他\n").repeated(11));
        d.ButtonExit->click();
        ASSERT_EQ(messages().size(), 1);
        EXPECT_TRUE(messages()[0].startsWith("不能保存文件:\r\n" + notes + "!")) << messages()[0].toStdString();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), first);
    }

    // F1 again hides the notes and empties them.
    TbdForm d;
    showActive(d);
    QTest::keyClick(&d, Qt::Key_F1);
    d.MemoData->setPlainText("x");
    // A second F1 hides the editor and empties the text typed into it.
    QTest::keyClick(&d, Qt::Key_F1);
    EXPECT_FALSE(d.MemoData->isVisible());
    EXPECT_TRUE(d.MemoData->toPlainText().isEmpty());
}

// The notes' name is known in advance (the folder and the second): a link planted there by someone
// else is refused, and the file it points to keeps its content.
TEST_F(CalibrationDialog, NotesAreNeverWrittenThroughALinkAtTheirName) {
    // The same name a save in this second will use, so a link can be made at it first.
    const QString notes = dir + "notes/" + clock.now().toString("yyyyMMdd-hhmmss") + ".txt";
    QTemporaryDir other;
    const QString target = other.filePath("victim.txt");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me\n");
    }
    ASSERT_TRUE(QDir().mkpath(dir + "notes"));
    // One link to an existing file and one dangling link to a file that does not exist.
    for (const QString& pointsTo : {target, other.filePath("not-yet.txt")}) {
        SCOPED_TRACE(pointsTo.toStdString());
        // Removes the link left by the previous round, so QFile::link can make the next one.
        QFile::remove(notes);
        ASSERT_TRUE(QFile::link(pointsTo, notes));
        dialogs.asked.clear();
        TbdForm d;
        showActive(d);
        QTest::keyClick(&d, Qt::Key_F1);
        QStringList text;
        for (int i = 1; i <= 12; ++i)
            text << QStringLiteral("第%1行").arg(i);
        // Twelve lines, so the save is tried rather than skipped as too short.
        d.MemoData->setPlainText(text.join('\n'));
        d.ButtonExit->click();
        EXPECT_FALSE(d.isVisible()) << "the dialog closes all the same";
        ASSERT_EQ(messages().size(), 1);
        // The whole message is checked: the path, then the note that a file or link already has
        // that name and nothing was written.
        EXPECT_EQ(messages()[0], "不能保存文件:\r\n" + notes + "!\r\n这个名称已有文件或链接，标定记录没有写入。");
        // The link itself is left in place, neither replaced nor removed.
        EXPECT_TRUE(QFileInfo(notes).isSymLink());
    }
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me\n"));
    EXPECT_FALSE(QFile::exists(other.filePath("not-yet.txt"))) << "a dangling link makes no file either";
}
