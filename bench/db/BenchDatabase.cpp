/*
 * Supplies the data-layer benchmarks with one shared database. Its size and location come from the
 * environment, the file is generated only when it is missing, and it is then opened on the
 * connection the caller names. Every failure is reported on standard error rather than thrown.
 */
#include "BenchDatabase.h"

#include "TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>

namespace benchdb {

dbgen::Size SizeFromEnvironment() {
    const int specimens = qEnvironmentVariableIsSet("QUARNEL_BENCH_DB_SPECIMENS")
                              ? qEnvironmentVariableIntValue("QUARNEL_BENCH_DB_SPECIMENS")
                              : 100000;
    dbgen::Size size;
    size.specimens = std::max(10, specimens);
    // For example, 100000 specimens give 30000 samples and 10 million points, while 10 give 3
    // samples and 1000 points.
    size.samples = std::max(1, size.specimens * 3 / 10);
    size.points = qint64(size.specimens) * 100;
    return size;
}

QString MadeDatabase(const dbgen::Size& size) {
    // Every benchmark program lives in a folder of its own below bench/; bench_db's keeps the file.
    const QString path = QDir::cleanPath(
        QFileInfo(qEnvironmentVariable("QUARNEL_BENCH_DB",
                                       QCoreApplication::applicationDirPath() +
                                           QStringLiteral("/../db/Press1-bench-%1.mdb").arg(size.specimens)))
            .absoluteFilePath());
    // Any existing file is reused as it is. With QUARNEL_BENCH_DB set, the name does not carry the
    // size, so a file of another size is reused too.
    if (QFileInfo::exists(path)) return path;
    std::printf("generating %s: %d samples, %d specimens, %lld points\n", qPrintable(path), size.samples,
                size.specimens, size.points);
    QElapsedTimer t;
    t.start();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!dbgen::Generate(path, size, nullptr, &error)) {
        std::fprintf(stderr, "generation failed: %s\n", qPrintable(error));
        // The half-written file is removed so that the next run generates it again instead of
        // reusing it.
        QFile::remove(path);
        return QString();
    }
    std::printf("generated in %.1f s\n", t.elapsed() / 1000.0);
    return path;
}

bool OpenBenchDatabase(const QString& connection, const QString& path) {
    QString error;
    if (db::OpenDatabaseFile(connection, path, &error)) return true;
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return false;
}

} // namespace benchdb
