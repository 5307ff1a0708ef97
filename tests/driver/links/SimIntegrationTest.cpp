// The driver through its exports against vuxsim over a real pseudo-terminal and over loopback TCP.
#include "TestSupport.h"
#include "core/ShareMem.h"
#include "links/SerialLink.h"
#include "SettingsDialog.h"
#include "LinkSession.h"
#include "MonitorWindow.h"
#include "vux_dll.h"

#include <IniFile.h>
#include <TextCodec.h>

#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vux;
using testsupport::SimProcess;
using testsupport::TempRuntime;
using testsupport::waitUntil;

namespace {

// Section names for the setup file that rt.writeSetup fills before Dll_Init. Each setup entry
// below is a section, a key and a value, and most of them go under kConn.
const QString kConn = QStringLiteral("连接参数");
const QString kMode = QStringLiteral("运行模式");

// Each result starts at -1. A key missing from the simulator's status line stays -1, so
// EXPECT_NEAR fails on it instead of matching a zero.
struct SimResults {
    double fm = -1, reh = -1, rel = -1;
};

// For each key, a pattern of the form key=number is built and its first match is read as a double.
// For example, "fm=12.5 reh=3e2" gives fm 12.5, reh 300 and rel -1.
SimResults parseStatus(const QString& line) {
    SimResults r;
    auto grab = [&](const char* key) {
        const QRegularExpression re(QString::fromLatin1(key) + QStringLiteral("=([-0-9.eE+]+)"));
        const auto m = re.match(line);
        return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
    };
    r.fm = grab("fm");
    r.reh = grab("reh");
    r.rel = grab("rel");
    return r;
}

// Each test starts a simulator process and writes the setup into the temporary runtime before
// Dll_Init. TearDown calls Dll_Free before it destroys the simulator process.
class SimLink : public ::testing::Test {
protected:
    void TearDown() override {
        Dll_Free();
        sim.reset();
    }
    // If the simulator is not ready, its whole output is printed, one line per entry, to show why
    // it failed to start.
    void startSim(QStringList args) {
        sim = std::make_unique<SimProcess>(args);
        ASSERT_TRUE(sim->ready()) << sim->output().join(u'\n').toStdString();
    }
    // Serial port 7 matches the "--com 7" that the serial tests pass to the simulator. repeatCnt
    // defaults to 10, and the timeout tests lower it to 2.
    void serialSetup(int dev, int repeat = 10) {
        rt.writeSetup({{kConn, QStringLiteral("设备类型"), QString::number(dev)},
                       {kConn, QStringLiteral("连接类型"), QStringLiteral("1")},
                       {kConn, QStringLiteral("串口"), QStringLiteral("7")},
                       {kConn, QStringLiteral("repeatCnt"), QString::number(repeat)}});
    }
    // Reads a key under "连接状态" in vuxsetup.ini in the runtime directory. The tests compare these
    // texts after Dll_Init and while waiting for the link to fail or recover.
    QString status(const QString& key) const {
        return platform::IniFile(rt.file(QStringLiteral("vuxsetup.ini"))).readString(QStringLiteral("连接状态"), key);
    }
    // Commands sent so far, from the monitor's history.
    QStringList sent() const {
        // Only history lines with the six-character prefix "发送——> " count. The 26 characters taken
        // after it hold nine bytes as two hex digits with single spaces between them (9×3−1).
        QStringList out;
        auto* list = testsupport::monitorControl<QListWidget>("HistoryListBox");
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().startsWith(QStringLiteral("发送——> "))) out << list->item(i)->text().mid(6, 26);
        return out;
    }
    TempRuntime rt;
    std::unique_ptr<SimProcess> sim;
};

