// The results on real database files: the rule table (made at connect for a file of an older
// version, read from a look at one without it), the computed columns of the detail list and the
// export list, the PDF report (its text read back with pdftotext, its first page turned into a
// picture with pdftoppm) and what it says when there is nothing to report.
#include "DbFixture.h"
#include "DetailListModel.h"
#include "ExportWindow.h"
#include "ReportCommand.h"
#include "RuleTable.h"
#include "RuleWindow.h"
#include "TestDatabase.h"
#include "TestPictures.h"
#include "TestManagementWindow.h"
#include "TestReport.h"
#include "ValueFormat.h"
#include "totalvar.h"

#include "Dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTextStream>
#include <gtest/gtest.h>
#include <cmath>

using namespace results;

namespace {

// A sample with its specimens stored through the writers test management uses (digests and all);
// each specimen's curve rises to its peak in one point a second and falls.
qint64 StoreSample(const QString& testNo, const QString& no, const QString& item,
                   const QList<std::pair<std::optional<double>, std::optional<double>>>& forces,
                   int age = 28) {
    // The main row is fixed except for test number, sample number, item and age, which defaults to
    // 28; the new row's id is what every specimen below points to through TestMain_Id.
    db::TestMainRow m{QStringLiteral("01"), testNo, no, QStringLiteral("01"), item, age, QDate(2026, 3, 2)};
    QString error;
    const std::optional<qint64> id = db::AppendTestMain(db::kMainConnection, m, &error);
    EXPECT_TRUE(id) << error.toStdString();
    // n numbers the specimens from 1 in list order; it becomes ExperimentNo and the minute of
    // PlayTime, so rows of one sample sort and differ by one minute each.
    int n = 0;
    for (const auto& [maxDot, yield] : forces) {
        ++n;
        db::SpecimenRow r;
        r.TestMain_Id = *id;
        r.ExperimentNo = n;
        r.PlayTime = QDateTime(QDate(2026, 3, 2), QTime(10, n, 0));
        // A missing peak is handed to SaveSpecimen as 0 so the row can be written with its digest;
        // the follow-up update after saving then blanks the column, leaving a digest made over 0
        // and a stored NULL.
        r.MaxDot = maxDot.value_or(0);
        r.DownYieldDot = yield;
        QList<CurvePoint> points;
        // Without a peak the curve still needs a shape, so it is drawn as if the peak were 10.
        const double peak = maxDot.value_or(10);
        // 41 points: the force rises linearly to the peak at k = 30 and falls back to 0 at k = 40;
        // with a peak of 675.0, k = 15 and k = 35 both give 337.5.
        for (int k = 0; k <= 40; ++k)
            points << CurvePoint{k * 0.5, k <= 30 ? peak * k / 30 : peak * (40 - k) / 10, k * 0.1,
                                 std::nullopt};
        EXPECT_TRUE(db::SaveSpecimen(db::kMainConnection, r, points, &error)) << error.toStdString();
        // The row just saved is taken as the one with the largest Id in TestNo, so this only
        // touches the specimen stored on this pass.
        if (!maxDot)
            dbtest::exec(
                QStringLiteral("update TestNo set MaxDot = NULL where Id = (select max(Id) from TestNo)"));
    }
    return *id;
}

// The text of a PDF without its blanks and line breaks (a table cell wraps its text).
QString PdfText(const QString& pdf) {
    // Waits up to 60 s; if pdftotext cannot run, the output is empty and every later Holds fails
    // as well, so the first failure names the missing tool.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(60000)) << "pdftotext (poppler-utils, scripts/deps.sh) is needed";
    // Stripping every whitespace character lets a phrase that a table cell wrapped over two lines
    // still be found as one run.
    return QString::fromUtf8(p.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral("\\s")));
}
// The wanted text is stripped the same way, so expectations may keep their spaces: "第 1 页 共 3 页"
// is looked for as "第1页共3页".
bool Holds(const QString& text, const QString& wanted) {
    return text.contains(QString(wanted).remove(QRegularExpression(QStringLiteral("\\s"))));
}

