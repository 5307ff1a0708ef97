/*
 * Tests the parsing of the command line into SimOptions, then the vuxsim program itself, started
 * as a child process. The child's behaviour covers help text and exit codes, and a pseudo-terminal
 * linked as Com<n> that answers a request. It also covers commands read line by line on standard
 * input, and ending through quit, SIGTERM, SIGINT or the end of input. Program gathers the child's
 * standard output and hands it out one line at a time, and its destructor kills a child that a
 * failed assertion left running.
 */
#include "Mx4Model.h"
#include "Mx8Model.h"
#include "PressModel.h"
#include "SimOptions.h"
#include "SimTestUtil.h"

#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace vuxsim;
using simtest::waitFor;

namespace {

// vuxsim as a technician runs it; lines of its standard output as they come.
struct Program {
    QProcess p;
    QStringList lines;
    // Output received after the last complete line, kept for the next call to nextLine.
    QByteArray partial;

    bool start(const QStringList& args) {
        p.setProgram(QStringLiteral(VUXSIM_PROGRAM));
        p.setArguments(args);
        p.start();
        return p.waitForStarted(5000);
    }
    // The next line of output, or "" when none came.
    QString nextLine() {
        // Waits until a newline has arrived or the child has ended; waitFor gives up after its
        // default five seconds, and then no newline means an empty result.
        waitFor([&] {
            partial += p.readAllStandardOutput();
            return partial.contains('\n') || p.state() == QProcess::NotRunning;
        });
        const qsizetype nl = partial.indexOf('\n');
        if (nl < 0) return {};
        const QString line = QString::fromUtf8(partial.left(nl));
        partial.remove(0, nl + 1);
        return line;
    }
    // Each command is expected to answer with exactly one line; a command answering with more
    // would leave lines that the next ask returns instead of its own answer.
    QString ask(const QString& command) {
        p.write(command.toUtf8() + '\n');
        return nextLine();
    }
    bool ended() {
        // Allows ten seconds, longer than the default wait, for the child to exit.
        return waitFor([&] { return p.state() == QProcess::NotRunning; }, 10000);
    }
    // Kills a still-running child so a test that stops at a failed assertion leaves no process
    // behind.
    ~Program() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
};

int openPort(const QString& path) {
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_NONBLOCK
    // lets readAtLeast poll it while the event loop runs. Raw mode passes the answer's bytes
    // unchanged. Returns -1 when the link does not open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

} // namespace

TEST(SimOptions, Parse) {
    SimOptions o;
    // Options take their value either separately or after =; --split without a value means 1, and
    // kN values become N, so --peak 600.5 gives 600500.
    ASSERT_EQ(
        parseOptions({"--device", "press", "--pty", "/tmp", "--com", "3", "--peak", "600.5", "--rate=10",
                      "--force-noise", "0.2", "--seed", "42", "--garbage", "0.1", "--turnaround", "20",
                      "--noise", "3.5", "--split"},
                     &o),
        "");
    EXPECT_EQ(o.device, Device::Press);
    EXPECT_EQ(o.specimen, SpecimenKind::Cube); // the press crushes cubes unless told otherwise
    EXPECT_EQ(o.com, 3);
    EXPECT_DOUBLE_EQ(o.specimenOptions.peak, 600500); // kN on the command line, N inside
    EXPECT_DOUBLE_EQ(o.specimenOptions.rate, 10000);
    EXPECT_DOUBLE_EQ(o.specimenOptions.noise, 200);
    EXPECT_EQ(o.specimenOptions.seed, 42u);
    EXPECT_DOUBLE_EQ(o.misbehaviour.garbage, 0.1);
    EXPECT_EQ(o.misbehaviour.delayMs, 20);
    EXPECT_DOUBLE_EQ(o.noiseRate, 3.5);
    EXPECT_DOUBLE_EQ(o.misbehaviour.split, 1);
    EXPECT_EQ(o.lineBaud(), 9600);
    EXPECT_EQ(o.paceBaud(), 9600); // a pseudo-terminal is a paced line by default
    EXPECT_LT(o.startAfter, 0);

    // The same SimOptions is parsed into again; a display on TCP runs at 4800 baud and answers
    // without pacing.
    ASSERT_EQ(parseOptions({"--device", "display", "--tcp", "0"}, &o), "");
    EXPECT_EQ(o.lineBaud(), 4800);
    EXPECT_EQ(o.paceBaud(), 0); // TCP answers whole unless a baud rate is given
    ASSERT_EQ(parseOptions({"--device", "mx8", "--tcp", "0", "--baud", "4800", "--split", "0.25"}, &o), "");
    EXPECT_EQ(o.paceBaud(), 4800);
    EXPECT_DOUBLE_EQ(o.misbehaviour.split, 0.25);
    // With --whole-answers the pseudo-terminal answers whole although --pace is given as well.
    ASSERT_EQ(parseOptions({"--device", "mx4", "--pty", "/tmp", "--com", "1", "--whole-answers", "--pace"}, &o), "");
    EXPECT_EQ(o.paceBaud(), 0);
    // The device name matches regardless of case, and with these options the MX8's specimen is a
    // bar.
    ASSERT_EQ(parseOptions({"--device", "MX8", "--tcp", "0", "--reh", "150", "--rel", "140"}, &o), "");
    EXPECT_EQ(o.specimen, SpecimenKind::Bar);
    ASSERT_EQ(parseOptions({"--help"}, &o), "");
    EXPECT_TRUE(o.help);

    // Each of these must give an error message. They cover no device, an unknown device, no link
    // or both links, and a pseudo-terminal without --com. They also cover a port past 65535,
    // values out of range, a decimal comma, nan, an upper limit below the lower one, and options
    // the device does not take. The rest are an unknown option, values given to flags, a missing
    // value and a stray word.
    const QStringList bad[] = {
        {},
        {"--device", "mx9", "--tcp", "0"},
        {"--device", "mx4"},
        {"--device", "mx4", "--tcp", "0", "--pty", "/tmp", "--com", "1"},
        {"--device", "mx4", "--pty", "/tmp"},
        {"--device", "mx4", "--tcp", "70000"},
        {"--device", "mx4", "--tcp", "0", "--garbage", "1.5"},
        {"--device", "mx4", "--tcp", "0", "--garbage", "0,5"},
        {"--device", "mx4", "--tcp", "0", "--peak", "nan"},
        {"--device", "mx4", "--tcp", "0", "--peak", "-3"},
        {"--device", "mx4", "--tcp", "0", "--reh", "170", "--rel", "175"},
        {"--device", "press", "--tcp", "0", "--reh", "170"},
        {"--device", "mx8", "--tcp", "0", "--push", "100"},
        {"--device", "mx4", "--tcp", "0", "--frobnicate", "1"},
        {"--device", "mx4", "--tcp", "0", "--pace=yes"},
        {"--device", "mx4", "--tcp", "0", "--whole-answers=1"},
        {"--device", "mx4", "--tcp", "0", "--noise", "-1"},
        {"--device", "mx4", "--tcp", "0", "--turnaround", "x"},
        {"--device", "mx4", "--tcp"},
        {"--device", "mx4", "--tcp", "0", "stray"},
    };
    for (const QStringList& args : bad)
        EXPECT_FALSE(parseOptions(args, &o).isEmpty()) << args.join(' ').toStdString();
}

TEST(Program, HelpAndBadArguments) {
    Program help;
    ASSERT_TRUE(help.start({"--help"}));
    ASSERT_TRUE(help.ended());
    EXPECT_EQ(help.p.exitCode(), 0);
    const QString text = QString::fromUtf8(help.p.readAllStandardOutput());
    for (const char* word : {"mx4", "press", "mx8", "display", "Examples", "--pty", "--tcp", "--garbage"})
        EXPECT_TRUE(text.contains(QLatin1String(word))) << word;

    Program bad;
    // A split above 1 is refused with exit code 2, and the option is named on standard error.
    ASSERT_TRUE(bad.start({"--device", "mx4", "--tcp", "0", "--split", "2"}));
    ASSERT_TRUE(bad.ended());
    EXPECT_EQ(bad.p.exitCode(), 2);
    EXPECT_TRUE(bad.p.readAllStandardError().contains("--split"));
}

TEST(Program, Mx8OnAPtyUntilQuit) {
    QTemporaryDir dir;
    Program sim;
    ASSERT_TRUE(sim.start({"--device", "mx8", "--pty", dir.path(), "--com", "3", "--time-scale", "0.1"}));
    const QString link = dir.filePath("Com3");
    // The first line of output reports the link's path.
    ASSERT_EQ(sim.nextLine(), "ready " + link);
    const int fd = openPort(link);
    ASSERT_GE(fd, 0);
    const QByteArray request = Mx8Model::readRequest(10, 30);
    ASSERT_EQ(::write(fd, request.constData(), size_t(request.size())), request.size());
    // Waits for the whole 65-byte answer; a Modbus CRC run over a frame together with its own CRC
    // gives 0.
    const QByteArray a = simtest::readAtLeast(fd, 65);
    ASSERT_EQ(a.size(), 65);
    EXPECT_EQ(modbusCrc(a), 0);
    ::close(fd);

    EXPECT_EQ(sim.ask("start"), "ok start");
    EXPECT_TRUE(sim.ask("status").startsWith("fm="));
    EXPECT_TRUE(sim.ask("bogus").startsWith("error:"));
    EXPECT_EQ(sim.ask("quit"), "ok quit");
    ASSERT_TRUE(sim.ended());
    EXPECT_EQ(sim.p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.p.exitCode(), 0);
    // Quitting removes the link.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

TEST(Program, SignalsAndEndOfInput) {
    // SIGTERM: a clean exit that removes the link.
    QTemporaryDir dir;
    {
        Program sim;
        ASSERT_TRUE(
            sim.start({"--device", "press", "--pty", dir.path(), "--com", "9", "--start-after", "0"}));
        ASSERT_TRUE(sim.nextLine().startsWith("ready "));
        EXPECT_TRUE(QFileInfo(dir.filePath("Com9")).isSymLink());
        // terminate sends SIGTERM.
        sim.p.terminate();
        ASSERT_TRUE(sim.ended());
        EXPECT_EQ(sim.p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim.p.exitCode(), 0);
        EXPECT_FALSE(QFileInfo(dir.filePath("Com9")).isSymLink());
    }
    // TCP, the end of standard input keeps it running...
    Program sim;
    ASSERT_TRUE(sim.start({"--device", "mx4", "--tcp", "0", "--push", "50"}));
    const QString ready = sim.nextLine();
    ASSERT_TRUE(ready.startsWith("ready "));
    // --tcp 0 lets the system choose the port, which is reported after the six characters of
    // "ready ".
    const quint16 port = quint16(ready.mid(6).toUInt());
    ASSERT_GT(port, 0);
    // Ends the child's standard input.
    sim.p.closeWriteChannel();
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitFor([&] { return s.state() == QAbstractSocket::ConnectedState; }));
    // ...and with --push the MX4 talks by itself: force answers arrive without a request.
    ASSERT_TRUE(waitFor([&] { return s.bytesAvailable() >= 18; }));
    EXPECT_EQ(s.read(3), simtest::hex("FD 07 01"));
    EXPECT_EQ(sim.p.state(), QProcess::Running);
    ::kill(pid_t(sim.p.processId()), SIGINT);
    ASSERT_TRUE(sim.ended());
    EXPECT_EQ(sim.p.exitCode(), 0);

    // With --stdin-quit the end of input ends it.
    Program quitter;
    ASSERT_TRUE(quitter.start({"--device", "display", "--tcp", "0", "--stdin-quit"}));
    ASSERT_TRUE(quitter.nextLine().startsWith("ready "));
    quitter.p.closeWriteChannel();
    ASSERT_TRUE(quitter.ended());
    EXPECT_EQ(quitter.p.exitCode(), 0);
}
