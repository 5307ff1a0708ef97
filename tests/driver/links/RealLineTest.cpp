// The driver on a line that behaves like a real one: vuxsim hands every answer over byte by byte at the
// line rate of the baud, a slow controller answers late, a silent one comes back. Each case is one a
// driver with a fixed burst age and a length-only answer check failed.
#include "TestSupport.h"
#include "core/ShareMem.h"
#include "core/Status.h"
#include "protocols/mx8/Mx8Protocol.h"
#include "vux_dll.h"

#include <IniFile.h>
#include <TextCodec.h>

#include <Mx8Model.h>
#include <PtyPort.h>
#include <Responder.h>

#include <QElapsedTimer>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace vux;
using testsupport::SimProcess;
using testsupport::TempRuntime;
using testsupport::waitUntil;

namespace {

const QString kConn = QStringLiteral("连接参数");

QString errorText() {
    return platform::fromGbk(QByteArray(GetErrorStr()));
}

// A new force value has come in since the last look.
bool freshValue() {
    return IsRefresh() == 1;
}

class RealLine : public ::testing::Test {
protected:
    void TearDown() override {
        Dll_Free();
        sim.reset();
    }
    void startSim(const QStringList& args) {
        sim = std::make_unique<SimProcess>(args);
        ASSERT_TRUE(sim->ready()) << sim->output().join(u'\n').toStdString();
    }
    void setup(int dev, bool tcp, int repeat, int interval, int baud) {
        rt.writeSetup({{kConn, QStringLiteral("设备类型"), QString::number(dev)},
                       {kConn, QStringLiteral("连接类型"), tcp ? QStringLiteral("2") : QStringLiteral("1")},
                       {kConn, QStringLiteral("串口"), QStringLiteral("7")},
                       {kConn, QStringLiteral("波特率"), QString::number(baud)},
                       {kConn, QStringLiteral("网口地址"), QStringLiteral("127.0.0.1")},
                       {kConn, QStringLiteral("端口号"), tcp ? sim->endpoint() : QStringLiteral("8001")},
                       {kConn, QStringLiteral("读写频率"), QString::number(interval)},
                       {kConn, QStringLiteral("repeatCnt"), QString::number(repeat)}});
    }
    // The MX8's start-up reads are in and it polls: the force table's point 2 (20 kN) and the settings
    // of the last read (model 8) arrived, and nothing is queued any more.
    static bool mx8Polling() {
        return State().fRegs[37] == 20.0f && State().fRegs[191] == 8.0f && State().slFuncList.isEmpty();
    }

