// Results end to end: three cubes of one sample tested through test management and the press
// window against vuxsim (manage_host, as the operator would), the detail list's strengths and group
// result, then `quarnel --report` in the same runtime folder writes the PDF whose text holds them.
#include "EndToEndFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "TestPictures.h"
#include "ValueFormat.h"

namespace {

class ResultsEndToEnd : public e2e::HostTest {
protected:
    ResultsEndToEnd() : HostTest(MANAGE_HOST, 180000) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(HostTest::SetUp());
        copyFromRuntime(
            {QStringLiteral("db/Press1.mdb"), QStringLiteral("DBLink.udl"), QStringLiteral("sha.js")});
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUARNEL_PROGRAM), dir() + QStringLiteral("quarnel")));
    }
};

TEST_F(ResultsEndToEnd, ThreeCubesGiveTheirStrengthsTheGroupResultAndTheReport) {
    // 60.00, 62.00, 64.00 kN on 150 mm cubes: 60000 / 22500 = 2.667 -> 2.7, 62000 / 22500 = 2.756 -> 2.8,
    // 64000 / 22500 = 2.844 -> 2.8; all within 15 % of the middle 2.756: the mean 186000 / 67500 = 2.756
    // -> 2.8.
    const char* peaks[] = {"60", "62", "64"};
    e2e::HostResult last;
    QStringList stored; // the peaks as stored, kN
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        startMachine("press", QStringLiteral("--specimen cube --peak %1 --rate 12 --start-after 2")
                                  .arg(QString::fromLatin1(peaks[n - 1])));
        last = runHost(
            QStringLiteral("--kind 1 --item HNT150 --test-no 2026-E2E --sample-no S1 --specimen-no %1")
                .arg(n));
        ASSERT_EQ(last.exitCode, 0) << last.log();
        ASSERT_EQ(last.text("specimens"), QString::number(n));
        stored << last.text("maxDot");
        m_sim.reset();
    }
    EXPECT_EQ(last.text("strengths"), QStringLiteral("2.7;2.8;2.8"));
    EXPECT_EQ(last.text("group"), QStringLiteral("2.8"));

    QProcess quarnel;
    quarnel.setWorkingDirectory(dir());
    quarnel.start(dir() + QStringLiteral("quarnel"),
                  {QStringLiteral("--report"), QStringLiteral("2026-E2E"), QStringLiteral("S1"),
                   QStringLiteral("-o"), dir() + QStringLiteral("report.pdf")});
    ASSERT_TRUE(quarnel.waitForFinished(60000));
    EXPECT_EQ(quarnel.exitCode(), 0) << quarnel.readAllStandardError().toStdString();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {dir() + QStringLiteral("report.pdf"), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(60000));
    const QString t =
        QString::fromUtf8(text.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral("\\s")));
    for (const char* expected : {"2026-E2E", "评定结果：2.8MPa", "混凝土立方体抗压强度", "第1页共2页"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(expected))) << expected << "\n" << t.toStdString();
    // Each row: its number, time, the stored peak as shown, its strength and its digest agreeing; the
    // peak marked on its curve.
    const char* strengths[] = {"2.7", "2.8", "2.8"};
    for (int n = 0; n < 3; ++n) {
        const QString peak = FormatForce(stored[n].toDouble()).trimmed();
        const QRegularExpression row(QStringLiteral("%1\\d{4}-\\d\\d-\\d\\d\\d\\d:\\d\\d:\\d\\d%2%3一致")
                                         .arg(QString::number(n + 1), QRegularExpression::escape(peak),
                                              QRegularExpression::escape(QString::fromLatin1(strengths[n]))));
        EXPECT_TRUE(t.contains(row)) << peak.toStdString() << "\n" << t.toStdString();
        EXPECT_TRUE(t.contains(QStringLiteral("峰值%1kN").arg(peak))) << peak.toStdString();
    }
    // Every result as stored: the digests agree.
    EXPECT_TRUE(t.contains(QStringLiteral("3个试块结果的校验值一致")));
    for (int page = 1; page <= 2; ++page) {
        QProcess ppm;
        ppm.start(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-f"),
                   QString::number(page), QStringLiteral("-l"), QString::number(page),
                   QStringLiteral("-singlefile"), dir() + QStringLiteral("report.pdf"),
                   testsupport::picturePath(QStringLiteral("e2e-report-page%1").arg(page))});
        ASSERT_TRUE(ppm.waitForFinished(60000));
    }
}

} // namespace
