// The one connect path of every connection to a test database.
#include "LockVfs.h"
#include "ServerDatabase.h"
#include "SqliteSchema.h"
#include "TestDatabase.h"

#include "AppFiles.h"
#include "Dialogs.h"
#include "totalvar.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <sqlite3.h>
#include <sys/stat.h>

namespace db {

namespace {

enum class Access {
    Write,   // the records: locks the file, may create a table a later version added
    Read,    // a look at a file of ours, beside connections that write
    Foreign, // a file named from outside: no locks, nothing made beside it
};

// Which file a path named when it was opened.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

struct ConnectionInfo {
    QString linkFile; // empty when opened on a file directly
    QString path;
    Access access = Access::Write;
    Engine engine = Engine::SQLite;
    ServerAddress server;  // a server connection's address
    ServerSession session; // and its settings
    bool open = false;        // as last opened or closed by us
    QThread* owner = nullptr; // a connection is used only by the thread that made it
    FileIdentity file;        // the file opened
    bool moved = false;       // the file at path was found to be another one: refused until reopened
};

// Long steps run on worker threads with connections of their own: the table is shared.
QMutex& registryMutex() {
    static QMutex m;
    return m;
}

QHash<QString, ConnectionInfo>& connections() {
    static QHash<QString, ConnectionInfo> infos;
    return infos;
}

// How a connection is to be opened again.
ConnectionInfo openedBy(const QString& linkFile, const QString& path, Access access) {
    ConnectionInfo info;
    info.linkFile = linkFile;
    info.path = path;
    info.access = access;
    return info;
}

std::optional<ConnectionInfo> infoOf(const QString& connection) {
    QMutexLocker lock(&registryMutex());
    const auto it = connections().constFind(connection);
    if (it == connections().constEnd()) return std::nullopt;
    return *it;
}

void setInfo(const QString& connection, const ConnectionInfo& info) {
    QMutexLocker lock(&registryMutex());
    connections()[connection] = info;
}

// How long a connection waits for another that holds the file. Longer than the longest any step of
// ours holds it without letting go (a whole backup when saves keep starting it again: 2.9 s on the
// three-year database of the benchmarks, on a loaded machine; see docs/performance.md), with a margin
// for a slower disk: a test waiting to be saved outlasts it. Backup, export and verify let go between
// pieces, so a save usually waits for one piece.
constexpr int kBusyTimeoutMs = 10000;

bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// The tables of ours that a file made by an earlier version lacks, made in one transaction.
QString createMissing(sqlite3* h, const QStringList& statements) {
    if (statements.isEmpty()) return QString();
    QString sql = QStringLiteral("BEGIN IMMEDIATE;");
    for (const QString& s : statements)
        sql += s + u';';
    sql += QStringLiteral("COMMIT;");
    if (sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK) return QString();
    const QString why = DatabaseErrorText(QString::fromUtf8(sqlite3_errmsg(h)));
    if (!sqlite3_get_autocommit(h)) sqlite3_exec(h, "ROLLBACK;", nullptr, nullptr, nullptr);
    return why;
}

bool openFile(const QString& connection, const QString& path, Access access, QString* error) {
    CloseDatabase(connection);
    const bool writes = access == Access::Write;
    const QFileInfo fi(path);
    if (!fi.exists()) return fail(error, QStringLiteral("数据库文件不存在：") + path);
    if (!fi.isFile()) return fail(error, QStringLiteral("不是数据库文件：") + path);
    if (fi.size() == 0) return fail(error, QStringLiteral("数据库文件是空的：") + path);
    {
        // Read-only files cannot hold the lock while connected, nor take the records.
        QFile probe(path);
        if (!probe.open(writes ? QIODevice::ReadWrite : QIODevice::ReadOnly))
            return fail(error, (writes ? QStringLiteral("数据库文件不能写入：") : QStringLiteral("数据库文件不能读取：")) +
                                   path);
    }
    // A name that served the server before is made anew for a file.
    if (QSqlDatabase::contains(connection) &&
        QSqlDatabase::database(connection, false).driverName() != QLatin1String("QSQLITE"))
        QSqlDatabase::removeDatabase(connection);
    const std::optional<FileIdentity> identity = identityOf(fi.absoluteFilePath());
    QSqlDatabase d = QSqlDatabase::contains(connection)
                         ? QSqlDatabase::database(connection, false)
                         : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    const QString mode = access == Access::Write  ? QStringLiteral("?mode=rw")
                         : access == Access::Read ? QStringLiteral("?mode=ro")
                                                  : QStringLiteral("?mode=ro&immutable=1");
    const QString uri = QString::fromLatin1(QUrl::fromLocalFile(fi.absoluteFilePath()).toEncoded()) + mode +
                        QStringLiteral("&vfs=") + QString::fromLatin1(LockVfsName());
    d.setDatabaseName(uri);
    d.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!d.open()) {
        const QString why = d.lastError().text();
        d.close();
        return fail(error, why);
    }
    sqlite3* h = SqliteHandle(d);
    // Before the first read: the file's schema is parsed then, and nothing of it may run unchecked.
    HardenSqliteConnection(h);
    // Opening is lazy: the first read finds out whether this is a database, and ours.
    QString why;
    if (!h) {
        why = QStringLiteral("不是 SQLite 连接");
    } else {
        const SqliteSchemaCheck check = CheckSqliteSchema(h);
        why = check.problem;
        // What a later version added is made, a table of ours with its base rows.
        if (why.isEmpty() && writes)
            why = createMissing(h, check.missing + BaseRowsOfCreatedTables(check.missing));
    }
    // Deleted rows are overwritten with zeros, so a compaction only has to give the freed pages
    // back: no byte of a deleted test stays in the file.
    if (why.isEmpty() && writes) QSqlQuery(d).exec(QStringLiteral("PRAGMA secure_delete = ON"));
    if (!why.isEmpty()) {
        d.close();
        return fail(error, why.trimmed() + QStringLiteral("：") + path);
    }
    // A copy that came in unlocked is locked now; the lock layer shows SQLite its real header. A
    // read-only look leaves the file exactly as it is.
    if (writes) LockDatabaseFile(path);
    QMutexLocker lock(&registryMutex());
    ConnectionInfo& info = connections()[connection];
    info.path = fi.absoluteFilePath();
    info.open = true;
    info.moved = false;
    info.file = identity.value_or(FileIdentity{});
    info.owner = QThread::currentThread();
    return true;
}

bool openServer(const QString& connection, const ServerAddress& server, const ServerSession& session,
                QString* error) {
    CloseDatabase(connection);
    if (!OpenServerConnection(connection, server, session, error)) return false;
    QMutexLocker lock(&registryMutex());
    ConnectionInfo& info = connections()[connection];
    info.open = true;
    info.owner = QThread::currentThread();
    return true;
}

} // namespace

