// The records server: connecting with time-outs, checking that the database holds our tables in our
// version, and making them on an empty database.
#include "ServerDatabase.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QLocale>
#include <cmath>
#include <memory>
#include <libpq-fe.h>

namespace db {

namespace {

// Sets *error when a pointer is given and returns false, so a caller can write return fail(error,
// text).
bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// A server that does not answer is given up after this long, so no window waits on it for long: the
// connect, a dead link (keep-alive probes, unacknowledged data) and a statement each have a limit.
constexpr int kConnectTimeoutS = 5;
// Qt's QPSQL driver hands these ';'-separated options to libpq; with keepalives_idle 5, interval 2
// and count 3, a silent peer is dropped after about 5 + 2×3 = 11 s, and tcp_user_timeout
// (milliseconds) gives up on unacknowledged data after 10 s.
const QString kConnectOptions = QStringLiteral(
    "connect_timeout=%1;keepalives=1;keepalives_idle=5;keepalives_interval=2;keepalives_count=3;"
    "tcp_user_timeout=10000;application_name=quarnel")
                                    .arg(kConnectTimeoutS);

// The steps from each version of our tables to the next (the first from version 1 to 2), each the
// SQL that makes the change; a new version adds its step here and to server-schema.sql.
const QString kServerUpgrades[kServerSchemaVersion] = {};

// Lower case because the server folds unquoted names and pg_class stores them folded;
// CheckServerSchema compares against these exactly.
const char* const kOurTables[] = {"base_compa", "base_pmitem",  "jctype",      "jctype_pmitem", "testmain",
                                  "testno",     "originaldata", "pmitem_rule", "lab_setting",   "schemaversion"};

// Reads a script from the :/db/ resources; empty when it cannot be opened.
QString resourceText(const QString& name) {
    QFile f(QStringLiteral(":/db/") + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Gives the libpq connection under a Qt connection, or nullptr when it is closed, has no driver,
// or its handle is not a PGconn, so libpq calls below are made only on a real handle.
PGconn* connOf(const QSqlDatabase& d) {
    if (!d.isOpen() || !d.driver()) return nullptr;
    const QVariant h = d.driver()->handle();
    // Qt names the handle's type after the struct behind libpq's typedef.
    if (!h.isValid() || (qstrcmp(h.typeName(), "pg_conn*") != 0 && qstrcmp(h.typeName(), "PGconn*") != 0))
        return nullptr;
    // The variant holds a PGconn pointer; data() points at that pointer, hence the double
    // indirection.
    return *static_cast<PGconn* const*>(h.data());
}

// Reuses a QPSQL connection of that name and resets its parameters; the password is cleared so
// libpq looks it up itself.
QSqlDatabase makeConnection(const QString& connection, const ServerAddress& s) {
    // A name that served the other engine before is made anew for this one.
    if (QSqlDatabase::contains(connection) &&
        QSqlDatabase::database(connection, false).driverName() != QLatin1String("QPSQL"))
        QSqlDatabase::removeDatabase(connection);
    QSqlDatabase d = QSqlDatabase::contains(connection) ? QSqlDatabase::database(connection, false)
                                                        : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    d.setHostName(s.host);
    d.setPort(s.port);
    d.setDatabaseName(s.database);
    d.setUserName(s.user);
    d.setPassword(QString());
    d.setConnectOptions(kConnectOptions);
    return d;
}

// libpq's message without its line breaks and the "FATAL:" prefix.
QString connectErrorText(const QSqlDatabase& d) {
    // databaseText carries libpq's own message when there is one; otherwise the driver's general
    // text is used.
    QString t = d.lastError().databaseText().isEmpty() ? d.lastError().text() : d.lastError().databaseText();
    t.replace(u'\n', u' ');
    // The exact prefix, with its two spaces, is removed before simplified() collapses the spacing
    // and would stop it from matching.
    t.remove(QStringLiteral("FATAL:  "));
    return t.simplified();
}

// Picks the message from substrings of libpq's English text: a rejected or missing password, a
// missing database or role, a pg_hba.conf refusal, and otherwise a general failure naming the URL.
QString unreachableText(const ServerAddress& s, const QString& why) {
    if (why.contains(QLatin1String("password authentication failed")) ||
        why.contains(QLatin1String("no password supplied")))
        return QStringLiteral("数据库服务器拒绝了账户 %1 的密码（请检查口令文件 ~/.pgpass）：%2")
            .arg(s.user.isEmpty() ? QStringLiteral("（本机账户）") : s.user, why);
    if (why.contains(QLatin1String("does not exist")))
        return QStringLiteral("数据库服务器上没有这个数据库或账户：%1").arg(why);
    if (why.contains(QLatin1String("pg_hba.conf")))
        return QStringLiteral("数据库服务器不允许这台工作站连接（pg_hba.conf）：%1").arg(why);
    return QStringLiteral("无法连接数据库服务器 %1：%2").arg(s.url(), why);
}

} // namespace

// Opens the connection, applies the session settings, then checks the schema; any failure closes
// the connection and reports why, so true means the tables are ours and at kServerSchemaVersion.
bool OpenServerConnection(const QString& connection, const ServerAddress& s, const ServerSession& session,
                          QString* error) {
    QSqlDatabase d = makeConnection(connection, s);
    if (!d.open()) {
        const QString why = connectErrorText(d);
        d.close();
        return fail(error, unreachableText(s, why));
    }
    QString why;
    {
        // The query lives in this block so that it is destroyed before d.close() below.
        QSqlQuery q(d);
        // A statement or a lock that takes longer than this is given up; a transaction left open by a
        // workstation that hangs is ended by the server, so its locks go.
        const QString settings =
            QStringLiteral("SET statement_timeout = %1; SET lock_timeout = %2; "
                           "SET idle_in_transaction_session_timeout = 60000; SET DateStyle = 'ISO, YMD'")
                .arg(session.statementTimeoutMs)
                .arg(session.statementTimeoutMs ? qMin(session.statementTimeoutMs, 10000) : 0);
        // lock_timeout is statementTimeoutMs capped at 10000: 30000 gives 30000 and 10000, 4000
        // gives 4000 for both, and 0 leaves both at 0, which the server takes as no limit. The
        // read-only setting follows only for a read-only session, and the schema check runs only
        // after every setting succeeded.
        if (!q.exec(settings) ||
            (session.readOnly && !q.exec(QStringLiteral("SET default_transaction_read_only = on"))))
            why = DatabaseErrorText(q.lastError());
        else
            why = CheckServerSchema(d);
    }
    if (!why.isEmpty()) {
        d.close();
        return fail(error, why);
    }
    return true;
}

// Returns an empty string when all ten tables exist and SchemaVersion's highest value equals
// kServerSchemaVersion; otherwise a message for no tables at all, some missing (named), or a
// version too old or too new.
QString CheckServerSchema(const QSqlDatabase& d) {
    QSqlQuery q(d);
    // relkind 'r' and 'p' are ordinary and partitioned tables in the current schema; a view of the
    // same name does not count.
    if (!q.exec(QStringLiteral(
            "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p')")))
        return DatabaseErrorText(q.lastError());
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    QStringList missing;
    for (const char* t : kOurTables)
        if (!names.contains(QLatin1String(t))) missing << QLatin1String(t);
    // All ten missing means a database never set up for this program, told apart from a partial
    // set.
    if (missing.size() == int(std::size(kOurTables)))
        return QStringLiteral("数据库 %1 中没有本程序的数据表（请先用 quarnel --create-database 建立）")
            .arg(d.databaseName());
    if (!missing.isEmpty()) return QStringLiteral("数据库中缺少数据表 ") + missing.join(u' ');
    if (!q.exec(QStringLiteral("SELECT max(Version) FROM SchemaVersion")) || !q.next())
        return DatabaseErrorText(q.lastError());
    // An empty SchemaVersion gives a NULL max, which toInt reads as 0, so it is reported as too
    // old.
    const int version = q.value(0).toInt();
    if (version < kServerSchemaVersion)
        return QStringLiteral("数据库服务器上的数据表是第 %1 版，本程序需要第 %2 版：请管理员运行 "
                              "quarnel --create-database 升级")
            .arg(version)
            .arg(kServerSchemaVersion);
    if (version > kServerSchemaVersion)
        return QStringLiteral("数据库服务器上的数据表是第 %1 版，比本程序（第 %2 版）新：请更新本程序")
            .arg(version)
            .arg(kServerSchemaVersion);
    return QString();
}

// PQstatus reports the state libpq last saw without asking the server; false when there is no
// libpq handle.
bool ServerConnectionUsable(const QSqlDatabase& d) {
    PGconn* c = connOf(d);
    return c && PQstatus(c) == CONNECTION_OK;
}

// Prefers the tool on PATH, then the highest-numbered version folder under /usr/lib/postgresql (16
// before 15, as names are compared as integers), and falls back to the bare name for the caller to
// run.
QString ServerToolPath(const QString& tool) {
    const QString onPath = QStandardPaths::findExecutable(tool);
    if (!onPath.isEmpty()) return onPath;
    QDir base(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& v : versions) {
        const QString p = base.filePath(v + QStringLiteral("/bin/") + tool);
        if (QFileInfo(p).isExecutable()) return p;
    }
    return tool;
}

// ACTIVE counts as open because a command is still running; INERROR is a failed transaction that
// still awaits a rollback.
bool ServerTransactionOpen(const QSqlDatabase& d) {
    PGconn* c = connOf(d);
    if (!c || PQstatus(c) != CONNECTION_OK) return false;
    const PGTransactionStatusType t = PQtransactionStatus(c);
    return t == PQTRANS_INTRANS || t == PQTRANS_INERROR || t == PQTRANS_ACTIVE;
}

QString ServerSchemaSql() {
    return resourceText(QStringLiteral("server-schema.sql"));
}

QString ServerRolesSql() {
    return resourceText(QStringLiteral("server-roles.sql"));
}

namespace {

// Creates the database if it is missing, requires its character type to be C, and then leaves
// current tables alone, upgrades older ones in one transaction, or builds everything on an empty
// database; done gathers a sentence for each thing changed.
bool createIn(const QString& maintenance, const QString& connection, const ServerAddress& s, QString* error,
              QString* done) {
    // The database itself, when it is missing: with the C locale, so codes fold A-Z only and sort by
    // code point as in the file. Without the right to create one, the database must be there.
    {
        ServerAddress m = s;
        m.database = QStringLiteral("postgres");
        QSqlDatabase d = makeConnection(maintenance, m);
        // When the maintenance database cannot be opened, creation is skipped and the target must
        // already exist; the open below reports it if it does not.
        if (d.open()) {
            // (The query goes before the connection is closed.)
            auto q = std::make_unique<QSqlQuery>(d);
            q->prepare(QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = ?"));
            q->addBindValue(s.database);
            if (q->exec() && q->next() && q->value(0).toInt() == 0) {
                // The name is quoted as an identifier, so a database name with capitals or other
                // characters is created exactly as written.
                const QString name = d.driver()->escapeIdentifier(s.database, QSqlDriver::TableName);
                if (!q->exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' "
                                            "LC_COLLATE 'C' LC_CTYPE 'C'")
                                 .arg(name)))
                    return fail(error, QStringLiteral("不能建立数据库 %1：%2")
                                           .arg(s.database, DatabaseErrorText(q->lastError())));
                if (done) *done += QStringLiteral("建立了数据库 %1。").arg(s.database);
            }
            q.reset();
            d.close();
        }
    }
    QSqlDatabase d = makeConnection(connection, s);
    if (!d.open()) return fail(error, unreachableText(s, connectErrorText(d)));
    QSqlQuery q(d);
    if (!q.exec(QStringLiteral("SELECT datctype FROM pg_database WHERE datname = current_database()")) ||
        !q.next())
        return fail(error, DatabaseErrorText(q.lastError()));
    const QString ctype = q.value(0).toString();
    // POSIX is the C locale's other name, so both are accepted.
    if (ctype != u"C" && ctype != u"POSIX")
        return fail(error, QStringLiteral("数据库 %1 的字符规则是 %2：检测编号等要与 SQLite 文件一样只对 "
                                                 "A-Z 不分大小写，数据库须以 C 规则建立（createdb -T template0 "
                                                 "-l C -E UTF8 %1），或让本命令建立它")
                                      .arg(s.database, ctype));
    const QString schema = CheckServerSchema(d);
    // Empty means our tables are already there at the current version, so there is nothing to do.
    if (schema.isEmpty()) {
        if (done) *done += QStringLiteral("数据表已经是第 %1 版，没有改动。").arg(kServerSchemaVersion);
        return true;
    }
    // Tables of an older version of ours: the steps from there to ours, in one transaction.
    if (q.exec(QStringLiteral("SELECT max(Version) FROM SchemaVersion")) && q.next() && !q.value(0).isNull()) {
        const int version = q.value(0).toInt();
        // A version outside 1..kServerSchemaVersion cannot be upgraded here; the schema check's
        // message is returned unchanged.
        if (version < 1 || version > kServerSchemaVersion)
            return fail(error, schema);
        if (!d.transaction()) return fail(error, DatabaseErrorText(d.lastError()));
        // Step v-1 takes version v to v+1; e.g. from version 1 with a current version of 3, steps
        // 0 and 1 run in order.
        for (int v = version; v < kServerSchemaVersion; ++v) {
            if (!q.exec(kServerUpgrades[v - 1])) {
                const QString why = DatabaseErrorText(q.lastError());
                d.rollback();
                return fail(error, why);
            }
        }
        // The version row is written in the same transaction as the steps, so a failure leaves the
        // old tables and the old version number together.
        if (!q.exec(QStringLiteral("UPDATE SchemaVersion SET Version = %1").arg(kServerSchemaVersion)) || !d.commit()) {
            const QString why = DatabaseErrorText(q.lastError());
            d.rollback();
            return fail(error, why);
        }
        if (done) *done += QStringLiteral("数据表从第 %1 版升级到第 %2 版。").arg(version).arg(kServerSchemaVersion);
        return true;
    }
    // Views count here ('v'), unlike in CheckServerSchema, so a database holding only views is
    // still not empty.
    if (!q.exec(QStringLiteral("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                               "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p', 'v')")) ||
        !q.next())
        return fail(error, DatabaseErrorText(q.lastError()));
    // Any table or view, even a partial set of ours, stops creation; missing tables are never
    // added one by one.
    if (q.value(0).toInt() != 0)
        return fail(error, QStringLiteral("数据库 %1 不是空的（%2）：只在空数据库上建立本程序的数据表")
                                      .arg(s.database, schema));
    // All of it or nothing: the server's DDL is transactional.
    if (!d.transaction()) return fail(error, DatabaseErrorText(d.lastError()));
    QString why;
    // After the first failure, later calls skip their SQL and keep that first error, which the
    // rollback below then reports.
    auto run = [&](QSqlQuery& query, const QString& sql) {
        if (why.isEmpty() && !query.exec(sql)) why = DatabaseErrorText(query.lastError());
        return why.isEmpty();
    };
    // Order matters: the tables, their base rows, the institution digests, the roles, and the
    // version row last, so the version is recorded only if all the rest succeeded.
    run(q, ServerSchemaSql());
    run(q, BaseDataSql());
    // Runs only if nothing has failed so far; it returns an error text, empty on success.
    if (why.isEmpty()) why = FillInstitutionDigests(d);
    run(q, ServerRolesSql());
    run(q, QStringLiteral("INSERT INTO SchemaVersion (Version) VALUES (%1)").arg(kServerSchemaVersion));
    if (!why.isEmpty()) {
        d.rollback();
        return fail(error, why);
    }
    if (!d.commit()) return fail(error, DatabaseErrorText(d.lastError()));
    if (done)
        *done += QStringLiteral("数据表（第 %1 版）、基础数据和角色 %2、%3 已建立。")
                     .arg(kServerSchemaVersion)
                     .arg(kOperatorRole, kAdministratorRole);
    return true;
}

} // namespace

// Two fixed connection names are used and are closed and removed whatever the result, so a later
// call starts on fresh connections.
bool CreateServerDatabase(const ServerAddress& s, QString* error, QString* done) {
    const QString maintenance = QStringLiteral("quarnel_create_maintenance");
    const QString connection = QStringLiteral("quarnel_create");
    const bool ok = createIn(maintenance, connection, s, error, done);
    for (const QString& c : {maintenance, connection}) {
        if (QSqlDatabase::contains(c)) QSqlDatabase::database(c, false).close();
        QSqlDatabase::removeDatabase(c);
    }
    return ok;
}

namespace {

// 1 MiB: rows collect in the buffer until it reaches this size and are then sent in one
// PQputCopyData.
constexpr qsizetype kCopyPiece = 1 << 20;

// Writes one value in COPY's text form: \N for NULL, numbers unquoted, anything else as UTF-8 text
// with backslash escapes.
void appendCopyValue(QByteArray& out, const QVariant& v) {
    if (v.isNull()) {
        out += "\\N";
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Double: {
        const double d = v.toDouble();
        // NaN and ±Infinity are spelled the way the server reads them into float columns; the
        // shortest form still reads back as the same double, e.g. 0.1 is written as 0.1.
        if (std::isnan(d))
            out += "NaN";
        else if (std::isinf(d))
            out += d > 0 ? "Infinity" : "-Infinity";
        else
            out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        return;
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        // Bool goes through toLongLong, so true is written as 1 and false as 0.
        out += QByteArray::number(v.toLongLong());
        return;
    default:
        break;
    }
    // Text: the copy form's own escapes for its separators.
    for (const char c : v.toString().toUtf8()) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

} // namespace

// Starts COPY FROM STDIN on the named connection's libpq handle; the copy is open only when the
// server answers COPY_IN, otherwise m_error holds libpq's message and addRow returns false.
ServerCopy::ServerCopy(const QString& connection, const QString& table, const QStringList& columns) {
    PGconn* c = connOf(Database(connection));
    if (!c) {
        m_error = QStringLiteral("没有连接数据库服务器");
        return;
    }
    // Table and column names go into the statement unquoted, so the server folds them as it folds
    // any unquoted name.
    const QByteArray sql = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columns.join(u',')).toUtf8();
    PGresult* r = PQexec(c, sql.constData());
    if (PQresultStatus(r) == PGRES_COPY_IN) {
        m_conn = c;
        m_open = true;
    } else {
        m_error = QString::fromUtf8(PQerrorMessage(c)).simplified();
    }
    PQclear(r);
}

// A copy still open at destruction is ended, sent in full if no error occurred and cancelled
// otherwise; any error found then is not reported.
ServerCopy::~ServerCopy() {
    if (m_open) finish();
}

// Sends the buffer and clears it; with nothing pending it just returns whether the copy is open.
// On failure the buffer is kept and m_error is set.
bool ServerCopy::flush() {
    if (!m_open || m_buffer.isEmpty()) return m_open;
    PGconn* c = static_cast<PGconn*>(m_conn);
    if (PQputCopyData(c, m_buffer.constData(), int(m_buffer.size())) != 1) {
        m_error = QString::fromUtf8(PQerrorMessage(c)).simplified();
        return false;
    }
    m_buffer.clear();
    return true;
}

bool ServerCopy::addRow(const QVariantList& values) {
    // Once an error is recorded nothing more is queued, so finish will cancel the copy.
    if (!m_open || !m_error.isEmpty()) return false;
    for (qsizetype i = 0; i < values.size(); ++i) {
        // A tab separates columns and a newline ends the row; appendCopyValue escapes both inside
        // values.
        if (i) m_buffer += '\t';
        appendCopyValue(m_buffer, values[i]);
    }
    m_buffer += '\n';
    // The data is sent only once the buffer reaches 1 MiB; a smaller buffer waits for later rows
    // or for finish.
    return m_buffer.size() < kCopyPiece || flush();
}

// Sends whatever is left and ends the copy, with a cancel message if any error occurred so the
// server discards the rows, then keeps the first error it finds. Called again, it only reports
// m_error.
bool ServerCopy::finish(QString* error) {
    if (m_open) {
        PGconn* c = static_cast<PGconn*>(m_conn);
        const bool sent = m_error.isEmpty() && flush();
        if (PQputCopyEnd(c, sent ? nullptr : "cancelled") != 1 && m_error.isEmpty())
            m_error = QString::fromUtf8(PQerrorMessage(c)).simplified();
        // Results are read until libpq returns null, as libpq requires before the connection can
        // take another command.
        while (PGresult* r = PQgetResult(c)) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK && m_error.isEmpty())
                m_error = QString::fromUtf8(PQresultErrorMessage(r)).simplified();
            PQclear(r);
        }
        m_open = false;
    }
    if (error) *error = m_error;
    return m_error.isEmpty();
}

} // namespace db
