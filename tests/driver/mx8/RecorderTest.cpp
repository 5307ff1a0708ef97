// The recorder on a real ExpResult.mdb: rows, curve start, break rule, evaluation, database failures and
// the MX8 zeroing.
#include "Mx8Fixture.h"

#include "DriverRuntime.h"
#include "core/ShareMem.h"
#include "core/Status.h"
#include "protocols/mx8/Mx8Protocol.h"
#include "recording/Recorder.h"
#include "recording/TestPointStore.h"
#include "codecs/HexText.h"
#include "vux_dll.h"

#include <Calibration.h>
#include <Clock.h>
#include <CtrlData.h>
#include <TensileEval.h>
#include <TextCodec.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vux;
using namespace mx8test;

namespace {

// The recorder runs on the real database file with a manual clock, so each tick() advances time by
// exactly 50 ms and the tick column of every row can be predicted.
class Recorder : public BlockTest {
protected:
    testsupport::TempRuntime rt;
    platform::ManualClock clock;

    void SetUp() override {
        BlockTest::SetUp();
        // The manual clock is installed before anything reads the time. TearDown removes it only
        // after BlockTest::TearDown has run.
        platform::setClock(&clock);
        copyExpResult(rt);
        setLinearTables();
        ASSERT_TRUE(OpenExpResult());
    }
    void TearDown() override {
        BlockTest::TearDown();
        platform::setClock(nullptr);
    }
    // One tick of TM_savedata with the controller's latest force (N) and displacement (mm).
    void tick(float forceN, float posiMm = 0) {
        State().fRegs[kRegRawLoad] = forceN;
        // Raw displacement is in thousandths of a mm. For example, 1.5 mm is written as 1500 and
        // is stored as posi 1.5 in RowsOfATest.
        State().fRegs[kRegRawPosi] = posiMm * 1000;
        SaveDataTick();
        // The clock advances after the tick, so each row carries the time from before the advance.
        clock.advance(50);
    }
    QString db() const { return rt.file(QStringLiteral("ExpResult.mdb")); }
    int32_t state() const { return pUIShareMem->TestState; }
    QString ctrlData(float d) const { return platform::fromGbk(QByteArray(R_CtrlData(d))); }
};

TEST_F(Recorder, RowsOfATest) {
    StartTest();
    tick(0);
    // Nothing is stored while the force stays at or below the curve start, not even the start row.
    tick(150); // not above 曲线起限
    EXPECT_TRUE(readRows(db()).empty());
    // The first force above the curve start writes two rows: start row 0, with zero load and
    // displacement, and row 1 with this reading. Both carry tick 0.2.
    tick(300, 1.5f);
    // Together with tick()'s own 50 ms, this puts the next tick 1234 ms after the first rows: 0.2
    // + 1.234 = 1.434. The tick after that adds another 0.05, giving 1.484.
    clock.advance(1234 - 50);
    tick(500, 2);
    tick(1000, 2.5f);
    const auto rows = readRows(db());
    ASSERT_EQ(rows.size(), 4u);
    const struct {
        int dataNo;
        double tick, posi, load;
    } expected[] = {{0, 0.2, 0, 0}, {1, 0.2, 1.5, 300}, {2, 1.434, 2, 500}, {3, 1.484, 2.5, 1000}};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].sampleId, QStringLiteral("DLL_LSSY"));
        EXPECT_EQ(rows[i].dataNo, expected[i].dataNo);
        EXPECT_DOUBLE_EQ(rows[i].tick, expected[i].tick);
        EXPECT_NEAR(rows[i].posi, expected[i].posi, 1e-6);
        EXPECT_EQ(rows[i].load, expected[i].load);
        EXPECT_EQ(rows[i].others, 0.0);
    }
    EXPECT_EQ(state(), kStateRunning);
    // While the test runs, only Fm is kept up to date. ReH stays at -1, and the control data
    // reports that reading is unfinished until the evaluation has run.
    EXPECT_EQ(R_FM(), 1000.0f); // the running maximum
    EXPECT_EQ(R_ReH(), -1.0f);
    EXPECT_EQ(ctrlData(20), QStringLiteral(R"({"reason":"读取未完成","results":"失败"})"));
}

