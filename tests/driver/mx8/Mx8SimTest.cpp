// The MX8 path through the exports against vuxsim, over a pseudo-terminal and over loopback TCP.
#include "Mx8Fixture.h"

#include "DriverRuntime.h"
#include "core/ShareMem.h"
#include "core/Status.h"
#include "protocols/mx8/Mx8Protocol.h"
#include "MonitorWindow.h"
#include "codecs/HexText.h"
#include "vux_dll.h"

#include <CtrlData.h>
#include <TensileEval.h>
#include <TextCodec.h>

#include <QListWidget>
#include <QRegularExpression>
#include <cmath>
#include <memory>

using namespace vux;
using namespace mx8test;
using testsupport::waitUntil;

namespace {

// kConn and kMode are the section names of the setup entries that SetUp writes before Dll_Init.
// kSent is the prefix by which sent() picks the sent commands out of the monitor history.
const QString kConn = QStringLiteral("连接参数");
const QString kMode = QStringLiteral("运行模式");
const QString kSent = QStringLiteral("发送——> ");

// The fixture is parameterised on the link: false runs the simulator on a pseudo-terminal and true
// runs it on loopback TCP, as INSTANTIATE_TEST_SUITE_P names them. Each test starts its own
// simulator and driver in SetUp, and TearDown frees them in reverse order.
class Mx8Sim : public ::testing::TestWithParam<bool> {
protected:
    testsupport::TempRuntime rt;
    ProcessClock clock;
    // The simulator is held by pointer so SetUp can build it from arguments that depend on the
    // parameter, and TearDown can stop it only after Dll_Free.
    std::unique_ptr<testsupport::SimProcess> sim;

    bool tcp() const { return GetParam(); }

    void SetUp() override {
        // Globals are reset both before and after a test, so nothing from one run can carry into
        // the next.
        resetMx8Globals();
        QStringList args = {QStringLiteral("--device"),     QStringLiteral("mx8"),
                            QStringLiteral("--specimen"),   QStringLiteral("bar"),
                            QStringLiteral("--peak"),       QStringLiteral("60"),
                            QStringLiteral("--time-scale"), QStringLiteral("0.2")};
        // Over TCP, port 0 is passed and the port actually used comes back from sim->endpoint()
        // for the setup's port entry. Over the pseudo-terminal, the simulator gets the runtime
        // folder and number 7, which matches the serial entry written below.
        if (tcp())
            args << QStringLiteral("--tcp") << QStringLiteral("0");
        else
            args << QStringLiteral("--pty") << rt.path() << QStringLiteral("--com") << QStringLiteral("7");
        sim = std::make_unique<testsupport::SimProcess>(args);
        // If the simulator never becomes ready, its output is printed to show why.
        ASSERT_TRUE(sim->ready()) << sim->output().join(u'\n').toStdString();
        // The result database and the setup are put in the runtime folder before Dll_Init, so the
        // driver starts with them in place.
        copyExpResult(rt);
        // The connection type follows the parameter: 2 with TCP, 1 with the serial port. The
        // device type 3 is the same DevType given to BuildCtrlData in the result check.
        rt.writeSetup({{kConn, QStringLiteral("设备类型"), QStringLiteral("3")},
                       {kConn, QStringLiteral("连接类型"), tcp() ? QStringLiteral("2") : QStringLiteral("1")},
                       {kConn, QStringLiteral("串口"), QStringLiteral("7")},
                       {kConn, QStringLiteral("波特率"), QStringLiteral("9600")},
                       {kConn, QStringLiteral("网口地址"), QStringLiteral("127.0.0.1")},
                       {kConn, QStringLiteral("端口号"), tcp() ? sim->endpoint() : QStringLiteral("8001")},
                       {kConn, QStringLiteral("读写频率"), QStringLiteral("30")},
                       {kMode, QStringLiteral("IsShow"), QStringLiteral("1")}});
        // Dll_Init returns 1 on success. On any other value, the driver's GBK error text is
        // decoded into the failure message.
        ASSERT_EQ(Dll_Init(), 1) << platform::fromGbk(QByteArray(GetErrorStr())).toStdString();
        // Because IsShow is 1, the monitor window must exist and be visible. history() reads its
        // list.
        ASSERT_TRUE(TFrm_dll::current() && TFrm_dll::current()->isVisible());
    }
    void TearDown() override {
        Dll_Free();
        sim.reset();
        resetMx8Globals();
    }

