// The test database at the size of three busy years: lookups of test management, the detail list of
// one test number, storing a specimen with its curve, the file size per curve point, and compaction
// against a plain copy of the same file.
//
//   QUARNEL_BENCH_DB=<file>            the generated database (kept between runs; default beside the program)
//   QUARNEL_BENCH_DB_SPECIMENS=<n>     size: n specimens, n*3/10 samples, n*100 points (default 100000)
#include "BenchDatabase.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <benchmark/benchmark.h>
#include <chrono>
#include <random>
#include <unistd.h>

namespace {

dbgen::Size g_size;
QString g_path;
qint64 g_points = 0;
const QString kConn = QStringLiteral("bench");

void S9Lookup(benchmark::State& state) {
    std::mt19937 rng(1);
    for (auto _ : state) {
        const int s = int(rng() % unsigned(g_size.samples));
        QSqlQuery q = db::RunStatement(
            9, kConn, {dbgen::TestNoOf(s, g_size), dbgen::SampleNoOf(s), QString::number(dbgen::AgeOf(s))});
        if (!q.next()) state.SkipWithError("S9 found nothing");
        benchmark::DoNotOptimize(q.value(0));
    }
}
BENCHMARK(S9Lookup)->Unit(benchmark::kMicrosecond);

void S10Lookup(benchmark::State& state) {
    std::mt19937 rng(2);
    for (auto _ : state) {
        const int s = int(rng() % unsigned(g_size.samples));
        QSqlQuery q = db::RunStatement(10, kConn, {QString::number(s + 1), QStringLiteral("1")});
        if (!q.next()) state.SkipWithError("S10 found nothing");
        benchmark::DoNotOptimize(q.value(0));
    }
}
BENCHMARK(S10Lookup)->Unit(benchmark::kMicrosecond);

// The detail list of one test number: every row and column read, as the list shows them.
void S13DetailList(benchmark::State& state) {
    std::mt19937 rng(3);
    for (auto _ : state) {
        const int s = int(rng() % unsigned(g_size.samples));
        QSqlQuery q = db::RunStatement(13, kConn, {dbgen::TestNoOf(s, g_size)});
        while (q.next())
            for (int c = 0; c < 31; ++c)
                benchmark::DoNotOptimize(q.value(c));
    }
}
BENCHMARK(S13DetailList)->Unit(benchmark::kMillisecond);

// One specimen row with 600 curve points in one transaction, synced as the program stores it.
void StoreSpecimen600(benchmark::State& state) {
    QList<CurvePoint> points;
    for (int i = 0; i < 600; ++i)
        points.append(CurvePoint{i * 0.2f, float(i) * 0.5f, 0.1f * i, std::nullopt});
    int e = 1000;
    for (auto _ : state) {
        db::SpecimenRow r;
        r.TestMain_Id = 1;
        r.ExperimentNo = ++e;
        r.PlayTime = QDateTime::currentDateTime();
        r.MaxDot = 299.5;
        if (!db::SaveSpecimen(kConn, r, points)) state.SkipWithError("store failed");
    }
    // Take them out again so that runs do not grow the file.
    QSqlQuery(db::Database(kConn))
        .exec(QStringLiteral("delete from OriginalData where TestMain_Id=1 and ExperimentNo>1000"));
    QSqlQuery(db::Database(kConn))
        .exec(QStringLiteral("delete from TestNo where TestMain_Id=1 and ExperimentNo>1000"));
}
BENCHMARK(StoreSpecimen600)->Unit(benchmark::kMillisecond);

void FileSizePerPoint(benchmark::State& state) {
    const double bytes = double(QFileInfo(g_path).size());
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes);
    state.counters["file_MB"] = bytes / 1e6;
    state.counters["bytes_per_point"] = bytes / double(std::max<qint64>(1, g_points));
}
BENCHMARK(FileSizePerPoint)->Iterations(1);

// The full compaction (every table and index rewritten in order) of a copy of the database, and a
// plain copy of the same file, each timed whole.
void CompactVersusCopy(benchmark::State& state) {
    const QString copy = g_path + QStringLiteral(".compact-source");
    const QString plain = g_path + QStringLiteral(".plain-copy");
    const QString scratch = g_path + QStringLiteral(".scratch");
    double compactS = 0, copyS = 0;
    for (auto _ : state) {
        QFile::remove(copy);
        QFile::remove(plain);
        QFile::copy(g_path, copy);
        QElapsedTimer t;
        t.start();
        if (!db::CompactDatabaseFileVia(copy, scratch, db::Compaction::Full))
            state.SkipWithError("compaction failed");
        compactS = t.nsecsElapsed() / 1e9;
        t.restart();
        QFile::copy(g_path, plain);
        copyS = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(compactS);
    }
    state.counters["compact_s"] = compactS;
    state.counters["copy_s"] = copyS;
    state.counters["ratio"] = copyS > 0 ? compactS / copyS : 0;
    QFile::remove(copy);
    QFile::remove(plain);
}
BENCHMARK(CompactVersusCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The compaction after a cleanup of about 1000 specimens (300 samples from the middle of the file),
// as the cleanup runs it: in place where the file allows, else rewritten.
void CompactAfterDeletingVersusCopy(benchmark::State& state) {
    const QString copy = g_path + QStringLiteral(".compact-source");
    const QString plain = g_path + QStringLiteral(".plain-copy");
    const QString scratch = g_path + QStringLiteral(".scratch");
    const QString c = QStringLiteral("bench_delete");
    const int first = g_size.samples / 2;
    double compactS = 0, copyS = 0;
    qint64 before = 0, after = 0;
    for (auto _ : state) {
        QFile::remove(copy);
        QFile::remove(plain);
        QFile::copy(g_path, copy);
        before = QFileInfo(copy).size();
        const QString from = dbgen::TestNoOf(first, g_size), to = dbgen::TestNoOf(first + 299, g_size);
        QString error;
        if (!db::OpenDatabaseFile(c, copy, &error) ||
            !db::RunStatements(c, {{31, {from, to}}, {32, {from, to}}, {33, {from, to}}}, &error))
            state.SkipWithError(qPrintable(error));
        db::RemoveDatabase(c);
        ::sync();
        QElapsedTimer t;
        t.start();
        if (!db::CompactDatabaseFileVia(copy, scratch)) state.SkipWithError("compaction failed");
        compactS = t.nsecsElapsed() / 1e9;
        after = QFileInfo(copy).size();
        t.restart();
        QFile::copy(g_path, plain);
        copyS = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(compactS);
    }
    state.counters["compact_s"] = compactS;
    state.counters["copy_s"] = copyS;
    state.counters["ratio"] = copyS > 0 ? compactS / copyS : 0;
    state.counters["freed_MB"] = (before - after) / 1e6;
    QFile::remove(copy);
    QFile::remove(plain);
}
BENCHMARK(CompactAfterDeletingVersusCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    g_size = benchdb::SizeFromEnvironment();
    g_path = benchdb::MadeDatabase(g_size);
    if (g_path.isEmpty() || !benchdb::OpenBenchDatabase(kConn, g_path)) return 1;
    g_points = g_size.points;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    db::CloseAllDatabases();
    return 0;
}
