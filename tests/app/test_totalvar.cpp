/*
 * Checks the totalvar globals that hold the acquisition parameters. ReadAcsParams fills them from
 * the GBK parameter file in the program folder, or from defaults. The AcsparmFile writers change
 * single entries of that file, and helpers choose a channel's ranges, the current range, the data
 * folder and the exit minimum. The parameters are process-wide globals, so each test resets them
 * at start and end and sets appDir itself. Messages go to the scripted dialogs, so a test can
 * check each text raised. The last test covers the curve point table that a TestRun holds.
 */
#include "Dialogs.h"
#include "TextCodec.h"
#include "TestRun.h"
#include "totalvar.h"

#include <OpenCounter.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace totalvar;

namespace {

class TotalVar : public ::testing::Test {
protected:
    // Resetting first keeps globals from an earlier test out. programDir has no trailing slash, as
    // ReadAcsParams receives it. dir has one, which is the form appDir and DataDir are compared
    // against.
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        ResetTotalVar();
        platform::setDialogs(&dialogs);
        programDir = m_tmp.path(); // as the program finds it: no trailing "/"
        dir = programDir + u'/';
        appDir = dir; // the writers need it before any read
    }
    void TearDown() override {
        platform::setDialogs(nullptr);
        ResetTotalVar();
    }

