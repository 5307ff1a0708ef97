#pragma once
// The daily backup of the test database into bak/: bak/Press1<yyyymmdd>.mdb always holds the day's
// latest backup; an earlier backup of the same day is first renamed to Press1<yyyymmdd>-<hhmmss>.mdb
// (the time it was written), so no backup is ever overwritten.
#include <QDateTime>
#include <QString>

namespace records {

class StepProgress;

inline const QString kBackupDoneText = QStringLiteral("完成备份！");
inline const QString kBackupFailedText = QStringLiteral("备份失败！");

// appDir/bak/Press1<yyyymmdd>.mdb (components found on disk in another case are taken as they are);
// a records server's backup is pg_dump's archive, Press1<yyyymmdd>.dump.
QString BackupFilePath(const QString& appDir, const QDate& day, const QString& extension = QStringLiteral(".mdb"));
inline const QString kServerBackupExtension = QStringLiteral(".dump");

struct BackupResult {
    bool ok = false;
    QString path;      // the day's backup just written
    QString keptAside; // where the earlier backup of the day went (empty when there was none)
    QString error;     // why it failed
};

// Writes the day's backup of appDir/db/Press1.mdb from a read-only connection of its own on the calling
// thread: the file's pages copied in large pieces under one read transaction (SQLite's backup for a
// WAL file), so it is consistent even while the program's connection is open. Where DBLink.udl names a
// records server, pg_dump writes the server's database (one consistent snapshot) instead. The
// folder bak/ must exist; it is never created. On failure nothing under bak/ has changed.
BackupResult TakeDailyBackup(const QString& appDir, const QDateTime& now, StepProgress* progress = nullptr);

// A connection name no other step of this process uses.
QString StepConnectionName(const char* what);

} // namespace records