// The simulator runs a bar with a peak of 60 at 0.15 time scale, and the extensometer is switched
// on in setup. SetReadSpeed(1) makes the loading rate one of the live values that must become
// positive.
TEST_F(SimLink, Mx4SerialLiveValuesZeroingAndResults) {
    startSim({QStringLiteral("--device"), QStringLiteral("mx4"), QStringLiteral("--pty"), rt.path(), QStringLiteral("--com"),
              QStringLiteral("7"), QStringLiteral("--specimen"), QStringLiteral("bar"), QStringLiteral("--peak"),
              QStringLiteral("60"), QStringLiteral("--time-scale"), QStringLiteral("0.15")});
    serialSetup(1);
    rt.writeSetup({{kMode, QStringLiteral("是否使用引伸计"), QStringLiteral("yes")}});
    ASSERT_EQ(Dll_Init(), 1);
    EXPECT_EQ(status(QStringLiteral("状态")), QStringLiteral("普通万能机串口打开正常"));
    SetDebug(1);
    SetReadSpeed(1);
    sim->command(QStringLiteral("start"));
    // Live values under load: force, displacement, extension and the loading rate.
    ASSERT_TRUE(waitUntil([] { return R_Load() > 1000.0f && R_Posi() > 0.0f && R_Extn() > 0.0f && R_loadSpeed() > 0.0f; },
                          20000))
        << R_Load() << " " << R_Posi() << " " << R_Extn() << " " << R_loadSpeed();

    // Wait for the bar to break, then the controller's own results.
    ASSERT_TRUE(waitUntil([&] { return sim->status().contains(QStringLiteral("broken")); }, 30000))
        << sim->status().toStdString();
    // After the break, EndTest is called. The results are compared only once ReadFM in the shared
    // memory is back at 0, each within 0.11 of the simulator's own figures.
    EndTest();
    ASSERT_TRUE(waitUntil([] { return pUIShareMem->ReadFM == 0; }, 15000));
    const SimResults r = parseStatus(sim->status());
    EXPECT_NEAR(R_FM(), r.fm, 0.11);
    EXPECT_NEAR(R_ReH(), r.reh, 0.11);
    EXPECT_NEAR(R_ReL(), r.rel, 0.11);
    // R_CtrlData returns GBK text, so it is decoded before the JSON is searched for the results
    // entry.
    const QString json = platform::fromGbk(R_CtrlData(20.0f));
    EXPECT_TRUE(json.contains(QStringLiteral("\"results\":\"成功\""))) << json.toStdString();
}

// The history is cleared only after the force exceeds 1000, so the list holds just what was sent
// from ToClear on. Each of the three prefixes must appear once, in that order: a repeated or
// missing step changes the list.
TEST_F(SimLink, Mx4ZeroingSendsThreeStepsEachAfterItsAnswer) {
    startSim({QStringLiteral("--device"), QStringLiteral("mx4"), QStringLiteral("--pty"), rt.path(), QStringLiteral("--com"),
              QStringLiteral("7"), QStringLiteral("--specimen"), QStringLiteral("cube"), QStringLiteral("--rate"),
              QStringLiteral("0.5"), QStringLiteral("--start-after"), QStringLiteral("0")});
    serialSetup(1);
    ASSERT_EQ(Dll_Init(), 1);
    SetDebug(1);
    ASSERT_TRUE(waitUntil([] { return R_Load() > 1000.0f; }, 20000)) << R_Load();
    testsupport::monitorControl<QListWidget>("HistoryListBox")->clear();
    ToClear();
    ASSERT_TRUE(waitUntil([] { return pUIShareMem->ClearReq == 0; }, 10000));
    QStringList zero;
    for (const QString& s : sent())
        if (s.startsWith(QStringLiteral("FD 07 08")) || s.startsWith(QStringLiteral("FD 07 10")) ||
            s.startsWith(QStringLiteral("FD 07 20")))
            zero << s.left(8);
    EXPECT_EQ(zero, QStringList({QStringLiteral("FD 07 08"), QStringLiteral("FD 07 10"), QStringLiteral("FD 07 20")}));

    // The force reads from the new zero on.
    R_Load();
    ASSERT_TRUE(waitUntil([] { return IsRefresh() == 1; }, 5000));
    EXPECT_LT(R_Load(), 600.0f); // slow loading: far less than the force before the zero
}

