#pragma once
// Deleting the tests of a range: the day's backup first, then the three deleting statements of the
// range in one transaction, then the compaction that takes the deleted rows' bytes out of the file.
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace records {

class StepProgress;

// The items of the range selector, in their order.
enum class CleanupMode { Dates = 0, TestNumbers = 1, SampleNumbers = 2 };

inline const QString kCleanupDoneText = QStringLiteral("数据成功清理！");
inline const QString kCleanupNothingText = QStringLiteral("没有符合条件的数据，未删除任何记录。");
inline const QString kCleanupBackupFailedText = QStringLiteral("备份失败！数据未清理。");

// The checks before anything is done: the message to show, or empty. Both texts of the mode must be
// there ("请先选择试验日期", "请先输入检测编号", "请先输入样品编号"), and dates must be dates.
QString CleanupRangeProblem(CleanupMode mode, const QString& from, const QString& to);

// The statements of a mode with their values, in the order they run (specimens, points, samples).
QList<QPair<int, QStringList>> CleanupStatements(CleanupMode mode, const QString& from, const QString& to);

struct CleanupResult {
    bool ok = false;
    bool backupFailed = false; // nothing was deleted
    QString backupPath;
    QString error;
    qint64 specimens = 0, points = 0, samples = 0; // rows deleted
};

// What a cleanup that went through says: "数据成功清理！共删除N条试验记录。" with the specimens removed,
// or kCleanupNothingText when the range matched no row at all.
QString CleanupDoneMessage(const CleanupResult& r);

// Runs the cleanup of from..to on appDir/db/Press1.mdb on the calling thread with a connection of
// its own; no connection of ours may be open on the database (the compaction replaces the file).
// Deletes nothing unless the day's backup was written and the values are valid.
CleanupResult CleanRange(const QString& appDir, CleanupMode mode, const QString& from, const QString& to,
                         const QDateTime& now, StepProgress* progress = nullptr);

} // namespace records