TEST_F(Recorder, BreakRule) {
    const struct {
        const char* what;
        float peak;
        // In each case the last force is the first one strictly below the limit. At 25000 the test
        // keeps running and 24999 ends it. At 2000 it keeps running and 1999 ends it.
        std::vector<float> after; // forces after the peak; the last one ends the test
    } cases[] = {
        {"50 kN falls below 25 kN", 50000, {40000, 30000, 25000, 24999}},
        {"3 kN falls below 结束力值", 3000, {2500, 2000, 1999}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartTest();
        // The force ramps up in 500 N steps and lands exactly on the peak, so Fm equals the peak.
        for (float f = 0; f <= c.peak; f += 500)
            tick(f);
        for (size_t i = 0; i + 1 < c.after.size(); ++i) {
            tick(c.after[i]);
            EXPECT_EQ(state(), kStateRunning);
        }
        // The rows are counted before the breaking tick, to show that this tick adds no row.
        const size_t rowsBefore = readRows(db()).size();
        tick(c.after.back());
        EXPECT_EQ(state(), kStateIdle);
        EXPECT_EQ(State().SaveStep, 0);
        // The breaking tick writes no row.
        const auto rows = readRows(db());
        ASSERT_EQ(rows.size(), rowsBefore);
        EXPECT_EQ(rows.back().load, double(c.after[c.after.size() - 2]));

        // The results are the evaluation of the rows as stored.
        Tarr2 pts;
        for (const Row& r : rows)
            pts.push_back({{float(r.load), float(r.tick)}});
        const LssyResult e = EvaluateTensile(pts, 50, 90, -1, -1, -1);
        EXPECT_TRUE(State().Mx8Evaluated);
        EXPECT_EQ(R_FM(), c.peak);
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
        EXPECT_EQ(QByteArray(R_CtrlData(20)), BuildCtrlData(in));
        EXPECT_TRUE(ctrlData(20).contains(QStringLiteral("\"results\":\"成功\"")));
        // One more tick at idle makes the previous state idle as well.
        tick(0); // idle again
        EXPECT_EQ(State().PrevTestState, kStateIdle);
    }
}

TEST_F(Recorder, NoAutomaticEndBelowTheStartJudgingForce) {
    StartTest();
    // The force peaks at 2000 N and then falls to zero. This does not end the test, because the
    // peak never reaches the force from which a fall is judged, so SaveStep stays at 3.
    for (float f : {0.f, 500.f, 1500.f, 2000.f, 1000.f, 10.f, 0.f, 0.f})
        tick(f);
    EXPECT_EQ(state(), kStateRunning);
    EXPECT_EQ(State().SaveStep, 3);
    const size_t n = readRows(db()).size();
    // Once the curve has started, every tick writes a row, including the ones at 10 N and 0 N.
    EXPECT_EQ(n, 8u); // the first row and seven points from 500 N on
    EndTest();
    // EndTest takes effect on the next tick, which brings the state back to idle.
    tick(0);
    EXPECT_EQ(state(), kStateIdle);
    EXPECT_EQ(State().SaveStep, 0);
    // Ended by the host: the rows stay and nothing is evaluated.
    EXPECT_EQ(readRows(db()).size(), n);
    EXPECT_FALSE(State().Mx8Evaluated);
    EXPECT_EQ(R_ReH(), -1.0f);
    EXPECT_TRUE(ctrlData(20).contains(QStringLiteral("读取未完成")));
}

TEST_F(Recorder, CurveThatNeverStartsWritesNothing) {
    StartTest();
    // A steady 200 N never passes the curve start, so no start row is written and the table stays
    // empty.
    for (int i = 0; i < 5; ++i)
        tick(200);
    EndTest();
    tick(0);
    EXPECT_EQ(state(), kStateIdle);
    EXPECT_TRUE(readRows(db()).empty());
}

TEST_F(Recorder, NewTestClearsEveryRow) {
    // The foreign row has another SampleID. After the first test only the 3 rows of that test
    // remain, so starting a test removes rows of any sample.
    ASSERT_TRUE(execOn(db(), QStringLiteral("insert into DataList (SampleID, DataNo) values ('OTHER', 5)")));
    StartTest();
    tick(300);
    tick(400);
    EndTest();
    tick(0);
    ASSERT_EQ(readRows(db()).size(), 3u);
    StartTest();
    tick(100);
    EXPECT_TRUE(readRows(db()).empty());
    // The second test's 100 N tick is below the curve start, so the table is empty and only the
    // running maximum has moved.
    EXPECT_EQ(R_FM(), 100.0f); // reset to -1 on the first tick, then the running maximum
    EXPECT_EQ(R_ReH(), -1.0f);
    EXPECT_EQ(R_ReL(), -1.0f);
}

TEST_F(Recorder, ReadOnlyDatabaseGivesT1002AndRecordingGoesOn) {
    StartTest();
    tick(300);
    ASSERT_EQ(readRows(db()).size(), 2u);
    auto queryOnly = [](bool on) {
        QSqlQuery(QSqlDatabase::database(kExpResultConnection))
            .exec(QStringLiteral("PRAGMA query_only = %1").arg(on ? 1 : 0));
    };
    queryOnly(true);
    tick(400);
    EXPECT_EQ(statusValue(rt, kErrorCodeKey), QStringLiteral("T1002"));
    EXPECT_EQ(statusValue(rt, kStateKey), QStringLiteral("保存试验点数据失败。"));
    EXPECT_EQ(ErrorStrText(), QStringLiteral("保存试验点数据失败。"));
    EXPECT_EQ(state(), kStateRunning);
    queryOnly(false);
    tick(500);
    const auto rows = readRows(db());
    ASSERT_EQ(rows.size(), 3u);
    // The failed 400 N row takes no number: the 500 N row after it becomes DataNo 2.
    EXPECT_EQ(rows.back().dataNo, 2);
    EXPECT_EQ(rows.back().load, 500.0);
}

// Runs body with the rights of an ordinary user, whom file modes bind as they bind the operator's
// account. As root, a child process hands `folder` to "nobody", drops to that user and runs body there;
// its failures are printed by the child and make the result false.
bool AsOrdinaryUser(const QString& folder, const std::function<void()>& body) {
    // When not running as root, body runs here in this process; file modes already bind this user.
    if (geteuid() != 0) {
        body();
        return !::testing::Test::HasFailure();
    }
    const passwd* pw = getpwnam("nobody");
    if (!pw) {
        ADD_FAILURE() << "no user \"nobody\" to run the part that needs an ordinary user";
        return false;
    }
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    // The folder and its files, not its subfolders, are handed to "nobody", so the child may reach
    // the database and work in the folder.
    QStringList paths = {folder};
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        paths << f.filePath();
    for (const QString& p : paths) {
        if (chown(QFile::encodeName(p).constData(), uid, gid) != 0) {
            ADD_FAILURE() << "cannot hand " << qPrintable(p) << " to \"nobody\": " << std::strerror(errno);
            return false;
        }
    }
    // Buffers are flushed before fork so that output still pending is not written by both
    // processes.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        // The groups are dropped first, then the group, then the user, because after setuid the
        // group can no longer be changed. The final geteuid check makes sure root has really been
        // given up.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || geteuid() == 0) _exit(3);
        if (access(QFile::encodeName(folder).constData(), R_OK | W_OK | X_OK) != 0) {
            std::fprintf(stderr, "%s cannot be reached by \"nobody\"\n", qPrintable(folder));
            _exit(4);
        }
        body();
        std::fflush(nullptr);
        // _exit leaves the parent's objects alone. The child's failures reach the parent only
        // through the exit code.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    EXPECT_TRUE(WIFEXITED(status)) << "the ordinary user's part ended by signal " << WTERMSIG(status);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(Recorder, ReadOnlyFile) {
    // The store is closed before the file is made owner-read-only, and body reopens it as the
    // ordinary user. As root, the mode alone would not block the write.
    CloseTestPointStore();
    QFile(db()).setPermissions(QFile::ReadOwner);
    // A store the user may read but not write opens; the first row then fails with T1002.
    const bool passed = AsOrdinaryUser(rt.path(), [&] {
        ASSERT_TRUE(OpenExpResult());
        StartTest();
        tick(300);
        EXPECT_EQ(statusValue(rt, kErrorCodeKey), QStringLiteral("T1002"));
        EXPECT_EQ(statusValue(rt, kStateKey), QStringLiteral("保存试验点数据失败。"));
        EXPECT_EQ(state(), kStateRunning);
    });
    EXPECT_TRUE(passed);
}

TEST_F(Recorder, DatabaseLostDuringATest) {
    StartTest();
    for (float f : {300.f, 3000.f, 5000.f})
        tick(f);
    // Dropping DataList makes the next row fail with T1002, while recording carries on.
    ASSERT_TRUE(execOn(db(), QStringLiteral("drop table DataList")));
    tick(6000);
    EXPECT_EQ(statusValue(rt, kErrorCodeKey), QStringLiteral("T1002"));
    EXPECT_EQ(state(), kStateRunning);
    // At the break the rows cannot be read back: the calculation fails.
    tick(100);
    EXPECT_EQ(state(), kStateIdle);
    EXPECT_EQ(statusValue(rt, kErrorCodeKey), QStringLiteral("T1001"));
    EXPECT_EQ(statusValue(rt, kStateKey), QStringLiteral("计算试验后数据失败。"));
    EXPECT_EQ(ErrorStrText(), QStringLiteral("计算试验后数据失败。"));
    EXPECT_FALSE(State().Mx8Evaluated);
}

// Each case clears the status and the error, removes the folder left by the previous case, builds
// the file, and then opens it. OpenExpResult and TestPointStoreOpen must agree with each other. A
// missing file gives I1001, and every other bad file gives I1002.
TEST_F(Recorder, OpenChecks) {
    CloseTestPointStore();
    const QString path = db();
    const QString missing = QStringLiteral("当前目录中未找到ExpResult.mdb文件");
    const QString failed = QStringLiteral("打开ExpResult.mdb文件失败。");
    const struct {
        const char* what;
        std::function<void()> make;
        bool ok;
        QString code, text;
    } cases[] = {
        {"as built", [&] { copyExpResult(rt); }, true, QString(), QString()},
        {"missing", [&] { QFile::remove(path); }, false, QStringLiteral("I1001"), missing},
        {"not a database", [&] { rt.writeFile(QStringLiteral("ExpResult.mdb"), QByteArray(4096, 'x')); },
         false, QStringLiteral("I1002"), failed},
        {"empty file: a database without DataList",
         [&] { rt.writeFile(QStringLiteral("ExpResult.mdb"), {}); }, false, QStringLiteral("I1002"), failed},
        {"DataList without its columns",
         [&] {
             QFile::remove(path);
             execOn(path, QStringLiteral("create table DataList (ID integer primary key, SampleID text)"));
         },
         false, QStringLiteral("I1002"), failed},
        {"a folder",
         [&] {
             QFile::remove(path);
             QDir().mkdir(path);
         },
         false, QStringLiteral("I1002"), failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteErrorState(QString(), QString());
        SetErrorStr(QString());
        QDir(path).removeRecursively();
        c.make();
        EXPECT_EQ(OpenExpResult(), c.ok);
        EXPECT_EQ(TestPointStoreOpen(), c.ok);
        EXPECT_EQ(statusValue(rt, kErrorCodeKey), c.code);
        EXPECT_EQ(statusValue(rt, kStateKey), c.text);
        EXPECT_EQ(ErrorStrText(), c.text);
    }
    // The store is closed and whatever the last case left at the path is removed, so the fixture's
    // TearDown finds no open store.
    CloseTestPointStore();
    QDir(path).removeRecursively();
}

TEST_F(Recorder, Zeroing) {
    const QString write102 = QStringLiteral("write 102");
    const struct {
        const char* what;
        float forceCode;
        bool refused;
        QString text;
    } cases[] = {
        {"at 1.5 kN with point 2 at 1 kN", 1500, true,
         QStringLiteral("无效的力值清零操作！原因：当前力值(1.50 kN)大于第2力值标定设定值(1 kN)。")},
        {"exactly at point 2", 1000, true,
         QStringLiteral("无效的力值清零操作！原因：当前力值(1.00 kN)大于第2力值标定设定值(1 kN)。")},
        {"below point 2", 500, false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        State().slFuncList.clear();
        WriteErrorState(QString(), QString());
        SetErrorStr(QString());
        // The second load point, 1 kN, has code 1000. A current force code at or above it refuses
        // the force zero, which is why both 1500 and exactly 1000 are refused while 500 is
        // accepted. The displacement table is offset by 123, so raw 5123 reads 5 mm before
        // zeroing.
        setTable(kRegLoadValue, kRegLoadCode, {{0, 0}, {1, 1000}, {10, 10000}});
        setTable(kRegPosiValue, kRegPosiCode, {{0, 123}, {100, 100123}});
        State().fRegs[kRegRawLoad] = c.forceCode;
        State().fRegs[kRegRawPosi] = 5123;
        ToClear();
        // ToClear only moves the state to tare. The writes and the new zeros come from the next
        // SaveDataTick, which returns the state to idle.
        EXPECT_EQ(state(), kStateTare);
        SaveDataTick();
        EXPECT_EQ(state(), kStateIdle);
        EXPECT_EQ(State().PrevTestState, kStateIdle);
        QStringList expected;
        // The force zero at 102 carries the current code and is sent only when accepted. The
        // displacement zeros at 224 and 20 are always queued, each with 0.
        if (!c.refused) expected << MakeWriteFloatCmd(102, c.forceCode);
        expected << MakeWriteFloatCmd(224, 0) << MakeWriteFloatCmd(20, 0);
        EXPECT_EQ(CommandTexts(State().slFuncList), expected);
        EXPECT_EQ(State().fRegs[kRegLoadCode + 1], c.refused ? 0.0f : c.forceCode);
        EXPECT_EQ(statusValue(rt, kErrorCodeKey), c.refused ? QStringLiteral("T1003") : QString());
        EXPECT_EQ(statusValue(rt, kStateKey), c.text);
        EXPECT_EQ(ErrorStrText(), c.text);
        // The image holds the new displacement zero: the next conversion reads 0 mm, not an offset.
        EXPECT_EQ(State().fRegs[kRegPosiCode + 1], 0.0f);
        EXPECT_EQ(State().fRegs[kRegRawPosi], 0.0f);
        mx8::ConvertReadings(State());
        EXPECT_EQ(R_Posi(), 0.0f);
        if (!c.refused) {
            EXPECT_EQ(R_Load(), 0.0f);
        }
    }
}

TEST_F(Recorder, ClearRequestOnlyWhenIdleAndOnAnMx8) {
    StartTest();
    tick(300);
    // During a run, ToClear leaves the state running and only raises ClearReq. The next tick
    // queues no command.
    ToClear();
    EXPECT_EQ(state(), kStateRunning);
    EXPECT_EQ(pUIShareMem->ClearReq, 1);
    tick(300);
    EXPECT_TRUE(State().slFuncList.isEmpty());
    EndTest();
    tick(0);
    // With DevType 1, ToClear does not even enter tare, and a tare state set by hand is left alone
    // by SaveDataTick with nothing queued.
    pUIShareMem->DevType = 1;
    ToClear();
    EXPECT_EQ(state(), kStateIdle);
    // The recorder does nothing for another controller.
    pUIShareMem->TestState = kStateTare;
    SaveDataTick();
    EXPECT_EQ(state(), kStateTare);
    EXPECT_TRUE(State().slFuncList.isEmpty());
}

} // namespace