// Returns the pdffonts table as printed, header included; the report test skips its first two
// lines before checking each font row.
QString PdfFonts(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdffonts"), {pdf});
    EXPECT_TRUE(p.waitForFinished(60000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Each test connects a fresh runtime database and sends dialogs to a scripted recorder, so
// messages() shows what the user would have been told and nothing blocks.
class Results : public ::testing::Test {
protected:
    void SetUp() override {
        rt.connect();
        platform::setDialogs(&dialogs);
    }
    // Unsets the dialogs so nothing after the fixture reaches the recorder, which is destroyed
    // with the fixture.
    void TearDown() override { platform::setDialogs(nullptr); }
    // The texts of all dialogs asked so far, in the order they were asked.
    QStringList messages() const {
        QStringList out;
        for (const auto& a : dialogs.asked)
            out << a.text;
        return out;
    }
    dbtest::DbRuntime rt;
    platform::ScriptedDialogs dialogs;
};

} // namespace

TEST_F(Results, OlderFileGainsTheRuleTableAtConnectAndALookReadsTheDeliveredRules) {
    // Dropping both tables makes the file look like one from before the rules existed.
    dbtest::exec(QStringLiteral("drop table PMItem_Rule"));
    dbtest::exec(QStringLiteral("drop table Lab_Setting"));
    // Closed so the read-only look and the byte comparison see the file exactly as it lies on
    // disk.
    db::CloseDatabase(db::kMainConnection);

    // A look changes nothing, yet the items have their rules.
    const QByteArray before = rt.read(QStringLiteral("db/Press1.mdb"));
    // The separate "look" connection opens the file read-only; the byte compare at the end of this
    // block proves reading the rules wrote nothing into it.
    ASSERT_TRUE(db::OpenDatabaseFileReadOnly(QStringLiteral("look"), rt.databasePath()));
    const std::optional<RuleSet> look = ReadRules(QStringLiteral("look"));
    // The look connection is removed before the asserts, so a failing assert cannot leave it open.
    db::RemoveDatabase(QStringLiteral("look"));
    ASSERT_TRUE(look);
    EXPECT_EQ(look->ruleOf(QStringLiteral("HNT150")).kind, RuleKind::ConcreteCube);
    // Lookup by item code ignores case: "hnt100" finds the HNT100 rule.
    EXPECT_EQ(look->ruleOf(QStringLiteral("hnt100")).length, 100.0); // codes compare without case
    EXPECT_EQ(look->ruleOf(QStringLiteral("SNKZ")).span, 100.0);
    EXPECT_EQ(look->ruleOf(QStringLiteral("SJ707")).width, 70.7);
    EXPECT_EQ(look->ruleOf(QStringLiteral("GJ20")).kind, RuleKind::SteelBar);
    EXPECT_EQ(look->ruleOf(QStringLiteral("NOPE")).kind, RuleKind::None);
    EXPECT_EQ(look->labUnitNo, QStringLiteral("01"));
    EXPECT_EQ(rt.read(QStringLiteral("db/Press1.mdb")), before);

    // The next connect makes the tables with their base rows, once.
    rt.connect();
    EXPECT_EQ(dbtest::column(QStringLiteral("select count(*) from PMItem_Rule")), QStringLiteral("7"));
    EXPECT_EQ(dbtest::column(QStringLiteral("select Value from Lab_Setting")), QStringLiteral("01"));
    rt.connect();
    EXPECT_EQ(dbtest::column(QStringLiteral("select count(*) from PMItem_Rule")), QStringLiteral("7"));
}

TEST_F(Results, RulesAreWrittenTogetherAndAnItemWithoutARuleShowsNoStrength) {
    ItemRule cube;
    cube.PMItemNo = QStringLiteral("HNT150");
    cube.kind = RuleKind::ConcreteCube;
    cube.length = cube.width = 100.0;
    ItemRule none;
    none.PMItemNo = QStringLiteral("SNKY");
    // Both rules and lab number 02 go in one call; the SNKY rule keeps its default kind, None.
    ASSERT_TRUE(WriteRules(db::kMainConnection, {cube, none}, QStringLiteral("02")));
    const RuleSet rules = *ReadRules(db::kMainConnection);
    EXPECT_EQ(rules.ruleOf(QStringLiteral("HNT150")).length, 100.0);
    EXPECT_EQ(rules.ruleOf(QStringLiteral("SNKY")).kind, RuleKind::None);
    EXPECT_EQ(rules.labUnitNo, QStringLiteral("02"));
    // A row the file refuses half-way leaves every rule as it was.
    ItemRule bad = cube;
    bad.kind = RuleKind::SteelBar;
    bad.roundStep = 5;
    // The trigger refuses only the GJ16 row, which comes after the changed HNT150 row in the same
    // call, so the checks after the failed write show the whole call rolled back, lab number
    // included.
    dbtest::exec(
        QStringLiteral("create trigger refuse before insert on PMItem_Rule when new.PMItemNo = 'GJ16' "
                       "begin select raise(abort, 'refused'); end"));
    ItemRule steel = bad;
    steel.PMItemNo = QStringLiteral("GJ16");
    QString error;
    EXPECT_FALSE(WriteRules(db::kMainConnection, {bad, steel}, QStringLiteral("01"), &error));
    // A refused write must also say why through the error text.
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadRules(db::kMainConnection)->ruleOf(QStringLiteral("HNT150")).kind, RuleKind::ConcreteCube);
    EXPECT_EQ(ReadRules(db::kMainConnection)->labUnitNo, QStringLiteral("02"));
}

// 675000 N over 150 × 150 = 22500 mm² is 30.0 MPa; 697.5 kN gives 31.0 and 720.0 kN 32.0, mean
// 31.0, and that group result is repeated on each of the three rows.
TEST_F(Results, DetailListShowsStrengthsAndTheGroupOnEachRowOfTheSample) {
    // 675.0, 697.5, 720.0 kN on 150 mm cubes: 30.0, 31.0, 32.0 MPa, the mean 31.0.
    StoreSample(QStringLiteral("T1"), QStringLiteral("S1"), QStringLiteral("HNT150"),
                {{675.0, {}}, {697.5, {}}, {720.0, {}}});
    // Two cubes only: no group result. A bar: ReL and Rm, each on its own.
    StoreSample(QStringLiteral("T1"), QStringLiteral("S2"), QStringLiteral("HNT150"),
                {{675.0, {}}, {697.5, {}}});
    StoreSample(QStringLiteral("T1"), QStringLiteral("S3"), QStringLiteral("GJ20"), {{190.6, 142.1}});
    DetailListModel list(db::kMainConnection);
    ASSERT_TRUE(list.open(13, {QStringLiteral("T1")}));
    // Six rows: S1's three, S2's two, then the single bar of S3, in the order they were stored.
    ASSERT_EQ(list.rowCount(), 6);
    auto cell = [&](int row, int column) { return list.data(list.index(row, column)).toString(); };
    EXPECT_EQ(list.headerData(DetailListModel::ColStrength, Qt::Horizontal).toString(),
              QStringLiteral("强度(MPa)"));
    EXPECT_EQ(cell(0, DetailListModel::ColStrength), QStringLiteral("30.0"));
    EXPECT_EQ(cell(1, DetailListModel::ColStrength), QStringLiteral("31.0"));
    EXPECT_EQ(cell(2, DetailListModel::ColStrength), QStringLiteral("32.0"));
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(cell(r, DetailListModel::ColGroupResult), QStringLiteral("31.0"));
    EXPECT_EQ(cell(3, DetailListModel::ColGroupResult), QStringLiteral("无有效结果：需要3个试块，现有2个"));
    // A 20 mm bar has about 314.16 mm²: 142100 / 314.16 = 452.3 gives ReL 452 and 190600 / 314.16
    // = 606.7 gives Rm 607, rounded to whole MPa.
    EXPECT_EQ(cell(5, DetailListModel::ColStrength), QStringLiteral("ReL 452  Rm 607"));
    EXPECT_EQ(cell(5, DetailListModel::ColGroupResult), QStringLiteral("逐根评定"));
    // The strength is computed, so the view must not offer it for editing.
    EXPECT_FALSE(list.flags(list.index(0, DetailListModel::ColStrength)) & Qt::ItemIsEditable);

    // Deleting a specimen leaves its sample two: no result any more.
    ASSERT_TRUE(list.removeSpecimen(1));
    EXPECT_EQ(cell(0, DetailListModel::ColGroupResult), QStringLiteral("无有效结果：需要3个试块，现有2个"));
    EXPECT_EQ(cell(1, DetailListModel::ColStrength), QStringLiteral("32.0"));
}

TEST_F(Results, ExportListShowsTheSameColumns) {
    StoreSample(QStringLiteral("T1"), QStringLiteral("S1"), QStringLiteral("HNT150"),
                {{675.0, {}}, {697.5, {}}, {720.0, {}}});
    ExportListModel list;
    // The same test number given twice still yields three rows, not six.
    list.setRows(
        ExportListModel::read(db::kMainConnection, 16, {QStringLiteral("T1"), QStringLiteral("T1")}));
    ASSERT_EQ(list.rowCount(), 3);
    // Columns are found by name, so the checks hold wherever the export list places them.
    const int strength = ExportListModel::columnOf(QStringLiteral("Strength"));
    const int group = ExportListModel::columnOf(QStringLiteral("GroupResult"));
    EXPECT_EQ(list.headerData(strength, Qt::Horizontal).toString(), QStringLiteral("强度(MPa)"));
    EXPECT_EQ(list.data(list.index(2, strength)).toString(), QStringLiteral("32.0"));
    EXPECT_EQ(list.data(list.index(0, group)).toString(), QStringLiteral("31.0"));
}

TEST_F(Results, ReportHoldsTheFiguresItsCurvesAndDigestStates) {
    const qint64 cubes = StoreSample(QStringLiteral("2026-0001"), QStringLiteral("S1"),
                                     QStringLiteral("HNT150"), {{675.0, {}}, {697.5, {}}, {720.0, {}}});
    StoreSample(QStringLiteral("2026-0001"), QStringLiteral("S2"), QStringLiteral("GJ20"), {{190.6, {}}});
    // A result changed after it was stored: its digest no longer agrees.
    dbtest::exec(
        QStringLiteral("update TestNo set MaxDot = 721.0 where TestMain_Id = %1 and ExperimentNo = 3")
            .arg(cubes));
    const ReportResult r =
        MakeReport(db::MainDatabase(rt.path()), rt.path(), QStringLiteral("2026-0001"), std::nullopt);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.file, rt.path() + QStringLiteral("Report/试验报告-2026-0001.pdf"));
    // Two samples with 3 + 1 specimens, on three pages as the page footers expected below show.
    EXPECT_EQ(r.samples, 2);
    EXPECT_EQ(r.specimens, 4);
    const QString text = PdfText(r.file);
    for (const char* expected : {"本实验室",
                                 "试验报告",
                                 "2026-0001",
                                 "S1",
                                 "混凝土立方体150（HNT150）",
                                 "混凝土抗压强度（01）",
                                 "28",
                                 "2026-03-02",
                                 "675.0",
                                 "697.5",
                                 "721.0",
                                 "30.0",
                                 "31.0",
                                 "32.0",
                                 "评定结果：31.0 MPa",
                                 "混凝土立方体抗压强度",
                                 "三个值与中间值的差均不超过中间值的15%，取平均值",
                                 "一致",
                                 "不符",
                                 "试验：",
                                 "审核：",
                                 "批准：",
                                 "第 1 页 共 3 页",
                                 "第 3 页 共 3 页",
                                 "峰值 675.0 kN",
                                 "钢筋拉伸"})
        EXPECT_TRUE(Holds(text, QString::fromUtf8(expected))) << expected;
    // The bar without a yield force: its Rm, and no ReL claimed.
    EXPECT_TRUE(Holds(text, QStringLiteral("607")));
    EXPECT_TRUE(Holds(text, QStringLiteral("无有效结果：没有下屈服力值")));
    // The fonts go with the file.
    const QString fonts = PdfFonts(r.file);
    EXPECT_FALSE(fonts.isEmpty());
    // The first two lines are pdffonts' header and rule; each remaining font row must carry a
    // "yes" field, the check that fonts are stored in the file.
    for (const QString& line : fonts.split(u'\n').mid(2))
        if (!line.trimmed().isEmpty()) {
            EXPECT_TRUE(line.contains(QStringLiteral(" yes "))) << line.toStdString();
        }
    // The first page as a picture, for a person to look at.
    const QString png = testsupport::picturePath(QStringLiteral("report-page1"));
    QProcess ppm;
    ppm.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                                           QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                           QStringLiteral("1"), QStringLiteral("-singlefile"), r.file, png});
    ASSERT_TRUE(ppm.waitForFinished(60000));
    // A picture over 10000 bytes is taken as a page that rendered with content, not a blank one.
    EXPECT_TRUE(QFileInfo(png + QStringLiteral(".png")).size() > 10000);
}