    TempRuntime rt;
    std::unique_ptr<SimProcess> sim;
};

// The start-up answers of 125 and 129 bytes take 260 to 269 ms at 4800 baud; a burst cut at a fixed
// age dropped them and the start-up went round for ever.
TEST_F(RealLine, Mx8StartsUpAt4800BaudBytePaced) {
    startSim({QStringLiteral("--device"), QStringLiteral("mx8"), QStringLiteral("--pty"), rt.path(),
              QStringLiteral("--com"), QStringLiteral("7"), QStringLiteral("--baud"), QStringLiteral("4800")});
    setup(3, false, 10, 50, 4800);
    ASSERT_EQ(Dll_Init(), 1);
    // Eleven start-up answers take about 3.5 s on the line; a generous bound, far below what a link that
    // times out and reopens needs.
    ASSERT_TRUE(waitUntil(mx8Polling, 30000)) << "fRegs[37] " << State().fRegs[37] << ", queued "
                                               << State().slFuncList.size() << ", error " << errorText().toStdString();
    R_Load();
    EXPECT_TRUE(waitUntil(freshValue, 10000));
    // No time-out on the way: the one text is that no test-point database is there.
    EXPECT_EQ(errorText(), QStringLiteral("当前目录中未找到ExpResult.mdb文件"));
}

// With repeatCnt 1 the re-read makes the time-out 3 ticks, shorter than the resend's wait: after a
// silence the reopened link never sent again. The time-out text stands until answers come back.
TEST_F(RealLine, Mx8SilentForFourSecondsWithRepeatCnt1ComesBack) {
    startSim({QStringLiteral("--device"), QStringLiteral("mx8"), QStringLiteral("--pty"), rt.path(),
              QStringLiteral("--com"), QStringLiteral("7")});
    setup(3, false, 1, 50, 9600);
    ASSERT_EQ(Dll_Init(), 1);
    ASSERT_TRUE(waitUntil(mx8Polling, 30000));
    sim->command(QStringLiteral("silent on"));
    ASSERT_TRUE(waitUntil([] { return errorText() == QStringLiteral("万能机连接超时"); }, 15000));
    testsupport::pump(4000);
    EXPECT_EQ(errorText(), QStringLiteral("万能机连接超时")); // through every reopen of the silence
    sim->command(QStringLiteral("silent off"));
    R_Load();
    ASSERT_TRUE(waitUntil(freshValue, 20000)) << errorText().toStdString();
    EXPECT_TRUE(waitUntil([] { return errorText().isEmpty(); }, 5000)) << errorText().toStdString();
}

// Every table in its own registers, whatever brings an answer twice: a controller that takes 120 ms to
// answer, polled every 10 ms (the resend goes out before the first answer, so every answer comes
// twice), and one that sends every answer twice, the copy right behind the first. With every register
// holding its own address, the copy of one start-up read must never land on the next read of the same
// length (both extensometer tables are such a pair).
TEST_F(RealLine, Mx8AnswersTwiceKeepEveryTableInItsOwnRegisters) {
    const struct {
        const char* what;
        int delayMs;
        double twice;
    } cases[] = {{"answers 120 ms late", 120, 0}, {"answers twice", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempRuntime local;
        vuxsim::SpecimenOptions o;
        vuxsim::Mx8Model model(std::make_shared<vuxsim::SteelBar>(o));
        const int tables[][2] = {{36, 66}, {97, 127}, {219, 249}, {280, 310}}; // floats of 72.., 194.., 438.., 560..
        for (const auto& t : tables)
            for (int k = t[0]; k < t[1]; ++k) model.setFloat(k, float(2 * k));
        vuxsim::Behaviour behaviour;
        QElapsedTimer clock;
        clock.start();
        behaviour.now = [&] { return double(clock.nsecsElapsed()) / 1e9; };
        behaviour.paceBaud = 9600;
        behaviour.misbehaviour.delayMs = c.delayMs;
        behaviour.misbehaviour.twice = c.twice;
        vuxsim::PtyPort port;
        port.setBaud(9600);
        QString error;
        ASSERT_TRUE(port.open(local.path(), 7, &error)) << error.toStdString();
        new vuxsim::Responder(&port, &model, &behaviour);
        local.writeSetup({{kConn, QStringLiteral("设备类型"), QStringLiteral("3")},
                          {kConn, QStringLiteral("连接类型"), QStringLiteral("1")},
                          {kConn, QStringLiteral("串口"), QStringLiteral("7")},
                          {kConn, QStringLiteral("波特率"), QStringLiteral("9600")},
                          {kConn, QStringLiteral("读写频率"), QStringLiteral("10")}});
        ASSERT_EQ(Dll_Init(), 1);
        ASSERT_TRUE(waitUntil([] { return State().fRegs[191] == 8.0f && State().slFuncList.isEmpty(); }, 60000));
        for (const auto& t : tables)
            for (int k = t[0]; k < t[1]; ++k) ASSERT_EQ(State().fRegs[k], float(2 * k)) << "float " << k;
        Dll_Free();
    }
}

// Unkind lines, for each controller: stray bytes between answers, answers twice, cut off and never
// finished, every other one missing. Polling goes on and the values keep moving; a line with nothing
// but noise gives the time-out text and leaves the values of the last whole answer; no value ever
// comes from another register (the MX8's tables stay the simulator's own).
TEST_F(RealLine, BadLinesKeepPollingAndNeverMixUpValues) {
    for (int dev : {1, 2, 3}) {
        static const char* names[] = {"", "mx4", "press", "mx8"};
        SCOPED_TRACE(names[dev]);
        TempRuntime local;
        SimProcess bad({QStringLiteral("--device"), QString::fromLatin1(names[dev]), QStringLiteral("--pty"),
                        local.path(), QStringLiteral("--com"), QStringLiteral("7"), QStringLiteral("--noise"),
                        QStringLiteral("40"), QStringLiteral("--twice"), QStringLiteral("0.3"), QStringLiteral("--half"),
                        QStringLiteral("0.1"), QStringLiteral("--drop"), QStringLiteral("0.5"),
                        QStringLiteral("--start-after"), QStringLiteral("0"), QStringLiteral("--time-scale"),
                        QStringLiteral("3")});
        ASSERT_TRUE(bad.ready());
        const QString conn = QStringLiteral("连接参数");
        local.writeSetup({{conn, QStringLiteral("设备类型"), QString::number(dev)},
                          {conn, QStringLiteral("连接类型"), QStringLiteral("1")},
                          {conn, QStringLiteral("串口"), QStringLiteral("7")},
                          {conn, QStringLiteral("读写频率"), QStringLiteral("20")},
                          {conn, QStringLiteral("repeatCnt"), QStringLiteral("2")}});
        ASSERT_EQ(Dll_Init(), 1);
        // Values keep coming, several times over.
        for (int round = 0; round < 5; ++round) {
            R_Load();
            ASSERT_TRUE(waitUntil(freshValue, 30000)) << "round " << round << ": " << errorText().toStdString();
        }
        if (dev == 3) {
            // The force table of the simulator, points 1 to 6, where it belongs.
            const float values[] = {0, 20, 100, 200, 300, 600}, codes[] = {3200, 43210, 203150, 402870, 602400, 1201800};
            ASSERT_TRUE(waitUntil([] { return State().slFuncList.isEmpty(); }, 30000));
            for (int j = 0; j < 6; ++j) {
                EXPECT_EQ(State().fRegs[36 + j], values[j]) << j;
                EXPECT_EQ(State().fRegs[51 + j], codes[j]) << j;
            }
            EXPECT_EQ(State().fRegs[218 + 2], 1.0f); // extensometer 1, point 2: 1 mm
            EXPECT_EQ(State().fRegs[279 + 2], 2.0f); // extensometer 2, point 2: 2 mm
        }
        // Nothing but noise: the time-out text, the last whole answer's force, and polling goes on.
        bad.command(QStringLiteral("silent on"));
        const QString timeout = dev == 2 ? QStringLiteral("压力机连接超时") : QStringLiteral("万能机连接超时");
        ASSERT_TRUE(waitUntil([&] { return errorText() == timeout; }, 30000)) << errorText().toStdString();
        const float last = R_Load();
        testsupport::pump(500);
        EXPECT_EQ(R_Load(), last);
        EXPECT_EQ(IsRefresh(), 0);
        bad.command(QStringLiteral("silent off"));
        R_Load();
        EXPECT_TRUE(waitUntil(freshValue, 30000));
        Dll_Free();
    }
}

} // namespace
