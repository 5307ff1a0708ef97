// Export, cleanup and backup on the test database of three busy years, each measured side by side
// with plain copies of the same file in the same run; and the longest the window's event loop stood
// still while each ran as a long step under its progress dialog.
//
//   QUARNEL_BENCH_DB=<file>            the generated database (shared with bench_db; made when missing)
//   QUARNEL_BENCH_DB_SPECIMENS=<n>     its size, as for bench_db (default 100000)
//   QUARNEL_BENCH_EXPORT_DIR=<folder>  where the runtime folder of the runs goes (default beside the program)
#include "Backup.h"
#include "Cleanup.h"
#include "DateField.h"
#include "BenchDatabase.h"
#include "Dialogs.h"
#include "ExportWindow.h"
#include "RadioGroup.h"
#include "ExportBuilder.h"
#include "LongStep.h"
#include "RecordsVerify.h"
#include "TestDatabase.h"
#include "totalvar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QString g_source; // the generated database, only read
QString g_dir;    // runtime folder of the runs: db/, bak/, Export/
const QDateTime kNow(QDate(2026, 3, 21), QTime(12, 0, 0));

QString runtimeFile(const QString& name) {
    return g_dir + name;
}

double threadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// Dirty pages of the previous step are written out first, so that no step pays for another's.
void settle() {
    ::sync();
}

// A plain copy of the database file made by copy(plain), timed; removed again.
double timedCopy(const std::function<void(const QString& plain)>& copy) {
    const QString plain = runtimeFile(QStringLiteral("plain-copy.mdb"));
    QFile::remove(plain);
    settle();
    QElapsedTimer t;
    t.start();
    copy(plain);
    const double s = t.nsecsElapsed() / 1e9;
    QFile::remove(plain);
    return s;
}

// As the program would make one (QFile::copy).
double copySeconds() {
    return timedCopy([](const QString& plain) { QFile::copy(g_source, plain); });
}

// The plain copy synced to disk before it counts as written, as the backup is.
double syncedCopySeconds() {
    return timedCopy([](const QString& plain) {
        QFile::copy(g_source, plain);
        const int fd = ::open(QFile::encodeName(plain).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    });
}

// The same with the kernel's own copy (as cp makes it): the fastest plain copy there is.
double kernelCopySeconds() {
    return timedCopy([](const QString& plain) {
        const int in = ::open(QFile::encodeName(g_source).constData(), O_RDONLY | O_CLOEXEC);
        const int out =
            ::open(QFile::encodeName(plain).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in >= 0 && out >= 0)
            while (::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0) > 0) {
            }
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
    });
}

void clearFolder(const QString& name) {
    QDir d(runtimeFile(name));
    for (const QString& f : d.entryList(QDir::Files | QDir::Hidden))
        d.remove(f);
}

QString runtimeDatabase() {
    return runtimeFile(QStringLiteral("db/Press1.mdb"));
}

// The database the runs read: a link to the generated file (backup and export only read it).
void linkSource() {
    QFile::remove(runtimeDatabase());
    QFile::link(g_source, runtimeDatabase());
}

// A copy of source as the runtime folder's database, for a step that changes it.
void copySource(const QString& source) {
    QFile::remove(runtimeDatabase());
    QFile::copy(source, runtimeDatabase());
}

// The linked database as the export window finds it: through the link file, as the program connects.
void linkSourceForTheWindow() {
    linkSource();
    db::WriteLinkFile(runtimeFile(QStringLiteral("DBLink.udl")), QStringLiteral("db/Press1.mdb"), QString());
}

// The export window's selection of one year's specimens by test date.
void selectOneYear(TfrmDataEpt& w) {
    w.rd1->setItemIndex(0);
    w.testdate->setText(QStringLiteral("2022-01-01"));
    w.testdate1->setText(QStringLiteral("2022-12-31"));
}

// Test numbers from `first` on that hold about n specimens (the generator gives the first samples one
// specimen more than the rest).
records::ExportSelection rangeOf(int firstTest, int specimens) {
    const QString c = QStringLiteral("bench_range");
    const QString first = QStringLiteral("WT%1").arg(firstTest, 6, 10, QLatin1Char('0'));
    QString last = first;
    if (db::OpenDatabaseFileReadOnly(c, g_source)) {
        QSqlQuery q(db::Database(c));
        q.prepare(
            QStringLiteral("SELECT m.TestNo, count(*) FROM TestMain m JOIN TestNo t ON t.TestMain_Id = m.Id "
                           "WHERE m.TestNo >= ? GROUP BY m.TestNo ORDER BY m.TestNo LIMIT 2000"));
        q.addBindValue(first);
        int sum = 0;
        if (q.exec())
            while (sum < specimens && q.next()) {
                sum += q.value(1).toInt();
                last = q.value(0).toString();
            }
    }
    db::RemoveDatabase(c);
    return {records::ExportMode::Numbers, {}, first, last};
}