    // Writes the text as GBK, the encoding the parameter file is read in, and drops any earlier
    // content.
    void writeFile(const QString& text) {
        QFile f(dir + kAcsparmName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(platform::toGbk(text));
    }
    // A missing file and an empty one both give an empty array.
    QByteArray fileBytes() const {
        QFile f(dir + kAcsparmName);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    platform::ScriptedDialogs dialogs;
    QString programDir, dir;

private:
    QTemporaryDir m_tmp;
};

} // namespace

TEST_F(TotalVar, NoFileGivesEveryDefault) {
    // With no file, every global takes its default, no dialog is raised and the file is not
    // created.
    ASSERT_TRUE(ReadAcsParams(programDir));
    EXPECT_TRUE(dialogs.asked.isEmpty());
    EXPECT_EQ(appDir, dir);
    EXPECT_EQ(serialPort, QStringLiteral("COM1"));
    EXPECT_EQ(curRangeNo, 2);
    EXPECT_EQ(plotRange, 80);
    EXPECT_EQ(plotInterval, 3);
    EXPECT_EQ(channelNo, 1);
    EXPECT_FALSE(autoSwitch);
    EXPECT_EQ(switchRatio, 80);
    EXPECT_FALSE(dualChannel);
    EXPECT_FALSE(compensationOn);
    EXPECT_EQ(autoEndMin, 10);
    EXPECT_EQ(breakRatio, 70);
    EXPECT_DOUBLE_EQ(adjustFactor, 0.5);
    EXPECT_FALSE(isSaveGraph);
    EXPECT_FALSE(isSaveData);
    EXPECT_EQ(DataDir, dir);
    EXPECT_EQ(jkPath, QStringLiteral("http://127.0.0.1/"));
    EXPECT_EQ(acsType, 0);
    EXPECT_EQ(displayDecimals, 0);
    EXPECT_EQ(ranges[1], 300);
    EXPECT_EQ(ranges[2], 150);
    EXPECT_EQ(ranges[3], 60);
    EXPECT_EQ(maxRange, 310);
    // The default rangeFactor spreads maxRange over 4095 steps: 310 / 4095.
    EXPECT_DOUBLE_EQ(rangeFactor, 310.0 / 4095.0);
    EXPECT_TRUE(machineModel.isEmpty());
    EXPECT_DOUBLE_EQ(preloadForce, 0);
    // curRange is ranges[curRangeNo]: range number 2 of the defaults gives 150.
    EXPECT_EQ(curRange, 150);
    // The exit minimum is autoEndMin percent of curRange: 10 % of 150 gives 15.
    EXPECT_DOUBLE_EQ(ExitMinimum(), 15.0);
    EXPECT_DOUBLE_EQ(calibData[2][3][9][3], 0);
    EXPECT_FALSE(QFile::exists(dir + kAcsparmName)); // reading never creates the file
}

TEST_F(TotalVar, ReadsEveryEntryOfAHandWrittenFile) {
    writeFile(QStringLiteral(
        "[公用参数]\r\n"
        "串行口=COM3\r\n"
        "当前量程号=1\r\n"
        "绘图范围=0x32\r\n" // hexadecimal 50
        "绘图间隔=5\r\n"
        "通道号=2\r\n"
        "自动切换=1\r\n"
        "切换比例=90\r\n"
        "双通道=7\r\n" // any non-zero integer is true
        "补偿有效=0\r\n"
        "自动结束最小值=12\r\n"
        "破坏判断=abc\r\n" // does not parse: default
        "调整系数=0.75\r\n"
        "isSaveGraph=1\r\n"
        "isSaveData=yes\r\n" // not an integer: default
        "jkPath=http://lab.example/monitor\r\n"
        "采集类型=1\r\n"
        "数显小数位=2\r\n"
        "[通道1]\r\n量程1=999\r\n"
        "[通道2]\r\n"
        "量程1=1000\r\n量程2=500\r\n量程3=200\r\n最大量程=1010\r\n"
        "试验机型号=压力机 YA-2000\r\n预加力值=-0.125\r\n"
        "[标定参数]\r\n"
        "标定数据1100=10.5\r\n标定数据2135=7.25\r\n标定数据2339=-3\r\n标定数据1234=1.5.5\r\n"));
    // Integers accept a base prefix (0x32 gives 50). Any non-zero integer is true. An entry that
    // does not parse, such as abc or yes, keeps its default without a message.
    ASSERT_TRUE(ReadAcsParams(programDir));
    EXPECT_TRUE(dialogs.asked.isEmpty());
    EXPECT_EQ(serialPort, QStringLiteral("COM3"));
    EXPECT_EQ(curRangeNo, 1);
    EXPECT_EQ(plotRange, 50);
    EXPECT_EQ(plotInterval, 5);
    EXPECT_EQ(channelNo, 2);
    EXPECT_TRUE(autoSwitch);
    EXPECT_EQ(switchRatio, 90);
    EXPECT_TRUE(dualChannel);
    EXPECT_FALSE(compensationOn);
    EXPECT_EQ(autoEndMin, 12);
    EXPECT_EQ(breakRatio, 70);
    EXPECT_DOUBLE_EQ(adjustFactor, 0.75);
    EXPECT_TRUE(isSaveGraph);
    EXPECT_FALSE(isSaveData);
    EXPECT_EQ(jkPath, QStringLiteral("http://lab.example/monitor"));
    EXPECT_EQ(acsType, 1);
    EXPECT_EQ(displayDecimals, 2);
    // The section of channelNo, not of channel 1.
    EXPECT_EQ(ranges[1], 1000);
    EXPECT_EQ(ranges[2], 500);
    EXPECT_EQ(ranges[3], 200);
    EXPECT_EQ(maxRange, 1010);
    EXPECT_DOUBLE_EQ(rangeFactor, 1010.0 / 4095.0); // default follows the maxRange just read
    EXPECT_EQ(machineModel, QStringLiteral("压力机 YA-2000"));
    EXPECT_DOUBLE_EQ(preloadForce, -0.125);
    // channelNo is 2, so the ranges come from the channel 2 section and the 999 of channel 1 is
    // never read. curRangeNo 1 gives curRange 1000, and the exit minimum becomes 12 % of 1000 =
    // 120.
    EXPECT_EQ(curRange, 1000);
    EXPECT_DOUBLE_EQ(ExitMinimum(), 120.0);
    // Calibration of both channels, keys numbered channel·range·row·point.
    EXPECT_DOUBLE_EQ(calibData[1][1][0][0], 10.5);
    // The four digits after the key prefix address calibData by channel, range, row and point, so
    // the channels keep separate tables.
    EXPECT_DOUBLE_EQ(calibData[2][1][5][3], 7.25);
    EXPECT_DOUBLE_EQ(calibData[2][3][9][3], -3);
    EXPECT_DOUBLE_EQ(calibData[1][2][4][3], 0);
}

TEST_F(TotalVar, CalibrationKeyNumbers) {
    EXPECT_EQ(CalibKey(1, 1, 0, 0), QStringLiteral("标定数据1100"));
    EXPECT_EQ(CalibKey(2, 1, 5, 3), QStringLiteral("标定数据2135"));
    EXPECT_EQ(CalibKey(2, 3, 9, 3), QStringLiteral("标定数据2339"));
    EXPECT_EQ(ChannelSection(2), QStringLiteral("通道2"));

    // What the calibration dialog writes comes back in the same cell.
    ASSERT_TRUE(AcsparmFile().writeDouble(kSecCalib, CalibKey(2, 3, 9, 3), 12.3));
    // A value written through CalibKey must come back in the same cell, while the same cell of the
    // other channel stays 0.
    ASSERT_TRUE(ReadAcsParams(programDir));
    EXPECT_DOUBLE_EQ(calibData[2][3][9][3], 12.3);
    EXPECT_DOUBLE_EQ(calibData[1][3][9][3], 0); // the other channel's cell
}

TEST_F(TotalVar, WrittenFileKeepsHandEditsAndGbkNames) {
    // Each AcsparmFile call opens the file again and changes one entry; the first call creates the
    // file.
    ASSERT_TRUE(AcsparmFile().writeString(kSecCommon, kKeySerialPort, QStringLiteral("COM2")));
    ASSERT_TRUE(AcsparmFile().writeInteger(kSecCommon, kKeyAutoEndMin, 15));
    ASSERT_TRUE(AcsparmFile().writeBool(kSecCommon, kKeyDualChannel, true));
    // The sum 0.1 + 0.2 is written as 0.3, as the line list below shows, so the writer does not
    // print every binary digit of the double.
    ASSERT_TRUE(AcsparmFile().writeDouble(kSecCommon, kKeyAdjustFactor, 0.1 + 0.2));
    ASSERT_TRUE(AcsparmFile().writeString(ChannelSection(1), kKeyMachineModel, QStringLiteral("万能机")));
    // FormatFixed8 keeps eight decimals: 2020 / 4095 = 0.4932844932..., written as 0.49328449.
    ASSERT_TRUE(AcsparmFile().writeString(ChannelSection(1), kKeyRangeFactor, FormatFixed8(2020.0 / 4095.0)));

    // The technician adds a comment and a key of his own.
    QString text = platform::fromGbk(fileBytes());
    // A comment line before the channel 1 section and a hand-written key inside it, which later
    // writes must keep in place.
    text.replace(QStringLiteral("[通道1]"), QStringLiteral("; 第二台机器\n[通道1]\n备注=手工"));
    writeFile(text);

    // A key that is already present is rewritten on its own line. A new key is added at the end of
    // its section, after the hand-written key.
    ASSERT_TRUE(AcsparmFile().writeInteger(kSecCommon, kKeyAutoEndMin, 20));        // in place
    ASSERT_TRUE(AcsparmFile().writeInteger(ChannelSection(1), kKeyMaxRange, 2020)); // added to its section

    const QByteArray bytes = fileBytes();
    // GBK on disk, not UTF-8.
    EXPECT_TRUE(bytes.contains(platform::toGbk(QStringLiteral("[公用参数]"))));
    // The UTF-8 bytes of the section name must be absent, so the file cannot have been written as
    // UTF-8.
    EXPECT_FALSE(bytes.contains(QStringLiteral("公用参数").toUtf8()));
    // The whole file, line by line and in order: the comment, the hand key and each written entry
    // in its place.
    const QStringList lines = platform::fromGbk(bytes).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines, QStringList({QStringLiteral("[公用参数]"), QStringLiteral("串行口=COM2"),
                                  QStringLiteral("自动结束最小值=20"), QStringLiteral("双通道=1"),
                                  QStringLiteral("调整系数=0.3"), QStringLiteral("; 第二台机器"),
                                  QStringLiteral("[通道1]"), QStringLiteral("备注=手工"),
                                  QStringLiteral("试验机型号=万能机"), QStringLiteral("量程系数=0.49328449"),
                                  QStringLiteral("最大量程=2020")}));

