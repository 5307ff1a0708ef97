/*
 * Drives DisplayReader through a pseudo-terminal linked into a temporary folder as Com3, writes
 * encoded frames and byte noise to it, and checks the samples it emits, its frame counters, the
 * dialogs it raises and how it handles a port that disappears. The fixture installs the scripted
 * dialogs before each test and removes them after, so each message lands in dialogs.asked instead
 * of a window. waitForCount runs the event loop, because the reader only sees bytes when Qt
 * delivers the port's notifications. PortOpenFailureText is checked on its own, without a port.
 */
#include "DisplayReader.h"
#include "Dialogs.h"
#include "LinkedPty.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using display::DisplayReader;
using display::encodeFrame;

namespace {

// Generous: the samples normally arrive within milliseconds; this only bounds a hung test.
constexpr int kWaitMs = 10000;

// Runs events in slices of at most 50 ms until the spy holds n emissions or kWaitMs has passed.
// The final count check decides the result, not the reason the loop ended, so a signal that
// arrives in the last slice still counts.
bool waitForCount(QSignalSpy& spy, int n) {
    const QDeadlineTimer deadline(kWaitMs);
    while (spy.count() < n && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return spy.count() >= n;
}

// A pseudo-terminal linked as <folder>/Com3, the way a lab links a real tty.
class DisplayReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        folder = tmp.path() + u'/';
        // The 3 is the digit the reader takes from a port name, so both COM3 and COM13 reach this
        // link.
        pty = std::make_unique<testsupport::LinkedPty>(folder, 3);
        ASSERT_TRUE(pty->ok());
        platform::setDialogs(&dialogs);
    }
    void TearDown() override { platform::setDialogs(nullptr); }
    // An ASSERT inside a void helper only returns from send: the failure is recorded, but the
    // calling test goes on.
    void send(const QByteArray& bytes) { ASSERT_TRUE(pty->write(bytes)); }

    QTemporaryDir tmp;
    QString folder;
    std::unique_ptr<testsupport::LinkedPty> pty;
    platform::ScriptedDialogs dialogs;
};

} // namespace

TEST_F(DisplayReaderTest, DeliversEachFrameInOrderAsSoonAsItsLineEnds) {
    DisplayReader reader;
    QSignalSpy samples(&reader, &DisplayReader::sampleArrived);
    // A clean open: both port checks pass and no dialog is raised.
    ASSERT_EQ(reader.open(QStringLiteral("COM3"), folder), DisplayReader::OpenResult::Open)
        << reader.errorText().toStdString();
    EXPECT_TRUE(reader.portOpen());
    EXPECT_EQ(reader.portNumber(), 3);
    EXPECT_TRUE(reader.checkPortAtOpening());
    EXPECT_TRUE(reader.checkPortForMeasure());
    EXPECT_TRUE(dialogs.asked.isEmpty());

    // One frame and the first half of the next: the whole one arrives without waiting for more bytes.
    const QByteArray f2 = encodeFrame({60100, 2.5f, 0.2f, 0.02f});
    // The 0x15 byte and the text are noise before any frame start, and f2.left(12) is only part of
    // a frame. So exactly one sample must arrive, which shows that a frame is emitted when its
    // line ends, without waiting for more bytes.
    send("\x15garbage" + encodeFrame({60000, 1.25f, 0.1f, 0.01f}) + f2.left(12));
    ASSERT_TRUE(waitForCount(samples, 1));
    EXPECT_EQ(samples.count(), 1);

    // This completes f2, then sends a line cut short by a new frame start, a line of binary noise,
    // a line with a bad checksum, and two frames whose device time drops from 60200 to 500.
    send(f2.mid(12) + "$QD,60150,9.9" /* half line */ + encodeFrame({60200, 3.75f, 0.3f, 0.03f}) +
         QByteArray("\0\xff\r\n", 4) + "$QD,1,1.000,1.000,1.000*00\r\n" /* bad checksum */ +
         encodeFrame({500, 4.0f, -0.4f, 0.04f}) /* display switched off and on */ +
         encodeFrame({600, 5.0f, 0.5f, 0.05f}));
    ASSERT_TRUE(waitForCount(samples, 5));

    const float loads[] = {1.25f, 2.5f, 3.75f, 4.0f, 5.0f};
    const float positions[] = {0.1f, 0.2f, 0.3f, -0.4f, 0.5f};
    const float extensions[] = {0.01f, 0.02f, 0.03f, 0.04f, 0.05f};
    // Device times 60000, 60100, 60200, 500 and 600 must come out as 1000 through 1400 in steps of
    // 100, so the drop to 500 after the restart must not make the emitted time fall back.
    const int times[] = {1000, 1100, 1200, 1300, 1400};
    for (int i = 0; i < 5; ++i) {
        const QList<QVariant> args = samples.at(i);
        EXPECT_EQ(args.at(0).toInt(), times[i]) << i;
        EXPECT_FLOAT_EQ(args.at(1).toFloat(), loads[i]) << i;
        EXPECT_FLOAT_EQ(args.at(2).toFloat(), positions[i]) << i;
        EXPECT_FLOAT_EQ(args.at(3).toFloat(), extensions[i]) << i;
    }
    // The half line counts once as cut short and the checksum line once as bad; the binary noise
    // line is in neither of these two counters.
    EXPECT_EQ(reader.counters().frames, 5u);
    EXPECT_EQ(reader.counters().cutShort, 1u);
    EXPECT_EQ(reader.counters().badChecksum, 1u);
}

