#include "Cleanup.h"

#include "AppFiles.h"
#include "Backup.h"
#include "StepProgress.h"
#include "TestDatabase.h"

#include <QSqlError>
#include <QSqlQuery>

namespace records {

QString CleanupRangeProblem(CleanupMode mode, const QString& from, const QString& to) {
    if (from.isEmpty() || to.isEmpty()) {
        switch (mode) {
        case CleanupMode::Dates:
            return QStringLiteral("请先选择试验日期");
        case CleanupMode::TestNumbers:
            return QStringLiteral("请先输入检测编号");
        case CleanupMode::SampleNumbers:
            return QStringLiteral("请先输入样品编号");
        }
    }
    for (const auto& s : CleanupStatements(mode, from, to))
        if (const db::TranslatedStatement t = db::TranslateStatement(s.first, s.second); !t.ok())
            return t.error;
    return QString();
}

QList<QPair<int, QStringList>> CleanupStatements(CleanupMode mode, const QString& from, const QString& to) {
    const int first = mode == CleanupMode::Dates ? 28 : mode == CleanupMode::TestNumbers ? 31 : 34;
    return {{first, {from, to}}, {first + 1, {from, to}}, {first + 2, {from, to}}};
}

QString CleanupDoneMessage(const CleanupResult& r) {
    if (r.specimens + r.points + r.samples == 0) return kCleanupNothingText;
    return kCleanupDoneText + QStringLiteral("共删除%1条试验记录。").arg(r.specimens);
}

CleanupResult CleanRange(const QString& appDir, CleanupMode mode, const QString& from, const QString& to,
                         const QDateTime& now, StepProgress* progress) {
    CleanupResult r;
    const auto statements = CleanupStatements(mode, from, to);
    // A value the statements cannot take stops the cleanup before anything is written.
    if (const QString problem = CleanupRangeProblem(mode, from, to); !problem.isEmpty()) {
        r.error = problem;
        return r;
    }
    const BackupResult backup = TakeDailyBackup(appDir, now, progress);
    r.backupPath = backup.path;
    if (!backup.ok) {
        r.backupFailed = true;
        r.error = backup.error;
        return r;
    }
    if (progress) progress->setStage(QStringLiteral("正在清理数据…"));
    const QString connection = StepConnectionName("cleanup");
    const std::optional<db::LinkTarget> link = db::MainLinkTarget(appDir, &r.error);
    if (!link) return r;
    if (link->engine == db::Engine::PostgreSQL) {
        // The server decides who may: an operator's login is refused at the first sample row, and the
        // transaction takes everything back. No statement limit: a large range takes its time.
        db::ServerSession session;
        session.statementTimeoutMs = 0;
        QList<qint64> rows;
        r.ok = db::OpenServerDatabase(connection, link->server, &r.error, session) &&
               db::RunStatements(connection, statements, &r.error, &rows, /*excludeWriters=*/true);
        if (r.ok) {
            r.specimens = rows.value(0);
            r.points = rows.value(1);
            r.samples = rows.value(2);
        }
        if (r.ok && r.specimens + r.points + r.samples > 0) {
            if (progress) progress->setStage(QStringLiteral("正在整理数据库…"));
            // The server's own compaction: the deleted rows' space is taken back for new rows.
            QSqlQuery q(db::Database(connection));
            if (!q.exec(QStringLiteral("VACUUM (ANALYZE) TestNo, OriginalData, TestMain")))
                qWarning("VACUUM failed: %s", qPrintable(q.lastError().text()));
        }
        db::RemoveDatabase(connection);
        return r;
    }
    const QString database = appfiles::AppPath(appfiles::AppFile::Database, appDir);
    QList<qint64> rows;
    r.ok = db::OpenDatabaseFile(connection, database, &r.error) &&
           db::RunStatements(connection, statements, &r.error, &rows);
    db::RemoveDatabase(connection);
    if (!r.ok) return r;
    // Specimens, points, samples: the order of the statements.
    r.specimens = rows.value(0);
    r.points = rows.value(1);
    r.samples = rows.value(2);
    if (r.specimens + r.points + r.samples == 0) return r; // nothing freed, nothing to give back
    if (progress) progress->setStage(QStringLiteral("正在压缩数据库…"));
    // As before, a compaction that fails leaves the database as it was (cleaned, locked).
    if (!db::CompactDatabaseFileVia(database, appfiles::AppPath(appfiles::AppFile::CompactScratch, appDir)))
        qWarning("compaction of %s failed", qPrintable(database));
    return r;
}

} // namespace records
