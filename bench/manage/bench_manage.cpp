// Test management's detail list on the test database at the size of three busy years: the list of
// every specimen (S12, shown at opening and read again after each save until a test number has been
// left) and the list of one test number (S13), read whole into the list's model as the window does.
//
//   QUARNEL_BENCH_DB=<file>            the generated database (kept between runs; default beside the program)
//   QUARNEL_BENCH_DB_SPECIMENS=<n>     size: n specimens, n*3/10 samples, n*100 points (default 100000)
#include "DbGenerator.h"
#include "DetailListModel.h"
#include "TestDatabase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <random>

namespace {

dbgen::Size g_size;

void S12AllSpecimens(benchmark::State& state) {
    DetailListModel list(db::kMainConnection);
    for (auto _ : state) {
        if (!list.open(12, {})) state.SkipWithError("S12 failed");
        benchmark::DoNotOptimize(list.rowCount());
    }
    state.counters["rows"] = list.rowCount();
}
BENCHMARK(S12AllSpecimens)->Unit(benchmark::kMillisecond);

void S13OneTestNumber(benchmark::State& state) {
    DetailListModel list(db::kMainConnection);
    std::mt19937 rng(1);
    for (auto _ : state) {
        const int s = int(rng() % unsigned(g_size.samples));
        if (!list.open(13, {dbgen::TestNoOf(s, g_size)})) state.SkipWithError("S13 failed");
        benchmark::DoNotOptimize(list.rowCount());
    }
}
BENCHMARK(S13OneTestNumber)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int specimens = qEnvironmentVariableIsSet("QUARNEL_BENCH_DB_SPECIMENS")
                              ? qEnvironmentVariableIntValue("QUARNEL_BENCH_DB_SPECIMENS")
                              : 100000;
    g_size.specimens = std::max(10, specimens);
    g_size.samples = std::max(1, g_size.specimens * 3 / 10);
    g_size.points = qint64(g_size.specimens) * 100;
    const QString path = qEnvironmentVariable(
        "QUARNEL_BENCH_DB", QCoreApplication::applicationDirPath() +
                                QStringLiteral("/Press1-bench-%1.mdb").arg(g_size.specimens));
    if (!QFileInfo::exists(path)) {
        std::printf("generating %s\n", qPrintable(path));
        QString error;
        if (!dbgen::Generate(path, g_size, nullptr, &error)) {
            std::fprintf(stderr, "generation failed: %s\n", qPrintable(error));
            return 1;
        }
    }
    QString error;
    if (!db::OpenDatabaseFile(db::kMainConnection, path, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    db::CloseAllDatabases();
    return 0;
}
