#include "Mx4Model.h"
#include "Mx8Model.h"
#include "PressModel.h"
#include "PtyPort.h"
#include "Responder.h"
#include "SimHost.h"
#include "SimTestUtil.h"
#include "TcpPort.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace vuxsim;
using simtest::readAtLeast;
using simtest::waitFor;

namespace {

// Opens a port the way a program does: a plain open() of the link, raw mode.
int openPort(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

bool writeAll(int fd, const QByteArray& b) {
    return ::write(fd, b.constData(), size_t(b.size())) == b.size();
}

// A simulator line with a model behind it, on the models' own clock.
struct Bench {
    Behaviour behaviour;
    QElapsedTimer clock;
    std::unique_ptr<DeviceModel> model;
    explicit Bench(std::unique_ptr<DeviceModel> m) : model(std::move(m)) {
        clock.start();
        behaviour.now = [this] { return double(clock.nsecsElapsed()) / 1e9; };
    }
};

std::shared_ptr<Specimen> bar() {
    SpecimenOptions o;
    o.timeScale = 0.1;
    return std::make_shared<SteelBar>(o);
}

} // namespace

TEST(PtyPort, AnswersSurvivesReopenVanishesAndReturns) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Something already named Com4 is replaced.
    QFile old(dir.filePath("Com4"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();

    Bench bench(std::make_unique<Mx4Model>(bar()));
    PtyPort port;
    QString error;
    ASSERT_TRUE(port.open(dir.path(), 4, &error)) << error.toStdString();
    // A begun request is kept far longer than the test's pauses, however busy the machine.
    (new Responder(&port, bench.model.get(), &bench.behaviour))->setQuietMs(5000);
    const QString link = dir.filePath("Com4");
    EXPECT_EQ(port.linkPath(), link);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), port.slavePath());
    EXPECT_FALSE(port.peerOpen());

    const QByteArray request = Mx4Model::request(Mx4Model::Force);
    for (int round = 0; round < 3; ++round) { // the driver closes and reopens the port
        const int fd = openPort(link);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(writeAll(fd, request));
        const QByteArray answer = readAtLeast(fd, 9);
        ASSERT_EQ(answer.size(), 9) << "round " << round;
        EXPECT_EQ(answer.left(3), simtest::hex("FD 07 01"));
        // A request split over two writes is answered once it is whole.
        ASSERT_TRUE(writeAll(fd, request.left(4)));
        EXPECT_TRUE(waitFor([&] { return port.findChild<Responder*>()->buffered() == 4; }));
        ASSERT_TRUE(writeAll(fd, request.mid(4)));
        EXPECT_EQ(readAtLeast(fd, 9).size(), 9);
        ::close(fd);
        EXPECT_TRUE(waitFor([&] { return !port.peerOpen(); }));
    }

    // The port disappears: the link goes and an open descriptor hangs up.
    const int fd = openPort(link);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(waitFor([&] { return port.peerOpen(); }));
    port.vanish();
    EXPECT_FALSE(QFileInfo::exists(link));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
    ::close(fd);
    EXPECT_LT(openPort(link), 0);

