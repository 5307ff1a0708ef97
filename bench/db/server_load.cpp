// Several workstations storing tests on one records server at once (a whole-program benchmark, not a
// test): each workstation is a process of its own that creates a sample and stores a specimen with its
// curve every interval, as test management does, and reports how long each store took. At the end the
// server's rows are checked: none lost, none doubled, every specimen's points its own.
//
//   server_load --url URL [--workstations 8] [--interval-ms 2000] [--seconds 300] [--points 600]
//   server_load --race URL [--rounds 100]      two processes creating the same sample, round by round
//   server_load --file PATH [--stores 150]     one workstation on a SQLite file, for comparison
//
// The password comes from libpq's password file, as on a workstation.
#include "BenchDatabase.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString arg(const QStringList& args, const QString& name, const QString& fallback = QString()) {
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

// Every point carries its workstation and store: LoadValue = workstation * 1e6 + store * 1e3 + k
// (k the point's number), so a point in the wrong specimen shows.
QList<CurvePoint> curve(int workstation, int store, int points) {
    QList<CurvePoint> out;
    out.reserve(points);
    for (int k = 0; k < points; ++k)
        out.append(CurvePoint{k * 0.2, workstation * 1e6 + store * 1e3 + k, double(k), std::nullopt});
    return out;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5))];
}

// One store as test management makes it: the sample (found or made), then the specimen with its points.
bool store(const QString& connection, int workstation, int n, int points, double* ms, QString* error) {
    QElapsedTimer t;
    t.start();
    const db::TestMainRow sample{QStringLiteral("01"),
                                 QStringLiteral("LOAD-%1-%2").arg(workstation).arg(n),
                                 QStringLiteral("W%1").arg(workstation),
                                 QStringLiteral("01"),
                                 QStringLiteral("HNT150"),
                                 28,
                                 QDate::currentDate()};
    const auto id = db::AppendTestMain(connection, sample, error);
    if (!id) return false;
    db::SpecimenRow row;
    row.TestMain_Id = *id;
    row.ExperimentNo = 1;
    row.PlayTime = QDateTime::currentDateTime();
    row.MaxDot = workstation * 1e6 + n * 1e3 + points - 1;
    if (!db::SaveSpecimen(connection, row, curve(workstation, n, points), error)) return false;
    *ms = t.nsecsElapsed() / 1e6;
    return true;
}

// A workstation process: stores every interval until the time is up, one line per store on stdout.
int worker(const QStringList& args) {
    const auto server = db::ParseServerUrl(arg(args, "--worker"));
    const int w = arg(args, "--id").toInt();
    const int interval = arg(args, "--interval-ms", "2000").toInt();
    const qint64 end = arg(args, "--until").toLongLong();
    const int points = arg(args, "--points", "600").toInt();
    QString error;
    if (!server || !db::OpenServerDatabase(QStringLiteral("w"), *server, &error)) {
        std::fprintf(stderr, "workstation %d: %s\n", w, qPrintable(error));
        return 1;
    }
    QTextStream out(stdout);
    for (int n = 0;; ++n) {
        const qint64 due = arg(args, "--start").toLongLong() + qint64(n) * interval;
        if (due >= end) break;
        const qint64 wait = due - QDateTime::currentMSecsSinceEpoch();
        if (wait > 0) QThread::msleep(wait);
        double ms = 0;
        if (store(QStringLiteral("w"), w, n, points, &ms, &error))
            out << "stored " << n << ' ' << ms << Qt::endl;
        else
            out << "failed " << n << ' ' << error << Qt::endl;
    }
    db::CloseAllDatabases();
    return 0;
}

QString one(const QString& connection, const QString& sql) {
    QSqlQuery q(db::Database(connection));
    return q.exec(sql) && q.next() ? q.value(0).toString() : QStringLiteral("error: ") + q.lastError().text();
}

