// The MX8 link through the exports against a controller on loopback TCP: start-up reads, polling,
// time-out and re-open, the database check when the link opens, zeroing and the calibration window.
#include "Mx8Fixture.h"

#include "core/ShareMem.h"
#include "core/Status.h"
#include "protocols/mx8/Mx8Protocol.h"
#include "recording/TestPointStore.h"
#include "CalibrationWindow.h"
#include "LinkSession.h"
#include "MonitorWindow.h"
#include "codecs/HexText.h"
#include "vux_dll.h"

#include <Calibration.h>
#include <TextCodec.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace vux;
using namespace mx8test;
using testsupport::waitUntil;

namespace {

const QString kConn = QStringLiteral("连接参数");

class Mx8Link : public ::testing::Test {
protected:
    testsupport::TempRuntime rt;
    ProcessClock clock;
    FakeMx8 fake;

    void SetUp() override {
        resetMx8Globals();
        // Force 1 code = 1 N, displacement 1024 codes = 1 mm (exact in single precision).
        fake.regs[kRegLoadValue + 1] = 0;
        fake.regs[kRegLoadValue + 2] = 100;
        fake.regs[kRegLoadCode + 2] = 100000;
        fake.regs[kRegPosiValue + 2] = 128;
        fake.regs[kRegPosiCode + 2] = 131072;
        fake.regs[kRegSysMaxForce] = 600;
    }
    void TearDown() override {
        Dll_Free();
        resetMx8Globals();
    }
    void start(int linkType = 2, const QString& repeatCnt = QStringLiteral("10")) {
        rt.writeSetup({{kConn, QStringLiteral("设备类型"), QStringLiteral("3")},
                       {kConn, QStringLiteral("连接类型"), QString::number(linkType)},
                       {kConn, QStringLiteral("网口地址"), QStringLiteral("127.0.0.1")},
                       {kConn, QStringLiteral("端口号"), QString::number(fake.port())},
                       {kConn, QStringLiteral("读写频率"), QStringLiteral("20")},
                       {kConn, QStringLiteral("repeatCnt"), repeatCnt}});
        ASSERT_EQ(Dll_Init(), 1);
    }
    QStringList startupReads() const { return CommandTexts(mx8::StartupReads()); }
    QString poll() const { return mx8::PollCommand().text().remove(u' '); }
    QString error() const { return platform::fromGbk(QByteArray(GetErrorStr())); }
};

TEST_F(Mx8Link, StartupReadsInOrderThenThePoll) {
    fake.regs[kRegRawLoad] = 5000;
    fake.regs[kRegRawPosi] = 2560;
    start();
    ASSERT_TRUE(waitUntil([&] { return withoutRepeats(fake.requests).size() >= 12; }));
    const QStringList sent = withoutRepeats(fake.requests);
    EXPECT_EQ(sent.mid(0, 11), startupReads());
    EXPECT_EQ(sent.mid(11), QStringList({poll()}));
    ASSERT_TRUE(waitUntil([] { return R_Load() == 5000.0f; }));
    EXPECT_EQ(R_Posi(), 2.5f);
    EXPECT_EQ(State().fRegs[kRegSysMaxForce], 600.0f);
    // No ExpResult.mdb next to the host: nothing is recorded.
    EXPECT_EQ(statusValue(rt, kErrorCodeKey), QStringLiteral("I1001"));
    EXPECT_EQ(error(), QStringLiteral("当前目录中未找到ExpResult.mdb文件"));
    EXPECT_FALSE(LinkSession::current()->RecorderTimer()->isActive());
}

TEST_F(Mx8Link, DatabaseCheckWhateverTheLink) {
    // The MX8 over USB opens no link, but the check is made all the same.
    const struct {
        const char* what;
        std::function<void()> make;
        QString code;
        bool recording;
    } cases[] = {
        {"missing", [] {}, QStringLiteral("I1001"), false},
        {"corrupt", [&] { rt.writeFile(QStringLiteral("ExpResult.mdb"), QByteArray(2048, '\x7f')); },
         QStringLiteral("I1002"), false},
        {"as built", [&] { copyExpResult(rt); }, QString(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(rt.file(QStringLiteral("ExpResult.mdb")));
        c.make();
        start(3);
        EXPECT_EQ(statusValue(rt, kErrorCodeKey), c.code);
        EXPECT_EQ(LinkSession::current()->RecorderTimer()->isActive(), c.recording);
        EXPECT_EQ(TestPointStoreOpen(), c.recording);
        EXPECT_TRUE(fake.requests.isEmpty());
        Dll_Free();
        EXPECT_FALSE(TestPointStoreOpen());
    }
}

TEST_F(Mx8Link, SilentControllerTimesOutAndTheRequestSurvivesTheReopen) {
    fake.silent = true;
    start(2, QStringLiteral("2")); // 12 ticks without an answer, 6 after the re-read
    ASSERT_TRUE(
        waitUntil([&] { return statusValue(rt, kErrorCodeKey) == QStringLiteral("万能机连接超时"); }));
    // The re-open that follows succeeds (TCP) and empties GetErrorStr again; the record stays.
    ASSERT_TRUE(waitUntil([&] { return fake.requests.size() >= 3; }));
    for (const QString& r : fake.requests)
        EXPECT_EQ(r, startupReads().first());
    // Once it answers again the start-up reads carry on where they stopped, then the poll.
    fake.silent = false;
    ASSERT_TRUE(waitUntil([&] { return fake.requests.contains(poll()); }));
    EXPECT_EQ(withoutRepeats(fake.requests).mid(0, 11), startupReads());
}

TEST_F(Mx8Link, CalibrationWindowWritesSurviveTheReopen) {
    start();
    ASSERT_TRUE(waitUntil([&] { return fake.requests.contains(poll()); }));
    // Save and close at once: the writes are still queued when the window closes.
    QTimer::singleShot(0, [] {
        auto* w = qobject_cast<TFrm_BD*>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        w->Et_MaxLoad->setText(QStringLiteral("500"));
        w->Et_MaxAD->setText(QStringLiteral("1000"));
        w->Btn_Save->click();
        w->Btn_exit->click();
    });
    testsupport::monitorControl<QToolButton>("SpeedButton1")->click();
    // The poll timer runs on while the window is open, so a write may already have gone out; those still
    // queued come before the start-up reads of the re-open.
    const QStringList queue = CommandTexts(State().slFuncList);
    ASSERT_GE(queue.size(), 11);
    EXPECT_EQ(queue.mid(queue.size() - 11), startupReads());
    const QStringList writes = {MakeWriteFloatCmd(170, 500), MakeWriteFloatCmd(190, 1000)};
    EXPECT_EQ(queue.mid(0, queue.size() - 11), writes.mid(2 - (queue.size() - 11)));
    ASSERT_TRUE(waitUntil([&] { return fake.regs[kRegMotorProtectAd] == 1000.0f; }));
    EXPECT_EQ(fake.regs[kRegSysMaxForce], 500.0f);
    // The start-up reads after the writes bring the controller's values back.
    ASSERT_TRUE(waitUntil([&] { return fake.requests.count(poll()) > 0 && fake.requests.last() == poll(); }));
    EXPECT_EQ(State().fRegs[kRegSysMaxForce], 500.0f);
}

TEST_F(Mx8Link, ZeroingGoesToTheController) {
    copyExpResult(rt);
    fake.regs[kRegRawLoad] = 800; // 0.8 kN, below point 2 (100 kN)
    fake.regs[kRegRawPosi] = 7168;
    start();
    ASSERT_TRUE(waitUntil([] { return R_Load() == 800.0f && R_Posi() == 7.0f; }));
    ToClear();
    ASSERT_TRUE(waitUntil([&] {
        return fake.regs[kRegPosiCode + 1] == 0.0f && fake.regs[kRegRawPosi] == 0.0f &&
               fake.regs[kRegLoadCode + 1] == 800.0f;
    }));
    ASSERT_TRUE(waitUntil([] { return R_Load() == 0.0f && R_Posi() == 0.0f; }));
    EXPECT_TRUE(statusValue(rt, kErrorCodeKey).isEmpty());
}

} // namespace
