#pragma once
// The test report: a PDF of one sample or of every sample of a test number, as the lab signs it.
// The lab (the institution marked as this lab), test and sample numbers, record type and item, age,
// test dates, each specimen's force and strength, the group result with the rule's name, each
// specimen's curve drawn as vectors from its stored points, the state of the stored digests of its
// rows (as `quarnel --verify` computes them), page numbers and lines for the signatures. Written with
// Qt's own PDF writer; the fonts are embedded, the text can be copied out.
#include "SampleRecords.h"

#include <QDateTime>
#include <QHash>
#include <QPair>

namespace results {

struct ReportContent {
    Institution lab; // found = false when no institution is marked as this lab
    QList<StoredSample> samples;
    RuleSet rules;
    QHash<QPair<qint64, int>, QList<CurvePoint>> curves; // by sample Id and specimen number
    QDateTime made;
};

// Everything the report of testNo (and sample number no, when given) shows, read from the
// connection. No sample: nothing, and error says "无有效结果：" and why.
std::optional<ReportContent> ReadReport(const QString& connection, const QString& testNo,
                                        const std::optional<QString>& no, const QDateTime& made,
                                        QString* error = nullptr);

// Writes the report to file (a scratch file beside it, put in place when whole). false with error
// when it cannot.
bool WriteReportPdf(const ReportContent& content, const QString& file, QString* error = nullptr);

// "试验报告-<test number>[-<sample number>].pdf", made safe for a file name and short enough for
// any file system (a long number is cut and a short digest of it keeps names apart).
QString ReportFileName(const QString& testNo, const std::optional<QString>& no);

// The text of a sample's group result as the report states it ("31.0 MPa", "无效", "无有效结果：…").
QString GroupResultLine(const SampleEvaluation& e);

inline const QString kReportTitle = QStringLiteral("试验报告");

} // namespace results