    ASSERT_TRUE(ReadAcsParams(programDir));
    EXPECT_EQ(serialPort, QStringLiteral("COM2"));
    EXPECT_EQ(autoEndMin, 20);
    EXPECT_TRUE(dualChannel);
    EXPECT_DOUBLE_EQ(adjustFactor, 0.3);
    EXPECT_EQ(machineModel, QStringLiteral("万能机"));
    EXPECT_EQ(maxRange, 2020);
    EXPECT_DOUBLE_EQ(rangeFactor, 0.49328449);
}

TEST_F(TotalVar, LoadChannelRangesWithoutItsSectionTakesDefaults) {
    writeFile(
        QStringLiteral("[公用参数]\n当前量程号=1\n[通道1]\n量程1=600\n量程2=300\n量程3=100\n最大量程=610\n"
                       "量程系数=0.2\n试验机型号=A\n预加力值=1.5\n"));
    ASSERT_TRUE(ReadAcsParams(programDir));
    ASSERT_EQ(curRange, 600);
    const QByteArray before = fileBytes();

    // With no channel 2 section, channel 2 takes every default rather than keeping channel 1's
    // values. curRange and the file are not touched.
    LoadChannelRanges(2);
    EXPECT_EQ(channelNo, 2);
    EXPECT_EQ(ranges[1], 300);
    EXPECT_EQ(ranges[2], 150);
    EXPECT_EQ(ranges[3], 60);
    EXPECT_EQ(maxRange, 310);
    EXPECT_DOUBLE_EQ(rangeFactor, 310.0 / 4095.0);
    EXPECT_TRUE(machineModel.isEmpty());
    EXPECT_DOUBLE_EQ(preloadForce, 0);
    EXPECT_EQ(curRange, 600);       // left to the caller
    EXPECT_EQ(fileBytes(), before); // channelNo is not written

    // UpdateCurRange picks ranges[curRangeNo], here ranges[1] of the defaults: 300.
    UpdateCurRange();
    EXPECT_EQ(curRange, 300);

    // Back to channel 1: its own section's values return.
    LoadChannelRanges(1);
    EXPECT_EQ(ranges[1], 600);
    EXPECT_DOUBLE_EQ(rangeFactor, 0.2);
    EXPECT_EQ(machineModel, QStringLiteral("A"));
    EXPECT_DOUBLE_EQ(preloadForce, 1.5);
}

