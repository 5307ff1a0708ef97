// The road of a test without any window: the checks before it, the start of the run, the judgement
// after it and the save, on a real test database.
#include "DbFixture.h"

#include "Clock.h"
#include "RecordsCommand.h"
#include "RecoveryFile.h"
#include "RuleTable.h"
#include "TestDatabase.h"
#include "TestWorkflow.h"
#include "ValueFormat.h"
#include "totalvar.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace dbtest;

// Gives googletest a printer for QString, so a failing EXPECT_EQ on two QStrings shows both texts
// in quotes, converted to std::string, rather than the object's raw bytes.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Each test gets a fresh DbRuntime and TestWorkflow. The fixed time now, 2026-03-04 10:00:00, is
// passed to BeginRun and to the saves, so stored times and curve file names can be compared as
// exact text.
class Workflow : public ::testing::Test {
protected:
    DbRuntime rt;
    TestWorkflow flow;
    const QDateTime now{QDate(2026, 3, 4), QTime(10, 0, 0)};

    // The totalvar globals live for the whole process, so they are reset first and then set for
    // this test. A curRange of 300 with an autoEndMin of 10 gives an exit minimum of 30, the
    // threshold the validity test checks. The connection is opened only after the globals are set.
    void SetUp() override {
        totalvar::ResetTotalVar();
        totalvar::appDir = rt.path();
        totalvar::curRange = 300;
        totalvar::autoEndMin = 10;
        rt.connect();
    }
    // Builds a complete input that passes every check: unit 01, type 01, item HNT150, date
    // 2026-03-04 and age 28. Only the test, sample and specimen numbers vary. Tests break one
    // field of it at a time.
    static TestInput input(const QString& test = QStringLiteral("T1"), const QString& sample = QStringLiteral("S1"),
                           const QString& specimen = QStringLiteral("1")) {
        return {QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("HNT150"), QStringLiteral("2026-03-04"),
                test,                 sample,               specimen,                 QStringLiteral("28")};
    }
    // Reads the single value a query returns through column and converts it to int. A result that
    // is not a number comes back as 0 through toInt.
    static int count(const QString& sql) { return column(sql).toInt(); }
    // An accepted run of the given kind with a peak, a yield force and points.
    std::unique_ptr<TestRun> measured(const TestInput& in, int kind, double peak, double yield = 0) {
        // Uses EXPECT rather than ASSERT because ASSERT needs a void function. On a refusal the
        // null run is returned, so every caller must ASSERT_TRUE on the result before using it.
        WorkflowMessage refusal;
        std::unique_ptr<TestRun> run = flow.CheckTestInput(in, &refusal);
        EXPECT_TRUE(run) << refusal.text.toStdString();
        if (!run) return run;
        // BeginRun comes before the forces and points are set, because BeginRun clears any earlier
        // measurement and would zero them (see the BeginRun test).
        TestWorkflow::BeginRun(*run, kind, now);
        run->maxForce = peak;
        run->yieldForce = yield;
        // The first point has four values: time 0.2, load 1.5, position 0.25 and a fourth value
        // 0.5. The second point has only a time and the peak load, so its position is empty. The
        // save test relies on this, expecting a '-' for that missing position.
        run->dxMemData.append(0.2, 1.5, 0.25, 0.5);
        run->dxMemData.append(0.4, peak);
        return run;
    }
};

TEST_F(Workflow, CheckTestInputRefusesInOrderWithItsIconAndStoresNothing) {
    // Each case breaks one field of a valid input and names the expected message and icon. Fields
    // holding only spaces count as empty. An impossible date and a non-numeric age give Critical,
    // every other case Information. Specimen numbers must lie within 1..100, so both 0 and 101 are
    // refused.
    const struct {
        const char* name;
        std::function<void(TestInput&)> change;
        QString text;
        QMessageBox::Icon icon;
    } cases[] = {
        {"institution", [](TestInput& i) { i.UnitNo = QStringLiteral(" "); }, kChooseUnitText,
         QMessageBox::Information},
        {"item", [](TestInput& i) { i.PMItemNo.clear(); }, kChooseItemText, QMessageBox::Information},
        {"type", [](TestInput& i) { i.JCNo.clear(); }, kChooseTypeText, QMessageBox::Information},
        {"date", [](TestInput& i) { i.testdate.clear(); }, kChooseDateText, QMessageBox::Information},
        {"test number", [](TestInput& i) { i.TestNo = QStringLiteral("  "); }, kEnterTestNoText,
         QMessageBox::Information},
        {"sample number", [](TestInput& i) { i.No.clear(); }, kEnterSampleNoText, QMessageBox::Information},
        {"specimen number", [](TestInput& i) { i.ExperimentNo = QStringLiteral(" "); }, kEnterSpecimenNoText,
         QMessageBox::Information},
        {"bad date", [](TestInput& i) { i.testdate = QStringLiteral("2026-02-30"); },
         QStringLiteral("“2026-02-30”不是有效的日期"), QMessageBox::Critical},
        {"specimen 0", [](TestInput& i) { i.ExperimentNo = QStringLiteral("0"); }, kSpecimenNoRangeText,
         QMessageBox::Information},
        {"specimen 101", [](TestInput& i) { i.ExperimentNo = QStringLiteral("101"); }, kSpecimenNoRangeText,
         QMessageBox::Information},
        {"age", [](TestInput& i) { i.Age_Int = QStringLiteral("abc"); }, QStringLiteral("“abc”不是有效的整数值"),
         QMessageBox::Critical},
        // The earlier check wins: no item and no test number says the item.
        {"order",
         [](TestInput& i) {
             // Two fields are broken at once to pin down the order of the checks: the item check
             // comes before the test-number check.
             i.PMItemNo.clear();
             i.TestNo.clear();
         },
         kChooseItemText, QMessageBox::Information},
    };
    // Every case starts from a fresh valid input, so only the fields that case changes are wrong.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestInput in = input();
        c.change(in);
        WorkflowMessage refusal;
        // A refusal returns a null run and fills the message through the pointer.
        EXPECT_FALSE(flow.CheckTestInput(in, &refusal));
        EXPECT_EQ(refusal.text, c.text);
        EXPECT_EQ(refusal.icon, c.icon);
    }
    // Not one of the refused inputs wrote a sample row, so every refusal happens before anything
    // reaches TestMain.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestMain")), 0);
}