    QStringList history() const {
        QStringList lines;
        // The monitor window's HistoryListBox is read line by line, in display order.
        const QListWidget* h = testsupport::monitorControl<QListWidget>("HistoryListBox");
        for (int i = 0; i < h->count(); ++i)
            lines << h->item(i)->text();
        return lines;
    }
    // The commands sent, blanks removed, a resend counted once.
    QStringList sent() const {
        QStringList out;
        // For each history line that starts with kSent, the text is kept from the end of the
        // prefix up to the last underscore, and its blanks are removed.
        for (const QString& l : history())
            if (l.startsWith(kSent))
                out << l.mid(kSent.size(), l.lastIndexOf(u'_') - kSent.size()).remove(u' ');
        return withoutRepeats(out);
    }
    // The poll is put in the same blank-free form that sent() yields, so polling() can compare the
    // two directly.
    QString poll() const { return mx8::PollCommand().text().remove(u' '); }
    bool polling() const { return sent().contains(poll()); }
    // A poll answer (15 floats) has come in: the readings are live.
    bool live() const {
        for (const QString& l : history())
            if (l.startsWith(QStringLiteral("接收————> 01033C"))) return true;
        return false;
    }
    // The error text is GBK-decoded. StartupReadsFirstThenThePoll expects it to be empty when
    // nothing went wrong.
    QString error() const { return platform::fromGbk(QByteArray(GetErrorStr())); }
    double simValue(const QString& key) {
        const QString s = sim->status();
        // This finds "key=number" in the simulator's status line. For example, with key "fm" and
        // "fm=61234.5" in the status, it returns 61234.5. It returns -1 when the key is absent.
        const QRegularExpressionMatch m = QRegularExpression(key + QStringLiteral("=([-0-9.e+]+)")).match(s);
        return m.hasMatch() ? m.captured(1).toDouble() : -1;
    }
};

TEST_P(Mx8Sim, StartupReadsFirstThenThePoll) {
    // Once the poll shows up in sent(), the eleven startup reads must have gone out first, in
    // order, with the poll as the twelfth command.
    ASSERT_TRUE(waitUntil([&] { return polling(); }, 30000)) << history().join(u'\n').toStdString();
    const QStringList s = sent();
    ASSERT_GE(s.size(), 12);
    EXPECT_EQ(s.mid(0, 11), CommandTexts(mx8::StartupReads()));
    EXPECT_EQ(s[11], poll());
    // The tables came in: the simulated force sensor's point 2 is 20 kN, and the idle machine reads about 0.
    EXPECT_EQ(State().fRegs[37], 20.0f);
    ASSERT_TRUE(waitUntil([&] { return live(); }, 30000));
    EXPECT_LT(std::fabs(R_Load()), 200.0f);
    // The state text that is expected depends on the link, TCP or serial.
    EXPECT_EQ(statusValue(rt, kStateKey),
              tcp() ? QStringLiteral("MX8网口打开正常") : QStringLiteral("MX8万能机串口打开正常"));
    EXPECT_TRUE(error().isEmpty());
}

TEST_P(Mx8Sim, WholeTensileTestIsRecordedAndEvaluated) {
    // The host starts the test and then the simulator starts loading. The test must then end by
    // itself within 90 s, through the recorder's break rule, with no EndTest.
    ASSERT_TRUE(waitUntil([&] { return live(); }, 30000));
    StartTest();
    sim->command(QStringLiteral("start"));
    ASSERT_TRUE(waitUntil([] { return pUIShareMem->TestState == kStateIdle; }, 90000))
        << "the test did not end by itself; rows: "
        << readRows(rt.file(QStringLiteral("ExpResult.mdb"))).size();
    ASSERT_TRUE(State().Mx8Evaluated);

    const auto rows = readRows(rt.file(QStringLiteral("ExpResult.mdb")));
    ASSERT_GT(rows.size(), 20u);
    // The first row is the start row: number 0, tick 0.2, with zero load and zero displacement.
    EXPECT_EQ(rows[0].dataNo, 0);
    EXPECT_DOUBLE_EQ(rows[0].tick, 0.2);
    EXPECT_EQ(rows[0].load, 0.0);
    EXPECT_EQ(rows[0].posi, 0.0);
    Tarr2 pts;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].dataNo, int(i));
        EXPECT_EQ(rows[i].sampleId, QStringLiteral("DLL_LSSY"));
        EXPECT_EQ(rows[i].others, 0.0);
        if (i > 1) {
            EXPECT_GE(rows[i].tick, rows[i - 1].tick);
        }
        // Points are stored as (load, tick) pairs, the same form BreakRule builds. The driver's
        // results must equal a fresh evaluation of the stored rows exactly.
        pts.push_back({{float(rows[i].load), float(rows[i].tick)}});
    }
    const LssyResult e = EvaluateTensile(pts, 50, 90, -1, -1, -1);
    EXPECT_EQ(R_FM(), e.fFM);
    EXPECT_EQ(R_ReH(), e.fReH);
    EXPECT_EQ(R_ReL(), e.fReL);
    CtrlDataInput in;
    in.DevType = 3;
    in.x = 20;
    in.fFM = e.fFM;
    in.fReH = e.fReH;
    in.fReL = e.fReL;
    in.mx8Evaluated = true;
    // The control data for 20 must match, byte for byte, what BuildCtrlData makes from these same
    // results.
    EXPECT_EQ(QByteArray(R_CtrlData(20)), BuildCtrlData(in));
    // And the evaluation found the specimen's own values.
    const double fm = simValue(QStringLiteral("fm"));
    RecordProperty("rows", int(rows.size()));
    RecordProperty("results", QString::asprintf("Fm %.1f ReH %.1f ReL %.1f; specimen %s", double(R_FM()),
                                                double(R_ReH()), double(R_ReL()), qPrintable(sim->status()))
                                  .toStdString());
    // The tolerance is 3 % of the simulator's own Fm; for example, an fm of 60000 allows ±1800.
    // ReH must also exceed ReL, and ReL must exceed half of Fm.
    EXPECT_NEAR(R_FM(), fm, 0.03 * fm);
    EXPECT_GT(R_ReH(), R_ReL());
    EXPECT_GT(R_ReL(), 0.5f * R_FM());
}

