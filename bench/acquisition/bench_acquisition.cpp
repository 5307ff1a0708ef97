// Costs of the acquisition windows: one driver sample through TgetdateForm_ok shown offscreen (the
// processing, the texts, the new piece of the curve and the repaint it asks for) as the curve grows to
// 20 000 points and beyond, and the yield search over 20 000 plotted points.
#include "CompressionWindow.h"
#include "CurveChart.h"
#include "DriverApi.h"
#include "SampleCore.h"

#include "Clock.h"
#include "Dialogs.h"
#include "TestRun.h"
#include "totalvar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

using namespace acquisition;

namespace {

float g_load = 0;

const DriverApi& fakeDriver() {
    static const DriverApi api{[] { return uint8_t(1); },
                               [] { return uint8_t(1); },
                               [] { return g_load; },
                               [] { return 1500.0f; },
                               [](uint8_t) {},
                               [] {},
                               [] {},
                               [] {},
                               [] { return uint8_t(1); },
                               [] { return ""; }};
    return api;
}

// A long test on range 1: the force rises slowly with a little noise, never breaks, stays on the axis.
double force(int i) {
    return 5.0 + 0.009 * i + 0.3 * std::sin(i * 0.37);
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void BM_SampleWithChart(benchmark::State& state) {
    const int prefill = int(state.range(0));
    QTemporaryDir dir;
    totalvar::ReadAcsParams(dir.path());
    totalvar::SelectRange(1);
    platform::ManualClock clock;
    platform::ScriptedDialogs dialogs; // every box answered Ok
    platform::setClock(&clock);
    platform::setDialogs(&dialogs);
    setDriverApi(&fakeDriver());
    {
        TestRun run;
        run.testKind = 1;
        TgetdateForm_ok w(run);
        w.show();
        QCoreApplication::processEvents();
        int i = 0;
        for (; i < prefill; ++i) {
            g_load = float(force(i) * 1000);
            clock.advance(200);
            w.TR_LoadTimer();
        }
        QCoreApplication::processEvents(); // the whole curve drawn once
        std::vector<double> us;
        us.reserve(size_t(state.max_iterations));
        for (auto _ : state) {
            g_load = float(force(i++) * 1000);
            clock.advance(200);
            QElapsedTimer t;
            t.start();
            w.TR_LoadTimer();
            QCoreApplication::processEvents(); // the repaint the sample asked for
            us.push_back(double(t.nsecsElapsed()) / 1000.0);
        }
        state.counters["points"] = double(w.SeriesCurve->count());
        state.counters["median_us"] = percentile(us, 0.5);
        state.counters["p90_us"] = percentile(us, 0.9);
        state.counters["p99_us"] = percentile(us, 0.99);
        state.counters["max_us"] = percentile(us, 1.0);
        w.close();
    }
    setDriverApi(nullptr);
    platform::setDialogs(nullptr);
    platform::setClock(nullptr);
    totalvar::ResetTotalVar();
}
BENCHMARK(BM_SampleWithChart)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

// Over the whole curve: a bar that never yields (the search runs to the end), and one that yields at
// a third of its points.
void BM_YieldSearch(benchmark::State& state) {
    const bool yields = state.range(0) != 0;
    QList<double> L;
    for (int i = 0; i < 20000; ++i) {
        double f = 2.0 + 0.01 * i;
        if (yields && i > 6666 && i < 6700) f = 68.0 - 0.1 * (i - 6666);
        L.append(f);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(FindYieldPoint(L));
    state.SetLabel(yields ? "yield at a third" : "no yield point");
}
BENCHMARK(BM_YieldSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
