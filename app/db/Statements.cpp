// The numbered statements of the records windows and the one function that runs them.
#include "TestDatabase.h"

#include "ValueFormat.h"

#include <QRegularExpression>
#include <QSqlDriver>

namespace db {

namespace {

// The columns that S12, S13, S15 and S16 share: the sample's identifying columns from TestMain,
// then every column of TestNo. The whole text still passes through the engine's translate step at
// the end of TranslateStatement.
const QString kJoinColumns = QStringLiteral(
    "SELECT TestMain.UnitNo, TestMain.TestNo, TestMain.[No], TestMain.JCNo, TestMain.PMItemNo, "
    "TestMain.Age_Int, TestMain.Dates, TestNo.*");
// Pairs each test row with its sample through TestMain_Id. Because it is an inner join, a sample
// with no test rows is absent from these lists.
const QString kJoin = QStringLiteral("FROM TestMain INNER JOIN TestNo ON TestMain.Id = TestNo.TestMain_Id");

// The texts as the windows issue them. Marks: '{x}' text, #{x}# date, ({x}) id list, {x} number.
const QString& catalogue(int n) {
    // Slot 0 stays empty so that statement n sits at texts[n]; an empty text is how
    // TranslateStatement recognises an unknown number. The marks are never sent as written: each
    // one is swapped for placeholders, and the quotes, # signs or parentheses around a mark go
    // with it.
    static const QString texts[kStatementCount + 1] = {
        QString(),
        /* S1 */ QStringLiteral("select * from Base_COMPA where [flag]=True"),
        /* S2 */
        QStringLiteral(
            "select UnitNo as [检测单位编码], UnitName as [检测单位名称] from Base_COMPA order by unitno"),
        /* S3 */ QStringLiteral("select * from Base_COMPA where UnitNo='{code}'"),
        /* S4 */
        QStringLiteral("select CStr(JCNo) as [压力机检测数据类型编号], Cstr(JCName) as [压力机检测数据类型] "
                       "from JCType order by JCNo"),
        /* S5 */ QStringLiteral("select * from JCType where JCNo='{code}'"),
        /* S6 */
        QStringLiteral("select cstr(PMItemNo) as [压力机检测数据类型编号], cstr(PMItemName) as "
                       "[压力机检测数据类型] from Base_PMItem where PMItemNo in (select PMItemNo from "
                       "JCTYPE_PMITem where jcno='{record type}') order by PMItemNo"),
        /* S7 */
        QStringLiteral("select cstr(PMItemNo) as [压力机检测数据类型编号], cstr(PMItemName) as "
                       "[压力机检测数据类型] from Base_PMItem order by PMItemNo"),
        /* S8 */ QStringLiteral("select * from Base_PMItem where PMItemNo='{code}'"),
        /* S9 */
        QStringLiteral("select * from TestMain where TestNo='{test number}' and [No]='{sample number}' and "
                       "Age_Int={age}"),
        /* S10 */
        QStringLiteral("select * from TestNo where  TestMain_Id={sample id} and ExperimentNo={specimen}"),
        /* S11 */
        QStringLiteral(
            "select * from OriginalData where TestMain_Id={sample id} and ExperimentNo={specimen}"),
        /* S12 */ kJoinColumns + QStringLiteral("\r\n") + kJoin,
        /* S13 */ kJoinColumns + u' ' + kJoin +
            QStringLiteral(" WHERE TestNo='{test number}' order by TestNo.ID"),
        /* S14 */ QStringLiteral("select * from Base_COMPA"),
        /* S15 */
        kJoinColumns + QStringLiteral("  ") + kJoin +
            QStringLiteral(" where dates>=#{from}# and dates<=#{to}#"),
        /* S16 */
        kJoinColumns + QStringLiteral("  ") + kJoin +
            QStringLiteral(" where TestMain.TestNo>='{from}' and TestMain.TestNo<='{to}'"),
        /* S17 */
        QStringLiteral("delete from testno where testMain_id not in ( select id from testMain where "
                       "dates>=#{from}# and dates<=#{to}#)"),
        /* S18 */
        QStringLiteral("delete from OriginalData where testMain_id not in ( select id from testMain where "
                       "dates>=#{from}# and dates<=#{to}#)"),
        /* S19 */ QStringLiteral("delete from testMain where dates<#{from}#"),
        /* S20 */ QStringLiteral("delete from testMain where dates>#{to}#"),
        /* S21 */
        QStringLiteral("delete from testno where testMain_id not in ( select id from testMain where "
                       "TestNo>='{from}' and TestNo<='{to}')"),
        /* S22 */
        QStringLiteral("delete from OriginalData where testMain_id not in ( select id from testMain where "
                       "TestNo>='{from}' and TestNo<='{to}')"),
        /* S23 */ QStringLiteral("delete from testMain where TestNo<'{from}'"),
        /* S24 */ QStringLiteral("delete from testMain where TestNo>'{to}'"),
        /* S25 */ QStringLiteral("delete from testno where testMain_id not in ({id list})"),
        /* S26 */ QStringLiteral("delete from OriginalData where testMain_id not in ({id list})"),
        /* S27 */ QStringLiteral("delete from testMain where id  not in ({id list})"),
        /* S28 */
        QStringLiteral("delete from testno where testMain_id in ( select id from testMain where "
                       "dates>=#{from}# and dates<=#{to}#) "),
        /* S29 */
        QStringLiteral("delete from OriginalData where testMain_id in ( select id from testMain where "
                       "dates>=#{from}# and dates<=#{to}#) "),
        /* S30 */ QStringLiteral("delete from testMain where dates>=#{from}# and dates<=#{to}#"),
        /* S31 */
        QStringLiteral("delete from testno where testMain_id in ( select id from testMain where "
                       "TestNo>='{from}' and TestNo<='{to}') "),
        /* S32 */
        QStringLiteral("delete from OriginalData where testMain_id in ( select id from testMain where "
                       "TestNo>='{from}' and TestNo<='{to}') "),
        /* S33 */ QStringLiteral("delete from testMain where TestNo>='{from}' and TestNo<='{to}'"),
        /* S34 */
        QStringLiteral("delete from testno where testMain_id in ( select id from testMain where "
                       "No>='{from}' and No<='{to}') "),
        /* S35 */
        QStringLiteral("delete from OriginalData where testMain_id in ( select id from testMain where "
                       "No>='{from}' and No<='{to}') "),
        /* S36 */ QStringLiteral("delete from testMain where No>='{from}' and No<='{to}'"),
    };
    // Returned for any n outside 1..kStatementCount, so no caller reads past the array. It is
    // static so the returned reference stays valid.
    static const QString none;
    return n >= 1 && n <= kStatementCount ? texts[n] : none;
}

// One inserted value with the characters around it that say its kind.
const QRegularExpression& markPattern() {
    // Leftmost matching puts the surrounding characters into the match. In UnitNo='{code}' the
    // match begins at the quote, so the first alternative takes '{code}' whole. The bare {x}
    // alternative only catches marks with nothing around them, such as {age}.
    static const QRegularExpression re(
        QStringLiteral("'\\{[^}]*\\}'|#\\{[^}]*\\}#|\\(\\{id list\\}\\)|\\{[^}]*\\}"));
    return re;
}

// Blanks are trimmed first, so the pieces of "3, 7" both parse. An empty or non-digit piece fails;
// out is written even then.
bool parseWhole(const QString& text, qint64& out) {
    bool ok = false;
    out = text.trimmed().toLongLong(&ok);
    return ok;
}

} // namespace

// Returns an empty text for an unknown n. SqliteSchema.cpp searches these texts for the table
// names that a file must contain.
QString StatementText(int n) {
    return catalogue(n);
}

// Counts with the same pattern that TranslateStatement uses, so the two always agree. S9 gives 3
// ('{test number}', '{sample number}', {age}); S1, S12 and S14 give 0, and so does an unknown n.
int StatementValueCount(int n) {
    int count = 0;
    for (auto it = markPattern().globalMatch(catalogue(n)); it.hasNext(); it.next())
        ++count;
    return count;
}

// Walks the marks from left to right and copies the text between them unchanged. Each mark becomes
// placeholders, and its converted value goes onto t.values in the same order, so positional
// binding lines up. Conversion stops at the first bad value, and t.error says which one.
TranslatedStatement TranslateStatement(int n, const QStringList& values, Engine engine) {
    TranslatedStatement t;
    const QString& text = catalogue(n);
    if (text.isEmpty()) {
        t.error = QStringLiteral("没有第 %1 号语句").arg(n);
        return t;
    }
    // The values are matched to marks only by position, so the count must fit exactly before
    // anything is converted.
    if (values.size() != StatementValueCount(n)) {
        t.error = QStringLiteral("第 %1 号语句需要 %2 个值，给出了 %3 个")
                      .arg(n)
                      .arg(StatementValueCount(n))
                      .arg(values.size());
        return t;
    }
    QString sql;
    // last is the end of the previous mark; the text from last up to the next mark is copied as it
    // stands.
    qsizetype last = 0;
    int i = 0;
    auto it = markPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        sql += text.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString mark = m.captured();
        const QString& v = values[i++];
        // Bound as text, unchanged. The quotes of the mark are dropped because the placeholder
        // carries the string, so a quote inside the value stays part of the value.
        if (mark.startsWith(u'\'')) {
            sql += u'?';
            t.values << v;
        } else if (mark.startsWith(u'#')) {
            QDate d;
            if (!ParseDateText(v, d)) {
                t.error = InvalidDateMessage(v);
                return t;
            }
            sql += u'?';
            t.values << DateText(d);
        } else if (mark.startsWith(u'(')) {
            const QStringList ids = v.split(u',');
            QStringList marks;
            for (const QString& id : ids) {
                qint64 x = 0;
                if (!parseWhole(id, x)) {
                    t.error = InvalidIntegerMessage(id);
                    return t;
                }
                marks << QStringLiteral("?");
                t.values << x;
            }
            sql += u'(' + marks.join(u',') + u')';
        } else {
            qint64 x = 0;
            if (!parseWhole(v, x)) {
                t.error = InvalidIntegerMessage(v);
                return t;
            }
            sql += u'?';
            t.values << x;
        }
    }
    // The tail after the last mark; for a statement with no marks, this is the whole text.
    sql += text.mid(last);
    t.sql = EngineFor(engine).translate(sql);
    return t;
}