struct Timing {
    double stepS = 0, stepCpuS = 0, copyS = 0, kernelCopyS = 0;
};

// The step timed (wall, and CPU of this thread), between the two plain copies.
template <typename F> Timing timed(F&& step) {
    Timing t;
    t.copyS = copySeconds();
    settle();
    QElapsedTimer clock;
    const double cpu = threadCpuSeconds();
    clock.start();
    step();
    t.stepS = clock.nsecsElapsed() / 1e9;
    t.stepCpuS = threadCpuSeconds() - cpu;
    t.kernelCopyS = kernelCopySeconds();
    return t;
}

void report(benchmark::State& state, const Timing& t) {
    state.counters["step_s"] = t.stepS;
    state.counters["step_cpu_s"] = t.stepCpuS;
    state.counters["copy_s"] = t.copyS;
    state.counters["kcopy_s"] = t.kernelCopyS;
    state.counters["ratio"] = t.copyS > 0 ? t.stepS / t.copyS : 0;
    state.counters["ratio_kcopy"] = t.kernelCopyS > 0 ? t.stepS / t.kernelCopyS : 0;
}

void BackupVersusCopy(benchmark::State& state) {
    linkSource();
    Timing t;
    for (auto _ : state) {
        clearFolder(QStringLiteral("bak"));
        t = timed([&] {
            const auto r = records::TakeDailyBackup(g_dir, kNow);
            if (!r.ok) state.SkipWithError(qPrintable(r.error));
        });
        state.SetIterationTime(t.stepS);
    }
    report(state, t);
    const double synced = syncedCopySeconds();
    state.counters["synced_copy_s"] = synced;
    state.counters["ratio_synced_copy"] = synced > 0 ? t.stepS / synced : 0;
    clearFolder(QStringLiteral("bak"));
}
BENCHMARK(BackupVersusCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void ExportVersusCopy(benchmark::State& state) {
    linkSource();
    const auto sel = rangeOf(int(state.range(0)), 1000);
    Timing t;
    records::ExportResult r;
    for (auto _ : state) {
        clearFolder(QStringLiteral("Export"));
        t = timed([&] {
            r = records::BuildExportFile(g_source, runtimeFile(QStringLiteral("Export/bench.mdb")), sel);
            if (!r.ok) state.SkipWithError(qPrintable(r.error));
        });
        state.SetIterationTime(t.stepS);
    }
    report(state, t);
    state.counters["specimens"] = double(r.specimens);
    state.counters["points"] = double(r.points);
    state.counters["file_MB"] = QFileInfo(runtimeFile(QStringLiteral("Export/bench.mdb"))).size() / 1e6;
    clearFolder(QStringLiteral("Export"));
}
BENCHMARK(ExportVersusCopy)->Arg(100)->Arg(9000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The generated database as one made before freed pages could be given back in place (no
// auto-vacuum): made once from the generated file and kept beside it.
QString olderSource() {
    const QString older = g_source + QStringLiteral(".older.mdb");
    if (QFileInfo::exists(older)) return older;
    const QString c = QStringLiteral("bench_older");
    bool ok = db::OpenDatabaseFileReadOnly(c, g_source);
    if (ok) {
        QSqlQuery q(db::Database(c));
        ok =
            q.exec(QStringLiteral("PRAGMA auto_vacuum = NONE")) && q.prepare(QStringLiteral("VACUUM INTO ?"));
        q.addBindValue(older);
        ok = ok && q.exec();
    }
    db::RemoveDatabase(c);
    if (!ok || !db::LockDatabaseFile(older)) {
        QFile::remove(older);
        return QString();
    }
    return older;
}

// The cleanup works on a copy of the database of its own (made before the timing); its backup,
// deletion and compaction are timed together. Second argument 1: the database is one made before
// freed pages could be given back in place, so this first cleanup rewrites it whole.
void CleanupVersusCopy(benchmark::State& state) {
    const auto sel = rangeOf(int(state.range(0)), 1000);
    const QString source = state.range(1) ? olderSource() : g_source;
    if (source.isEmpty()) {
        state.SkipWithError("no older database");
        return;
    }
    Timing t;
    qint64 before = 0, after = 0;
    for (auto _ : state) {
        clearFolder(QStringLiteral("bak"));
        copySource(source);
        before = QFileInfo(runtimeDatabase()).size();
        t = timed([&] {
            const auto r =
                records::CleanRange(g_dir, records::CleanupMode::TestNumbers, sel.from, sel.to, kNow);
            if (!r.ok) state.SkipWithError(qPrintable(r.error));
        });
        after = QFileInfo(runtimeDatabase()).size();
        state.SetIterationTime(t.stepS);
    }
    report(state, t);
    state.counters["freed_MB"] = (before - after) / 1e6;
    QFile::remove(runtimeDatabase());
    clearFolder(QStringLiteral("bak"));
}
BENCHMARK(CleanupVersusCopy)
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The export window's query on the GUI thread: the list of one year's specimens (about a third of the
// database) read into the list.
void ExportWindowQueryOneYear(benchmark::State& state) {
    linkSourceForTheWindow();
    platform::ScriptedDialogs dialogs;
    platform::setDialogs(&dialogs);
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        db::ConnectMainDatabase();
        TfrmDataEpt w;
        selectOneYear(w);
        state.ResumeTiming();
        w.Button2Click();
        state.PauseTiming();
        rows = w.dxMemData1->rowCount();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    platform::setDialogs(nullptr);
    db::CloseDatabase(db::kMainConnection);
}
BENCHMARK(ExportWindowQueryOneYear)->Iterations(3)->Unit(benchmark::kMillisecond);

// The window's event loop while a long step runs: a 10 ms timer notes the longest gap between ticks.
// action runs the step its own way (a window's button) instead of RunLongStep(step).
double longestStallMs(const std::function<void(records::StepProgress&)>& step,
                      const std::function<void()>& action = {}) {
    QWidget owner;
    owner.show();
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(10);
    clock.start();
    if (action)
        action();
    else
        RunLongStep(&owner, QStringLiteral("bench"), step);
    longest = std::max(longest, clock.elapsed() - last);
    return double(longest);
}

void WindowStallDuringLongSteps(benchmark::State& state) {
    double backupMs = 0, exportMs = 0, cleanupMs = 0, queryMs = 0;
    for (auto _ : state) {
        linkSourceForTheWindow();
        platform::ScriptedDialogs dialogs;
        platform::setDialogs(&dialogs);
        db::ConnectMainDatabase();
        {
            TfrmDataEpt w;
            selectOneYear(w);
            queryMs = longestStallMs([](records::StepProgress&) {}, [&] { w.Button2Click(); });
        }
        platform::setDialogs(nullptr);
        linkSource();
        clearFolder(QStringLiteral("bak"));
        backupMs =
            longestStallMs([](records::StepProgress& p) { records::TakeDailyBackup(g_dir, kNow, &p); });
        clearFolder(QStringLiteral("Export"));
        const auto sel = rangeOf(100, 1000);
        exportMs = longestStallMs([&](records::StepProgress& p) {
            records::BuildExportFile(g_source, runtimeFile(QStringLiteral("Export/bench.mdb")), sel, &p);
        });
        copySource(g_source);
        clearFolder(QStringLiteral("bak"));
        const auto del = rangeOf(3000, 1000);
        cleanupMs = longestStallMs([&](records::StepProgress& p) {
            records::CleanRange(g_dir, records::CleanupMode::TestNumbers, del.from, del.to, kNow, &p);
        });
    }
    state.counters["backup_max_stall_ms"] = backupMs;
    state.counters["export_max_stall_ms"] = exportMs;
    state.counters["cleanup_max_stall_ms"] = cleanupMs;
    state.counters["year_query_max_stall_ms"] = queryMs;
    QFile::remove(runtimeDatabase());
    clearFolder(QStringLiteral("bak"));
    clearFolder(QStringLiteral("Export"));
}
BENCHMARK(WindowStallDuringLongSteps)->Iterations(1)->Unit(benchmark::kSecond);

// A save beside a long step, as test management stores a test while a scheduled backup, an export or a
// verify reads the database: another connection stores a specimen of 600 curve points every 100 ms
// on a thread of its own until the step has ended. The longest save says how long a save waits for
// the step; the step's own time is how long it would hold the file if it never let go.
// Argument: 0 the day's backup, 1 the export of one year (by test date), 2 the export of all three
// years, 3 verify of the whole database.
void SaveBesideLongStep(benchmark::State& state) {
    const int kind = int(state.range(0));
    copySource(g_source);
    clearFolder(QStringLiteral("bak"));
    clearFolder(QStringLiteral("Export"));
    double stepS = 0, longestSaveMs = 0, meanSaveMs = 0;
    int saves = 0, failed = 0;
    QString failure;
    for (auto _ : state) {
        std::atomic<bool> running{true};
        QThread* saver = QThread::create([&] {
            const QString c = QStringLiteral("bench_saver");
            if (!db::OpenDatabaseFile(c, runtimeDatabase(), &failure)) {
                running = false;
                return;
            }
            QList<CurvePoint> points;
            for (int i = 0; i < 600; ++i)
                points.append(CurvePoint{i * 0.2, i * 0.5, i * 0.01, std::nullopt});
            double total = 0;
            for (int e = 5000; running; ++e) {
                db::SpecimenRow r;
                r.TestMain_Id = 1;
                r.ExperimentNo = e;
                r.PlayTime = QDateTime(QDate(2026, 3, 21), QTime(12, 0));
                r.MaxDot = 300.5;
                QElapsedTimer t;
                t.start();
                QString why;
                const bool ok = bool(db::SaveSpecimen(c, r, points, &why));
                const double ms = t.nsecsElapsed() / 1e6;
                if (!ok) {
                    ++failed;
                    failure = why;
                }
                ++saves;
                total += ms;
                longestSaveMs = std::max(longestSaveMs, ms);
                QThread::msleep(100);
            }
            meanSaveMs = saves ? total / saves : 0;
            QSqlQuery(db::Database(c)).exec(QStringLiteral("delete from OriginalData where ExperimentNo >= 5000"));
            QSqlQuery(db::Database(c)).exec(QStringLiteral("delete from TestNo where ExperimentNo >= 5000"));
            db::RemoveDatabase(c);
        });
        saver->start();
        settle();
        QElapsedTimer clock;
        clock.start();
        bool ok = true;
        QString why;
        switch (kind) {
        case 0: {
            const auto r = records::TakeDailyBackup(g_dir, kNow);
            ok = r.ok;
            why = r.error;
            break;
        }
        case 1:
        case 2: {
            const records::ExportSelection sel{records::ExportMode::Dates, {},
                                               kind == 1 ? QStringLiteral("2022-01-01") : QStringLiteral("2020-01-01"),
                                               kind == 1 ? QStringLiteral("2022-12-31") : QStringLiteral("2025-12-31")};
            const auto r = records::BuildExportFile(runtimeDatabase(), runtimeFile(QStringLiteral("Export/bench.mdb")), sel);
            ok = r.ok;
            why = r.error;
            state.counters["points"] = double(r.points);
            break;
        }
        default: {
            const auto r = records::VerifyDatabaseFile(runtimeDatabase());
            ok = r.opened;
            why = r.error;
            break;
        }
        }
        stepS = clock.nsecsElapsed() / 1e9;
        running = false;
        saver->wait();
        delete saver;
        if (!ok) state.SkipWithError(qPrintable(why));
        state.SetIterationTime(stepS);
    }
    if (failed) std::printf("saves failed: %s\n", qPrintable(failure));
    state.counters["step_s"] = stepS;
    state.counters["saves"] = saves;
    state.counters["failed_saves"] = failed;
    state.counters["longest_save_ms"] = longestSaveMs;
    state.counters["mean_save_ms"] = meanSaveMs;
    QFile::remove(runtimeDatabase());
    clearFolder(QStringLiteral("bak"));
    clearFolder(QStringLiteral("Export"));
}
BENCHMARK(SaveBesideLongStep)->DenseRange(0, 3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The same file bench_db makes and keeps.
    g_source = benchdb::MadeDatabase(benchdb::SizeFromEnvironment());
    if (g_source.isEmpty()) return 1;
    g_dir = QDir(qEnvironmentVariable("QUARNEL_BENCH_EXPORT_DIR", QCoreApplication::applicationDirPath() +
                                                                      QStringLiteral("/export-runtime")))
                .absolutePath() +
            u'/';
    for (const char* folder : {"db", "bak", "Export"})
        QDir().mkpath(g_dir + QLatin1String(folder));
    totalvar::appDir = g_dir;
    qputenv("ODBCINI", QFile::encodeName(g_dir + QStringLiteral("odbc.ini")));
    std::printf("database %s (%.0f MB)\n", qPrintable(g_source), QFileInfo(g_source).size() / 1e6);
    copySeconds(); // the file into the page cache, as on a workstation that has just used it
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    db::CloseAllDatabases();
    return 0;
}