TEST_P(Mx8Sim, ToClearZeroesThroughRegisterWritesAndIsRefusedAbovePoint2) {
    ASSERT_TRUE(waitUntil([&] { return live(); }, 30000));
    // Each constant is the first 8 hex digits of a Modbus function 0x10 write. Their start
    // registers are 0x66 = 102, 0xE0 = 224 and 0x14 = 20, which are the registers
    // MakeWriteFloatCmd targets in the Recorder Zeroing test.
    const QString w102 = QStringLiteral("01100066"), w224 = QStringLiteral("011000E0"),
                  w20 = QStringLiteral("01100014");
    // This returns the write commands (prefix 0110) sent from index `from` on, each cut to its
    // slave, function and address.
    auto writesSent = [&](int from) {
        QStringList w;
        for (const QString& c : sent().mid(from))
            if (c.startsWith(QStringLiteral("0110"))) w << c.left(8);
        return w;
    };
    // Idle: the force zero and the displacement zero go to the controller.
    const float rawForce = State().fRegs[8];
    int from = int(sent().size());
    ToClear();
    // The wait lasts until three writes have gone out and the poll is again the latest command
    // sent.
    ASSERT_TRUE(waitUntil([&] { return writesSent(from).size() == 3 && sent().last() == poll(); }, 30000));
    EXPECT_EQ(writesSent(from), QStringList({w102, w224, w20}));
    EXPECT_TRUE(statusValue(rt, kErrorCodeKey).isEmpty());
    EXPECT_NEAR(State().fRegs[51], rawForce, 200);
    ASSERT_TRUE(waitUntil([] { return std::fabs(R_Load()) < 100.0f && R_Posi() == 0.0f; }, 30000));

    // Loading: at or above point 2 (20 kN) the force zero is refused; the displacement is zeroed all the
    // same.
    sim->command(QStringLiteral("start"));
    // The simulator loads until the force is well above point 2 (20 kN, as set up in the startup
    // test) and the displacement has moved.
    ASSERT_TRUE(waitUntil([] { return R_Load() > 25000.0f; }, 60000));
    ASSERT_TRUE(waitUntil([] { return R_Posi() > 1.0f; }, 60000));
    from = int(sent().size());
    ToClear();
    // This time only two writes go out: the force zero at 102 is left out, while the displacement
    // zero is still written.
    ASSERT_TRUE(waitUntil([&] { return writesSent(from).size() == 2; }, 30000));
    EXPECT_EQ(writesSent(from), QStringList({w224, w20}));
    EXPECT_EQ(statusValue(rt, kErrorCodeKey), QStringLiteral("T1003"));
    // The pattern accepts any current force with two decimals. The status state must carry the
    // same text as the error.
    const QRegularExpression refusal(QStringLiteral(
        "^无效的力值清零操作！原因：当前力值\\(\\d+\\.\\d\\d kN\\)大于第2力值标定设定值\\(20 kN\\)。$"));
    EXPECT_TRUE(refusal.match(error()).hasMatch()) << error().toStdString();
    EXPECT_EQ(statusValue(rt, kStateKey), error());
}

// The runs are named Pty and Tcp after the parameter.
INSTANTIATE_TEST_SUITE_P(Links, Mx8Sim, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Tcp" : "Pty"; });

} // namespace