    // And comes back under the same name.
    ASSERT_TRUE(port.comeBack(&error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    const int again = openPort(link);
    ASSERT_GE(again, 0);
    ASSERT_TRUE(writeAll(again, request));
    EXPECT_EQ(readAtLeast(again, 9).size(), 9);
    ::close(again);
}

TEST(PtyPort, OpensLikeASerialPortAgainAndAgain) {
    QTemporaryDir dir;
    Bench bench(std::make_unique<Mx8Model>(bar()));
    PtyPort port;
    ASSERT_TRUE(port.open(dir.path(), 3));
    new Responder(&port, bench.model.get(), &bench.behaviour);
    for (int round = 0; round < 3; ++round) {
        QSerialPort serial(QFileInfo(port.linkPath()).canonicalFilePath());
        serial.setBaudRate(9600);
        ASSERT_TRUE(serial.open(QIODevice::ReadWrite)) << serial.errorString().toStdString();
        serial.setDataTerminalReady(true);
        serial.setRequestToSend(true);
        serial.write(Mx8Model::readRequest(10, 30));
        ASSERT_TRUE(waitFor([&] { return serial.bytesAvailable() >= 65; })) << "round " << round;
        EXPECT_EQ(modbusCrc(serial.readAll()), 0);
        serial.close();
    }
}

TEST(PtyPort, LinkRemovedWithThePortButNotAnotherOnesLink) {
    QTemporaryDir dir;
    {
        PtyPort port;
        ASSERT_TRUE(port.open(dir.path(), 2));
        EXPECT_TRUE(QFileInfo(dir.filePath("Com2")).isSymLink());
    }
    EXPECT_FALSE(QFileInfo(dir.filePath("Com2")).isSymLink());

    PtyPort first;
    ASSERT_TRUE(first.open(dir.path(), 2));
    {
        PtyPort second; // takes the name over
        ASSERT_TRUE(second.open(dir.path(), 2));
        EXPECT_EQ(QFileInfo(dir.filePath("Com2")).symLinkTarget(), second.slavePath());
        first.vanish(); // not its link any more: left alone
        EXPECT_TRUE(QFileInfo(dir.filePath("Com2")).isSymLink());
    }
    EXPECT_FALSE(QFileInfo(dir.filePath("Com2")).isSymLink());
    EXPECT_FALSE(PtyPort().open(dir.filePath("no/such/folder"), 1));
}

TEST(Responder, GarbageFloodStaysBoundedAndGoodFramesStillCount) {
    QTemporaryDir dir;
    Bench bench(std::make_unique<Mx8Model>(bar()));
    PtyPort port;
    ASSERT_TRUE(port.open(dir.path(), 5));
    auto* responder = new Responder(&port, bench.model.get(), &bench.behaviour);
    const int fd = openPort(port.linkPath());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(waitFor([&] { return port.peerOpen(); }));

    // Junk that keeps looking like the start of a write request: station 1, function 0x10.
    QByteArray junk;
    for (int i = 0; i < 2000; ++i)
        junk.append(simtest::hex("01 10 00 00 00 10 20 FF FF FF"));
    qsizetype sent = 0;
    qsizetype most = 0;
    while (sent < junk.size()) {
        const ssize_t n =
            ::write(fd, junk.constData() + sent, size_t(std::min<qsizetype>(512, junk.size() - sent)));
        if (n > 0) sent += n;
        QCoreApplication::processEvents();
        most = std::max(most, responder->buffered());
    }
    waitFor([&] { return responder->buffered() == 0; });
    EXPECT_LE(most, 9 + 246);
    EXPECT_EQ(responder->buffered(), 0);
    // A good request after all that is answered.
    ASSERT_TRUE(writeAll(fd, Mx8Model::readRequest(10, 30)));
    const QByteArray a = readAtLeast(fd, 65);
    // Junk may have completed into answers of its own; the poll answer is the last one.
    ASSERT_GE(a.size(), 65);
    EXPECT_EQ(a.right(65).left(3), simtest::hex("01 03 3C"));
    EXPECT_EQ(modbusCrc(a.right(65)), 0);
    ::close(fd);
}

TEST(Responder, MisbehavioursAndPacingOnTheLine) {
    QTemporaryDir dir;
    Bench bench(std::make_unique<PressModel>(std::make_shared<ConcreteCube>()));
    PtyPort port;
    ASSERT_TRUE(port.open(dir.path(), 6));
    new Responder(&port, bench.model.get(), &bench.behaviour);
    qsizetype received = 0;
    QObject::connect(&port, &Line::received, [&](const QByteArray& b) { received += b.size(); });
    const int fd = openPort(port.linkPath());
    ASSERT_GE(fd, 0);
    const QByteArray request = PressModel::request(PressModel::Force);

    // Split: both parts arrive, in order.
    bench.behaviour.misbehaviour = {.split = 1};
    ASSERT_TRUE(writeAll(fd, request));
    QByteArray a = readAtLeast(fd, 11);
    ASSERT_EQ(a.size(), 11);
    EXPECT_EQ(a.left(6), simtest::hex("A5 00 00 00 00 04"));
    // Garbage before the answer, late, paced at 1200 baud: the whole answer still comes.
    bench.behaviour.misbehaviour = {.garbage = 1, .delayMs = 30};
    bench.behaviour.paceBaud = 1200;
    ASSERT_TRUE(writeAll(fd, request + request));
    // Byte by byte at 1200 baud: read until the second answer's eleven bytes are in.
    a.clear();
    ASSERT_TRUE(waitFor(
        [&] {
            a += readAtLeast(fd, 1, 50);
            const qsizetype second = a.indexOf(char(0xA5), a.indexOf(char(0xA5)) + 1);
            return second > 0 && a.size() >= second + 11;
        },
        10000));
    EXPECT_TRUE(a.endsWith(char(0x5A)));
    EXPECT_EQ(a.count(char(0xA5)), 2);
    // Silent: answers nothing; back on, answers again.
    bench.behaviour.paceBaud = 0;
    bench.behaviour.misbehaviour = {.silent = true};
    received = 0;
    ASSERT_TRUE(writeAll(fd, request));
    ASSERT_TRUE(waitFor([&] { return received == request.size(); }));
    bench.behaviour.misbehaviour = {};
    ASSERT_TRUE(writeAll(fd, PressModel::request(PressModel::Rate)));
    a = readAtLeast(fd, 11);
    ASSERT_EQ(a.size(), 11);
    EXPECT_EQ(quint8(a[4]), PressModel::Rate);
    ::close(fd);
}

TEST(Responder, QuietTimeGivesUpABegunFrame) {
    QTemporaryDir dir;
    Bench bench(std::make_unique<Mx4Model>(bar()));
    PtyPort port;
    ASSERT_TRUE(port.open(dir.path(), 7));
    auto* responder = new Responder(&port, bench.model.get(), &bench.behaviour);
    // Long enough that the begun frame is seen before it is given up, however busy the machine.
    responder->setQuietMs(1000);
    const int fd = openPort(port.linkPath());
    // 0xFD then a good request inside the 9 bytes it waits for: found once the start is given up.
    const QByteArray request = Mx4Model::request(Mx4Model::Rate);
    ASSERT_TRUE(writeAll(fd, simtest::hex("FD 07") + request.left(5)));
    EXPECT_TRUE(waitFor([&] { return responder->buffered() == 7; }));
    EXPECT_TRUE(waitFor([&] { return responder->buffered() == 0; }, 20000));
    ASSERT_TRUE(writeAll(fd, request));
    const QByteArray a = readAtLeast(fd, 9);
    EXPECT_EQ(a.left(3), simtest::hex("FD 07 06"));
    ::close(fd);
}

TEST(TcpListener, AnswersOnLoopbackVanishesAndReturns) {
    Bench bench(std::make_unique<Mx4Model>(bar()));
    TcpListener listener;
    QObject::connect(&listener, &TcpListener::newLine,
                     [&](TcpLine* line) { new Responder(line, bench.model.get(), &bench.behaviour); });
    QString error;
    ASSERT_TRUE(listener.listen(0, &error)) << error.toStdString();
    const quint16 port = listener.port();
    EXPECT_GT(port, 0);

    const auto exchange = [&](QTcpSocket& s) {
        s.write(Mx4Model::combinedRequest().left(3));
        s.flush();
        QCoreApplication::processEvents();
        s.write(Mx4Model::combinedRequest().mid(3));
        EXPECT_TRUE(waitFor([&] { return s.bytesAvailable() >= 27; }));
        const QByteArray a = s.readAll();
        EXPECT_EQ(a.size(), 27);
        EXPECT_EQ(a.left(3), simtest::hex("FD 07 01"));
    };
    QTcpSocket a, b;
    a.connectToHost(QHostAddress::LocalHost, port);
    b.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitFor([&] {
        return a.state() == QAbstractSocket::ConnectedState && b.state() == QAbstractSocket::ConnectedState;
    }));
    exchange(a);
    exchange(b);

    listener.vanish();
    EXPECT_TRUE(waitFor([&] { return a.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_FALSE(listener.isListening());
    ASSERT_TRUE(listener.comeBack(&error)) << error.toStdString();
    EXPECT_EQ(listener.port(), port);
    QTcpSocket c;
    c.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitFor([&] { return c.state() == QAbstractSocket::ConnectedState; }));
    exchange(c);
}

TEST(SimHost, DisplayLinesOverThePty) {
    QTemporaryDir dir;
    SimOptions o;
    ASSERT_TRUE(parseOptions({"--device", "display", "--pty", dir.path(), "--com", "1", "--period", "20",
                              "--time-scale", "0.1", "--garbage", "0.3", "--half", "0.2"},
                             &o)
                    .isEmpty());
    SimHost host(o);
    QString error;
    ASSERT_TRUE(host.open(&error)) << error.toStdString();
    EXPECT_EQ(host.readyText(), "ready " + dir.filePath("Com1"));
    EXPECT_EQ(host.command("start"), "ok start");
    const int fd = openPort(dir.filePath("Com1"));
    ASSERT_GE(fd, 0);

    display::FrameParser parser;
    QList<display::Sample> samples;
    const auto collect = [&](qsizetype n) {
        return waitFor([&] {
            char buf[512];
            ssize_t r;
            while ((r = ::read(fd, buf, sizeof buf)) > 0)
                samples += parser.feed(QByteArrayView(buf, r));
            return samples.size() >= n;
        });
    };
    ASSERT_TRUE(collect(20));
    EXPECT_GT(parser.counters().skippedBytes + parser.droppedLines(), 0u); // the junk was there
    for (qsizetype i = 1; i < samples.size(); ++i)
        EXPECT_GT(samples[i].ms, samples[i - 1].ms);
    EXPECT_GT(samples.last().load, 1.0f); // loading, in kN

    // Switched off and on: the counter starts again.
    const quint32 before = samples.last().ms;
    EXPECT_EQ(host.command("reset"), "ok reset");
    const qsizetype seen = samples.size();
    EXPECT_TRUE(waitFor([&] {
        collect(samples.size() + 1);
        for (qsizetype i = seen; i < samples.size(); ++i)
            if (samples[i].ms < before) return true;
        return false;
    }));
    ::close(fd);
}

TEST(SimHost, Commands) {
    QTemporaryDir dir;
    SimOptions o;
    ASSERT_TRUE(parseOptions({"--device", "mx4", "--tcp", "0", "--time-scale", "0.05"}, &o).isEmpty());
    SimHost host(o);
    ASSERT_TRUE(host.open(nullptr));
    EXPECT_TRUE(host.readyText().startsWith("ready "));
    EXPECT_GT(host.readyText().mid(6).toInt(), 0);
    static const QRegularExpression status(
        R"(^fm=\d+\.\d reh=\d+\.\d rel=\d+\.\d state=(\w+) t=-?\d+\.\d{3} force=-?\d+\.\d$)");
    auto m = status.match(host.command("status"));
    ASSERT_TRUE(m.hasMatch()) << host.command("status").toStdString();
    EXPECT_EQ(m.captured(1), "idle");
    EXPECT_EQ(host.command("  START "), "ok start");
    EXPECT_TRUE(host.model()->run().started());
    EXPECT_EQ(host.command("silent on"), "ok silent on");
    EXPECT_TRUE(host.behaviour().misbehaviour.silent);
    EXPECT_EQ(host.command("silent off"), "ok silent off");
    EXPECT_FALSE(host.behaviour().misbehaviour.silent);
    EXPECT_TRUE(host.command("silent maybe").startsWith("error: unknown command"));
    EXPECT_EQ(host.command("vanish"), "ok vanish");
    EXPECT_FALSE(host.tcp()->isListening());
    EXPECT_EQ(host.command("return"), "ok return " + host.readyText().mid(6));
    EXPECT_TRUE(host.tcp()->isListening());
    EXPECT_EQ(host.command("garbage"), "ok garbage");
    EXPECT_TRUE(host.command("reset").startsWith("error:"));
    EXPECT_EQ(host.command(""), "");
    EXPECT_TRUE(host.command(QString(5000, 'x')).size() < 200);
    bool quit = false;
    QObject::connect(&host, &SimHost::quitRequested, [&] { quit = true; });
    EXPECT_EQ(host.command("quit"), "ok quit");
    EXPECT_TRUE(quit);
    // The bar breaks: the status says so, with its true values.
    ASSERT_TRUE(waitFor([&] { return status.match(host.command("status")).captured(1) == "broken"; }, 20000));
    m = status.match(host.command("status"));
    const Specimen& s = host.model()->run().specimen();
    EXPECT_TRUE(host.command("status").startsWith(QStringLiteral("fm=%1 reh=%2 rel=%3 ")
                                                      .arg(s.trueFm(), 0, 'f', 1)
                                                      .arg(s.trueReH(), 0, 'f', 1)
                                                      .arg(s.trueReL(), 0, 'f', 1)));
}

// --start-after counts from the moment a program takes the machine into use (opens the port,
// connects, zeroes the force), and puts a new specimen on for the next test once one has broken.
TEST(SimHost, StartAfterCountsFromTheMachineTakenIntoUse) {
    QTemporaryDir dir;
    {
        SimOptions o;
        ASSERT_TRUE(parseOptions({"--device", "press", "--pty", dir.path(), "--com", "2", "--time-scale",
                                  "0.02", "--start-after", "0.3"},
                                 &o)
                        .isEmpty());
        SimHost host(o);
        ASSERT_TRUE(host.open(nullptr));
        SpecimenRun& run = host.model()->run();
        // Nobody has the port open: the specimen waits.
        EXPECT_FALSE(waitFor([&] { return run.started(); }, 1500));
        int fd = openPort(dir.filePath("Com2"));
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(waitFor([&] { return run.started(); }));
        ASSERT_TRUE(waitFor([&] { return run.broken(host.now()); }, 20000));
        // The next test opens the port again: a new specimen, idle until its own delay has passed.
        ::close(fd);
        ASSERT_TRUE(waitFor([&] { return !host.pty()->peerOpen(); }));
        waitFor([] { return false; }, 200); // the simulator sees the hang-up before the next open
        fd = openPort(dir.filePath("Com2"));
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(waitFor([&] { return !run.started(); }));
        EXPECT_TRUE(waitFor([&] { return run.started() && !run.broken(host.now()); }));
        ::close(fd);
    }
    // MX4 over TCP: the connection starts the count, and so does the zeroing before a test.
    SimOptions o;
    ASSERT_TRUE(
        parseOptions({"--device", "mx4", "--tcp", "0", "--time-scale", "0.02", "--start-after", "0.3"}, &o)
            .isEmpty());
    SimHost host(o);
    ASSERT_TRUE(host.open(nullptr));
    SpecimenRun& run = host.model()->run();
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(host.readyText().mid(6).toUInt()));
    ASSERT_TRUE(waitFor([&] { return run.started(); }));
    ASSERT_TRUE(waitFor([&] { return run.broken(host.now()); }, 20000));
    s.write(simtest::hex("FD 07 20 00 00 00 00 00 24"));
    ASSERT_TRUE(waitFor([&] { return !run.started(); }));
    EXPECT_TRUE(waitFor([&] { return run.started(); }));
}
