/*
 * Checks the stored digest of every Base_COMPA and TestNo row by computing it again, on a file, on
 * what a link names, or on an already open connection. VerifyDatabaseFile and VerifyDatabase open
 * a named connection, hand it to VerifyConnection and remove the name afterwards, whether or not
 * the open worked. VerifyConnection reads each table through Verifier::eachRow in key order,
 * kRowsPerRead rows per query, and counts the rows into the report. Each row that does not agree
 * goes to Verifier::found, which counts it but keeps only the first kMaxListedFindings.
 * FindingLine turns a kept finding into the line a command prints.
 */
#include "RecordsVerify.h"

#include "AppFiles.h"
#include "Backup.h"
#include "SampleRecords.h"
#include "TestDatabase.h"
#include "ValueFormat.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace records {

namespace {

// Rows per read: each read is a transaction of its own, short enough for a waiting save.
constexpr int kRowsPerRead = 2000;

// Cuts a column's text to the kFindingFieldChars a finding keeps, through db::ShownText.
QString field(const QVariant& v) {
    return db::ShownText(v.toString(), kFindingFieldChars);
}

// Holds the caller's report and callback by reference, so it must not outlive the VerifyConnection
// call that made it.
class Verifier {
public:
    Verifier(const QString& connection, VerifyReport& r, const std::function<void(const VerifyFinding&)>& onFinding)
        : m_db(db::Database(connection)), m_r(r), m_onFinding(onFinding) {}

    // Runs sql (its one bound value: the last key read) piece by piece; row gets each row and returns
    // its key.
    bool eachRow(const QString& sql, const std::function<qint64(const QSqlQuery&)>& row) {
        // The first piece starts below every key, so `key > ?` matches all rows. After each piece,
        // last holds the key that the row function returned for the final row, and the next piece
        // resumes strictly after it. This is only correct when sql orders by that same key.
        qint64 last = std::numeric_limits<qint64>::min();
        for (;;) {
            QSqlQuery q(m_db);
            q.setForwardOnly(true);
            if (!q.prepare(sql)) return failed(q.lastError());
            // Binding order follows the two placeholders: the last key, then the LIMIT. With 4500
            // rows the pieces read 2000, 2000 and 500; with exactly 4000 rows a fourth query
            // returns nothing and ends the loop.
            q.addBindValue(last);
            q.addBindValue(kRowsPerRead);
            if (!q.exec()) return failed(q.lastError());
            int n = 0;
            while (q.next()) {
                last = row(q);
                ++n;
            }
            // next() also returns false when a read fails partway through a piece, and lastError
            // tells that apart from the end of the rows.
            if (q.lastError().isValid()) return failed(q.lastError());
            // The read ends here: the file is free until the next piece.
            q.finish();
            // A short piece means the table is exhausted.
            if (n < kRowsPerRead) return true;
        }
    }

    // differing counts every finding, including those past the list's limit. The callback sees f
    // before it is moved into the list.
    void found(VerifyFinding&& f) {
        ++m_r.differing;
        if (m_r.findings.size() >= kMaxListedFindings) return;
        if (m_onFinding) m_onFinding(f);
        m_r.findings << std::move(f);
    }

private:
    // Keeps the error's text in the report and returns false, so eachRow and the && chain in
    // VerifyConnection stop.
    bool failed(const QSqlError& e) {
        m_r.error = db::DatabaseErrorText(e);
        return false;
    }

    QSqlDatabase m_db;
    VerifyReport& m_r;
    const std::function<void(const VerifyFinding&)>& m_onFinding;
};

// The canonical paths are compared, so a relative path or a link to the program's database counts
// as it. A canonical path is empty for a missing file, and the isEmpty test keeps two missing
// files from matching.
bool isProgramDatabase(const QString& path) {
    const QString own = QFileInfo(appfiles::AppPath(appfiles::AppFile::Database)).canonicalFilePath();
    return !own.isEmpty() && QFileInfo(path).canonicalFilePath() == own;
}

} // namespace

VerifyReport VerifyDatabaseFile(const QString& path, const std::function<void(const VerifyFinding&)>& onFinding) {
    VerifyReport r;
    const QString connection = StepConnectionName("verify");
    // The program's own database may be written meanwhile and is read with SQLite's locks; any other
    // file is read as it lies, with nothing made beside it.
    const bool opened = isProgramDatabase(path) ? db::OpenDatabaseFileReadOnly(connection, path, &r.error)
                                                : db::OpenForeignFileReadOnly(connection, path, &r.error);
    // On a failed open the name is still removed, and r comes back with opened false and the
    // open's error text.
    if (!opened) {
        db::RemoveDatabase(connection);
        return r;
    }
    r = VerifyConnection(connection, onFinding);
    db::RemoveDatabase(connection);
    return r;
}

