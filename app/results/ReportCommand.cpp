/*
 * Builds a report PDF from stored records, for both the command line and test management's window.
 * MakeReport reads the content through a connection of its own and removes it before writing
 * anything. It then picks the file, either the one named or Report/ under the runtime folder,
 * writes the PDF and counts samples and specimens. The other two functions only gather arguments
 * and present MakeReport's result.
 */
#include "ReportCommand.h"

#include "AppFiles.h"
#include "Clock.h"
#include "Dialogs.h"
#include "TestDatabase.h"
#include "TestReport.h"
#include "totalvar.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace results {

ReportResult MakeReport(const db::LinkTarget& database, const QString& appDir, const QString& testNo,
                        const std::optional<QString>& no, const QString& file) {
    // Qt connection names are shared across the whole process, so each call gets a new numbered
    // name and concurrent reports never reuse one.
    static QAtomicInt serial;
    ReportResult r;
    const QString connection = QStringLiteral("report_%1").arg(serial.fetchAndAddRelaxed(1));
    std::optional<ReportContent> content;
    // A look at the records: the report changes nothing in them.
    if (db::OpenTarget(connection, database, true, &r.error))
        content = ReadReport(connection, testNo, no, platform::clock().now(), &r.error);
    // Runs whether the open or the read failed; on failure, r.error already holds the reason set
    // by that call.
    db::RemoveDatabase(connection);
    if (!content) return r;
    r.file = file;
    if (r.file.isEmpty()) {
        const QString folder = appDir + kReportFolder;
        // mkpath also succeeds when the folder already exists.
        if (!QDir().mkpath(folder)) {
            r.error = QStringLiteral("不能建立文件夹：") + folder;
            return r;
        }
        r.file = folder + ReportFileName(testNo, no);
    }
    // Made absolute so the printed and shown location is the full path.
    r.file = QFileInfo(r.file).absoluteFilePath();
    if (!WriteReportPdf(*content, r.file, &r.error)) return r;
    r.ok = true;
    r.samples = int(content->samples.size());
    for (const StoredSample& s : content->samples)
        r.specimens += int(s.specimens.size());
    return r;
}

int RunReportCommand(const QStringList& rest, const QString& appDir, QTextStream& out, QTextStream& err) {
    QStringList positional;
    QString file;
    for (int i = 0; i < rest.size(); ++i) {
        if (rest[i] == u"-o") {
            // A "-o" without a value or given twice is recorded as an empty positional, which the
            // check below rejects: ["T1", "-o"] becomes ["T1", ""] and returns 2. An empty
            // argument typed by the user is rejected the same way.
            if (i + 1 >= rest.size() || !file.isEmpty())
                positional << QString(); // wrong: counted below
            else
                file = rest[++i];
            continue;
        }
        positional << rest[i];
    }
    if (positional.isEmpty() || positional.size() > 2 || positional.contains(QString())) {
        err << "usage: quarnel --report TESTNO [SAMPLENO] [-o FILE.pdf]\n";
        return 2;
    }
    const std::optional<QString> no =
        positional.size() == 2 ? std::optional<QString>(positional[1]) : std::nullopt;
    const ReportResult r =
        MakeReport(db::MainDatabase(appDir), appDir, positional[0], no, file);
    if (!r.ok) {
        err << r.error << '\n';
        return 1;
    }
    out << kReportSavedText << r.file
        << QStringLiteral("（%1 个样品，%2 个试块）").arg(r.samples).arg(r.specimens) << '\n';
    return 0;
}

void ReportFromWindow(QWidget* parent, const db::LinkTarget& database, const QString& testNo,
                      const QString& no) {
    // With no test chosen, no report is attempted.
    if (testNo.isEmpty()) {
        platform::dialogs().info(parent, kChooseSampleText);
        return;
    }
    const ReportResult r = MakeReport(database, totalvar::appDir, testNo, no);
    if (!r.ok) {
        platform::dialogs().error(parent, r.error);
        return;
    }
    platform::dialogs().info(parent, kReportSavedText + r.file);
}

} // namespace results