bool OpenDatabase(const QString& connection, const QString& linkFile, QString* error) {
    CloseDatabase(connection);
    setInfo(connection, openedBy(linkFile, QString(), Access::Write));
    const std::optional<LinkTarget> target = ReadLinkFile(linkFile, error);
    if (!target) return false;
    if (target->engine == Engine::PostgreSQL) {
        ConnectionInfo info = openedBy(linkFile, QString(), Access::Write);
        info.engine = Engine::PostgreSQL;
        info.server = target->server;
        setInfo(connection, info);
        return openServer(connection, target->server, info.session, error);
    }
    // The path is the connection's once the file proved to be ours: a refused file is never locked.
    setInfo(connection, openedBy(linkFile, QString(), Access::Write));
    return openFile(connection, target->path, Access::Write, error);
}

bool OpenServerDatabase(const QString& connection, const ServerAddress& server, QString* error,
                        const ServerSession& session) {
    CloseDatabase(connection);
    ConnectionInfo info;
    info.engine = Engine::PostgreSQL;
    info.server = server;
    info.session = session;
    info.access = session.readOnly ? Access::Read : Access::Write;
    setInfo(connection, info);
    return openServer(connection, server, session, error);
}

bool OpenTarget(const QString& connection, const LinkTarget& target, bool readOnly, QString* error) {
    if (target.engine == Engine::PostgreSQL) {
        ServerSession session;
        session.readOnly = readOnly;
        return OpenServerDatabase(connection, target.server, error, session);
    }
    return readOnly ? OpenDatabaseFileReadOnly(connection, target.path, error)
                    : OpenDatabaseFile(connection, target.path, error);
}