TEST_F(Results, ReportNeverClaimsAResultItDoesNotHave) {
    // Each sample lacks one thing a result needs: a third cube, a peak force, a rule for its item,
    // or a nonzero width.
    StoreSample(QStringLiteral("T2"), QStringLiteral("two"), QStringLiteral("HNT150"),
                {{675.0, {}}, {697.5, {}}});
    StoreSample(QStringLiteral("T2"), QStringLiteral("noforce"), QStringLiteral("HNT150"),
                {{std::nullopt, {}}, {697.5, {}}, {720.0, {}}});
    StoreSample(QStringLiteral("T2"), QStringLiteral("norule"), QStringLiteral("HNT999"), {{675.0, {}}});
    // SJ707's width is set to 0 before its sample is stored, so its strength cannot be divided
    // out.
    dbtest::exec(QStringLiteral("update PMItem_Rule set Spec_Width = 0 where PMItemNo = 'SJ707'"));
    StoreSample(QStringLiteral("T2"), QStringLiteral("zerowidth"), QStringLiteral("SJ707"),
                {{85.0, {}}, {90.0, {}}, {95.5, {}}});
    const ReportResult r = MakeReport(db::MainDatabase(rt.path()), rt.path(), QStringLiteral("T2"), std::nullopt);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const QString text = PdfText(r.file);
    EXPECT_TRUE(Holds(text, QStringLiteral("评定结果：无有效结果：需要3个试块，现有2个")));
    EXPECT_TRUE(Holds(text, QStringLiteral("评定结果：无有效结果：试块1没有最大力值")));
    EXPECT_TRUE(Holds(text, QStringLiteral("评定结果：无有效结果：检测项目没有评定规则")));
    EXPECT_TRUE(Holds(text, QStringLiteral("评定结果：无有效结果：试块1规则的宽度缺失或为零")));
    // No group result line anywhere may start with a digit: every sample here fails.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("评定结果：[0-9]"))));

    // Lookups that find nothing: an unknown test number, a known one with an unknown sample, a
    // number over the 100-character limit, and none at all; each must fail with exactly its
    // message.
    struct Case {
        const char* name;
        QString testNo;
        std::optional<QString> no;
        QString error;
    } cases[] = {
        {"no such test", QStringLiteral("NOPE"), std::nullopt,
         QStringLiteral("无有效结果：检测编号“NOPE”没有试验记录")},
        {"no such sample", QStringLiteral("T2"), QStringLiteral("x"),
         QStringLiteral("无有效结果：检测编号“T2”样品编号“x”没有试验记录")},
        {"200 characters", QString(200, u'检'), std::nullopt,
         QStringLiteral("无有效结果：检测编号有200个字符，最多100个，没有这样的试验记录")},
        {"empty", QString(), std::nullopt, QStringLiteral("无有效结果：没有检测编号")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReportResult none = MakeReport(db::MainDatabase(rt.path()), rt.path(), c.testNo, c.no);
        EXPECT_FALSE(none.ok);
        EXPECT_EQ(none.error, c.error);
    }
    // Nothing was written for them.
    EXPECT_EQ(QDir(rt.path() + QStringLiteral("Report")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("试验报告-T2.pdf")});
}

TEST_F(Results, ReportCommandArgumentsAndLongNames) {
    StoreSample(QString(100, u'检'), QStringLiteral("S1"), QStringLiteral("HNT150"),
                {{675.0, {}}, {697.5, {}}, {720.0, {}}});
    // Closed so the command opens the runtime database on its own, as it would when run from the
    // command line.
    db::CloseDatabase(db::kMainConnection);
    QString outText, errText;
    QTextStream out(&outText), err(&errText);
    auto run = [&](const QStringList& args) {
        outText.clear();
        errText.clear();
        return RunReportCommand(args, rt.path(), out, err);
    };
    // Exit code 2 for wrong arguments (none, three positional, -o without a path), 1 when the call
    // is valid but finds nothing, 0 when a report is written.
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}), 2);
    EXPECT_EQ(run({QStringLiteral("a"), QStringLiteral("-o")}), 2);
    EXPECT_EQ(run({QStringLiteral("NOPE")}), 1);
    EXPECT_TRUE(errText.contains(QStringLiteral("无有效结果"))) << errText.toStdString();
    // A hundred characters of CJK are 300 bytes: the name is cut and keeps a digest of the whole.
    ASSERT_EQ(run({QString(100, u'检'), QStringLiteral("S1")}), 0) << errText.toStdString();
    const QStringList written = QDir(rt.path() + QStringLiteral("Report")).entryList(QDir::Files);
    ASSERT_EQ(written.size(), 1);
    // The file name is cut to at most 200 bytes of UTF-8 and must still end in .pdf.
    EXPECT_LE(written.first().toUtf8().size(), 200);
    EXPECT_TRUE(written.first().endsWith(QStringLiteral(".pdf")));
    const QString named = rt.path() + QStringLiteral("mine.pdf");
    // With -o the report goes to the given path instead of the Report folder.
    ASSERT_EQ(run({QString(100, u'检'), QStringLiteral("-o"), named}), 0);
    EXPECT_TRUE(Holds(PdfText(named), QStringLiteral("31.0 MPa")));
}

