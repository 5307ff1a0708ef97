// Stored forms, error texts, the writers of test records and the schema.
#include "LockVfs.h"
#include "ServerDatabase.h"
#include "TestDatabase.h"

#include "ValueFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>
#include <sqlite3.h>

namespace db {

// The stored date form, zero-padded. It is used for TestMain.Dates and for date marks in the
// numbered statements.
QString DateText(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// 24-hour clock, with no fraction of a second; ParsePlayTimeText reads exactly this form back.
QString PlayTimeText(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

int YesNoValue(bool b) {
    return b ? 1 : 0;
}

// Fifteen significant digits, with 'g' choosing plain or exponent form, so 12.5 gives "12.5" and
// 1e20 gives "1e+20". ResultDigest hashes this text, so a value is always digested through the
// same text.
QString MaxDotText(double v) {
    return QString::number(v, 'g', 15);
}

QString InstitutionDigest(const QString& unitNo, const QString& unitName) {
    return Sha3Digest(unitNo + unitName);
}

QString ResultDigest(double maxDot) {
    return Sha512Digest(MaxDotText(maxDot));
}

// Requires a four-digit year and a month and day of one or two digits; blanks are allowed around
// the date. QDate refuses dates that do not exist, such as month 13. out is left untouched on any
// failure.
bool ParseDateText(const QString& text, QDate& out) {
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return false;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!d.isValid()) return false;
    out = d;
    return true;
}

// Only the exact PlayTimeText form parses; anything else gives an invalid QDateTime.
QDateTime ParsePlayTimeText(const QString& text) {
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

namespace {

// The server's refusals that need another fix than a retry, by their SQLSTATE.
QString serverErrorText(const QSqlError& e, const QString& db) {
    // The SQLSTATE filled in by the server driver. For SQLite errors none of the codes below
    // match.
    const QString state = e.nativeErrorCode();
    // Removes a trailing five-character word in parentheses from the driver's text and collapses
    // blanks, so the message shown ends with the server's own words.
    const QString what = QString(db).remove(QRegularExpression(QStringLiteral("\\s*\\(\\w{5}\\)$"))).simplified();
    // 42501 is the standard code for insufficient privilege. 23505, a unique violation, gets its
    // own text only when the message names the testno_specimen constraint.
    if (state == u"42501")
        return QStringLiteral("数据库服务器拒绝了这个操作：当前账户没有权限（需要管理员账户）。") + what;
    if (state == u"23505" && db.contains(QLatin1String("testno_specimen"), Qt::CaseInsensitive))
        return QStringLiteral("这个试块序号的试验已经保存过（可能由另一台工作站保存）。");
    // 57014 is a cancelled statement, such as a statement time-out, and 55P03 is a lock that was
    // not obtained. In both cases the statement's changes did not take effect.
    if (state == u"57014" || state == u"55P03")
        return QStringLiteral("数据库服务器没有及时完成（超时），什么也没有改动：") + what;
    if (state == u"22P02") return QStringLiteral("输入的内容不是数值：") + what;
    if (state == u"25006") return QStringLiteral("这个连接只能读取，不能写入。");
    // Class 08 covers connection failures and 57P01 is a server shutdown. The text checks catch
    // the client library's messages that arrive without such a code.
    if (state.startsWith(u"08") || state == u"57P01" ||
        db.contains(QLatin1String("server closed the connection")) ||
        db.contains(QLatin1String("no connection to the server")) ||
        db.contains(QLatin1String("terminating connection")) || db.contains(QLatin1String("connection timed out")))
        return QStringLiteral("与数据库服务器的连接中断了：") + what;
    // An empty result sends DatabaseErrorText on to the text patterns shared with SQLite.
    return QString();
}

} // namespace

// Prefers the database's own text over Qt's summary. Server codes are tried before the text
// patterns.
QString DatabaseErrorText(const QSqlError& e) {
    const QString db = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    if (const QString server = serverErrorText(e, db); !server.isEmpty()) return server;
    return DatabaseErrorText(db);
}

// Check constraints are named column_width_N or column_kind. \w+ backtracks to the last match, so
// "Age_Int_number" yields the column Age_Int and the kind number. The width rule is tried before
// the kind rule.
QString DatabaseErrorText(const QString& db) {
    // SQLite: "CHECK constraint failed: UnitNo_width_30"; the server: 'violates check constraint
    // "UnitNo_width_30"'.
    static const QRegularExpression width(
        QStringLiteral("(?:CHECK constraint failed: |check constraint \")(\\w+)_width_(\\d+)"));
    static const QRegularExpression kind(
        QStringLiteral("(?:CHECK constraint failed: |check constraint \")(\\w+)_(number|date|time|yesno)"));
    if (const auto m = width.match(db); m.hasMatch())
        return QStringLiteral("“%1”的内容太长，最多 %2 个字符").arg(m.captured(1), m.captured(2));
    if (const auto m = kind.match(db); m.hasMatch()) {
        const QString k = m.captured(2);
        const QString what = k == u"number" ? QStringLiteral("数值")
                             : k == u"date" ? QStringLiteral("日期（yyyy-mm-dd）")
                             : k == u"time" ? QStringLiteral("时间（yyyy-mm-dd hh:mm:ss）")
                                            : QStringLiteral("True 或 False");
        return QStringLiteral("“%1”必须是%2").arg(m.captured(1), what);
    }
    // Substring checks in order; the first hit wins, and the raw text is kept after the prefix.
    if (db.contains(QLatin1String("database is locked")))
        return QStringLiteral("数据库正被其他程序使用：") + db;
    if (db.contains(QLatin1String("readonly"))) return QStringLiteral("数据库文件不能写入：") + db;
    if (db.contains(QLatin1String("not a database"))) return QStringLiteral("文件不是数据库：") + db;
    if (db.contains(QLatin1String("disk is full"))) return QStringLiteral("磁盘已满，数据库不能写入：") + db;
    if (db.contains(QLatin1String("disk I/O error"))) return QStringLiteral("数据库文件读写出错：") + db;
    if (db.contains(QLatin1String("too big"))) return QStringLiteral("数据库中的值太长：") + db;
    return db.isEmpty() ? QStringLiteral("数据库错误") : db;
}

// Cuts at maxChars UTF-16 units and appends an ellipsis. With maxChars 20 and a high surrogate at
// index 19, only 19 units are kept, so the pair is not split.
QString ShownText(const QString& text, int maxChars) {
    if (text.size() <= maxChars) return text;
    // Never half of a character outside the basic plane.
    const qsizetype n = maxChars > 0 && text.at(maxChars - 1).isHighSurrogate() ? maxChars - 1 : maxChars;
    return text.left(n) + u'…';
}

namespace {

// Always returns false, so callers write "return fail(...)" or "ok = cond || fail(...)".
bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// An empty value binds as a NULL of type double rather than an untyped NULL.
QVariant optional(const std::optional<double>& v) {
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double));
}

} // namespace

// Returns the sample's Id. An invalid Dates is stored as a NULL text.
std::optional<qint64> AppendTestMain(const QString& connection, const TestMainRow& row, QString* error) {
    if (!EnsureOpen(connection, error)) return std::nullopt;
    QSqlDatabase d = Database(connection);
    const EngineDescriptor& engine = EngineFor(EngineOf(d));
    const QVariantList values{row.UnitNo,
                              row.TestNo,
                              row.No,
                              row.JCNo,
                              row.PMItemNo,
                              row.Age_Int,
                              row.Dates.isValid() ? QVariant(DateText(row.Dates))
                                                  : QVariant(QMetaType(QMetaType::QString))};
    QSqlQuery q(d);
    const QString insert = engine.translate(
        QStringLiteral("insert into TestMain (UnitNo, TestNo, [No], JCNo, PMItemNo, Age_Int, Dates) "
                       "values (?, ?, ?, ?, ?, ?, ?)"));
    // Without the sample key there is no conflict handling: a plain insert, with the Id taken from
    // lastInsertId.
    if (!engine.uniqueSampleKey) {
        q.prepare(insert);
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec()) {
            fail(error, DatabaseErrorText(q.lastError()));
            return std::nullopt;
        }
        return q.lastInsertId().toLongLong();
    }
    // Another workstation may create the same sample at the same moment: the table's key lets one
    // insert through and the other finds that row, so both use one sample.
    q.prepare(insert + QStringLiteral(" ON CONFLICT (TestNo, No, Age_Int) DO NOTHING RETURNING Id"));
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        fail(error, DatabaseErrorText(q.lastError()));
        return std::nullopt;
    }
    // A row here means this insert won. No row means DO NOTHING skipped it, and the existing row
    // is read instead.
    if (q.next()) return q.value(0).toLongLong();
    QSqlQuery existing(d);
    existing.prepare(QStringLiteral("select Id from TestMain where TestNo = ? and No = ? and Age_Int = ?"));
    existing.addBindValue(row.TestNo);
    existing.addBindValue(row.No);
    existing.addBindValue(row.Age_Int);
    // Tells a failed read apart from a read that found no row; each gets its own error text.
    if (!existing.exec() || !existing.next()) {
        fail(error, existing.lastError().isValid() ? DatabaseErrorText(existing.lastError())
                                                   : QStringLiteral("样品记录写入后没有读到"));
        return std::nullopt;
    }
    return existing.value(0).toLongLong();
}

