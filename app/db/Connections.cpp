// The one connect path of every connection to a test database.
#include "LockVfs.h"
#include "ServerDatabase.h"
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

namespace db {

namespace {

struct ConnectionInfo {
    QString linkFile; // empty when opened on a file directly
    QString path;
    bool readOnly = false;
    Engine engine = Engine::SQLite;
    ServerAddress server;  // a server connection's address
    ServerSession session; // and its settings
    bool open = false;        // as last opened or closed by us
    QThread* owner = nullptr; // a connection is used only by the thread that made it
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

// A writer elsewhere may hold the file for a moment; longer than that is a failure.
constexpr int kBusyTimeoutMs = 2000;

const char* const kTables[] = {"Base_COMPA", "Base_PMItem", "JCType",      "JCTYPE_PMITem",
                               "TestMain",   "TestNo",      "OriginalData"};

bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

bool openFile(const QString& connection, const QString& path, bool readOnly, QString* error) {
    CloseDatabase(connection);
    const QFileInfo fi(path);
    if (!fi.exists()) return fail(error, QStringLiteral("数据库文件不存在：") + path);
    if (!fi.isFile()) return fail(error, QStringLiteral("不是数据库文件：") + path);
    if (fi.size() == 0) return fail(error, QStringLiteral("数据库文件是空的：") + path);
    if (readOnly) {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly))
            return fail(error, QStringLiteral("数据库文件不能读取：") + path);
    } else {
        // Read-only files cannot hold the lock while connected, nor take the records.
        QFile probe(path);
        if (!probe.open(QIODevice::ReadWrite))
            return fail(error, QStringLiteral("数据库文件不能写入：") + path);
    }
    // A name that served the server before is made anew for a file.
    if (QSqlDatabase::contains(connection) &&
        QSqlDatabase::database(connection, false).driverName() != QLatin1String("QSQLITE"))
        QSqlDatabase::removeDatabase(connection);
    QSqlDatabase d = QSqlDatabase::contains(connection)
                         ? QSqlDatabase::database(connection, false)
                         : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    const QString uri = QString::fromLatin1(QUrl::fromLocalFile(fi.absoluteFilePath()).toEncoded()) +
                        (readOnly ? QStringLiteral("?mode=ro&vfs=") : QStringLiteral("?mode=rw&vfs=")) +
                        QString::fromLatin1(LockVfsName());
    d.setDatabaseName(uri);
    d.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!d.open()) {
        const QString why = d.lastError().text();
        d.close();
        return fail(error, why);
    }
    // Opening is lazy: the first read finds out whether this is a database, and ours.
    QString why;
    {
        QSqlQuery q(d);
        // Deleted rows are overwritten with zeros, so a compaction only has to give the freed pages
        // back: no byte of a deleted test stays in the file.
        if (!readOnly) q.exec(QStringLiteral("PRAGMA secure_delete = ON"));
        if (!q.exec(QStringLiteral("select name from sqlite_master where type='table'"))) {
            why = DatabaseErrorText(q.lastError());
        } else {
            QStringList names;
            while (q.next())
                names << q.value(0).toString();
            for (const char* t : kTables)
                if (!names.contains(QLatin1String(t), Qt::CaseInsensitive))
                    why += QStringLiteral("缺少数据表 ") + QLatin1String(t) + u' ';
        }
    }
    if (!why.isEmpty()) {
        d.close();
        return fail(error, why.trimmed() + QStringLiteral("：") + path);
    }
    // A copy that came in unlocked is locked now; the lock layer shows SQLite its real header. A
    // read-only look leaves the file exactly as it is.
    if (!readOnly) LockDatabaseFile(path);
    QMutexLocker lock(&registryMutex());
    ConnectionInfo& info = connections()[connection];
    info.path = fi.absoluteFilePath();
    info.open = true;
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
    setInfo(connection, ConnectionInfo{linkFile, QString()});
    const std::optional<LinkTarget> target = ReadLinkFile(linkFile, error);
    if (!target) return false;
    if (target->engine == Engine::PostgreSQL) {
        ConnectionInfo info{linkFile, QString()};
        info.engine = Engine::PostgreSQL;
        info.server = target->server;
        setInfo(connection, info);
        return openServer(connection, target->server, info.session, error);
    }
    setInfo(connection, ConnectionInfo{linkFile, target->path});
    return openFile(connection, target->path, false, error);
}

bool OpenServerDatabase(const QString& connection, const ServerAddress& server, QString* error,
                        const ServerSession& session) {
    CloseDatabase(connection);
    ConnectionInfo info;
    info.engine = Engine::PostgreSQL;
    info.server = server;
    info.session = session;
    info.readOnly = session.readOnly;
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
    setInfo(connection, ConnectionInfo{QString(), path});
    return openFile(connection, path, false, error);
}

bool OpenDatabaseFileReadOnly(const QString& connection, const QString& path, QString* error) {
    CloseDatabase(connection);
    setInfo(connection, ConnectionInfo{QString(), path, true});
    return openFile(connection, path, true, error);
}

bool EnsureOpen(const QString& connection, QString* error) {
    const std::optional<ConnectionInfo> info = infoOf(connection);
    if (IsOpen(connection)) {
        // A link to the server that broke (restart, network) is opened anew: whatever was in progress
        // on it is gone already.
        if (!info || info->engine != Engine::PostgreSQL || ServerConnectionUsable(Database(connection)))
            return true;
    }
    if (!info) return fail(error, QStringLiteral("连接 %1 从未打开过").arg(connection));
    if (info->engine == Engine::PostgreSQL && info->linkFile.isEmpty())
        return openServer(connection, info->server, info->session, error);
    if (!info->linkFile.isEmpty()) return OpenDatabase(connection, info->linkFile, error);
    if (info->readOnly) return OpenDatabaseFileReadOnly(connection, info->path, error);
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
    if (info->engine == Engine::SQLite && !info->path.isEmpty() && !info->readOnly) LockDatabaseFile(info->path);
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
        platform::dialogs().error(parent, ConnectFailedText(path));
        return false;
    }
    return true;
}

} // namespace db