std::optional<LinkTarget> TargetOf(const QString& connection) {
    const std::optional<ConnectionInfo> info = infoOf(connection);
    if (!info) return std::nullopt;
    LinkTarget t;
    t.engine = info->engine;
    t.path = info->path;
    t.server = info->server;
    return t;
}

QString DescribeDatabase(const QString& connection) {
    const std::optional<LinkTarget> t = TargetOf(connection);
    return t ? t->describe() : QString();
}

bool DatabaseStillThere(const QString& connection, QString* shown) {
    const std::optional<LinkTarget> t = TargetOf(connection);
    if (t && t->engine == Engine::PostgreSQL) return true;
    const QString path = t ? t->path : QString();
    if (!path.isEmpty() && QFileInfo(path).isFile()) return true;
    if (shown) *shown = ConnectFailedText(path.isEmpty() ? appfiles::AppPath(appfiles::AppFile::Database) : path);
    return false;
}

bool OpenDatabaseFile(const QString& connection, const QString& path, QString* error) {
    CloseDatabase(connection);
    setInfo(connection, openedBy(QString(), path, Access::Write));
    return openFile(connection, path, Access::Write, error);
}

bool OpenDatabaseFileReadOnly(const QString& connection, const QString& path, QString* error) {
    CloseDatabase(connection);
    setInfo(connection, openedBy(QString(), path, Access::Read));
    return openFile(connection, path, Access::Read, error);
}

bool OpenForeignFileReadOnly(const QString& connection, const QString& path, QString* error) {
    CloseDatabase(connection);
    setInfo(connection, openedBy(QString(), path, Access::Foreign));
    return openFile(connection, path, Access::Foreign, error);
}

bool EnsureOpen(const QString& connection, QString* error) {
    const std::optional<ConnectionInfo> info = infoOf(connection);
    if (IsOpen(connection)) {
        if (!info || info->engine != Engine::PostgreSQL) return DatabaseFileInPlace(connection, error);
        // A link to the server that broke (restart, network) is opened anew: whatever was in progress
        // on it is gone already.
        if (ServerConnectionUsable(Database(connection))) return true;
    }
    if (!info) return fail(error, QStringLiteral("连接 %1 从未打开过").arg(connection));
    if (info->engine == Engine::PostgreSQL && info->linkFile.isEmpty())
        return openServer(connection, info->server, info->session, error);
    if (info->moved) return fail(error, DatabaseMovedText(info->path));
    if (!info->linkFile.isEmpty()) return OpenDatabase(connection, info->linkFile, error);
    if (info->access == Access::Read) return OpenDatabaseFileReadOnly(connection, info->path, error);
    if (info->access == Access::Foreign) return OpenForeignFileReadOnly(connection, info->path, error);
    return OpenDatabaseFile(connection, info->path, error);
}

bool BeginTransaction(const QString& connection, QString* error) {
    if (!EnsureOpen(connection, error)) return false;
    if (Database(connection).transaction()) return true;
    // A server restarted or a link broken since the last statement shows only now, before anything is
    // written: one new connect and the transaction once more, never a loop.
    QSqlDatabase d = Database(connection);
    if (EngineOf(d) == Engine::PostgreSQL && !ServerConnectionUsable(d)) {
        d.close();
        if (!EnsureOpen(connection, error)) return false;
        d = Database(connection);
        if (d.transaction()) return true;
    }
    return fail(error, DatabaseErrorText(d.lastError()));
}

bool DatabaseFileInPlace(const QString& connection, QString* error) {
    const std::optional<ConnectionInfo> info = infoOf(connection);
    if (!info || !info->open || info->engine != Engine::SQLite || info->access != Access::Write ||
        !IsOpen(connection))
        return true;
    if (identityOf(info->path) == info->file) return true;
    qWarning("the database file %s is no longer the one connected", qPrintable(info->path));
    {
        QMutexLocker lock(&registryMutex());
        connections()[connection].moved = true;
    }
    // Closed without locking the file now at the path: it is not the one we had.
    CloseDatabase(connection);
    return fail(error, DatabaseMovedText(info->path));
}