// The link must first be answering, with NoReplyTicks at most 1 and a refresh seen. Only then is
// the controller silenced, so the timeout text can only come from the silence.
TEST_F(SimLink, Mx4SilentControllerTimesOutAndRecovers) {
    startSim({QStringLiteral("--device"), QStringLiteral("mx4"), QStringLiteral("--pty"), rt.path(), QStringLiteral("--com"),
              QStringLiteral("7")});
    serialSetup(1, 2); // TimeoutTicks 12
    ASSERT_EQ(Dll_Init(), 1);
    ASSERT_TRUE(waitUntil([] { return pUIShareMem->NoReplyTicks <= 1 && IsRefresh(); }, 10000));
    sim->command(QStringLiteral("silent on"));
    ASSERT_TRUE(waitUntil([&] { return status(QStringLiteral("错误代码")) == QStringLiteral("万能机连接超时"); }, 15000));
    sim->command(QStringLiteral("silent off"));
    R_Load();
    ASSERT_TRUE(waitUntil([] { return IsRefresh() == 1; }, 15000));
    EXPECT_EQ(status(QStringLiteral("状态")), QStringLiteral("普通万能机串口打开正常"));
}

// "vanish" must drive the status to "连接失败", and "return" must bring back the serial-open text
// without a new Dll_Init.
TEST_F(SimLink, Mx4PortThatVanishesAndComesBackRecovers) {
    startSim({QStringLiteral("--device"), QStringLiteral("mx4"), QStringLiteral("--pty"), rt.path(), QStringLiteral("--com"),
              QStringLiteral("7")});
    serialSetup(1, 2);
    ASSERT_EQ(Dll_Init(), 1);
    ASSERT_TRUE(waitUntil([] { return IsRefresh() == 1 && pUIShareMem->NoReplyTicks <= 1; }, 10000));
    sim->command(QStringLiteral("vanish"));
    ASSERT_TRUE(waitUntil([&] { return status(QStringLiteral("状态")) == QStringLiteral("连接失败"); }, 15000));
    sim->command(QStringLiteral("return"));
    ASSERT_TRUE(waitUntil([&] { return status(QStringLiteral("状态")) == QStringLiteral("普通万能机串口打开正常"); }, 15000));
    R_Load();
    EXPECT_TRUE(waitUntil([] { return IsRefresh() == 1; }, 10000));
}

TEST_F(SimLink, Mx4OverTcp) {
    startSim({QStringLiteral("--device"), QStringLiteral("mx4"), QStringLiteral("--tcp"), QStringLiteral("0"),
              QStringLiteral("--specimen"), QStringLiteral("cube"), QStringLiteral("--start-after"), QStringLiteral("0")});
    const QString port = sim->endpoint().section(u':', -1);
    rt.writeSetup({{kConn, QStringLiteral("设备类型"), QStringLiteral("1")},
                   {kConn, QStringLiteral("连接类型"), QStringLiteral("2")},
                   {kConn, QStringLiteral("网口地址"), QStringLiteral("127.0.0.1")},
                   {kConn, QStringLiteral("端口号"), port}});
    ASSERT_EQ(Dll_Init(), 1);
    EXPECT_EQ(status(QStringLiteral("状态")), QStringLiteral("万能机网口打开正常"));
    ASSERT_TRUE(waitUntil([] { return R_Load() > 100.0f && R_Posi() > 0.0f; }, 20000)) << R_Load();
}

// The same TCP conversation runs with "是否读取全部数据" set to yes, and live force and displacement must
// still arrive.
TEST_F(SimLink, Mx4OverTcpReadAll) {
    startSim({QStringLiteral("--device"), QStringLiteral("mx4"), QStringLiteral("--tcp"), QStringLiteral("0"),
              QStringLiteral("--specimen"), QStringLiteral("cube"), QStringLiteral("--start-after"), QStringLiteral("0")});
    const QString port = sim->endpoint().section(u':', -1);
    rt.writeSetup({{kConn, QStringLiteral("设备类型"), QStringLiteral("1")},
                   {kConn, QStringLiteral("连接类型"), QStringLiteral("2")},
                   {kConn, QStringLiteral("网口地址"), QStringLiteral("127.0.0.1")},
                   {kConn, QStringLiteral("端口号"), port},
                   {kMode, QStringLiteral("是否读取全部数据"), QStringLiteral("yes")}});
    ASSERT_EQ(Dll_Init(), 1);
    ASSERT_TRUE(waitUntil([] { return R_Load() > 100.0f && R_Posi() > 0.0f; }, 20000)) << R_Load();
}