TEST_F(Workflow, TheRunNamesTheStoredSampleRowAndItsOwnItem) {
    // The seeded row's unit 03, item HNT100 and date differ from the input's 01, HNT150 and date.
    // Whatever the run reports must therefore have come from the stored row, not from what was
    // typed.
    exec(QStringLiteral("insert into TestMain (UnitNo, TestNo, No, JCNo, PMItemNo, Age_Int, Dates) values "
                        "('03', 'A001', 'S7', '01', 'HNT100', 28, '2026-02-01')"));
    // Gives specimen 3 of that sample a result row, so specimen 3 counts as done.
    exec(QStringLiteral("insert into TestNo (TestMain_Id, ExperimentNo, MaxDot) select Id, 3, 500 from TestMain"));
    const qint64 id = column(QStringLiteral("select Id from TestMain")).toLongLong();
    // Found again ignoring case; specimen 3 is done, 4 is not.
    WorkflowMessage refusal;
    // The lower-case a001 and s7 still find the row stored as A001 and S7, so the sample lookup
    // ignores case.
    EXPECT_FALSE(flow.CheckTestInput(input(QStringLiteral("a001"), QStringLiteral("s7"), QStringLiteral("3")), &refusal));
    EXPECT_EQ(refusal.text, kSpecimenDoneText);
    std::unique_ptr<TestRun> run =
        flow.CheckTestInput(input(QStringLiteral("a001"), QStringLiteral("s7"), QStringLiteral("4")), &refusal);
    ASSERT_TRUE(run);
    // The run carries the stored row's Id and its original spelling, unit and date, not the typed
    // ones.
    EXPECT_EQ(run->sample.Id, id);
    EXPECT_EQ(run->sample.TestNo, QStringLiteral("A001"));
    EXPECT_EQ(run->sample.No, QStringLiteral("S7"));
    EXPECT_EQ(run->sample.UnitNo, QStringLiteral("03"));
    EXPECT_EQ(run->sample.Dates, QDate(2026, 2, 1));
    EXPECT_EQ(run->ExperimentNo, 4);
    // The item follows the stored row's HNT100, whose length is 100, not the HNT150 in the input.
    EXPECT_EQ(run->item.PMItemNo, QStringLiteral("HNT100"));
    EXPECT_EQ(run->item.Spec_Length, 100.0);
    // A run that has only been checked has no points yet.
    EXPECT_EQ(run->dxMemData.rowCount(), 0);
    // The existing sample row was reused, so no second TestMain row appeared.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestMain")), 1);

    // A new sample is made from the input, with "1,000" as its age.
    TestInput in = input(QStringLiteral("T2"), QStringLiteral("S2"), QStringLiteral("1"));
    // An age written with a group separator is accepted and stored as the number 1000.
    in.Age_Int = QStringLiteral("1,000");
    run = flow.CheckTestInput(in, &refusal);
    ASSERT_TRUE(run);
    // For a new sample, the row takes its unit, type, item, age and date from the input as typed.
    EXPECT_EQ(column(QStringLiteral("select UnitNo||'|'||JCNo||'|'||PMItemNo||'|'||Age_Int||'|'||Dates from TestMain "
                                    "where Id=%1")
                         .arg(run->sample.Id)),
              QStringLiteral("01|01|HNT150|1000|2026-03-04"));
}

TEST_F(Workflow, BeginRunNamesTheCurveFilesAndForgetsAnEarlierMeasurement) {
    // The test number contains a slash, which the curve file stem keeps as it is.
    std::unique_ptr<TestRun> run = measured(input(QStringLiteral("2026/7"), QStringLiteral("C30")), 1, 99);
    ASSERT_TRUE(run);
    // A second BeginRun on a run already measured as kind 1 switches it to kind 2 and restarts it
    // one day later.
    TestWorkflow::BeginRun(*run, 2, now.addDays(1));
    EXPECT_EQ(run->testKind, 2);
    // The stem joins the start day as yyyyMMdd with the test, sample and specimen numbers,
    // separated by '-'. Here that gives 20260305 (the day after now), 2026/7, C30 and 1.
    EXPECT_EQ(run->curveFileStem, QStringLiteral("20260305-2026/7-C30-1"));
    EXPECT_EQ(run->started, now.addDays(1));
    // The peak and the points from the earlier measurement are gone.
    EXPECT_EQ(run->maxForce, 0.0);
    EXPECT_EQ(run->dxMemData.rowCount(), 0);
}