bool PrepareStatement(QSqlQuery& q, int n, const QStringList& values, QString* error) {
    // A PostgreSQL driver selects the server dialect; every other case, including a query with no
    // driver, is treated as SQLite.
    const Engine engine = q.driver() && q.driver()->dbmsType() == QSqlDriver::PostgreSQL ? Engine::PostgreSQL
                                                                                        : Engine::SQLite;
    const TranslatedStatement t = TranslateStatement(n, values, engine);
    if (!t.ok()) {
        if (error) *error = t.error;
        return false;
    }
    // Set before prepare because Qt takes it into account only for queries not yet prepared or
    // run. It lets the result be moved through in both directions.
    q.setForwardOnly(false);
    if (!q.prepare(t.sql)) {
        if (error) *error = DatabaseErrorText(q.lastError());
        return false;
    }
    // Bound by position, in the order in which TranslateStatement listed the values.
    for (const QVariant& v : t.values)
        q.addBindValue(v);
    return true;
}

bool RunStatement(QSqlQuery& q, int n, const QStringList& values, QString* error) {
    if (!PrepareStatement(q, n, values, error)) return false;
    if (!q.exec()) {
        if (error) *error = DatabaseErrorText(q.lastError());
        return false;
    }
    return true;
}

// Returns an invalid query when the connection cannot be opened. Otherwise the query is returned
// even if the statement failed, so only error, or the query's isActive, tells the caller whether
// it ran.
QSqlQuery RunStatement(int n, const QString& connection, const QStringList& values, QString* error) {
    QString why;
    if (!EnsureOpen(connection, &why)) {
        if (error) *error = why;
        return QSqlQuery();
    }
    QSqlQuery q(Database(connection));
    RunStatement(q, n, values, error);
    return q;
}