namespace {

// "insert into OriginalData (...) values (?, ...), (?, ...)" with `rows` rows.
QString pointsInsert(int rows) {
    // With rows 2 this gives "... values (?, ?, ?, ?, ?, ?), (?, ?, ?, ?, ?, ?)".
    QString sql = QStringLiteral("insert into OriginalData (TestMain_Id, ExperimentNo, PlayTime, LoadValue, "
                                 "PositionValue, ExtendValue) values ");
    for (int i = 0; i < rows; ++i)
        sql += i ? QStringLiteral(", (?, ?, ?, ?, ?, ?)") : QStringLiteral("(?, ?, ?, ?, ?, ?)");
    return sql;
}

// The points in statements of up to `perInsert` rows each, the full ones prepared once.
std::optional<QSqlError> insertPoints(QSqlDatabase& d, const SpecimenRow& row, const QList<CurvePoint>& points,
                                      int perInsert) {
    QSqlQuery full(d), rest(d);
    // With 250 points and perInsert 100, fullRows is 200. The chunks starting at 0 and 100 reuse
    // the one prepared full query, and the chunk at 200 prepares rest for 50 rows. perInsert must
    // be above zero. No points means no statement runs.
    const qsizetype fullRows = points.size() / perInsert * perInsert;
    if (fullRows > 0 && !full.prepare(pointsInsert(perInsert))) return full.lastError();
    for (qsizetype start = 0; start < points.size(); start += perInsert) {
        const int n = int(qMin<qsizetype>(perInsert, points.size() - start));
        QSqlQuery& q = start < fullRows ? full : rest;
        // Only the last chunk can be short, so rest is prepared at most once.
        if (start >= fullRows && !q.prepare(pointsInsert(n))) return q.lastError();
        for (int i = 0; i < n; ++i) {
            const CurvePoint& p = points[start + i];
            // Six placeholders per row, so row i's values start at index i*6, in the column order
            // of pointsInsert.
            const int b = i * 6;
            q.bindValue(b, row.TestMain_Id);
            q.bindValue(b + 1, row.ExperimentNo);
            q.bindValue(b + 2, p.PlayTime);
            q.bindValue(b + 3, p.LoadValue);
            q.bindValue(b + 4, optional(p.PositionValue));
            q.bindValue(b + 5, optional(p.ExtendValue));
        }
        if (!q.exec()) {
            const QSqlError e = q.lastError();
            q.finish();
            return e;
        }
    }
    return std::nullopt;
}

} // namespace