TEST_F(DisplayReaderTest, TwoDigitPortNameUsesItsLastDigit) {
    DisplayReader reader;
    // The last digit of COM13 selects the same Com3 link.
    EXPECT_EQ(reader.open(QStringLiteral("COM13"), folder), DisplayReader::OpenResult::Open);
    EXPECT_EQ(reader.portNumber(), 3);
    reader.close();
    EXPECT_FALSE(reader.portOpen());
    // On a closed reader the measure check fails and raises exactly one message.
    EXPECT_FALSE(reader.checkPortForMeasure());
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked[0].caption, QStringLiteral("信息"));
    EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("设备连接失败,无法进行试验！"));
}

// The first three names do not parse as a number and report the invalid-integer text at open. The
// full-width digit is rejected too. COM0 and COM10 (last digit 0) parse but give no port, and so
// does COM7, whose link points at nothing. For these three, open stays silent.
TEST_F(DisplayReaderTest, PortNamesThatGiveNoPort) {
    // A dangling link: the port the lab configured is not there.
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("no-such-tty"), folder + QStringLiteral("Com7")));
    struct Case {
        QString serialPort;
        DisplayReader::OpenResult result;
        QString reported; // at open; empty: nothing
    } cases[] = {
        {QStringLiteral("COMX"), DisplayReader::OpenResult::BadPortNumber,
         QStringLiteral("“X”不是有效的整数值")},
        {QString(), DisplayReader::OpenResult::BadPortNumber, QStringLiteral("“”不是有效的整数值")},
        {QStringLiteral("COM３"), DisplayReader::OpenResult::BadPortNumber,
         QStringLiteral("“３”不是有效的整数值")},
        {QStringLiteral("COM0"), DisplayReader::OpenResult::Closed, QString()},
        {QStringLiteral("COM10"), DisplayReader::OpenResult::Closed, QString()},
        {QStringLiteral("COM7"), DisplayReader::OpenResult::Closed, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serialPort.toStdString());
        dialogs.asked.clear();
        DisplayReader reader;
        EXPECT_EQ(reader.open(c.serialPort, folder), c.result);
        EXPECT_FALSE(reader.portOpen());
        // A silent open: the only message must come from checkPortAtOpening, and only once.
        if (c.reported.isEmpty()) {
            EXPECT_TRUE(dialogs.asked.isEmpty());
            EXPECT_FALSE(reader.checkPortAtOpening());
            ASSERT_EQ(dialogs.asked.size(), 1);
            EXPECT_EQ(dialogs.asked[0].caption, QStringLiteral("信息"));
            EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("此串口不能使用！"));
        } else {
            ASSERT_EQ(dialogs.asked.size(), 1);
            EXPECT_EQ(dialogs.asked[0].text, c.reported);
        }
    }
}

TEST_F(DisplayReaderTest, VanishingPortClosesTheReader) {
    DisplayReader reader;
    QSignalSpy samples(&reader, &DisplayReader::sampleArrived);
    QSignalSpy lost(&reader, &DisplayReader::portLost);
    ASSERT_EQ(reader.open(QStringLiteral("COM3"), folder), DisplayReader::OpenResult::Open);
    send(encodeFrame({10, 1.0f, 0, 0}));
    ASSERT_TRUE(waitForCount(samples, 1));

    // Destroying LinkedPty removes the far side. The reader must emit portLost, close itself and
    // keep an error text.
    pty.reset(); // the far end goes away, as an unplugged adapter does
    ASSERT_TRUE(waitForCount(lost, 1));
    EXPECT_FALSE(reader.portOpen());
    EXPECT_FALSE(reader.errorText().isEmpty());
    EXPECT_FALSE(reader.checkPortForMeasure());
}

TEST_F(DisplayReaderTest, ReaderMayBeDeletedBySampleHandler) {
    auto* reader = new DisplayReader;
    int seen = 0;
    QObject::connect(reader, &DisplayReader::sampleArrived, [&](int, float, float, float) {
        ++seen;
        delete reader; // the window closes on the sample that ends the test
    });
    QSignalSpy destroyed(reader, &QObject::destroyed);
    ASSERT_EQ(reader->open(QStringLiteral("COM3"), folder), DisplayReader::OpenResult::Open);
    // The handler deletes the reader during its first emission while a second frame is already
    // buffered. seen must stay 1, so no sample may be delivered after that deletion.
    send(encodeFrame({10, 1.0f, 0, 0}) + encodeFrame({20, 2.0f, 0, 0}));
    ASSERT_TRUE(waitForCount(destroyed, 1));
    // One more event pass lets any later delivery happen before seen is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, 1);
}

TEST(PortOpenFailure, SaysWhyAndHowToGrantTheRight) {
    // Root opens every port, so the permission case is shown on the text itself.
    const QString denied = display::PortOpenFailureText(QSerialPort::PermissionError, QStringLiteral("/x/Com3"),
                                                        QStringLiteral("Permission denied"));
    // The permission text starts with the path, the system text and a CRLF, then gives advice
    // naming the dialout group and the usermod command. Other errors give only the path and the
    // system text.
    EXPECT_TRUE(denied.startsWith(QStringLiteral("/x/Com3: Permission denied\r\n"))) << denied.toStdString();
    EXPECT_TRUE(denied.contains(QStringLiteral("dialout"))) << denied.toStdString();
    EXPECT_TRUE(denied.contains(QStringLiteral("usermod -aG dialout "))) << denied.toStdString();
    EXPECT_EQ(display::PortOpenFailureText(QSerialPort::DeviceNotFoundError, QStringLiteral("/x/Com3"),
                                           QStringLiteral("No such file or directory")),
              QStringLiteral("/x/Com3: No such file or directory"));
}