TEST_F(TotalVar, OutOfRangeNumbersAreClamped) {
    struct Case {
        int storedRangeNo, storedChannel, rangeNo, channel, curRange;
    } cases[] = {
        {0, 0, 1, 1, 600}, {-3, -1, 1, 1, 600}, {4, 3, 3, 2, 70}, {99, 2, 3, 2, 70}, {2, 1, 2, 1, 300},
    };
    // Range numbers are clamped to 1..3 and channel numbers to 1..2 when read. For example, {4, 3}
    // becomes range 3 of channel 2, which is 70, and {-3, -1} becomes range 1 of channel 1, which
    // is 600.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.storedRangeNo << " " << c.storedChannel);
        writeFile(
            QStringLiteral("[公用参数]\n当前量程号=%1\n通道号=%2\n[通道1]\n量程1=600\n量程2=300\n量程3=100\n"
                           "[通道2]\n量程1=700\n量程2=350\n量程3=70\n")
                .arg(c.storedRangeNo)
                .arg(c.storedChannel));
        ASSERT_TRUE(ReadAcsParams(programDir));
        EXPECT_EQ(curRangeNo, c.rangeNo);
        EXPECT_EQ(channelNo, c.channel);
        EXPECT_EQ(curRange, c.curRange);
    }
    // The same clamping applies to the setters: channel 7 becomes 2, and SelectRange(0) becomes
    // range 1, which is 700.
    LoadChannelRanges(7);
    EXPECT_EQ(channelNo, 2);
    SelectRange(0);
    EXPECT_EQ(curRangeNo, 1);
    EXPECT_EQ(curRange, 700);
    SelectRange(3);
    EXPECT_EQ(curRange, 70);
}

