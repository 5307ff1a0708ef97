// Test management's detail list on the test database at the size of three busy years: the list of
// every specimen (S12, shown at opening and read again after each save until a test number has been
// left) and the list of one test number (S13), read whole into the list's model as the window does.
//
//   QUARNEL_BENCH_DB=<file>            the generated database (shared with bench_db; made when missing)
//   QUARNEL_BENCH_DB_SPECIMENS=<n>     its size, as for bench_db (default 100000)
#include "BenchDatabase.h"
#include "DetailListModel.h"
#include "ListColumns.h"
#include "TestDatabase.h"
#include "WindowFonts.h"

#include <QApplication>
#include <QTableView>
#include <benchmark/benchmark.h>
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

// The text columns sized to their longest text after a load, as the window does, on the list of every
// specimen.
void FitTextColumnsOfAllSpecimens(benchmark::State& state) {
    DetailListModel list(db::kMainConnection);
    if (!list.open(12, {})) state.SkipWithError("S12 failed");
    QTableView view;
    view.setFont(SongtiFont(12));
    view.setModel(&list);
    for (auto _ : state)
        for (const int c : {DetailListModel::ColTestNo, DetailListModel::ColNo, DetailListModel::ColPlayTime})
            FitColumnToContents(&view, c, DetailListModel::width(c), 320);
    state.counters["rows"] = list.rowCount();
}
BENCHMARK(FitTextColumnsOfAllSpecimens)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_size = benchdb::SizeFromEnvironment();
    const QString path = benchdb::MadeDatabase(g_size);
    if (path.isEmpty() || !benchdb::OpenBenchDatabase(db::kMainConnection, path)) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    db::CloseAllDatabases();
    return 0;
}
