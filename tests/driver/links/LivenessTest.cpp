// Liveness on every setting: for controller x link x repeatCnt x 读写频率 x baud, vuxsim on a
// byte-paced line falls silent until the driver reports its time-out, and answers again: the values
// must move again, and the time-out text must stand until they do. ctest runs a subset of the table;
// QUARNEL_LIVENESS_FULL=1 (scripts/liveness.sh) runs all of it.
#include "TestSupport.h"
#include "core/ShareMem.h"
#include "vux_dll.h"

#include <TextCodec.h>

#include <gtest/gtest.h>
#include <cstdlib>
#include <vector>

using testsupport::SimProcess;
using testsupport::TempRuntime;
using testsupport::waitUntil;

namespace {

struct Case {
    int dev; // 1 MX4, 2 press, 3 MX8
    bool tcp;
    int repeat;
    int interval;
    int baud;
};

std::string describe(const Case& c) {
    static const char* names[] = {"", "mx4", "press", "mx8"};
    return std::string(names[c.dev]) + (c.tcp ? " tcp" : " serial") + " repeatCnt " + std::to_string(c.repeat) +
           " 读写频率 " + std::to_string(c.interval) + " baud " + std::to_string(c.baud);
}

std::vector<Case> fullTable() {
    std::vector<Case> out;
    for (int dev : {1, 2, 3})
        for (bool tcp : {false, true}) {
            if (dev == 2 && tcp) continue; // the press has no TCP link
            for (int repeat : {1, 2, 3, 10})
                for (int interval : {10, 50, 150})
                    for (int baud : {4800, 9600, 19200, 115200}) out.push_back({dev, tcp, repeat, interval, baud});
        }
    return out;
}

// One row of each kind that failed before, and the corners: the slowest line at the shortest interval
// with the smallest repeatCnt, TCP, the largest repeatCnt.
std::vector<Case> ciTable() {
    return {{3, false, 1, 10, 4800}, {1, false, 2, 50, 9600}, {2, false, 3, 10, 115200},
            {3, true, 1, 150, 19200}, {1, true, 10, 10, 115200}, {3, false, 10, 50, 19200}};
}

QString errorText() {
    return platform::fromGbk(QByteArray(GetErrorStr()));
}

void runCase(const Case& c) {
    SCOPED_TRACE(describe(c));
    TempRuntime rt;
    static const char* devices[] = {"", "mx4", "press", "mx8"};
    QStringList args = {QStringLiteral("--device"), QString::fromLatin1(devices[c.dev]), QStringLiteral("--baud"),
                        QString::number(c.baud)};
    if (c.tcp)
        args << QStringLiteral("--tcp") << QStringLiteral("0");
    else
        args << QStringLiteral("--pty") << rt.path() << QStringLiteral("--com") << QStringLiteral("7");
    SimProcess sim(args);
    ASSERT_TRUE(sim.ready()) << sim.output().join(u'\n').toStdString();
    const QString conn = QStringLiteral("连接参数");
    rt.writeSetup({{conn, QStringLiteral("设备类型"), QString::number(c.dev)},
                   {conn, QStringLiteral("连接类型"), c.tcp ? QStringLiteral("2") : QStringLiteral("1")},
                   {conn, QStringLiteral("串口"), QStringLiteral("7")},
                   {conn, QStringLiteral("波特率"), QString::number(c.baud)},
                   {conn, QStringLiteral("网口地址"), QStringLiteral("127.0.0.1")},
                   {conn, QStringLiteral("端口号"), c.tcp ? sim.endpoint() : QStringLiteral("8001")},
                   {conn, QStringLiteral("读写频率"), QString::number(c.interval)},
                   {conn, QStringLiteral("repeatCnt"), QString::number(c.repeat)}});
    ASSERT_EQ(Dll_Init(), 1);
    const QString timeout = c.dev == 2 ? QStringLiteral("压力机连接超时") : QStringLiteral("万能机连接超时");
    const auto moving = [] {
        R_Load();
        return waitUntil([] { return IsRefresh() == 1; }, 30000);
    };
    EXPECT_TRUE(moving()) << "no value at the start: " << errorText().toStdString();
    sim.command(QStringLiteral("silent on"));
    ASSERT_TRUE(waitUntil([&] { return errorText() == timeout; }, 40000)) << errorText().toStdString();
    // Through the reopens of the silence the text stands, and requests still go out.
    testsupport::pump(3 * c.interval + 200);
    EXPECT_EQ(errorText(), timeout);
    sim.command(QStringLiteral("silent off"));
    EXPECT_TRUE(moving()) << "no value after the silence: " << errorText().toStdString();
    EXPECT_TRUE(waitUntil([] { return errorText().isEmpty(); }, 5000)) << errorText().toStdString();
    Dll_Free();
}

TEST(Liveness, EverySettingAnswersAgainAfterASilence) {
    const bool full = qEnvironmentVariableIntValue("QUARNEL_LIVENESS_FULL") == 1;
    const std::vector<Case> table = full ? fullTable() : ciTable();
    RecordProperty("cases", int(table.size()));
    for (const Case& c : table) runCase(c);
}

} // namespace
