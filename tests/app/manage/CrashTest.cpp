// A program killed while it saves: a child saves tests of 600 points in a loop (unsaved_crash_child)
// and is killed with SIGKILL at a random moment, again and again. After every kill the database is
// whole, every stored specimen has all of its points and no point is without its specimen, and every
// test that reached its recovery file is stored by the next start, once.
//
// QUARNEL_CRASH_ROUNDS (default 24) and QUARNEL_CRASH_SEED (default: the time) set the rounds and
// the random moments; scripts/unsaved-crash-soak.sh runs a few hundred.
#include "DbFixture.h"

#include "TestDatabase.h"
#include "TestWorkflow.h"
#include "totalvar.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <random>

using namespace dbtest;

namespace {

int envInt(const char* name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

struct ChildLog {
    QSet<long> begun, secured, stored;
    long last = -1;
    void read(const QByteArray& out) {
        for (const QByteArray& line : out.split('\n')) {
            const QList<QByteArray> w = line.split(' ');
            if (w.size() != 2) continue;
            const long n = w[1].toLong();
            last = std::max(last, n);
            if (w[0] == "begin") begun.insert(n);
            if (w[0] == "secured") secured.insert(n);
            if (w[0] == "stored") stored.insert(n);
        }
    }
};

// The specimen rows of test n (specimen n % 100 + 1 of sample C<n / 100>).
int rowsOf(long n) {
    return column(QStringLiteral("select count(*) from TestNo t join TestMain m on m.Id=t.TestMain_Id where "
                                 "m.TestNo='C%1' and t.ExperimentNo=%2")
                      .arg(n / 100)
                      .arg(n % 100 + 1))
        .toInt();
}

TEST(CrashWhileSaving, EveryKilledSaveIsWholeOrWaitsAndIsStoredOnce) {
    DbRuntime rt;
    const int rounds = envInt("QUARNEL_CRASH_ROUNDS", 24);
    const unsigned seed = unsigned(envInt("QUARNEL_CRASH_SEED", int(QDateTime::currentSecsSinceEpoch() & 0x7fffffff)));
    std::printf("seed %u, %d rounds\n", seed, rounds);
    std::mt19937 rng(seed);
    // Long enough for a few saves, so kills land in every step of one.
    std::uniform_int_distribution<int> killAfterMs(0, 700);

    ChildLog all;
    long next = 0;
    int waitingSeen = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(QStringLiteral("seed %1 round %2").arg(seed).arg(round).toStdString());
        QProcess child;
        child.start(QStringLiteral(CRASH_CHILD), {rt.path(), QString::number(next)});
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains("ready") && t.elapsed() < 30000 && child.state() == QProcess::Running) {
            child.waitForReadyRead(100);
            out += child.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("ready")) << child.readAllStandardError().toStdString();
        QThread::msleep(killAfterMs(rng));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        out += child.readAllStandardOutput();
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
        ChildLog log;
        log.read(out);
        all.begun.unite(log.begun);
        all.secured.unite(log.secured);

        // What the kill left: a whole database, whole specimens.
        rt.connect();
        EXPECT_EQ(column(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
        EXPECT_EQ(column(QStringLiteral("select count(*) from TestNo t where (select count(*) from OriginalData o "
                                        "where o.TestMain_Id=t.TestMain_Id and o.ExperimentNo=t.ExperimentNo) <> 600")),
                  QStringLiteral("0"));
        EXPECT_EQ(column(QStringLiteral("select count(*) from OriginalData o where not exists (select 1 from TestNo t "
                                        "where t.TestMain_Id=o.TestMain_Id and t.ExperimentNo=o.ExperimentNo)")),
                  QStringLiteral("0"));
        // Every test that reached its file is stored or waits in it.
        TestWorkflow flow(db::kMainConnection, rt.path());
        QSet<long> waiting;
        for (const UnsavedTests::Read& r : flow.unsaved().ReadAll(nullptr))
            waiting.insert(r.run->sample.TestNo.mid(1).toLong() * 100 + r.run->ExperimentNo - 1);
        waitingSeen += int(waiting.size());
        for (long n : log.secured)
            EXPECT_TRUE(rowsOf(n) == 1 || waiting.contains(n)) << "test " << n;

        // The next start stores what waits, each once.
        const StoreReport report = flow.StoreWaiting(QDateTime::currentDateTime());
        EXPECT_EQ(report.notStored, 0) << StoreReportText(report).toStdString();
        EXPECT_EQ(flow.unsaved().Count(), 0);
        for (long n : log.secured)
            EXPECT_EQ(rowsOf(n), 1) << "test " << n;
        db::CloseAllDatabases();
        next = std::max(next, log.last + 1);
        if (::testing::Test::HasFailure()) break;
    }
    rt.connect();
    EXPECT_EQ(column(QStringLiteral("select count(*) from (select TestMain_Id, ExperimentNo from TestNo group by 1, 2 "
                                    "having count(*) > 1)")),
              QStringLiteral("0"));
    // Tests begun but killed before their file was whole may be missing; every other one is there.
    for (long n : all.secured)
        EXPECT_EQ(rowsOf(n), 1) << "test " << n;
    std::printf("%lld tests secured, %d found waiting after a kill, %lld begun\n", qint64(all.secured.size()),
                waitingSeen, qint64(all.begun.size()));
}

} // namespace
