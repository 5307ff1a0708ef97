// The curve review of a long test: a specimen of 20 000 stored points (a 2 000 s test at 10 points a
// second) read from a test database file, the review window made and its curve drawn, as a double
// click does; and the drawing alone, as the report and every zoom or move redraw it.
//
//   QUARNEL_BENCH_POINTS=<n>   the points of the specimen (default 20000)
#include "CurvePlot.h"
#include "CurveReviewWindow.h"
#include "TestDatabase.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

int g_points = 20000;
qint64 g_sample = 0;

QList<CurvePoint> LongCurve(int n) {
    QList<CurvePoint> points;
    points.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double t = i * 0.1, x = double(i) / n;
        // A rise with noise, a peak at 80 %, the fall.
        const double f = (x < 0.8 ? 600 * x / 0.8 : 600 * (1 - (x - 0.8) * 4)) + 0.3 * std::sin(i * 1.7);
        points.append(CurvePoint{t, f, t * 0.01, std::nullopt});
    }
    return points;
}

void OpenAndDraw(benchmark::State& state) {
    QImage image(900, 620, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const std::optional<results::ReviewData> data = results::ReadReviewData(
            db::kMainConnection, g_sample, 1, QDateTime(), QStringLiteral("B"), QStringLiteral("S"));
        if (!data || data->group.first().points.size() != g_points) state.SkipWithError("read failed");
        results::TfrmCurveReview w(*data);
        w.resize(900, 620);
        w.Chart1->resize(880, 540);
        w.Chart1->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["points"] = g_points;
}
BENCHMARK(OpenAndDraw)->Unit(benchmark::kMillisecond);

void DrawOnly(benchmark::State& state) {
    results::CurveSeries s;
    s.points = results::CurveXY(LongCurve(g_points), results::CurveAxis::Time);
    s.peak = 600;
    s.colour = Qt::red;
    const QRectF view = results::DataBounds({s});
    QImage image(880, 540, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::white);
        results::DrawCurves(p, QRectF(image.rect()), view, {s}, results::CurveAxis::Time,
                            results::PlotStyle());
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(DrawOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (const int n = qEnvironmentVariableIntValue("QUARNEL_BENCH_POINTS"); n > 0) g_points = n;
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Press1.mdb");
    QString error;
    if (!db::CreateDatabaseFile(path, true, &error) ||
        !db::OpenDatabaseFile(db::kMainConnection, path, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    db::TestMainRow m{QStringLiteral("01"), QStringLiteral("B"),      QStringLiteral("S"),
                      QStringLiteral("01"), QStringLiteral("HNT150"), 28,
                      QDate(2026, 3, 2)};
    g_sample = db::AppendTestMain(db::kMainConnection, m).value_or(0);
    db::SpecimenRow r;
    r.TestMain_Id = g_sample;
    r.ExperimentNo = 1;
    r.PlayTime = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
    r.MaxDot = 600;
    if (!db::SaveSpecimen(db::kMainConnection, r, LongCurve(g_points), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    db::CloseAllDatabases();
    return 0;
}