VerifyReport VerifyDatabase(const db::LinkTarget& target, const std::function<void(const VerifyFinding&)>& onFinding) {
    // A file target takes the file path, so the choice between the program's own database and a
    // foreign file still applies.
    if (target.engine == db::Engine::SQLite) return VerifyDatabaseFile(target.path, onFinding);
    VerifyReport r;
    const QString connection = StepConnectionName("verify");
    if (!db::OpenTarget(connection, target, true, &r.error)) {
        db::RemoveDatabase(connection);
        return r;
    }
    r = VerifyConnection(connection, onFinding);
    db::RemoveDatabase(connection);
    return r;
}

VerifyReport VerifyConnection(const QString& connection, const std::function<void(const VerifyFinding&)>& onFinding) {
    VerifyReport r;
    {
        const db::EngineDescriptor& engine = db::EngineFor(db::EngineOf(connection));
        // The file's institutions are read in the order of its rows; the server's by their Id. The
        // first piece starts below every key: the server takes that bound as a bigint.
        const bool server = engine.engine == db::Engine::PostgreSQL;
        const QString key = server ? QStringLiteral("Id") : QStringLiteral("rowid");
        const QString after = server ? QStringLiteral("CAST(? AS bigint)") : QStringLiteral("?");
        Verifier v(connection, r, onFinding);
        // Because of the &&, TestNo is read only after every Base_COMPA row has been read without
        // error.
        const bool ok =
            v.eachRow(QStringLiteral("SELECT %1, Id, UnitNo, UnitName, encryption FROM Base_COMPA "
                                     "WHERE %1 > %2 ORDER BY %1 LIMIT ?")
                          .arg(key, after),
                      [&](const QSqlQuery& q) {
                          ++r.institutions;
                          const QString unitNo = q.value(2).toString();
                          const results::DigestState state =
                              results::InstitutionDigestState(unitNo, q.value(3).toString(), q.value(4));
                          if (state != results::DigestState::Agrees) {
                              VerifyFinding f;
                              f.table = QStringLiteral("Base_COMPA");
                              // The finding names the Id column, not the paging key, which is
                              // rowid on a file.
                              f.id = q.value(1).toLongLong();
                              f.unitNo = db::ShownText(unitNo, kFindingFieldChars);
                              f.noDigest = state == results::DigestState::Missing;
                              v.found(std::move(f));
                          }
                          return q.value(0).toLongLong();
                      }) &&
            v.eachRow(engine.translate(QStringLiteral(
                                           "SELECT t.Id, t.MaxDot, t.encryption, m.TestNo, m.[No], t.ExperimentNo "
                                           "FROM TestNo t LEFT JOIN TestMain m ON m.Id = t.TestMain_Id "
                                           "WHERE t.Id > %1 ORDER BY t.Id LIMIT ?")
                                           .arg(after)),
                      [&](const QSqlQuery& q) {
                          ++r.specimens;
                          // A specimen's digest state comes only from MaxDot and the stored
                          // encryption value.
                          const results::DigestState state = results::ResultDigestState(q.value(1), q.value(2));
                          if (state != results::DigestState::Agrees) {
                              VerifyFinding f;
                              f.table = QStringLiteral("TestNo");
                              f.id = q.value(0).toLongLong();
                              f.testNo = field(q.value(3));
                              f.sampleNo = field(q.value(4));
                              f.experimentNo = q.value(5).toLongLong();
                              f.noDigest = state == results::DigestState::Missing;
                              v.found(std::move(f));
                          }
                          return q.value(0).toLongLong();
                      });
        // opened is derived from an empty error, so a failure whose error text came out empty is
        // still given a text here.
        if (!ok && r.error.isEmpty()) r.error = QStringLiteral("数据库错误");
    }
    // opened means that every row was read, not merely that the connection was open.
    r.opened = r.error.isEmpty();
    return r;
}

QString FindingLine(const VerifyFinding& f) {
    const QString what = f.noDigest ? QStringLiteral("没有校验值") : QStringLiteral("校验值不符");
    // Only Base_COMPA findings take the unit-number form; any other table is printed in the TestNo
    // form.
    if (f.table == u"Base_COMPA")
        return QStringLiteral("Base_COMPA Id=%1 UnitNo=%2: %3")
            .arg(QString::number(f.id), db::ShownText(f.unitNo, kFindingFieldChars), what);
    // One pass: a "%4" inside a test number stays text.
    return QStringLiteral("TestNo Id=%1 检测编号=%2 样品编号=%3 试块序号=%4: %5")
        .arg(QString::number(f.id), db::ShownText(f.testNo, kFindingFieldChars),
             db::ShownText(f.sampleNo, kFindingFieldChars), QString::number(f.experimentNo), what);
}

} // namespace records
