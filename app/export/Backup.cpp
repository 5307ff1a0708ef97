/*
 * Writes the day's backup into the backup folder through a connection of its own. It either copies
 * the open database file or dumps the server database when the main link names PostgreSQL. An
 * existing backup of the same day is first renamed aside by asideName, and renamed back if writing
 * the new one fails. StepConnectionName gives each step a distinct connection name, and
 * TakeDailyBackup removes that connection on every return after it is named.
 */
#include "Backup.h"

#include "AppFiles.h"
#include "ServerDump.h"
#include "StepProgress.h"
#include "TestDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>

namespace records {

QString StepConnectionName(const char* what) {
    // The counter is atomic, so steps on different threads never get the same number; for example
    // quarnel_backup_1 and then quarnel_cleanup_2.
    static std::atomic<int> counter{0};
    return QStringLiteral("quarnel_%1_%2").arg(QLatin1String(what)).arg(++counter);
}

QString BackupFilePath(const QString& appDir, const QDate& day, const QString& extension) {
    return appfiles::ResolvePath(appDir, appfiles::RelativeName(appfiles::AppFile::BackupDir) +
                                             QStringLiteral("Press1") + day.toString(QStringLiteral("yyyyMMdd")) +
                                             extension);
}

namespace {

// Press1<yyyymmdd>-<hhmmss>.mdb beside the day's backup, from the time it was written; a name that
// is taken gets a running number.
QString asideName(const QString& dayPath) {
    const QFileInfo fi(dayPath);
    const QString stem = fi.absolutePath() + u'/' + fi.completeBaseName() + u'-' +
                         fi.lastModified().toString(QStringLiteral("hhmmss"));
    const QString extension = u'.' + fi.suffix();
    QString name = stem + extension;
    // The loop tries stem.ext, then stem-2.ext, stem-3.ext and so on. It also skips dangling
    // symlinks, for which exists() alone is false.
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = stem + u'-' + QString::number(n) + extension;
    return name;
}

} // namespace

BackupResult TakeDailyBackup(const QString& appDir, const QDateTime& now, StepProgress* progress) {
    BackupResult r;
    if (progress) progress->setStage(QStringLiteral("正在备份数据库…"));
    const QString database = appfiles::AppPath(appfiles::AppFile::Database, appDir);
    const QString folder = appfiles::AppPath(appfiles::AppFile::BackupDir, appDir);
    if (!QFileInfo(folder).isDir()) {
        r.error = QStringLiteral("备份文件夹不存在：") + folder;
        return r;
    }
    const std::optional<db::LinkTarget> link = db::MainLinkTarget(appDir);
    // Without a link, or with another engine, the database file itself is backed up.
    const bool server = link && link->engine == db::Engine::PostgreSQL;
    const QString connection = StepConnectionName("backup");
    if (!server && !db::OpenDatabaseFileReadOnly(connection, database, &r.error)) {
        db::RemoveDatabase(connection);
        return r;
    }
    r.path = BackupFilePath(appDir, now.date(), server ? kServerBackupExtension : QStringLiteral(".mdb"));
    // The earlier backup of the day steps aside first; it comes back if the new one fails.
    if (QFileInfo::exists(r.path) || QFileInfo(r.path).isSymLink()) {
        const QString aside = asideName(r.path);
        if (!QFile::rename(r.path, aside)) {
            r.error = QStringLiteral("不能改名：") + r.path;
            db::RemoveDatabase(connection);
            return r;
        }
        r.keptAside = aside;
    }
    if (server)
        r.ok = DumpServerDatabase(link->server, r.path, &r.error);
    else
        r.ok = db::CopyOpenDatabase(connection, r.path, &r.error, [progress](qint64 done, qint64 total) {
            if (progress) progress->setValue(done, total);
        });
    db::RemoveDatabase(connection);
    // If moving the earlier backup back fails, keptAside stays set and still tells where that
    // backup is.
    if (!r.ok && !r.keptAside.isEmpty() && QFile::rename(r.keptAside, r.path)) r.keptAside.clear();
    return r;
}

} // namespace records