// Runs the statements in order inside one transaction. Either all of them commit or the
// transaction is rolled back, and rowsAffected receives one count per statement only on success.
bool RunStatements(const QString& connection, const QList<QPair<int, QStringList>>& statements,
                   QString* error, QList<qint64>* rowsAffected, bool excludeWriters) {
    // Translate everything first: a bad value must not leave half of the changes behind.
    for (const auto& s : statements) {
        const TranslatedStatement t = TranslateStatement(s.first, s.second);
        if (!t.ok()) {
            if (error) *error = t.error;
            return false;
        }
    }
    if (!BeginTransaction(connection, error)) return false;
    QSqlDatabase d = Database(connection);
    if (excludeWriters && EngineOf(d) == Engine::PostgreSQL) {
        // Saves of other workstations wait until this is done (SQLite's write transaction does the same
        // by itself): none can store into a sample that the statements are taking away.
        QSqlQuery lock(d);
        // SHARE ROW EXCLUSIVE conflicts with the ROW EXCLUSIVE lock that inserts, updates and
        // deletes take, and also with itself. Two such runs therefore queue behind each other, and
        // the lock is held until commit or rollback.
        if (!lock.exec(QStringLiteral("LOCK TABLE TestMain, TestNo, OriginalData IN SHARE ROW EXCLUSIVE MODE"))) {
            if (error) *error = DatabaseErrorText(lock.lastError());
            // Ends the query's work on the connection before the rollback.
            lock.finish();
            d.rollback();
            return false;
        }
    }
    QList<qint64> rows;
    for (const auto& s : statements) {
        QSqlQuery q(d);
        if (!RunStatement(q, s.first, s.second, error)) {
            q.finish();
            d.rollback();
            return false;
        }
        // Qt gives -1 where the driver cannot tell the count.
        rows << q.numRowsAffected();
    }
    // After a failed commit the transaction is still rolled back, and the caller's rowsAffected
    // list is left untouched.
    if (!d.commit()) {
        if (error) *error = DatabaseErrorText(d.lastError());
        d.rollback();
        return false;
    }
    if (rowsAffected) *rowsAffected = rows;
    return true;
}

} // namespace db