// The points, the test row and the sample check share one transaction, so a failure at any step
// also takes back the points already written. Returns the new TestNo Id.
std::optional<qint64> SaveSpecimen(const QString& connection, const SpecimenRow& row,
                                   const QList<CurvePoint>& points, QString* error) {
    if (!BeginTransaction(connection, error)) return std::nullopt;
    QSqlDatabase d = Database(connection);
    const EngineDescriptor& engine = EngineFor(EngineOf(d));
    // Writes the error, rolls back and yields nullopt, so every failure path is a single "return
    // rollback(e)".
    auto rollback = [&](const QSqlError& e) {
        fail(error, DatabaseErrorText(e));
        d.rollback();
        return std::nullopt;
    };
    if (const auto e = insertPoints(d, row, points, engine.pointsPerInsert)) return rollback(*e);
    qint64 id = 0;
    {
        QSqlQuery q(d);
        q.prepare(
            QStringLiteral("insert into TestNo (TestMain_Id, ExperimentNo, PlayTime, Area, DownYieldDot, "
                           "MaxDot, SampleWidth, SampleThick, SampleDia, encryption) "
                           "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)") +
            (engine.engine == Engine::PostgreSQL ? QStringLiteral(" RETURNING Id") : QString()));
        q.addBindValue(row.TestMain_Id);
        q.addBindValue(row.ExperimentNo);
        q.addBindValue(row.PlayTime.isValid() ? QVariant(PlayTimeText(row.PlayTime))
                                              : QVariant(QMetaType(QMetaType::QString)));
        q.addBindValue(optional(row.Area));
        q.addBindValue(optional(row.DownYieldDot));
        q.addBindValue(row.MaxDot);
        q.addBindValue(optional(row.SampleWidth));
        q.addBindValue(optional(row.SampleThick));
        q.addBindValue(optional(row.SampleDia));
        // The encryption column receives the digest of MaxDot's 15-digit text.
        q.addBindValue(ResultDigest(row.MaxDot));
        if (!q.exec()) {
            const QSqlError e = q.lastError();
            q.finish();
            return rollback(e);
        }
        id = engine.engine == Engine::PostgreSQL ? (q.next() ? q.value(0).toLongLong() : 0)
                                                 : q.lastInsertId().toLongLong();
    }
    if (engine.uniqueSampleKey) {
        // Another workstation's cleanup may have taken the sample meanwhile. Asked now, with this
        // test's rows written: a cleanup that began earlier has committed and shows here; one that
        // begins later waits for this commit and takes the test with its sample.
        QSqlQuery q(d);
        q.prepare(QStringLiteral("select 1 from TestMain where Id = ?"));
        q.addBindValue(row.TestMain_Id);
        if (!q.exec()) return rollback(q.lastError());
        if (!q.next()) {
            fail(error, QStringLiteral("样品记录已不在数据库中（可能刚被清理）。"));
            d.rollback();
            return std::nullopt;
        }
    }
    if (!d.commit()) return rollback(d.lastError());
    return id;
}