// The exit minimum works out as curRange × autoEndMin / 100. That is 300 × 10 / 100 = 30 and 60 ×
// 50 / 100 = 30. A peak equal to the minimum counts; below it, zero, NaN and infinity do not.
TEST_F(Workflow, TheExitMinimumDecidesWhetherATestCounts) {
    const struct {
        int range, percent;
        double peak;
        bool valid;
    } cases[] = {
        {300, 10, 30.0, true}, // equal to the exit minimum
        {300, 10, 29.9, false},
        {300, 10, 0, false},
        {300, 10, std::numeric_limits<double>::quiet_NaN(), false},
        {300, 10, std::numeric_limits<double>::infinity(), false},
        {60, 50, 30.0, true},
    };
    for (const auto& c : cases) {
        totalvar::curRange = c.range;
        totalvar::autoEndMin = c.percent;
        // Only maxForce is set on a default run, so each case turns on the peak and the two
        // globals.
        TestRun run;
        run.maxForce = c.peak;
        EXPECT_EQ(TestWorkflow::IsValid(run), c.valid) << c.range << ' ' << c.percent << ' ' << c.peak;
    }
}

TEST_F(Workflow, SaveStoresTheSpecimenRowAndItsPointsInStoredForms) {
    // A kind 2 run with peak 123.456 and yield 31.0049 lets the test see the rounding between the
    // run and the stored row.
    std::unique_ptr<TestRun> run = measured(input(), 2, 123.456, 31.0049);
    ASSERT_TRUE(run);
    // Saving 75 seconds after now stamps that time into the run's PlayTime and the row.
    SaveOutcome r = flow.SaveTestResult(*run, now.addSecs(75));
    ASSERT_TRUE(r.stored) << r.error.toStdString();
    EXPECT_EQ(run->PlayTime, now.addSecs(75));
    // The sizes come from item HNT150: 150 mm, with area 150 × 150 = 22500. Here the peak is
    // stored as 123.5 and the yield as 31.0, and PlayTime is written as yyyy-MM-dd HH:mm:ss.
    EXPECT_EQ(column(QStringLiteral("select SampleDia||'|'||SampleWidth||'|'||SampleThick||'|'||Area||'|'||MaxDot||'|'||"
                                    "DownYieldDot||'|'||PlayTime||'|'||ExperimentNo from TestNo")),
              QStringLiteral("150.0|150.0|150.0|22500.0|123.5|31.0|2026-03-04 10:01:15|1"));
    // The encryption column holds Sha512Digest of the peak as stored ("123.5"), not of the raw
    // 123.456.
    EXPECT_EQ(column(QStringLiteral("select encryption from TestNo")), Sha512Digest(QStringLiteral("123.5")));
    // The points keep full precision (123.456), and a missing position is stored as NULL, which
    // ifnull shows as '-'.
    EXPECT_EQ(column(QStringLiteral("select group_concat(PlayTime||':'||LoadValue||':'||ifnull(PositionValue,'-')) "
                                    "from OriginalData")),
              QStringLiteral("0.2:1.5:0.25,0.4:123.456:-"));

    // A compression test stores no yield force whatever the run holds.
    run = measured(input(QStringLiteral("T1"), QStringLiteral("S1"), QStringLiteral("2")), 1, 40, 20);
    ASSERT_TRUE(run);
    // Specimen 2 of the same sample S1 is saved as a second result row under the same sample.
    r = flow.SaveTestResult(*run, now);
    ASSERT_TRUE(r.stored) << r.error.toStdString();
    EXPECT_EQ(column(QStringLiteral("select ifnull(DownYieldDot,'-') from TestNo where ExperimentNo=2")),
              QStringLiteral("-"));
}

TEST_F(Workflow, AStoredSpecimenReadsBackAsARun) {
    std::unique_ptr<TestRun> run = measured(input(QStringLiteral("T5"), QStringLiteral("S5"), QStringLiteral("7")), 2,
                                            300.04, 251.26);
    ASSERT_TRUE(run);
    ASSERT_TRUE(flow.SaveTestResult(*run, now).stored);
    QString error;
    std::unique_ptr<TestRun> back =
        flow.ReadStoredRun(column(QStringLiteral("select Id from TestNo")).toLongLong(), &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->sample.Id, run->sample.Id);
    EXPECT_EQ(back->sample.TestNo, QStringLiteral("T5"));
    EXPECT_EQ(back->sample.Age_Int, 28);
    EXPECT_EQ(back->ExperimentNo, 7);
    EXPECT_EQ(back->item.Spec_Width, 150.0);
    EXPECT_EQ(back->testKind, 2);
    // The forces come back as the stored values, rounded, not as the run held them: 300.04 becomes
    // 300.0 and 251.26 becomes 251.3.
    EXPECT_EQ(back->maxForce, 300.0); // as stored
    EXPECT_EQ(back->yieldForce, 251.3);
    EXPECT_EQ(back->PlayTime, now);
    // Reading back attaches the rule of the item, here the concrete-cube rule of HNT150.
    ASSERT_TRUE(back->rule);
    EXPECT_EQ(back->rule->kind, results::RuleKind::ConcreteCube);
    ASSERT_EQ(back->dxMemData.rowCount(), 2);
    // The first point's position survives, and the second point, saved without one, reads back
    // empty.
    EXPECT_EQ(back->dxMemData.values()[0].PositionValue, 0.25);
    EXPECT_FALSE(back->dxMemData.values()[1].PositionValue);
    // An Id with no row gives a null run and a non-empty error.
    EXPECT_FALSE(flow.ReadStoredRun(9999, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(Workflow, ASaveOnAVanishedDatabaseSaysSoAndKeepsTheTest) {
    std::unique_ptr<TestRun> run = measured(input(), 1, 55);
    ASSERT_TRUE(run);
    // The database file is renamed away, so the save cannot open it while everything else stays in
    // place.
    ASSERT_TRUE(QFile::rename(rt.databasePath(), rt.file(QStringLiteral("db/moved.mdb"))));
    const SaveOutcome r = flow.SaveTestResult(*run, now);
    EXPECT_FALSE(r.stored);
    // kept means the test went into a recovery file even though the database refused it.
    EXPECT_TRUE(r.kept);
    // The error is the connect-failure text for the main connection's path.
    EXPECT_EQ(r.error, db::ConnectFailedText(db::DatabasePath(db::kMainConnection)));
    // All connections are closed before the file goes back, so the next connect opens the restored
    // file fresh.
    db::CloseAllDatabases();
    ASSERT_TRUE(QFile::rename(rt.file(QStringLiteral("db/moved.mdb")), rt.databasePath()));
    rt.connect();
    // The failed save left neither a result row nor any points.
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestNo")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from OriginalData")), 0);
    // StoreWaiting picks up the kept file and stores the test: one result and its two points.
    EXPECT_EQ(flow.StoreWaiting(now).stored, 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from OriginalData")), 2);
}

} // namespace