TEST_F(Results, RuleWindowChecksEveryCellAndSavesTogether) {
    TRuleForm w;
    // The window loads the seven base rules delivered at connect.
    ASSERT_EQ(w.grdRules->rowCount(), 7);
    int cube = -1;
    for (int r = 0; r < w.grdRules->rowCount(); ++r)
        if (w.grdRules->item(r, TRuleForm::ColItemNo)->text() == u"HNT150") cube = r;
    ASSERT_GE(cube, 0);
    EXPECT_EQ(w.kindBox(cube)->currentData().toInt(), int(RuleKind::ConcreteCube));
    EXPECT_EQ(w.grdRules->item(cube, TRuleForm::ColLength)->text(), QStringLiteral("150"));
    EXPECT_EQ(w.cmbLab->currentData().toString(), QStringLiteral("01"));

    // "1,5" is not a valid number, so Save refuses, shows the one invalid-number message and
    // leaves the stored length at 150.
    w.grdRules->item(cube, TRuleForm::ColLength)->setText(QStringLiteral("1,5"));
    EXPECT_FALSE(w.Save());
    EXPECT_EQ(messages(), QStringList{InvalidFloatMessage(QStringLiteral("1,5"))});
    EXPECT_EQ(ReadRules(db::kMainConnection)->ruleOf(QStringLiteral("HNT150")).length, 150.0);

    w.grdRules->item(cube, TRuleForm::ColLength)->setText(QStringLiteral("100"));
    w.grdRules->item(cube, TRuleForm::ColWidth)->setText(QStringLiteral("100"));
    // The lab is chosen by its data, 03, not by its position in the box.
    w.cmbLab->setCurrentIndex(w.cmbLab->findData(QStringLiteral("03")));
    ASSERT_TRUE(w.Save());
    const RuleSet saved = *ReadRules(db::kMainConnection);
    EXPECT_EQ(saved.ruleOf(QStringLiteral("HNT150")).length, 100.0);
    EXPECT_EQ(saved.labUnitNo, QStringLiteral("03"));
    // Saving writes every row of the grid together; rules not touched in the window come back
    // unchanged.
    EXPECT_EQ(saved.ruleOf(QStringLiteral("GJ16")).kind, RuleKind::SteelBar); // the others as they were
}