// The rate stays 0 until SetReadSpeed(1), which shows it is only requested on demand. After the
// history is cleared, each neighbouring pair of the eight or more sends must differ in whether it
// is the force request. So two force requests never follow each other, and neither do two other
// requests.
TEST_F(SimLink, PressAlternatesForceAndMaximumAndReadsTheRate) {
    startSim({QStringLiteral("--device"), QStringLiteral("press"), QStringLiteral("--pty"), rt.path(), QStringLiteral("--com"),
              QStringLiteral("7"), QStringLiteral("--specimen"), QStringLiteral("cube"), QStringLiteral("--start-after"),
              QStringLiteral("0")});
    serialSetup(2);
    ASSERT_EQ(Dll_Init(), 1);
    EXPECT_EQ(status(QStringLiteral("状态")), QStringLiteral("普通压力机串口打开正常"));
    SetDebug(1);
    ASSERT_TRUE(waitUntil([] { return R_FM() > 1000.0f; }, 20000)) << R_Load();
    EXPECT_EQ(R_loadSpeed(), 0.0f); // not asked for yet
    SetReadSpeed(1);
    ASSERT_TRUE(waitUntil([] { return R_loadSpeed() > 0.0f; }, 10000));
    // The requests alternate: force, then maximum force or the rate.
    testsupport::monitorControl<QListWidget>("HistoryListBox")->clear();
    ASSERT_TRUE(waitUntil([&] { return sent().size() >= 8; }, 10000));
    const QStringList s = sent();
    for (int i = 0; i + 1 < s.size(); ++i) {
        const bool force = s[i].startsWith(QStringLiteral("A5 00 00 00 00"));
        const bool nextForce = s[i + 1].startsWith(QStringLiteral("A5 00 00 00 00"));
        EXPECT_NE(force, nextForce) << s.join(u'|').toStdString();
    }
}

// Before the change, the session polls with the timer "TM_WNJ" over the open link "Comm_WNJ". Both
// the timer and the link are checked so the test knows what must stop.
TEST_F(SimLink, ASettingsChangeLeavesNoOldLinkPolling) {
    startSim({QStringLiteral("--device"), QStringLiteral("mx4"), QStringLiteral("--pty"), rt.path(), QStringLiteral("--com"),
              QStringLiteral("7")});
    serialSetup(1);
    ASSERT_EQ(Dll_Init(), 1);
    LinkSession* s = LinkSession::current();
    ASSERT_TRUE(waitUntil([] { return IsRefresh() == 1 && pUIShareMem->NoReplyTicks <= 1; }, 10000));
    ASSERT_TRUE(s->PollTimer()->isActive());
    EXPECT_EQ(s->PollTimer()->objectName(), QStringLiteral("TM_WNJ"));
    ASSERT_TRUE(s->CurrentLink() && s->CurrentLink()->isOpen());
    EXPECT_EQ(s->CurrentLink()->objectName(), QStringLiteral("Comm_WNJ"));
    // The operator switches to the press over TCP, a cell of the link matrix that opens nothing.
    TFrm_setParam dlg(s);
    dlg.RB_ylj_mx4->click();
    dlg.RB_socket->click();
    dlg.Btn_Save->click();
    EXPECT_EQ(pUIShareMem->DevType, 2);
    EXPECT_FALSE(s->PollTimer()->isActive());
    EXPECT_EQ(s->CurrentLink(), nullptr);
    // The serial link object stays a child of the session but must be closed. An empty slFuncList
    // means no command queued for the old controller is left to send.
    EXPECT_FALSE(s->findChild<SerialLink*>()->isOpen());
    EXPECT_TRUE(State().slFuncList.isEmpty());
}

} // namespace