// ---- Tests that wait: the recovery file, the save that fails, storing what waits ----

namespace {

// Adds helpers over the workflow's UnsavedTests: the waiting files, the folder where unreadable
// files are set aside, and the row counts.
class Waiting : public Workflow {
protected:
    UnsavedTests& unsaved() { return flow.unsaved(); }
    QStringList files() { return unsaved().Files(); }
    // Lists hidden files too, sorted by name, so a file set aside is seen whatever its name.
    QStringList aside() {
        return QDir(unsaved().asideFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // Returns an empty array when the file cannot be opened, so a missing file reads the same as
    // an empty one.
    static QByteArray bytesOf(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The trigger aborts every insert into TestNo with the message 'refused'. This makes a save
    // fail inside the database while the connection still works. acceptSpecimenRows drops it
    // again.
    static void refuseSpecimenRows() {
        exec(QStringLiteral("create trigger refuse before insert on TestNo begin select raise(abort, 'refused'); end"));
    }
    static void acceptSpecimenRows() { exec(QStringLiteral("drop trigger refuse")); }
    int specimens() { return count(QStringLiteral("select count(*) from TestNo")); }
    int points() { return count(QStringLiteral("select count(*) from OriginalData")); }
};

TEST_F(Waiting, TheRunCarriesItsItemsRuleAndTheStoreNamesEachStrengthByTheRuleOfNow) {
    // Worked by hand: 450 kN / (150 mm × 150 mm) = 20.0 MPa; a 20 mm bar, S0 = 314.2 mm²:
    // 100 kN / S0 = 318.3 → 318 MPa, 150 kN / S0 = 477.4 → 477 MPa.
    std::unique_ptr<TestRun> cube = measured(input(), 1, 450);
    // A different test number, TG, makes this a separate sample row, and item GJ20 gives it the
    // steel-bar rule.
    TestInput bar = input(QStringLiteral("TG"));
    bar.PMItemNo = QStringLiteral("GJ20");
    std::unique_ptr<TestRun> steel = measured(bar, 2, 150, 100);
    ASSERT_TRUE(cube && steel);
    // The rule is attached when the input is checked, before anything is saved.
    ASSERT_TRUE(cube->rule && steel->rule);
    EXPECT_EQ(cube->rule->kind, results::RuleKind::ConcreteCube);
    // 450 kN over 22500 mm² is 20 MPa, shown with one decimal.
    EXPECT_EQ(TestWorkflow::StrengthText(*cube), QStringLiteral("20.0"));
    EXPECT_EQ(steel->rule->kind, results::RuleKind::SteelBar);
    // For steel, ReL comes from the yield force (100 kN) and Rm from the peak (150 kN), each
    // rounded to whole MPa with two spaces between.
    EXPECT_EQ(TestWorkflow::StrengthText(*steel), QStringLiteral("ReL 318  Rm 477"));
    TestRun unknown; // no rule known: no strength rather than a wrong one
    unknown.maxForce = 450;
    EXPECT_EQ(TestWorkflow::StrengthText(unknown), QString());

    // Both wait; meanwhile the administrator takes the cube's rule away. A recovery file keeps the
    // measurement, not the rule: the store judges by the table as it is now.
    for (TestRun* r : {cube.get(), steel.get()})
        ASSERT_TRUE(unsaved().Secure(*r, now));
    // Reads the current rule set, then writes it back with only a default rule for HNT150. This
    // takes away the cube's strength rule while keeping the lab's unit number.
    const std::optional<results::RuleSet> rules = results::ReadRules(db::kMainConnection);
    ASSERT_TRUE(rules);
    results::ItemRule none;
    none.PMItemNo = QStringLiteral("HNT150");
    ASSERT_TRUE(results::WriteRules(db::kMainConnection, {none}, rules->labUnitNo));
    // Both are stored. The cube's line now has no strength part, since its item has no rule now,
    // while the steel line still shows its strengths.
    const StoreReport report = flow.StoreWaiting(now);
    EXPECT_EQ(report.stored, 2);
    EXPECT_EQ(report.storedLines,
              (QStringList{QStringLiteral("T1 S1 试块1"), QStringLiteral("TG S1 试块1：强度(MPa) ReL 318  Rm 477")}));
    // The report text is the count line followed by each stored line, joined by CRLF.
    EXPECT_EQ(StoreReportText(report), QStringLiteral("已保存2个试验结果。\r\nT1 S1 试块1\r\nTG S1 试块1：强度(MPa) ReL 318  Rm 477"));
}

TEST_F(Waiting, ASaveThatFailsKeepsTheTestInItsFileUntilTheRetryCommits) {
    std::unique_ptr<TestRun> run = measured(input(), 2, 61.25, 48.5);
    ASSERT_TRUE(run);
    refuseSpecimenRows();
    // The trigger makes this first save fail at the insert.
    SaveOutcome r = flow.SaveTestResult(*run, now);
    EXPECT_FALSE(r.stored);
    EXPECT_TRUE(r.kept);
    // retryUseless is false because the failure came from the database and may not happen again on
    // a retry.
    EXPECT_FALSE(r.retryUseless);
    EXPECT_TRUE(r.error.contains(QStringLiteral("refused"))) << r.error.toStdString();
    // Exactly one recovery file exists, and the run records its path so the retry can remove it.
    ASSERT_EQ(files().size(), 1);
    EXPECT_EQ(run->recoveryFile, files().first());
    // Neither the result row nor the points were left behind by the failed save.
    EXPECT_EQ(specimens() + points(), 0);
    // The file holds the whole test.
    TestRun back;
    // The file decodes into a whole run, PlayTime included, so nothing more than the file is
    // needed to store it later.
    ASSERT_EQ(recovery::Decode(bytesOf(files().first()), back), recovery::DecodeResult::Ok);
    EXPECT_EQ(back.sample.Id, run->sample.Id);
    EXPECT_EQ(back.ExperimentNo, 1);
    EXPECT_EQ(back.maxForce, 61.25);
    EXPECT_EQ(back.yieldForce, 48.5);
    EXPECT_EQ(back.PlayTime, now);
    EXPECT_EQ(back.dxMemData.rowCount(), 2);

    // The retry a minute later stores it with the time of the first save, and the file goes.
    acceptSpecimenRows();
    // The retry at now + 60 s still stores PlayTime 10:00:00, the time of the first attempt.
    // MaxDot and DownYieldDot read 61.25 and 48.5 here.
    r = flow.SaveTestResult(*run, now.addSecs(60));
    EXPECT_TRUE(r.stored) << r.error.toStdString();
    // Once the row is committed, the file is deleted and the run's path to it cleared.
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(run->recoveryFile.isEmpty());
    EXPECT_EQ(column(QStringLiteral("select PlayTime||'|'||MaxDot||'|'||DownYieldDot from TestNo")),
              QStringLiteral("2026-03-04 10:00:00|61.25|48.5"));
    EXPECT_EQ(points(), 2);
}

TEST_F(Waiting, AWaitingSpecimenCannotBeTestedAgainUntilStored) {
    std::unique_ptr<TestRun> run = measured(input(QStringLiteral("T1"), QStringLiteral("S1"), QStringLiteral("3")), 1, 80);
    ASSERT_TRUE(run);
    refuseSpecimenRows();
    ASSERT_FALSE(flow.SaveTestResult(*run, now).stored);
    // The test waits in its recovery file.
    EXPECT_EQ(unsaved().Count(), 1);
    WorkflowMessage refusal;
    // The same specimen, found by its sample row even when typed in another case: refused.
    EXPECT_FALSE(flow.CheckTestInput(input(QStringLiteral("t1"), QStringLiteral("s1"), QStringLiteral("3")), &refusal));
    EXPECT_EQ(refusal.text, kSpecimenWaitingText);
    // Another specimen of the sample goes on.
    EXPECT_TRUE(flow.CheckTestInput(input(QStringLiteral("T1"), QStringLiteral("S1"), QStringLiteral("4")), &refusal));

    acceptSpecimenRows();
    const StoreReport report = flow.StoreWaiting(now);
    EXPECT_EQ(report.stored, 1);
    EXPECT_EQ(report.notStored, 0);
    EXPECT_EQ(unsaved().Count(), 0);
    // Once stored, the same specimen is refused as done rather than as waiting.
    EXPECT_FALSE(flow.CheckTestInput(input(QStringLiteral("T1"), QStringLiteral("S1"), QStringLiteral("3")), &refusal));
    EXPECT_EQ(refusal.text, kSpecimenDoneText);
}

TEST_F(Waiting, StoringWhatWaitsNeverStoresATestTwiceAndRemakesADeletedSample) {
    // A: committed, but the program ended before its file went (the file survived the crash).
    std::unique_ptr<TestRun> a = measured(input(QStringLiteral("TA"), QStringLiteral("S"), QStringLiteral("1")), 1, 50);
    // B: its sample row was deleted by a cleanup while it waited.
    std::unique_ptr<TestRun> b = measured(input(QStringLiteral("TB"), QStringLiteral("S"), QStringLiteral("2")), 1, 60);
    // C: its specimen number got another result meanwhile (older software on the same database).
    std::unique_ptr<TestRun> c = measured(input(QStringLiteral("TC"), QStringLiteral("S"), QStringLiteral("1")), 1, 70);
    // D: the crash came between the break and the save (no PlayTime yet): stored with the end of its test.
    std::unique_ptr<TestRun> d = measured(input(QStringLiteral("TD"), QStringLiteral("S"), QStringLiteral("1")), 1, 90);
    // A, B and C get a PlayTime before they are secured. D's stays invalid, and it is secured with
    // a time 30 s before now, which later becomes its stored PlayTime, 09:59:30.
    ASSERT_TRUE(a && b && c && d);
    for (TestRun* r : {a.get(), b.get(), c.get()}) {
        r->PlayTime = now;
        ASSERT_TRUE(unsaved().Secure(*r, now));
    }
    ASSERT_TRUE(unsaved().Secure(*d, now.addSecs(-30)));
    QString error;
    // Store commits A but leaves its file, so four files remain, as if the program stopped before
    // deleting it.
    ASSERT_EQ(flow.Store(*a, &error), TestWorkflow::StoreResult::Stored) << error.toStdString();
    // B's sample row is removed while B waits, so the store must rebuild it.
    exec(QStringLiteral("delete from TestMain where TestNo='TB'"));
    // Saved in the same second as C: only its peak tells it from C.
    exec(QStringLiteral("insert into TestNo (TestMain_Id, ExperimentNo, PlayTime, MaxDot) values (%1, 1, "
                        "'2026-03-04 10:00:00', 12)")
             .arg(c->sample.Id));
    ASSERT_EQ(files().size(), 4);

    // Storing happens a day later, yet D keeps its own time and does not get this one.
    const StoreReport report = flow.StoreWaiting(now.addDays(1));
    EXPECT_EQ(report.stored, 2);        // B and D
    EXPECT_EQ(report.alreadyStored, 1); // A
    EXPECT_EQ(report.notStored, 1);     // C
    EXPECT_TRUE(files().isEmpty());
    // C is not stored and its file is moved aside, not deleted.
    EXPECT_EQ(aside().size(), 1);       // C, kept where a person can look at it
    const QString text = StoreReportText(report);
    // The first count is 3, the two stored plus A, which was found already stored. The one not
    // stored (C) follows.
    EXPECT_TRUE(text.startsWith(QStringLiteral("已保存3个试验结果。1个没有保存。"))) << text.toStdString();
    EXPECT_TRUE(text.contains(kSampleRemadeText)) << text.toStdString();
    EXPECT_TRUE(text.contains(kSpecimenTakenText)) << text.toStdString();

    EXPECT_EQ(count(QStringLiteral("select count(*) from TestNo n join TestMain m on m.Id=n.TestMain_Id where "
                                   "m.TestNo='TA'")),
              1);
    // B's sample row made again from the test's own record of it, with its points.
    EXPECT_EQ(column(QStringLiteral("select m.UnitNo||'|'||m.PMItemNo||'|'||m.Age_Int||'|'||m.Dates||'|'||n.MaxDot||'|'||"
                                    "(select count(*) from OriginalData o where o.TestMain_Id=m.Id) from TestNo n join "
                                    "TestMain m on m.Id=n.TestMain_Id where m.TestNo='TB'")),
              QStringLiteral("01|HNT150|28|2026-03-04|60.0|2"));
    EXPECT_EQ(column(QStringLiteral("select n.PlayTime from TestNo n join TestMain m on m.Id=n.TestMain_Id where "
                                    "m.TestNo='TD'")),
              QStringLiteral("2026-03-04 09:59:30"));
    // Nothing stored twice, no point without its specimen.
    EXPECT_EQ(count(QStringLiteral("select count(*) from (select TestMain_Id, ExperimentNo from TestNo group by 1, 2 "
                                   "having count(*) > 1)")),
              0);
    // Every point row has a result row with the same sample and specimen.
    EXPECT_EQ(count(QStringLiteral("select count(*) from OriginalData o where not exists (select 1 from TestNo n "
                                   "where n.TestMain_Id=o.TestMain_Id and n.ExperimentNo=o.ExperimentNo)")),
              0);
}

TEST_F(Waiting, FilesThatCannotBeReadAreMovedAsideAndNamed) {
    std::unique_ptr<TestRun> good = measured(input(), 1, 50);
    ASSERT_TRUE(good);
    good->PlayTime = now;
    // One good file gives a readable entry to compare against the damaged ones.
    ASSERT_TRUE(unsaved().Secure(*good, now));
    const QByteArray whole = bytesOf(good->recoveryFile);
    QByteArray otherVersion = whole;
    // Changes only the version number in the header line, from 1 to 7.
    otherVersion.replace(QByteArrayLiteral("QUARNEL-UNSAVED-TEST 1"), QByteArrayLiteral("QUARNEL-UNSAVED-TEST 7"));
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } bad[] = {
        {"cut-short.unsaved", whole.left(whole.size() - 40), "恢复文件不完整或已损坏"},
        {"empty.unsaved", QByteArray(), "恢复文件不完整"},
        {"newer.unsaved", otherVersion, "另一版本"},
        {"not-ours.unsaved", QByteArrayLiteral("PK\x03\x04 a zip file"), "不是试验结果的恢复文件"},
    };
    // Each bad file is written into the waiting folder with the .unsaved ending, so it is counted
    // along with the good one, five in all.
    for (const auto& b : bad) {
        QFile f(unsaved().folder() + QString::fromLatin1(b.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b.bytes);
    }
    ASSERT_EQ(unsaved().Count(), 5);

    QStringList movedAside;
    // ReadAll returns the files it can decode. It moves the rest aside and adds one line per file,
    // naming the file, the reason and the aside folder.
    const QList<UnsavedTests::Read> readable = unsaved().ReadAll(&movedAside);
    ASSERT_EQ(readable.size(), 1);
    EXPECT_EQ(readable.first().run->maxForce, 50.0);
    ASSERT_EQ(movedAside.size(), 4) << movedAside.join(u'\n').toStdString();
    for (const auto& b : bad) {
        const QString line = movedAside.filter(QString::fromLatin1(b.name)).value(0);
        EXPECT_TRUE(line.contains(QString::fromUtf8(b.reason))) << line.toStdString();
        EXPECT_TRUE(line.contains(unsaved().asideFolder())) << line.toStdString();
    }
    // Moved, not deleted: every byte is still there.
    EXPECT_EQ(aside().size(), 4);
    // A file set aside keeps every byte it had.
    EXPECT_EQ(bytesOf(unsaved().asideFolder() + QStringLiteral("newer.unsaved")), otherVersion);
    EXPECT_EQ(unsaved().Count(), 1);
}

TEST_F(Waiting, AFullDiskKeepsTheTestInMemoryUntilThereIsRoom) {
    std::unique_ptr<TestRun> owned = measured(input(), 1, 75);
    ASSERT_TRUE(owned);
    // Moved into a shared_ptr because KeepInMemory takes shared ownership of the run.
    std::shared_ptr<TestRun> run(std::move(owned));
    SaveOutcome r;
    {
        // While this object lives, no file may grow. So writing the recovery file and writing the
        // database journal both fail; the limit ends with the block.
        const FileSizeLimit full(0); // no file may grow: neither the recovery file nor the journal
        r = flow.SaveTestResult(*run, now);
    }
    EXPECT_FALSE(r.stored);
    // Neither the database nor a file holds the test. Both keptError and error explain why.
    EXPECT_FALSE(r.kept);
    EXPECT_FALSE(r.keptError.isEmpty());
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(specimens() + points(), 0);
    // KeepInMemory adds the run to the waiting tests without a file. It is then counted and blocks
    // its specimen number like a filed one.
    unsaved().KeepInMemory(run);
    EXPECT_EQ(unsaved().Count(), 1);
    EXPECT_TRUE(unsaved().IsWaiting(run->sample, 1));

    // Room again: the test goes into its file and from there into the database.
    const StoreReport report = flow.StoreWaiting(now);
    EXPECT_EQ(report.stored, 1);
    EXPECT_EQ(unsaved().Count(), 0);
    EXPECT_EQ(specimens(), 1);
    EXPECT_EQ(points(), 2);
}

TEST_F(Waiting, TheCommandStoresWhatWaitsWithoutAWindow) {
    QString out, err;
    QTextStream o(&out), e(&err);
    const QStringList args{QStringLiteral("quarnel"), QStringLiteral("--store-unsaved")};
    // With nothing waiting, the command returns 0 and prints only the no-waiting line.
    EXPECT_EQ(records::RunRecordsCommand(args, rt.path(), o, e), 0);
    EXPECT_EQ(out, QStringLiteral("没有等待保存的试验结果。\n"));

    std::unique_ptr<TestRun> run = measured(input(), 1, 88);
    ASSERT_TRUE(run);
    run->PlayTime = now;
    ASSERT_TRUE(unsaved().Secure(*run, now));
    // All connections are closed, so the command must open the database itself.
    db::CloseAllDatabases(); // a program of its own: it opens the database from the link file
    out.clear();
    EXPECT_EQ(records::RunRecordsCommand(args, rt.path(), o, e), 0) << err.toStdString();
    // 88 kN over 22500 mm² is 3.91 MPa, shown as 3.9, and the file is gone afterwards.
    EXPECT_EQ(out, QStringLiteral("已保存1个试验结果。\nT1 S1 试块1：强度(MPa) 3.9\n")); // 88 kN on a 150 mm cube
    EXPECT_TRUE(files().isEmpty());
    // Reconnects before counting rows.
    rt.connect();
    EXPECT_EQ(specimens(), 1);
    // An extra argument makes the command return 2.
    EXPECT_EQ(records::RunRecordsCommand({QStringLiteral("quarnel"), QStringLiteral("--store-unsaved"),
                                          QStringLiteral("x")},
                                         rt.path(), o, e),
              2);
}

TEST(RecoveryFormat, RoundTripsEveryField) {
    TestRun run;
    // The strings hold quotes, a slash and non-Latin text, the sample number is 100 characters
    // long and the age is negative, all to test escaping and range handling.
    run.sample = {42, QStringLiteral("01"), QStringLiteral("O'Neil \"x\" 检测/1"), QString(100, QChar(u'样')),
                  QStringLiteral("03"), QStringLiteral("GJ20"), -3, QDate(2026, 2, 28)};
    run.ExperimentNo = 100;
    // Spec_Width has no value, which must stay absent rather than turning into 0.
    run.item = {QStringLiteral("GJ20"), QStringLiteral("钢筋Φ20"), 20.0, std::nullopt, 0.5};
    run.testKind = 2;
    run.curveFileStem = QStringLiteral("20260304-a/b-c-100");
    // 0.1 + 0.2 is 0.30000000000000004, which survives only if the number is written in a form
    // that reads back to the same bits.
    run.maxForce = 0.1 + 0.2; // a double that only an exact form keeps
    run.yieldForce = 1e-300;
    // The start time has milliseconds (125), which must survive the trip.
    run.started = QDateTime(QDate(2026, 3, 4), QTime(23, 59, 58, 125));
    run.ended = run.started.addSecs(3);
    // The first point has no position and a negative zero as its fourth value; the second has a
    // position but no fourth value.
    run.dxMemData.append(CurvePoint{0.2, 1.5, std::nullopt, -0.0});
    run.dxMemData.append(CurvePoint{1e9, -2.25, 3.0, std::nullopt});
    TestRun back;
    ASSERT_EQ(recovery::Decode(recovery::Encode(run), back), recovery::DecodeResult::Ok);
    EXPECT_EQ(back.sample.Id, 42);
    EXPECT_EQ(back.sample.TestNo, run.sample.TestNo);
    EXPECT_EQ(back.sample.No, run.sample.No);
    EXPECT_EQ(back.sample.Age_Int, -3);
    EXPECT_EQ(back.sample.Dates, run.sample.Dates);
    EXPECT_EQ(back.item.PMItemName, run.item.PMItemName);
    EXPECT_EQ(back.item.Spec_Length, 20.0);
    EXPECT_FALSE(back.item.Spec_Width);
    EXPECT_EQ(back.ExperimentNo, 100);
    EXPECT_EQ(back.testKind, 2);
    EXPECT_EQ(back.curveFileStem, run.curveFileStem);
    EXPECT_EQ(back.maxForce, run.maxForce);
    EXPECT_EQ(back.yieldForce, 1e-300);
    EXPECT_EQ(back.started, run.started);
    EXPECT_EQ(back.ended, run.ended);
    // PlayTime was never set, so it comes back invalid, not as some default time.
    EXPECT_FALSE(back.PlayTime.isValid());
    ASSERT_EQ(back.dxMemData.rowCount(), 2);
    EXPECT_EQ(back.dxMemData.values()[0].PlayTime, 0.2);
    EXPECT_FALSE(back.dxMemData.values()[0].PositionValue);
    EXPECT_EQ(back.dxMemData.values()[1].PlayTime, 1e9);
    EXPECT_EQ(back.dxMemData.values()[1].PositionValue, 3.0);
}

TEST(RecoveryFormat, RefusesWhatIsNotWholeOrOutOfRange) {
    TestRun run;
    run.sample.Id = 7;
    run.sample.TestNo = QStringLiteral("T");
    run.sample.No = QStringLiteral("S");
    run.ExperimentNo = 1;
    run.testKind = 1;
    run.maxForce = 10;
    run.ended = QDateTime(QDate(2026, 3, 4), QTime(10, 0));
    run.dxMemData.append(0.2, 10);
    const QByteArray good = recovery::Encode(run);
    // The same header and a new digest around a payload changed by hand.
    auto withPayload = [&](QByteArray payload) {
        const QByteArray head = good.left(good.indexOf('\n') + 1);
        return head + QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex() + '\n' + payload;
    };
    // The payload starts after the second newline, following the header and digest lines.
    const QByteArray payload = good.mid(good.indexOf('\n', good.indexOf('\n') + 1) + 1);
    // Checks that the text being replaced is present, so a case never silently tests the unchanged
    // payload.
    auto changed = [&](const char* from, const char* to) {
        QByteArray p = payload;
        EXPECT_TRUE(p.contains(from)) << from;
        return withPayload(p.replace(from, to));
    };
    using R = recovery::DecodeResult;
    const struct {
        const char* name;
        QByteArray bytes;
        R result;
    } cases[] = {
        {"whole", good, R::Ok},
        {"one byte short", good.chopped(1), R::Damaged},
        {"header only", good.left(good.indexOf('\n') + 1), R::Damaged},
        {"a byte changed", QByteArray(good).replace("\"T\"", "\"X\""), R::Damaged},
        {"version 2", QByteArray(good).replace("TEST 1\n", "TEST 2\n"), R::OtherVersion},
        {"version text", QByteArray(good).replace("TEST 1\n", "TEST x\n"), R::Damaged},
        {"not ours", QByteArrayLiteral("hello\n"), R::NotOurs},
        {"too large", QByteArray(recovery::kMaxFileBytes + 1, 'x'), R::TooLarge},
        {"not JSON", withPayload("{\"sample\": "), R::BadContent},
        {"specimen 0", changed("\"ExperimentNo\":1", "\"ExperimentNo\":0"), R::BadContent},
        {"specimen 101", changed("\"ExperimentNo\":1", "\"ExperimentNo\":101"), R::BadContent},
        {"specimen 1.5", changed("\"ExperimentNo\":1", "\"ExperimentNo\":1.5"), R::BadContent},
        {"kind 3", changed("\"testKind\":1", "\"testKind\":3"), R::BadContent},
        {"no test number", changed("\"TestNo\":\"T\"", "\"TestNo\":\"\""), R::BadContent},
        // The column holds 100 characters, a character beyond the BMP counted once.
        {"101 characters", changed("\"TestNo\":\"T\"", QByteArray("\"TestNo\":\"" + QByteArray(101, 'T') + "\"").constData()),
         R::BadContent},
        {"100 characters beyond the BMP",
         changed("\"TestNo\":\"T\"", QByteArray("\"TestNo\":\"" + QByteArray("\xF0\x9F\x98\x80").repeated(100) + "\"").constData()),
         R::Ok},
        {"sample 0", changed("\"Id\":7", "\"Id\":0"), R::BadContent},
        {"peak as text", changed("\"maxForce\":10", "\"maxForce\":\"10\""), R::BadContent},
        {"no end", changed("\"ended\":\"2026-03-04 10:00:00.000\"", "\"ended\":\"\""), R::BadContent},
        {"point of three", changed("[0.2,10,null,null]", "[0.2,10,null]"), R::BadContent},
        {"point of five", changed("[0.2,10,null,null]", "[0.2,10,null,null,1]"), R::BadContent},
        {"point with text", changed("[0.2,10,null,null]", "[0.2,\"10\",null,null]"), R::BadContent},
        {"points not a list", changed("\"points\":[[0.2,10,null,null]]", "\"points\":{}"), R::BadContent},
    };
    // Each case decodes into a fresh run. A reason is given exactly when the result is not Ok.
    for (const auto& c : cases) {
        TestRun back;
        QString reason;
        EXPECT_EQ(recovery::Decode(c.bytes, back, &reason), c.result) << c.name;
        EXPECT_EQ(reason.isEmpty(), c.result == R::Ok) << c.name;
    }
}

} // namespace