TEST_F(Results, TestManagementReportsTheCurrentSampleWithF9) {
    StoreSample(QStringLiteral("T9"), QStringLiteral("S1"), QStringLiteral("HNT150"), {{675.0, {}}, {697.5, {}}, {720.0, {}}});
    TfrmchooseItem w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.btnReport->text(), QStringLiteral("试验报告(F9)"));
    EXPECT_EQ(w.actReport->shortcut(), QKeySequence(Qt::Key_F9));
    // With no current row, F9 only asks the user to choose a sample.
    w.DBGrid1->setCurrentIndex(QModelIndex());
    QTest::keyClick(w.windowHandle(), Qt::Key_F9);
    EXPECT_EQ(messages(), QStringList{kChooseSampleText});
    dialogs.asked.clear();
    w.TestNo->setText(QStringLiteral("T9"));
    // Called directly, as when editing of the test number finishes, to load T9's three specimens.
    w.TestNoExit();
    ASSERT_EQ(w.adsTest->rowCount(), 3);
    w.DBGrid1->setCurrentIndex(w.adsTest->index(1, DetailListModel::ColStrength));
    w.DBGrid1->scrollTo(w.adsTest->index(1, DetailListModel::ColGroupResult));
    QApplication::processEvents();
    // The window with the result columns scrolled into view, saved as a picture for a person to
    // look at.
    w.grab().save(testsupport::picturePath(QStringLiteral("test-management-results.png")));
    QTest::keyClick(w.windowHandle(), Qt::Key_F9);
    // With a sample selected, the report is named from both test number and sample number and the
    // saved path is told to the user.
    const QString file = rt.path() + QStringLiteral("Report/试验报告-T9-S1.pdf");
    EXPECT_EQ(messages(), QStringList{kReportSavedText + file});
    EXPECT_TRUE(Holds(PdfText(file), QStringLiteral("评定结果：31.0 MPa")));
}
