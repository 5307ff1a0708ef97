/*
 * Turns the operator's entries into a checked TestRun, prepares it for acquisition and stores its
 * specimen row and curve points, keeping the test in m_unsaved until a store succeeds. The order
 * is CheckTestInput, then BeginRun, then the acquisition fills the run, then SaveTestResult.
 * SaveTestResult secures a recovery copy before it calls Store. StoreWaiting later calls Store for
 * runs still held in memory and for recovery files left behind. Every query goes through
 * m_connection, and m_unsaved is the state shared by the save, discard and waiting paths.
 */
#include "TestWorkflow.h"

#include "AppFiles.h"
#include "Engine.h"
#include "RuleTable.h"
#include "ValueFormat.h"
#include "totalvar.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <cmath>

namespace {

// An empty record (no row found) gives an empty string without reading any field.
QString Text(const QSqlRecord& r, const char* field) {
    return r.isEmpty() ? QString() : r.value(QString::fromLatin1(field)).toString();
}

// Returns nullopt for an empty record, a null field or text that does not convert, so "12.5" gives
// 12.5 but "" gives nullopt. A missing dimension therefore stays apart from a real zero.
std::optional<double> Number(const QSqlRecord& r, const char* field) {
    if (r.isEmpty()) return std::nullopt;
    const QVariant v = r.value(QString::fromLatin1(field));
    if (v.isNull()) return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// Id and Age_Int that do not convert become 0. The success flag of the date parse is not checked
// here.
SampleIdentity SampleOf(const QSqlRecord& r) {
    SampleIdentity s;
    s.Id = r.value(QStringLiteral("Id")).toLongLong();
    s.UnitNo = Text(r, "UnitNo");
    s.TestNo = Text(r, "TestNo");
    s.No = Text(r, "No");
    s.JCNo = Text(r, "JCNo");
    s.PMItemNo = Text(r, "PMItemNo");
    s.Age_Int = r.value(QStringLiteral("Age_Int")).toInt();
    db::ParseDateText(Text(r, "Dates"), s.Dates);
    return s;
}

// When the item select found no row, the sample's own item code is kept as PMItemNo so the rule
// lookup and the stored run still name it. The name and dimensions stay empty.
ItemRow ItemOf(const QString& code, const QSqlRecord& r) {
    ItemRow item;
    item.PMItemNo = r.isEmpty() ? code : Text(r, "PMItemNo");
    item.PMItemName = Text(r, "PMItemName");
    item.Spec_Length = Number(r, "Spec_Length");
    item.Spec_Width = Number(r, "Spec_Width");
    item.Spec_High = Number(r, "Spec_High");
    return item;
}

} // namespace

// An empty appDir falls back to totalvar::appDir. The unsaved-test store is tied to that folder
// and to this connection's database path.
TestWorkflow::TestWorkflow(const QString& connection, const QString& appDir)
    : m_connection(connection),
      m_unsaved(appDir.isEmpty() ? totalvar::appDir : appDir, db::DatabasePath(connection)) {}

// Returns true whenever the statement ran, even with no rows, and then out is an empty record.
// Callers treat false as an error and an empty out as not found.
bool TestWorkflow::FirstRow(int statement, const QStringList& values, QSqlRecord& out, QString* error) const {
    QSqlQuery q = db::RunStatement(statement, m_connection, values, error);
    if (!q.isActive()) return false;
    out = q.next() ? q.record() : QSqlRecord();
    return true;
}

bool TestWorkflow::DatabaseFileThere(QString* error) const {
    return db::DatabaseStillThere(m_connection, error);
}

// Checks run in order and the first failure decides the message. Missing or out-of-range entries
// refuse with Information; bad dates, bad numbers and database failures refuse with Critical.
// refusal may be null, and a refusal always returns nullptr.
std::unique_ptr<TestRun> TestWorkflow::CheckTestInput(const TestInput& in, WorkflowMessage* refusal) {
    // Returns nullptr so each check can end with a plain return info(...) in a function that
    // returns a unique_ptr.
    auto refuse = [refusal](QMessageBox::Icon icon, const QString& text) {
        if (refusal) *refusal = {icon, text};
        return nullptr;
    };
    auto info = [&](const QString& text) { return refuse(QMessageBox::Information, text); };
    auto error = [&](const QString& text) { return refuse(QMessageBox::Critical, text); };

    if (in.UnitNo.trimmed().isEmpty()) return info(kChooseUnitText);
    if (in.PMItemNo.trimmed().isEmpty()) return info(kChooseItemText);
    if (in.JCNo.trimmed().isEmpty()) return info(kChooseTypeText);
    if (in.testdate.isEmpty()) return info(kChooseDateText);
    if (in.TestNo.trimmed().isEmpty()) return info(kEnterTestNoText);
    if (in.No.trimmed().isEmpty()) return info(kEnterSampleNoText);
    const QString specimenText = in.ExperimentNo.trimmed();
    if (specimenText.isEmpty()) return info(kEnterSpecimenNoText);

    // Values the database takes as they are: a date, whole numbers in their ranges.
    QDate date;
    if (!db::ParseDateText(in.testdate.trimmed(), date)) return error(InvalidDateMessage(in.testdate));
    int specimen = 0;
    // Commas are removed before parsing, so "1,00" is read as 100.
    if (!ParseIntegerText(QString(specimenText).remove(u','), specimen))
        return error(InvalidIntegerMessage(specimenText));
    // The same 1 to 100 range that SpecimenNumberEdit enforces on screen.
    if (specimen < 1 || specimen > 100) return info(kSpecimenNoRangeText);
    // An empty age is taken as 0 and not refused.
    const QString ageText = in.Age_Int.trimmed().remove(u',');
    int age = 0;
    if (!ageText.isEmpty() && !ParseIntegerText(ageText, age)) return error(InvalidIntegerMessage(in.Age_Int));
    QString why;
    // The database file is checked before any query, so a vanished file gives one clear error.
    if (!DatabaseFileThere(&why)) return error(why);

    // The sample: found by test number, sample number and age, else made from the choices on screen.
    const QStringList sampleKey{in.TestNo, in.No, QString::number(age)};
    QSqlRecord sample;
    if (!FirstRow(9, sampleKey, sample, &why)) return error(why);
    // No row exists yet, so one is inserted and read back, because the run needs its Id. A row
    // that still cannot be read after the insert refuses with kSampleNotReadText.
    if (sample.isEmpty()) {
        db::TestMainRow row;
        row.UnitNo = in.UnitNo;
        row.TestNo = in.TestNo;
        row.No = in.No;
        row.Age_Int = age;
        row.JCNo = in.JCNo;
        row.PMItemNo = in.PMItemNo;
        row.Dates = date;
        if (!db::AppendTestMain(m_connection, row, &why)) return error(why);
        if (!FirstRow(9, sampleKey, sample, &why)) return error(why);
        if (sample.isEmpty()) return error(kSampleNotReadText);
    }

    QSqlRecord done;
    if (!FirstRow(10, {sample.value(QStringLiteral("Id")).toString(), QString::number(specimen)}, done, &why))
        return error(why);
    // A stored row for this sample and specimen number means the specimen is already tested.
    if (!done.isEmpty()) return info(kSpecimenDoneText);
    // Its earlier test is not stored yet: a second would give the specimen two results.
    if (m_unsaved.IsWaiting(SampleOf(sample), specimen)) return info(kSpecimenWaitingText);

    // The dimensions come from the item of the sample row, whatever the picker shows now.
    QSqlRecord item;
    // The item code comes from the sample row, which may differ from the item chosen on screen.
    const QString itemCode = Text(sample, "PMItemNo");
    if (!FirstRow(8, {itemCode}, item, &why)) return error(why);

    // The run holds its sample, specimen number, item and rule. Its kind and times are set later
    // by BeginRun.
    auto run = std::make_unique<TestRun>();
    run->sample = SampleOf(sample);
    run->ExperimentNo = specimen;
    run->item = ItemOf(itemCode, item);
    run->rule = RuleOf(itemCode);
    return run;
}

// The curve file name is built from the start date, test number, sample number and specimen
// number. ended and PlayTime become invalid, so SaveTestResult later stamps PlayTime with the save
// time unless the acquisition set it.
void TestWorkflow::BeginRun(TestRun& run, int testKind, const QDateTime& now) {
    run.testKind = testKind;
    run.curveFileStem =
        appfiles::CurveFileStem(now.date(), run.sample.TestNo, run.sample.No, QString::number(run.ExperimentNo));
    run.started = now;
    run.ended = QDateTime();
    run.PlayTime = QDateTime();
    // A window that never measured leaves nothing of an earlier test behind.
    run.clearMeasurement();
}

// Written as !(min > peak), so a peak exactly at the minimum counts as valid.
bool TestWorkflow::IsValid(const TestRun& run) {
    // The peak as stored: a display's 4.19999981 is the 4.200 shown and stored, and equals 4.2.
    return std::isfinite(run.maxForce) && !(totalvar::ExitMinimum() > run.MaxDot());
}

// SampleDia takes Spec_Length. Area is set only when both length and width are known, for example
// 150 × 150 gives 22500; otherwise it keeps SpecimenRow's default.
db::SpecimenRow TestWorkflow::SpecimenRowOf(const TestRun& run) {
    db::SpecimenRow row;
    row.TestMain_Id = run.sample.Id;
    row.ExperimentNo = run.ExperimentNo;
    row.PlayTime = run.PlayTime;
    row.SampleDia = run.item.Spec_Length;
    row.SampleWidth = run.item.Spec_Width;
    row.SampleThick = run.item.Spec_High;
    if (run.item.Spec_Length && run.item.Spec_Width) row.Area = *run.item.Spec_Length * *run.item.Spec_Width;
    row.DownYieldDot = run.DownYieldDot();
    row.MaxDot = run.MaxDot();
    return row;
}

// Reads one stored specimen back as a TestRun. Columns 0 to 3 are read by position, so they must
// stay in the order of the select.
std::unique_ptr<TestRun> TestWorkflow::ReadStoredRun(qint64 specimenId, QString* error) const {
    if (!db::EnsureOpen(m_connection, error)) return nullptr;
    const QSqlDatabase d = db::Database(m_connection);
    QSqlQuery q(d);
    q.prepare(db::EngineFor(db::EngineOf(d)).translate(
        QStringLiteral("select n.ExperimentNo, n.PlayTime, n.MaxDot, n.DownYieldDot, m.* from TestNo n join "
                       "TestMain m on m.Id = n.TestMain_Id where n.Id = ?")));
    q.addBindValue(specimenId);
    if (!q.exec()) {
        if (error) *error = db::DatabaseErrorText(q.lastError());
        return nullptr;
    }
    if (!q.next()) {
        if (error) *error = QStringLiteral("这条试验记录已不在数据库中。");
        return nullptr;
    }
    auto run = std::make_unique<TestRun>();
    const QSqlRecord row = q.record();
    run->ExperimentNo = q.value(0).toInt();
    run->PlayTime = db::ParsePlayTimeText(q.value(1).toString());
    run->maxForce = q.value(2).toDouble();
    // A null DownYieldDot is taken as a kind-1 test with yield 0. Any value makes it kind 2.
    run->yieldForce = q.value(3).isNull() ? 0 : q.value(3).toDouble();
    run->testKind = q.value(3).isNull() ? 1 : 2;
    // The four leading columns are removed so SampleOf sees only the columns of m.*. A name that
    // is not found gives index -1, which QSqlRecord::remove ignores.
    QSqlRecord sample = row;
    for (const char* f : {"ExperimentNo", "PlayTime", "MaxDot", "DownYieldDot"})
        sample.remove(sample.indexOf(QString::fromLatin1(f)));
    run->sample = SampleOf(sample);
    QSqlRecord item;
    if (!FirstRow(8, {run->sample.PMItemNo}, item, error)) return nullptr;
    run->item = ItemOf(run->sample.PMItemNo, item);
    run->rule = RuleOf(run->sample.PMItemNo);
    // The curve points for this sample Id and specimen number, kept in the order the statement
    // returns them. PositionValue and ExtendValue may be null.
    QSqlQuery p = db::RunStatement(11, m_connection, {QString::number(run->sample.Id), QString::number(run->ExperimentNo)},
                                   error);
    if (!p.isActive()) return nullptr;
    QList<CurvePoint> points;
    while (p.next()) {
        const QSqlRecord r = p.record();
        CurvePoint c;
        c.PlayTime = r.value(QStringLiteral("PlayTime")).toDouble();
        c.LoadValue = r.value(QStringLiteral("LoadValue")).toDouble();
        c.PositionValue = Number(r, "PositionValue");
        c.ExtendValue = Number(r, "ExtendValue");
        points.append(c);
    }
    run->dxMemData.assign(std::move(points));
    return run;
}

// The rules are read again on every call. When they cannot be read the result is nullptr, and
// StrengthText then gives an empty string.
std::shared_ptr<const results::ItemRule> TestWorkflow::RuleOf(const QString& PMItemNo) const {
    const std::optional<results::RuleSet> rules = results::ReadRules(m_connection);
    if (!rules) return nullptr;
    return std::make_shared<const results::ItemRule>(rules->ruleOf(PMItemNo));
}

results::SpecimenResult TestWorkflow::Strength(const TestRun& run) {
    // A run without a rule is evaluated with a default-constructed ItemRule.
    const results::ItemRule rule = run.rule ? *run.rule : results::ItemRule{};
    return results::EvaluateSpecimen(rule, {run.ExperimentNo, run.MaxDot(), run.DownYieldDot()});
}

QString TestWorkflow::StrengthText(const TestRun& run) {
    return run.rule ? Strength(run).text(run.rule->kind) : QString();
}

void TestWorkflow::Discard(TestRun& run) {
    m_unsaved.Release(run);
}

// Returns Stored, AlreadyStored, SpecimenTaken or Failed, with error text only on the last two.
// run.sample.Id may be replaced, and note reports a sample row that was made again.
TestWorkflow::StoreResult TestWorkflow::Store(TestRun& run, QString* error, QString* note) {
    if (!DatabaseFileThere(error)) return StoreResult::Failed;
    if (!db::EnsureOpen(m_connection, error)) return StoreResult::Failed;
    // The sample row: the one the test began with, unless it went (another program's cleanup) or the
    // database is not the one it was (a copy put back): then the row of its test number, sample
    // number and age, else the row made again from what the test knows of it.
    {
        const QSqlDatabase d = db::Database(m_connection);
        QSqlQuery q(d);
        q.prepare(db::EngineFor(db::EngineOf(d)).translate(
            QStringLiteral("select TestNo, [No], Age_Int from TestMain where Id=?")));
        q.addBindValue(run.sample.Id);
        if (!q.exec()) {
            if (error) *error = db::DatabaseErrorText(q.lastError());
            return StoreResult::Failed;
        }
        // The row still counts as the test's own when test number and sample number differ only in
        // letter case and the age matches.
        const bool same = q.next() && q.value(0).toString().compare(run.sample.TestNo, Qt::CaseInsensitive) == 0 &&
                          q.value(1).toString().compare(run.sample.No, Qt::CaseInsensitive) == 0 &&
                          q.value(2).toInt() == run.sample.Age_Int;
        if (!same) {
            QSqlRecord row;
            const QStringList key{run.sample.TestNo, run.sample.No, QString::number(run.sample.Age_Int)};
            if (!FirstRow(9, key, row, error)) return StoreResult::Failed;
            if (row.isEmpty()) {
                db::TestMainRow made;
                made.UnitNo = run.sample.UnitNo;
                made.TestNo = run.sample.TestNo;
                made.No = run.sample.No;
                made.JCNo = run.sample.JCNo;
                made.PMItemNo = run.sample.PMItemNo;
                made.Age_Int = run.sample.Age_Int;
                made.Dates = run.sample.Dates;
                const std::optional<qint64> id = db::AppendTestMain(m_connection, made, error);
                if (!id) return StoreResult::Failed;
                // The run now points at the new row, so the specimen row below and any later retry
                // use it.
                run.sample.Id = *id;
                if (note)
                    *note = kSampleRemadeText + run.sample.TestNo + u' ' + run.sample.No + u' ' +
                            QString::number(run.sample.Age_Int);
            } else {
                run.sample.Id = row.value(QStringLiteral("Id")).toLongLong();
            }
        }
    }
    // A specimen row of this very test (committed before the program could remove its file) is the
    // test stored; another test's row means the specimen number is taken.
    QSqlRecord done;
    if (!FirstRow(10, {QString::number(run.sample.Id), QString::number(run.ExperimentNo)}, done, error))
        return StoreResult::Failed;
    // Same PlayTime text and same peak means this test was already committed, for example when the
    // program stopped after the commit but before removing the recovery file.
    if (!done.isEmpty()) {
        const bool same = done.value(QStringLiteral("PlayTime")).toString() == db::PlayTimeText(run.PlayTime) &&
                          done.value(QStringLiteral("MaxDot")).toDouble() == run.MaxDot();
        if (same) return StoreResult::AlreadyStored;
        if (error)
            *error = kSpecimenTakenText + run.sample.TestNo + u' ' + run.sample.No + QStringLiteral(" 试块") +
                     QString::number(run.ExperimentNo);
        return StoreResult::SpecimenTaken;
    }
    if (!db::SaveSpecimen(m_connection, SpecimenRowOf(run), run.dxMemData.values(), error))
        return StoreResult::Failed;
    return StoreResult::Stored;
}

// PlayTime is stamped with now only when it is still invalid, so a retry keeps the first stamp and
// a committed row is recognized as AlreadyStored.
SaveOutcome TestWorkflow::SaveTestResult(TestRun& run, const QDateTime& now) {
    SaveOutcome out;
    if (!run.PlayTime.isValid()) run.PlayTime = now;
    // Secured first: whatever happens to the save, the test is not lost.
    out.kept = m_unsaved.Secure(run, now, &out.keptError);
    std::optional<RecoveryFileLock> lock;
    // The lock on the recovery file lasts through Store and is released before the file is
    // released or moved aside.
    if (out.kept) lock.emplace(run.recoveryFile);
    QString note;
    switch (Store(run, &out.error, &out.note)) {
    case StoreResult::Stored:
    case StoreResult::AlreadyStored:
        out.stored = true;
        lock.reset();
        m_unsaved.Release(run);
        out.kept = false;
        break;
    // Retrying cannot help, so the file is moved aside. recoveryFile is cleared only when the move
    // succeeded, so the moved copy is not treated as waiting.
    case StoreResult::SpecimenTaken:
        out.retryUseless = true;
        lock.reset();
        if (out.kept) {
            const QString moved = m_unsaved.MoveAside(run.recoveryFile);
            if (!moved.isEmpty()) {
                out.error += QStringLiteral("\r\n") + QStringLiteral("结果已移到 ") + moved;
                run.recoveryFile.clear();
            }
        }
        break;
    // The recovery file or memory copy stays, kept stays as Secure set it, and the test waits for
    // StoreWaiting.
    case StoreResult::Failed:
        break;
    }
    return out;
}

StoreReport TestWorkflow::StoreWaiting(const QDateTime& now) {
    StoreReport report;
    auto describe = [](const TestRun& run) {
        return run.sample.TestNo + u' ' + run.sample.No + QStringLiteral(" 试块") + QString::number(run.ExperimentNo);
    };
    // A stored test named with its strength; the rule is the item's as the table holds it now (a
    // recovery file keeps the measurement, not the rule).
    auto storedNow = [&](TestRun& run) {
        ++report.stored;
        if (!run.rule) run.rule = RuleOf(run.sample.PMItemNo);
        const QString strength = StrengthText(run);
        report.storedLines << describe(run) + (strength.isEmpty() ? QString() : QStringLiteral("：强度(MPa) ") + strength);
    };
    // Tests held in memory get their file first where the disk takes it now.
    const QList<std::shared_ptr<TestRun>> held = m_unsaved.inMemory();
    // A run that gets its recovery file now is dropped from memory and not stored in this loop.
    // Only runs the disk still refuses are stored straight from memory.
    for (const std::shared_ptr<TestRun>& run : held) {
        if (m_unsaved.Secure(*run, now)) {
            m_unsaved.ForgetInMemory(run.get());
            continue;
        }
        QString error, note;
        const StoreResult r = Store(*run, &error, &note);
        if (r == StoreResult::Stored || r == StoreResult::AlreadyStored) {
            if (r == StoreResult::Stored)
                storedNow(*run);
            else
                ++report.alreadyStored;
            if (!note.isEmpty()) report.lines << describe(*run) + QStringLiteral("：") + note;
            m_unsaved.ForgetInMemory(run.get());
        } else {
            ++report.notStored;
            report.lines << describe(*run) + QStringLiteral("：") + error;
        }
    }
    QStringList movedAside;
    // Files that could not be read are moved aside, and each one counts as not stored with its
    // line added to the report.
    const QList<UnsavedTests::Read> files = m_unsaved.ReadAll(&movedAside);
    report.notStored += int(movedAside.size());
    report.lines << movedAside;
    for (const UnsavedTests::Read& read : files) {
        TestRun& run = *read.run;
        const RecoveryFileLock lock(read.path);
        // With no lock, an existing file means another program is saving it. A missing file means
        // it was stored and removed, and nothing is counted.
        if (!lock.locked()) {
            // Another program stores it right now, or has stored and removed it.
            if (QFileInfo::exists(read.path)) {
                ++report.notStored;
                report.lines << describe(run) + QStringLiteral("：另一个程序正在保存");
            }
            continue;
        }
        // Checked again after locking, because another program may have stored and removed the
        // file between ReadAll and the lock.
        if (!QFileInfo::exists(read.path)) continue;
        // Falls back to the test's end time rather than the current time.
        if (!run.PlayTime.isValid()) run.PlayTime = run.ended;
        QString error, note;
        const StoreResult r = Store(run, &error, &note);
        // A remade sample row is reported whatever the store outcome.
        if (!note.isEmpty()) report.lines << describe(run) + QStringLiteral("：") + note;
        switch (r) {
        case StoreResult::Stored:
        case StoreResult::AlreadyStored:
            if (r == StoreResult::Stored)
                storedNow(run);
            else
                ++report.alreadyStored;
            m_unsaved.Release(run);
            break;
        case StoreResult::SpecimenTaken: {
            ++report.notStored;
            const QString moved = m_unsaved.MoveAside(read.path);
            report.lines << error + (moved.isEmpty() ? QString() : QStringLiteral("，结果已移到 ") + moved);
            break;
        }
        case StoreResult::Failed:
            ++report.notStored;
            report.lines << describe(run) + QStringLiteral("：") + error;
            break;
        }
    }
    return report;
}

// Stored and already-stored runs are counted together. For example, 2 stored, 1 already stored and
// 1 failed gives "已保存3个试验结果。1个没有保存。", then storedLines, then lines, each on its own line.
QString StoreReportText(const StoreReport& r) {
    QString text = QStringLiteral("已保存%1个试验结果。").arg(r.stored + r.alreadyStored);
    if (r.notStored > 0) text += QStringLiteral("%1个没有保存。").arg(r.notStored);
    for (const QString& line : r.storedLines + r.lines)
        text += QStringLiteral("\r\n") + line;
    return text;
}