QString DatabaseMovedText(const QString& databasePath) {
    return QStringLiteral("数据库文件已被移走或替换：") + databasePath +
           QStringLiteral("。为免写错文件，请关闭窗口后重新连接数据库。");
}

void CloseDatabase(const QString& connection) {
    if (!QSqlDatabase::contains(connection)) return;
    const std::optional<ConnectionInfo> info = infoOf(connection);
    // Another thread's connection is that thread's to close.
    if (info && info->owner && info->owner != QThread::currentThread()) return;
    QSqlDatabase d = QSqlDatabase::database(connection, false);
    if (d.isOpen()) {
        // An unfinished transaction is given up, never left to a later connect.
        if (EngineOf(d) == Engine::SQLite || ServerTransactionOpen(d)) d.rollback();
        d.close();
    }
    if (!info) return;
    {
        QMutexLocker lock(&registryMutex());
        connections()[connection].open = false;
    }
    if (info->engine == Engine::SQLite && !info->path.isEmpty() && info->access == Access::Write && !info->moved)
        LockDatabaseFile(info->path);
}

void RemoveDatabase(const QString& connection) {
    CloseDatabase(connection);
    {
        QMutexLocker lock(&registryMutex());
        const auto it = connections().constFind(connection);
        if (it != connections().constEnd() && it->owner && it->owner != QThread::currentThread()) return;
        connections().remove(connection);
    }
    if (QSqlDatabase::contains(connection)) QSqlDatabase::removeDatabase(connection);
}

bool IsFileConnected(const QString& path, const QString& except) {
    const QString wanted = QFileInfo(path).canonicalFilePath();
    if (wanted.isEmpty()) return false;
    QMutexLocker lock(&registryMutex());
    for (auto it = connections().constBegin(); it != connections().constEnd(); ++it)
        if (it.key() != except && it->open && QFileInfo(it->path).canonicalFilePath() == wanted) return true;
    return false;
}

bool IsOpen(const QString& connection) {
    return QSqlDatabase::contains(connection) && QSqlDatabase::database(connection, false).isOpen();
}

QSqlDatabase Database(const QString& connection) {
    return QSqlDatabase::contains(connection) ? QSqlDatabase::database(connection, false) : QSqlDatabase();
}

QString DatabasePath(const QString& connection) {
    const std::optional<ConnectionInfo> info = infoOf(connection);
    return info ? info->path : QString();
}

void CloseAllDatabases() {
    QStringList names;
    {
        QMutexLocker lock(&registryMutex());
        names = connections().keys();
    }
    for (const QString& name : names)
        CloseDatabase(name);
}

QString ConnectFailedText(const QString& databasePath) {
    return QStringLiteral("无法连接数据库，请检测数据库") + databasePath + QStringLiteral(" 是否存在！");
}

QString ConnectFailedMessage(const QString& databasePath, const QString& reason) {
    if (!reason.startsWith(kForeignSchemaText)) return ConnectFailedText(databasePath);
    return ConnectFailedText(databasePath) + u'\n' + ShownText(reason, 300);
}

bool ConnectMainDatabase(QWidget* parent) {
    CloseDatabase(kMainConnection);
    const QString link = appfiles::AppPath(appfiles::AppFile::MainLink);
    const std::optional<LinkTarget> target = ReadLinkFile(link);
    QString why;
    if (target && target->engine == Engine::PostgreSQL) {
        // The server's address in place of the file's path, and what went wrong: an unreachable
        // server, a refused password and a database without our tables each need another fix.
        if (!OpenDatabase(kMainConnection, link, &why)) {
            qWarning("connect failed: %s", qPrintable(why));
            platform::dialogs().error(parent, ConnectFailedText(target->server.url()) + u'\n' + why);
            return false;
        }
        return true;
    }
    const QString path = appfiles::AppPath(appfiles::AppFile::Database);
    RegisterDataSource(path, kMainDataSource, kDatabasePassword);
    if (!OpenDatabase(kMainConnection, link, &why)) {
        qWarning("connect failed: %s", qPrintable(why));
        platform::dialogs().error(parent, ConnectFailedMessage(path, why));
        return false;
    }
    return true;
}

} // namespace db