// Read from the program's Qt resources; empty if the resource cannot be opened. SchemaObjects is
// then empty, and CheckSqliteSchema refuses every file.
QString SchemaSql() {
    QFile f(QStringLiteral(":/db/schema.sql"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

// Empty if the resource cannot be opened; CreateDatabaseFile then adds no base rows.
QString BaseDataSql() {
    QFile f(QStringLiteral(":/db/basedata.sql"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

// Reuses one prepared update for every row and stops at the first failure. The rows updated before
// that failure keep their new digests.
QString FillInstitutionDigests(const QSqlDatabase& d) {
    // The institutions carry the digest of code and name, as every post writes it.
    QSqlQuery sel(d), upd(d);
    if (!sel.exec(QStringLiteral("select Id, UnitNo, UnitName from Base_COMPA")))
        return DatabaseErrorText(sel.lastError());
    upd.prepare(QStringLiteral("update Base_COMPA set encryption = ? where Id = ?"));
    while (sel.next()) {
        upd.addBindValue(InstitutionDigest(sel.value(1).toString(), sel.value(2).toString()));
        upd.addBindValue(sel.value(0));
        if (!upd.exec()) return DatabaseErrorText(upd.lastError());
    }
    return QString();
}

namespace {

// sqlite3_exec runs every statement of the script in turn, whereas a QSqlQuery runs one statement
// per exec. SQLite's message is freed once it has been copied.
bool execScript(QSqlDatabase& d, const QString& script, QString* error) {
    QVariant h = d.driver()->handle();
    sqlite3* s = h.isValid() ? *static_cast<sqlite3**>(h.data()) : nullptr;
    if (!s) return fail(error, QStringLiteral("no SQLite handle"));
    char* msg = nullptr;
    if (sqlite3_exec(s, script.toUtf8().constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
        fail(error, QString::fromUtf8(msg ? msg : "script failed"));
        sqlite3_free(msg);
        return false;
    }
    return true;
}

} // namespace

// QFileInfo::exists follows links, so the isSymLink test also refuses a link that points nowhere.
bool CreateDatabaseFile(const QString& path, bool withBaseData, QString* error) {
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return fail(error, QStringLiteral("文件已存在：") + path);
    const QString schema = SchemaSql();
    if (schema.isEmpty()) return fail(error, QStringLiteral("schema missing"));
    // A connection of its own, confined to the block, so that the handle is released before
    // removeDatabase.
    const QString name = QStringLiteral("quarnel_create");
    bool ok = false;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        d.setDatabaseName(path);
        if (d.open()) {
            // BEGIN and COMMIT make the schema and the base rows land together. If sqlite3_exec
            // stops midway, the file is removed below.
            ok = execScript(d,
                            QStringLiteral("BEGIN;") + schema + (withBaseData ? BaseDataSql() : QString()) +
                                QStringLiteral("COMMIT;"),
                            error);
            if (ok && withBaseData) {
                // Runs after the COMMIT, in its own statements. A failure here still fails the
                // whole creation.
                const QString why = FillInstitutionDigests(d);
                ok = why.isEmpty() || fail(error, why);
            }
            d.close();
        } else {
            fail(error, d.lastError().text());
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!ok) {
        // Any partly built file is deleted, so a failure leaves no file behind.
        QFile::remove(path);
        return false;
    }
    // If locking fails, the new file stays in place, and the result is false with an error text.
    return LockDatabaseFile(path) || fail(error, QStringLiteral("cannot lock ") + path);
}

} // namespace db
