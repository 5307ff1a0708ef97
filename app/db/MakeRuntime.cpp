// Build step: the database and its companions in the runtime folder. Existing files are kept, in
// whatever case the folder spells them.
#include "AppFiles.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

using appfiles::AppFile;

// Takes the runtime folder and the path of the digest script to copy in; returns 2 on a short
// command line, otherwise 1 if any step failed and 0 if all succeeded.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: quarnel_mkruntime RUNTIME_DIR SHA_JS\n");
        return 2;
    }
    const QString dir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + u'/';
    const QString shaSource = QString::fromLocal8Bit(argv[2]);
    int rc = 0;
    // Every step below runs even after an earlier one has failed; rc only records that a failure
    // happened.
    for (AppFile f : {AppFile::BackupDir, AppFile::ExportDir})
        if (!QDir().mkpath(appfiles::AppPath(f, dir))) rc = 1;
    const QString database = appfiles::AppPath(AppFile::Database, dir);
    // The database's own folder is made before the file is created; this mkpath result is not
    // checked.
    QDir().mkpath(QFileInfo(database).absolutePath());
    // Each file is made only when it is absent, so a rebuild never replaces a database, link or
    // script that is already there.
    if (!QFileInfo::exists(database)) {
        QString error;
        if (!db::CreateDatabaseFile(database, true, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            rc = 1;
        }
    }
    const QString mainLink = appfiles::AppPath(AppFile::MainLink, dir);
    if (!QFileInfo::exists(mainLink) &&
        !db::WriteLinkFile(mainLink, appfiles::RelativeName(AppFile::Database), QString()))
        rc = 1;
    const QString exportLink = appfiles::AppPath(AppFile::ExportLink, dir);
    // The export link is written with an empty file name and a data source, where the main link
    // names the database file.
    if (!QFileInfo::exists(exportLink) && !db::WriteLinkFile(exportLink, QString(), db::kExportDataSource))
        rc = 1;
    const QString sha = appfiles::AppPath(AppFile::DigestScript, dir);
    if (!QFileInfo::exists(sha) && !QFile::copy(shaSource, sha)) rc = 1;
    return rc;
}