TEST_F(TotalVar, DataDirRules) {
    ASSERT_TRUE(QDir(dir).mkpath(QStringLiteral("curves")));
    ASSERT_TRUE(QDir(dir).mkpath(QStringLiteral("D:\\kept")));
    const QString abs = dir + QStringLiteral("elsewhere");
    struct Case {
        const char* name;
        std::optional<QString> stored;
        QString expected;
    } cases[] = {
        {"missing", std::nullopt, dir},
        {"empty", QString(), dir},
        {"absolute without slash", abs, abs + u'/'},
        {"absolute with slash", abs + u'/', abs + u'/'},
        {"existing folder", dir + QStringLiteral("curves"), dir + QStringLiteral("curves/")},
        {"relative", QStringLiteral("curves"), dir + QStringLiteral("curves/")},
        {"drive and backslashes", QStringLiteral("D:\\试验数据\\"), dir},
        {"drive letter only", QStringLiteral("c:"), dir},
        {"drive with slashes", QStringLiteral("C:/data"), dir},
        {"backslashes", QStringLiteral("\\\\server\\share"), dir},
        {"Windows form that exists here", QStringLiteral("D:\\kept"), dir + QStringLiteral("D:\\kept/")},
    };
    // Missing or empty gives the program folder. An absolute path gets a trailing slash. An
    // existing relative folder is taken below the program folder. Any value with a drive letter or
    // backslashes falls back to the program folder, unless a folder of that exact name exists
    // below it, as D:\kept does here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed each round, so a case with nothing stored really reads nothing.
        QFile::remove(dir + kAcsparmName);
        if (c.stored) {
            ASSERT_TRUE(AcsparmFile().writeString(kSecCommon, kKeyDataDir, *c.stored));
        }
        ASSERT_TRUE(ReadAcsParams(programDir));
        EXPECT_EQ(DataDir, c.expected);
        // The rule applied directly must agree with what ReadAcsParams produced.
        EXPECT_EQ(NormalizeDataDir(c.stored.value_or(QString()), dir), c.expected);
    }
    EXPECT_EQ(WithTrailingSlash(QStringLiteral("/a")), QStringLiteral("/a/"));
    EXPECT_EQ(WithTrailingSlash(QStringLiteral("/a/")), QStringLiteral("/a/"));
}

TEST_F(TotalVar, UnreadableFileStopsTheReadWithItsMessage) {
    // A folder, a FIFO (an open would wait for a writer forever), a device, a file beyond 1 MiB.
    const QString path = dir + kAcsparmName;
    // Four things that are not a readable file: a folder, a FIFO, a link to a device and a GBK
    // file larger than 1 << 20 bytes.
    const std::function<void()> makes[] = {
        [&] { ASSERT_TRUE(QDir(dir).mkdir(kAcsparmName)); },
        [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
        [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); },
        [&] { writeFile(QStringLiteral("[公用参数]\n") + QString(1 << 20, u'\n')); },
    };
    for (const auto& make : makes) {
        // Both removals run each round, because the round before left either a folder or a file at
        // the path.
        QDir(dir).rmdir(kAcsparmName);
        QFile::remove(path);
        make();
        ResetTotalVar();
        dialogs.asked.clear();
        // Each case fails with a single message and leaves every global in its reset state, not
        // even filling in the default serial port.
        EXPECT_FALSE(ReadAcsParams(programDir));
        ASSERT_EQ(dialogs.asked.size(), 1);
        EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("初始化采集参数错误,请仔细检查配置!"));
        // Nothing was read: the start state stays.
        EXPECT_TRUE(serialPort.isEmpty());
        EXPECT_EQ(curRangeNo, 0);
        EXPECT_EQ(curRange, 0);
        EXPECT_EQ(appDir, dir);
    }
}

