#pragma once
// Where reports are made: `quarnel --report TESTNO [SAMPLENO] [-o FILE.pdf]` without a display, and
// test management's "试验报告" button for the current sample. Both write into Report/ of the runtime
// folder unless a file is named, and both read the records without changing a byte of the database.
#include "Engine.h"

#include <QString>
#include <QStringList>
#include <optional>

class QTextStream;
class QWidget;

namespace results {

inline const QString kReportCommand = QStringLiteral("--report");
inline const QString kReportFolder = QStringLiteral("Report/");

struct ReportResult {
    bool ok = false;
    QString file;  // written
    QString error; // why not ("无有效结果：…" when there is nothing to report)
    int samples = 0, specimens = 0;
};

// The report of testNo (and no) from the database (a file or a records server) into file (empty:
// Report/ of appDir under ReportFileName), made at the clock's now.
ReportResult MakeReport(const db::LinkTarget& database, const QString& appDir, const QString& testNo,
                        const std::optional<QString>& no, const QString& file = QString());

// The command's arguments after "--report"; prints one line and returns 0, 1 (no report) or 2
// (wrong arguments).
int RunReportCommand(const QStringList& rest, const QString& appDir, QTextStream& out, QTextStream& err);

// Test management's button: the report of a sample, and a box that says where it is or why not.
void ReportFromWindow(QWidget* parent, const db::LinkTarget& database, const QString& testNo, const QString& no);
inline const QString kReportSavedText = QStringLiteral("试验报告已保存到 ");
inline const QString kChooseSampleText = QStringLiteral("请先在明细记录中选择样品");

} // namespace results
