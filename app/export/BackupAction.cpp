/*
 * Runs the day's backup as a long step after closing the main connection, then shows either the
 * done box or the failed box.
 */
#include "BackupAction.h"

#include "Backup.h"
#include "Clock.h"
#include "Dialogs.h"
#include "LongStep.h"
#include "TestDatabase.h"
#include "totalvar.h"

bool RunBackupWithProgress(QWidget* parent) {
    db::CloseDatabase(db::kMainConnection);
    const QString appDir = totalvar::appDir;
    // The time is read once before the step, so the backup's day stays fixed even if the step runs
    // past midnight.
    const QDateTime now = platform::clock().now();
    records::BackupResult result;
    RunLongStep(parent, QStringLiteral("数据备份"), [&](records::StepProgress& progress) {
        result = records::TakeDailyBackup(appDir, now, &progress);
    });
    if (!result.ok) {
        // The reason goes only to the log; the operator sees the fixed failure text.
        qWarning("backup failed: %s", qPrintable(result.error));
        platform::dialogs().error(parent, records::kBackupFailedText);
        return false;
    }
    platform::dialogs().info(parent, records::kBackupDoneText);
    return true;
}