// A parameter file just within its size bound, with every entry the start reads: opened once.
TEST_F(TotalVar, ALargeParameterFileIsOpenedOnce) {
    QString text = QStringLiteral("[公用参数]\n通道号=2\n[通道2]\n量程1=300\n");
    QByteArray bytes = platform::toGbk(text);
    while (bytes.size() + 2 <= (1 << 20)) bytes += "x\n";
    {
        QFile f(dir + kAcsparmName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The loop stops at the last size that still fits 1 << 20 bytes, so the file is at most one
    // byte under the bound. OpenCounter then shows that the whole read opens the file only once.
    testsupport::OpenCounter counter(dir + kAcsparmName);
    ASSERT_TRUE(counter.watching());
    ASSERT_TRUE(ReadAcsParams(programDir));
    EXPECT_EQ(channelNo, 2);
    EXPECT_EQ(counter.opens(), 1);
}

TEST_F(TotalVar, AskExitMinimum) {
    struct Case {
        std::optional<QString> answer;
        int expected;
        QString message; // empty: none
    } cases[] = {
        {QStringLiteral("0"), 10, QStringLiteral("自动结束最小值必须介于0到100之间")},
        {QStringLiteral("1"), 1, QString()},
        {QStringLiteral("99"), 99, QString()},
        {QStringLiteral("100"), 10, QStringLiteral("自动结束最小值必须介于0到100之间")},
        {QStringLiteral("-5"), 10, QStringLiteral("自动结束最小值必须介于0到100之间")},
        {QStringLiteral(" 25 "), 25, QString()},
        {QStringLiteral("abc"), 10, QStringLiteral("“abc”不是有效的整数值")},
        {QStringLiteral("12.5"), 10, QStringLiteral("“12.5”不是有效的整数值")},
        {QString(), 10, QStringLiteral("“”不是有效的整数值")},
        {std::nullopt, 10, QString()}, // cancel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.value_or(QStringLiteral("<cancel>")).toStdString());
        // Reset for each case, so each prompt must show 10 and a rejected answer must leave 10.
        autoEndMin = 10;
        dialogs.asked.clear();
        // One scripted answer per case; nullopt stands for cancel.
        dialogs.textAnswers = {c.answer};
        // Values from 1 to 99 are accepted, with spaces trimmed. 0, 100 and negative numbers bring
        // the range message. Text and decimals bring the invalid-integer message. Cancel changes
        // nothing and says nothing.
        AskExitMinimum();
        EXPECT_EQ(autoEndMin, c.expected);
        ASSERT_GE(dialogs.asked.size(), 1);
        EXPECT_EQ(dialogs.asked[0].kind, QStringLiteral("input"));
        EXPECT_EQ(dialogs.asked[0].caption, QStringLiteral("设置退出最小值"));
        EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("自动退出最小值(%)|10"));
        if (c.message.isEmpty()) {
            EXPECT_EQ(dialogs.asked.size(), 1);
        } else {
            ASSERT_EQ(dialogs.asked.size(), 2);
            EXPECT_EQ(dialogs.asked[1].text, c.message);
        }
    }
    // AskExitMinimum changes only the global.
    EXPECT_FALSE(QFile::exists(dir + kAcsparmName)); // never written
}

TEST_F(TotalVar, CurvePointBuffer) {
    TestRun run;
    run.maxForce = 12;
    CurvePointTable& t = run.dxMemData;
    // rowsInserted fires once per append, so views follow each new point.
    QSignalSpy inserted(&t, &QAbstractItemModel::rowsInserted);
    t.append(0.0f, 1.25f, 3.0f, 4.0f);
    t.append(0.2f, 2.5f); // driver windows: no position or extension
    // The two-value append leaves position and extension invalid rather than 0.
    EXPECT_EQ(inserted.count(), 2);
    ASSERT_EQ(t.rowCount(), 2);
    EXPECT_EQ(t.columnCount(), 4);
    EXPECT_EQ(t.headerData(1, Qt::Horizontal).toString(), QStringLiteral("LoadValue"));
    EXPECT_FLOAT_EQ(t.values()[1].LoadValue, 2.5f);
    EXPECT_FLOAT_EQ(t.data(t.index(0, CurvePointTable::ExtendValue)).toFloat(), 4.0f);
    EXPECT_FALSE(t.data(t.index(1, CurvePointTable::PositionValue)).isValid());
    EXPECT_FLOAT_EQ(t.data(t.index(1, CurvePointTable::PlayTime)).toFloat(), 0.2f);
    EXPECT_FALSE(t.data(t.index(5, 0)).isValid());
    // Times and forces keep their decimals exactly (a float would give 0.200000003).
    t.append(0.2, 12.35);
    // The double overload keeps 0.2 and 12.35 exact as doubles.
    EXPECT_EQ(t.data(t.index(2, CurvePointTable::PlayTime)).toDouble(), 0.2);
    EXPECT_EQ(t.values()[2].LoadValue, 12.35);

    // clearMeasurement empties the table and resets the peak force.
    run.clearMeasurement(); // a new measurement starts with an empty buffer and no peak
    EXPECT_EQ(t.rowCount(), 0);
    EXPECT_EQ(run.maxForce, 0.0);
}