int load(const QStringList& args) {
    const QString url = arg(args, "--url");
    const auto server = db::ParseServerUrl(url);
    if (!server) return 2;
    const int workstations = arg(args, "--workstations", "8").toInt();
    const int interval = arg(args, "--interval-ms", "2000").toInt();
    const int seconds = arg(args, "--seconds", "300").toInt();
    const int points = arg(args, "--points", "600").toInt();
    // Every workstation starts at its own offset within the interval, as real tests end when they end.
    const qint64 start = QDateTime::currentMSecsSinceEpoch() + 2000;
    const qint64 until = start + qint64(seconds) * 1000;
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int w = 1; w <= workstations; ++w) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {"--worker", url, "--id", QString::number(w), "--interval-ms", QString::number(interval), "--start",
                  QString::number(start + (w - 1) * interval / workstations), "--until", QString::number(until),
                  "--points", QString::number(points)});
        procs.push_back(std::move(p));
    }
    std::vector<double> times;
    int failed = 0;
    for (auto& p : procs) {
        p->waitForFinished(-1);
        for (const QByteArray& line : p->readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.value(0) == "stored")
                times.push_back(f.value(2).toDouble());
            else if (f.value(0) == "failed") {
                ++failed;
                std::fprintf(stderr, "%s\n", line.constData());
            }
        }
    }
    // The server's rows: one sample and one specimen per store, 600 points each, every point its own.
    QString error;
    if (!db::OpenServerDatabase(QStringLiteral("check"), *server, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString samples = one("check", "select count(*) from TestMain where TestNo like 'LOAD-%'");
    const QString specimens = one("check", "select count(*) from TestNo t join TestMain m on m.Id = t.TestMain_Id "
                                           "where m.TestNo like 'LOAD-%'");
    const QString wrong = one(
        "check",
        QStringLiteral("select count(*) from (select m.Id, count(o.*) as n, "
                       "sum(case when o.LoadValue - mod(o.LoadValue::numeric, 1000) = "
                       "split_part(m.TestNo::text, '-', 2)::bigint * 1000000 + split_part(m.TestNo::text, '-', 3)::bigint * 1000 "
                       "then 0 else 1 end) as alien "
                       "from TestMain m left join OriginalData o on o.TestMain_Id = m.Id "
                       "where m.TestNo like 'LOAD-%' group by m.Id) x where n <> %1 or alien <> 0")
            .arg(points));
    const QString doubled = one("check", "select count(*) from (select TestNo, No, Age_Int from TestMain "
                                         "where TestNo like 'LOAD-%' group by 1, 2, 3 having count(*) > 1) x");
    db::CloseAllDatabases();
    std::printf("workstations %d, interval %d ms, %d s, %d points a test\n", workstations, interval, seconds, points);
    std::printf("stores %zu, failed %d; server rows: samples %s, specimens %s, samples with lost/mixed points %s, "
                "doubled samples %s\n",
                times.size(), failed, qPrintable(samples), qPrintable(specimens), qPrintable(wrong),
                qPrintable(doubled));
    std::printf("store time (sample + specimen + points): p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                percentile(times, 0.5), percentile(times, 0.99), percentile(times, 1.0));
    const bool ok = failed == 0 && samples.toLongLong() == qint64(times.size()) &&
                    specimens.toLongLong() == qint64(times.size()) && wrong == u"0" && doubled == u"0";
    std::printf("%s\n", ok ? "no lost, doubled or mixed row" : "ROWS WRONG");
    return ok ? 0 : 1;
}

// Two processes create sample RACE-<round> at the same moment, round after round: each round ends with
// one row, which both were given.
int raceWorker(const QStringList& args) {
    const auto server = db::ParseServerUrl(arg(args, "--race-worker"));
    const qint64 start = arg(args, "--start").toLongLong();
    const int rounds = arg(args, "--rounds", "100").toInt();
    QString error;
    if (!server || !db::OpenServerDatabase(QStringLiteral("r"), *server, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QTextStream out(stdout);
    for (int n = 0; n < rounds; ++n) {
        // Both wake at the same moment of the clock.
        const qint64 wait = start + n * 100 - QDateTime::currentMSecsSinceEpoch();
        if (wait > 0) QThread::msleep(wait);
        const auto id = db::AppendTestMain(QStringLiteral("r"),
                                           {"01", QStringLiteral("RACE-%1").arg(n), "S1", "01", "HNT150", 28,
                                            QDate::currentDate()},
                                           &error);
        out << n << ' ' << (id ? *id : -1) << Qt::endl;
    }
    db::CloseAllDatabases();
    return 0;
}

int race(const QStringList& args) {
    const QString url = arg(args, "--race");
    const auto server = db::ParseServerUrl(url);
    if (!server) return 2;
    const QString rounds = arg(args, "--rounds", "100");
    const qint64 start = QDateTime::currentMSecsSinceEpoch() + 1500;
    QProcess a, b;
    for (QProcess* p : {&a, &b})
        p->start(QCoreApplication::applicationFilePath(),
                 {"--race-worker", url, "--start", QString::number(start), "--rounds", rounds});
    a.waitForFinished(-1);
    b.waitForFinished(-1);
    const QList<QByteArray> x = a.readAllStandardOutput().split('\n'), y = b.readAllStandardOutput().split('\n');
    int same = 0;
    for (int n = 0; n < rounds.toInt(); ++n)
        if (x.value(n) == y.value(n) && !x.value(n).endsWith(" -1")) ++same;
    QString error;
    db::OpenServerDatabase(QStringLiteral("check"), *server, &error);
    const QString rows = one("check", "select count(*) from TestMain where TestNo like 'RACE-%'");
    const QString distinct = one("check", "select count(distinct TestNo) from TestMain where TestNo like 'RACE-%'");
    db::CloseAllDatabases();
    std::printf("race: %s rounds, both given the same sample in %d; rows %s for %s samples\n", qPrintable(rounds), same,
                qPrintable(rows), qPrintable(distinct));
    return same == rounds.toInt() && rows == rounds && distinct == rounds ? 0 : 1;
}

// The single workstation on the SQLite file: the figure the server's is set beside.
int file(const QStringList& args) {
    const QString path = arg(args, "--file");
    const int stores = arg(args, "--stores", "150").toInt();
    const int points = arg(args, "--points", "600").toInt();
    QString error;
    if (!QFile::exists(path) && !db::CreateDatabaseFile(path, true, &error)) return 1;
    if (!db::OpenDatabaseFile(QStringLiteral("f"), path, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::vector<double> times;
    for (int n = 0; n < stores; ++n) {
        double ms = 0;
        if (!store(QStringLiteral("f"), 1, n, points, &ms, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        times.push_back(ms);
    }
    db::CloseAllDatabases();
    std::printf("SQLite, one workstation: %d stores of %d points: p50 %.1f ms, p99 %.1f ms\n", stores, points,
                percentile(times, 0.5), percentile(times, 0.99));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains("--worker")) return worker(args);
    if (args.contains("--race-worker")) return raceWorker(args);
    if (args.contains("--race")) return race(args);
    if (args.contains("--file")) return file(args);
    if (args.contains("--bench-db")) {
        // The benchmarks' three-year database (made once), for the migration's figures.
        const QString path = benchdb::MadeDatabase(benchdb::SizeFromEnvironment());
        std::printf("%s\n", qPrintable(path));
        return path.isEmpty() ? 1 : 0;
    }
    if (args.contains("--url")) return load(args);
    std::fprintf(stderr, "usage: server_load --url URL [--workstations 8] [--interval-ms 2000] [--seconds 300]\n"
                         "       server_load --race URL [--rounds 100] | --file PATH [--stores 150] | --bench-db\n");
    return 2;
}
