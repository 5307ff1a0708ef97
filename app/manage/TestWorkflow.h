#pragma once
// The road of one test without a window: the checks before it (CheckTestInput finds or makes the
// sample row and refuses a specimen already tested), the start of the run, the judgement after it
// (the exit minimum) and the save of the specimen row with its curve points in one transaction
// (SaveTestResult). Test management drives it with the operator's entries; the recovery of unsaved
// tests and the program's commands use the same steps and the same reads.
#include "Rules.h"
#include "TestDatabase.h"
#include "TestRun.h"
#include "UnsavedTests.h"

#include <QMessageBox>
#include <QSqlRecord>
#include <memory>

// What the operator entered: the codes of the chosen institution, record type and item, and the
// specimen's fields as typed.
struct TestInput {
    QString UnitNo, JCNo, PMItemNo;
    QString testdate, TestNo, No, ExperimentNo, Age_Int;
};

// A message for the operator, as the window shows it in a box.
struct WorkflowMessage {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
};

// How a save ended.
struct SaveOutcome {
    bool stored = false;  // the test is in the database (stored now, or found stored already)
    QString error;        // why not, in the operator's words
    bool kept = false;    // it waits in its recovery file
    QString keptError;    // why the recovery file could not be written (then it waits in memory only)
    bool retryUseless = false; // the specimen number holds another result: a retry cannot store it
    QString note;         // what the operator should know of a stored test
};

// What storing the waiting tests did.
struct StoreReport {
    int stored = 0;        // stored now
    int alreadyStored = 0; // found stored (the program ended between the commit and the removal)
    int notStored = 0;     // still waiting, or moved aside
    QStringList lines;     // one per test that needs a word, and per file moved aside
    QStringList storedLines; // one per test stored now: which specimen, and its strength by its item's rule
};
// The report as the operator reads it: how many were stored, then the lines.
QString StoreReportText(const StoreReport& r);

class TestWorkflow {
public:
    // connection: the database the results go to; appDir: the runtime folder of the recovery files
    // (empty: totalvar::appDir).
    explicit TestWorkflow(const QString& connection = db::kMainConnection, const QString& appDir = QString());
    const QString& connection() const { return m_connection; }
    UnsavedTests& unsaved() { return m_unsaved; }

    // The checks in the window's order; the first that fails fills *refusal and nothing is returned.
    // An accepted input gives a new run naming its sample row (found by test number, sample number
    // and age, else made from the input) and the item of that row; its points are empty. A specimen
    // whose earlier test still waits to be stored is refused.
    std::unique_ptr<TestRun> CheckTestInput(const TestInput& in, WorkflowMessage* refusal);

    // F12 (kind 1) or F11 (kind 2) after an accepted check: the kind, the curve file stem of the day,
    // no measured value yet.
    static void BeginRun(TestRun& run, int testKind, const QDateTime& now);

    // A test counts when its peak is not below the exit minimum (curRange × autoEndMin / 100).
    static bool IsValid(const TestRun& run);

    // The end of a test that does not count (discarded, below the exit minimum): no recovery file.
    void Discard(TestRun& run);

    // The result of a valid test: first into its recovery file, then the specimen row and every
    // curve point in one transaction; the file goes once that has committed. The first save fixes
    // the run's PlayTime. A save that fails leaves the test waiting (in its file, or in memory when
    // the file could not be written) for a retry or for later.
    SaveOutcome SaveTestResult(TestRun& run, const QDateTime& now);

    // Stores every waiting test with the same writer: files that cannot be read are moved aside,
    // a test found stored already is not stored again, a sample row deleted meanwhile is made again
    // from the test's own record of it.
    StoreReport StoreWaiting(const QDateTime& now);

    enum class StoreResult { Stored, AlreadyStored, SpecimenTaken, Failed };
    // One run into the database: its sample row found (by Id, else by test number, sample number and
    // age, else made again), a specimen row of the same test recognised, else SaveSpecimen. *note
    // says what the operator should know, *error why it failed.
    StoreResult Store(TestRun& run, QString* error, QString* note = nullptr);

    // The specimen row as SaveSpecimen takes it: dimensions of the sample's item, the stored forms
    // of the peak and the yield force, the run's PlayTime.
    static db::SpecimenRow SpecimenRowOf(const TestRun& run);

    // The rule of an item as the rule table holds it now; nullptr when the table cannot be read (the
    // run then shows no strength rather than a wrong one).
    std::shared_ptr<const results::ItemRule> RuleOf(const QString& PMItemNo) const;
    // The specimen's strength from the run's peak and yield force as stored, by the run's rule (none
    // without a rule).
    static results::SpecimenResult Strength(const TestRun& run);
    // Strength(run) as the detail list's "强度(MPa)" column shows it; empty without a rule.
    static QString StrengthText(const TestRun& run);

    // Whether the connection's database file is still where it was connected (a file removed or
    // moved away would take every later write with it); *error is the operator's text when not.
    bool DatabaseFileThere(QString* error) const;

    // A stored specimen (TestNo.Id) read back as a run: its sample row, the sample's item, MaxDot and
    // DownYieldDot as maxForce and yieldForce, PlayTime and every curve point (S11) in stored order.
    // The kind is not stored: a row with a lower yield force counts as tensile. nullptr with *error
    // when it cannot be read or is not there.
    std::unique_ptr<TestRun> ReadStoredRun(qint64 specimenId, QString* error = nullptr) const;

    // The first row of a numbered statement on the workflow's connection (an empty record when it
    // has none); false with the reason in *error.
    bool FirstRow(int statement, const QStringList& values, QSqlRecord& out, QString* error) const;

private:
    QString m_connection;
    UnsavedTests m_unsaved;
};

// Texts of the checks.
inline const QString kChooseUnitText = QStringLiteral("请选择检测机构！");
inline const QString kChooseItemText = QStringLiteral("请选择检测项目！");
inline const QString kChooseTypeText = QStringLiteral("请选择检测记录类型！");
inline const QString kChooseDateText = QStringLiteral("请选择试验日期！");
inline const QString kEnterTestNoText = QStringLiteral("请输入检测编号！");
inline const QString kEnterSampleNoText = QStringLiteral("请输入样品编号！");
inline const QString kEnterSpecimenNoText = QStringLiteral("请输入试块序号！");
inline const QString kSpecimenNoRangeText = QStringLiteral("试块序号应在1到100之间，请重新输入");
inline const QString kSpecimenDoneText = QStringLiteral("此序号的试验已做，请重新输入序号");
inline const QString kSampleNotReadText = QStringLiteral("样品记录写入后没有读到，请检查数据库。");
inline const QString kInvalidTestText = QStringLiteral("最大力值小于小于退出最小值，试验无效，请重做！");
inline const QString kResultNotSavedText = QStringLiteral("试验结果没有保存：");
inline const QString kSpecimenWaitingText = QStringLiteral("此序号的试验结果还在等待保存，请先保存等待的试验结果！");
inline const QString kResultKeptText = QStringLiteral("试验结果已保存在恢复文件中，不会丢失。");
inline const QString kResultNotKeptText = QStringLiteral("恢复文件也没有写成：");
inline const QString kSampleRemadeText = QStringLiteral("样品记录已不在数据库中，已按试验时的样品信息重新建立：");
inline const QString kSpecimenTakenText = QStringLiteral("此序号已有另一个试验结果，这个结果不能再保存：");
