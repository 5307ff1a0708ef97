#pragma once
// The export file: a new database built from the selected samples alone. It holds the schema of
// the test database, every row of the base tables, and the selected samples with all of their
// specimens and curve points, each row with its own Id: the same content as a copy of the whole
// database from which every other test was deleted, without a byte of the tests left out, at a
// cost that grows with the selection and not with the database.
#include "Engine.h"

#include <QDateTime>
#include <QPair>
#include <QString>
#include <QStringList>

namespace records {

class StepProgress;

enum class ExportMode {
    Ticked,  // the samples of the ticked specimens (an id list)
    Numbers, // test numbers from..to (texts, trimmed, compared as texts)
    Dates,   // test dates from..to (yyyy-mm-dd), both days included
};

struct ExportSelection {
    ExportMode mode = ExportMode::Ticked;
    QString idList; // Ticked: "0,12,15,0"
    QString from, to;
};

inline const QString kExportDoneText = QStringLiteral("数据已成功导出到");
inline const QString kNoExportDataText = QStringLiteral("没有要导出的数据!");
inline const QString kNoExportRowsText = QStringLiteral("没有要导出的数据！"); // 导出 with an empty list
inline const QString kNoTickText = QStringLiteral("请勾选要导出的数据！");        // 导出 with no row ticked
inline constexpr int kTestNoChars = 100; // TestMain.TestNo holds this many characters
inline const QString kTestNoTooLongText = QStringLiteral("检测编号太长，最多100个字符!");
inline const QString kExportConnectFailedText = QStringLiteral("无法连接数据库，请检测数据库是否存在！");

// The query's checks on a range as it stands in the fields: the message to show, or empty when the
// range may be used (test numbers: both texts, trimmed, none longer than the column; dates: both
// valid and in order, not equal).
QString ExportRangeProblem(ExportMode mode, const QString& from, const QString& to);
// The query of a range that passed the checks: statement S16 with the trimmed texts, or S15 with
// the dates, and its values.
QPair<int, QStringList> ExportQuery(ExportMode mode, const QString& from, const QString& to);

// The list of the ticked samples: "0," then each sample id once, each followed by ",", then "0".
// Ticks on specimens of the samples 12, 12 and 15 give "0,12,15,0"; no tick gives "0,0".
QString BuildIdList(const QStringList& tickedSampleIds);

// "<from>~<to>.mdb" of the untrimmed texts in test-number mode; the moment as
// "yyyymmdd-hhmmss.mdb" otherwise.
QString ExportFileName(ExportMode mode, const QString& from, const QString& to, const QDateTime& now);

struct ExportResult {
    bool ok = false;
    bool sourceFailed = false; // the test database could not be opened
    QString path;
    QString error;
    qint64 samples = 0, specimens = 0, points = 0;
};

// Builds the export of `selection` from the database at sourcePath into target, on the calling
// thread with connections of its own (the source is only read). The file is written beside the
// target and takes its name only when whole; an earlier file of that name is replaced then. On
// failure nothing is left (an earlier file of the name stays as it was). The new file is locked at
// rest and registered as the data source "PemtorDBout".
ExportResult BuildExportFile(const QString& sourcePath, const QString& target,
                             const ExportSelection& selection, StepProgress* progress = nullptr);
// The same from what DBLink.udl names: the file, or a records server whose rows (read in one
// snapshot) make the same export file.
ExportResult BuildExportFile(const db::LinkTarget& source, const QString& target, const ExportSelection& selection,
                             StepProgress* progress = nullptr);

} // namespace records
