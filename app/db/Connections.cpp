// The one connect path of every connection to a test database.
#include "LockVfs.h"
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
    // A file made before a table of ours existed gains it with its base rows.
    if (!readOnly && !AddMissingTables(d, &why)) {
        d.close();
        return fail(error, why + QStringLiteral("：") + path);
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

} // namespace

bool OpenDatabase(const QString& connection, const QString& linkFile, QString* error) {
    CloseDatabase(connection);
    setInfo(connection, ConnectionInfo{linkFile, QString()});
    const QString path = ResolveLinkFile(linkFile, error);
    if (path.isEmpty()) return false;
    return openFile(connection, path, false, error);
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
    if (IsOpen(connection)) return true;
    const std::optional<ConnectionInfo> info = infoOf(connection);
    if (!info) return fail(error, QStringLiteral("连接 %1 从未打开过").arg(connection));
    if (!info->linkFile.isEmpty()) return OpenDatabase(connection, info->linkFile, error);
    if (info->readOnly) return OpenDatabaseFileReadOnly(connection, info->path, error);
    return OpenDatabaseFile(connection, info->path, error);
}

void CloseDatabase(const QString& connection) {
    if (!QSqlDatabase::contains(connection)) return;
    const std::optional<ConnectionInfo> info = infoOf(connection);
    // Another thread's connection is that thread's to close.
    if (info && info->owner && info->owner != QThread::currentThread()) return;
    QSqlDatabase d = QSqlDatabase::database(connection, false);
    if (d.isOpen()) {
        // An unfinished transaction is given up, never left to a later connect.
        d.rollback();
        d.close();
    }
    if (!info) return;
    {
        QMutexLocker lock(&registryMutex());
        connections()[connection].open = false;
    }
    if (!info->path.isEmpty() && !info->readOnly) LockDatabaseFile(info->path);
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
    const QString path = appfiles::AppPath(appfiles::AppFile::Database);
    RegisterDataSource(path, kMainDataSource, kDatabasePassword);
    QString why;
    if (!OpenDatabase(kMainConnection, appfiles::AppPath(appfiles::AppFile::MainLink), &why)) {
        qWarning("connect failed: %s", qPrintable(why));
        platform::dialogs().error(parent, ConnectFailedText(path));
        return false;
    }
    return true;
}

} // namespace db
