// Database files at rest: the header lock, compaction, the data-source entry and the link files.
#include "LockVfs.h"
#include "TestDatabase.h"

#include "AppFiles.h"
#include "IniFile.h"
#include "totalvar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlQuery>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace db {

namespace {

const QString kCompactConnection = QStringLiteral("quarnel_compact");
const QString kLinkSection = QStringLiteral("Link");
const QString kLinkDatabase = QStringLiteral("Database");
const QString kLinkDataSource = QStringLiteral("DataSource");
const QString kOdbcDriver = QStringLiteral("SQLite3");

// Data sources registered in this run: a link file that names one finds it even when the
// unixODBC file could not be written.
QHash<QString, QString>& registeredSources() {
    static QHash<QString, QString> sources;
    return sources;
}

QByteArray readHeader(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.read(kHeaderBytes);
}

// Writes 16 bytes at offset 0 of a file that starts with `from` or `to`, without truncating.
bool writeHeader(const QString& path, const QByteArray& from, const QByteArray& to) {
    const QFileInfo fi(path);
    if (!fi.isFile()) return false;
    const QByteArray head = readHeader(path);
    if (head == to) return true;
    if (head != from) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) return false;
    const bool ok = f.write(to) == kHeaderBytes && f.flush();
    return ok;
}

bool syncFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool syncFolder(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    ::fsync(fd);
    ::close(fd);
    return true;
}

// A copy written and flushed beside `target`, then renamed over it: never half a file in its place.
bool replaceFile(const QString& source, const QString& target) {
    const QByteArray src = QFile::encodeName(source), dst = QFile::encodeName(target);
    if (::rename(src.constData(), dst.constData()) == 0) return syncFolder(QFileInfo(target).absolutePath());
    if (errno != EXDEV) return false;
    const QString beside = QFileInfo(target).absolutePath() + QStringLiteral("/.") +
                           QFileInfo(target).fileName() + QStringLiteral(".compact");
    QFile::remove(beside);
    if (!QFile::copy(source, beside) || !syncFile(beside)) {
        QFile::remove(beside);
        return false;
    }
    if (::rename(QFile::encodeName(beside).constData(), dst.constData()) != 0) {
        QFile::remove(beside);
        return false;
    }
    QFile::remove(source);
    return syncFolder(QFileInfo(target).absolutePath());
}

bool samePath(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

} // namespace

QByteArray LockMarker() {
    return QByteArray(kLockMarkerBytes, kHeaderBytes);
}

QByteArray DatabaseSignature() {
    return QByteArray(kSignatureBytes, kHeaderBytes);
}

bool LockDatabaseFile(const QString& path) {
    return writeHeader(path, DatabaseSignature(), LockMarker());
}

bool UnlockDatabaseFile(const QString& path) {
    return writeHeader(path, LockMarker(), DatabaseSignature());
}

bool IsLockedFile(const QString& path) {
    return readHeader(path) == LockMarker();
}

bool CompactDatabaseFile(const QString& path, const QString& /*password*/) {
    return CompactDatabaseFileVia(path, appfiles::AppPath(appfiles::AppFile::CompactScratch));
}

bool CompactDatabaseFileVia(const QString& path, const QString& scratch) {
    // Renaming over a file that a connection of ours holds open would pull it from under it.
    for (const QString& name : QSqlDatabase::connectionNames()) {
        if (name == kCompactConnection) continue;
        if (IsOpen(name) && samePath(DatabasePath(name), path)) {
            LockDatabaseFile(path);
            return false;
        }
    }
    bool ok = false;
    // A leftover scratch (an earlier run that stopped half-way) goes first.
    if (QFileInfo::exists(scratch) || QFileInfo(scratch).isSymLink()) QFile::remove(scratch);
    if (!QFileInfo::exists(scratch) && OpenDatabaseFile(kCompactConnection, path)) {
        {
            QSqlQuery q(Database(kCompactConnection));
            ok = q.prepare(QStringLiteral("VACUUM INTO ?"));
            q.addBindValue(QFileInfo(scratch).absoluteFilePath());
            ok = ok && q.exec();
        }
        CloseDatabase(kCompactConnection);
        QSqlDatabase::removeDatabase(kCompactConnection);
        // The copy is written through the lock layer, so it carries the marker already.
        ok = ok && LockDatabaseFile(scratch) && syncFile(scratch) && replaceFile(scratch, path);
    }
    QFile::remove(scratch);
    LockDatabaseFile(path);
    return ok;
}

QString OdbcIniPath() {
    const QString env = qEnvironmentVariable("ODBCINI");
    if (!env.isEmpty()) return env;
    return QDir::homePath() + QStringLiteral("/.odbc.ini");
}

void RegisterDataSource(const QString& path, const QString& dataSourceName, const QString& /*password*/) {
    // SQLite keeps no password; the header lock and the folder's permissions stand in for it.
    const QString file = QFileInfo(path).absoluteFilePath();
    registeredSources().insert(dataSourceName, file);
    platform::IniFile ini(OdbcIniPath());
    // A write that fails is skipped; the next entry is still tried.
    ini.writeString(QStringLiteral("ODBC Data Sources"), dataSourceName,
                    QStringLiteral("SQLite3 ODBC Driver"));
    ini.writeString(dataSourceName, QStringLiteral("Description"), QStringLiteral("我的新数据源"));
    ini.writeString(dataSourceName, QStringLiteral("Driver"), kOdbcDriver);
    ini.writeString(dataSourceName, QStringLiteral("Database"), file);
}

bool WriteLinkFile(const QString& linkFile, const QString& database, const QString& dataSource) {
    QFile f(linkFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray text =
        "; quarnel link file: the database this connection opens.\n"
        "; Database= a file (relative to this folder) or DataSource= a registered data source.\n";
    text += '[' + kLinkSection.toUtf8() + "]\n";
    if (!database.isEmpty()) text += kLinkDatabase.toUtf8() + '=' + database.toUtf8() + '\n';
    if (!dataSource.isEmpty()) text += kLinkDataSource.toUtf8() + '=' + dataSource.toUtf8() + '\n';
    return f.write(text) == text.size();
}

QString ResolveLinkFile(const QString& linkFile, QString* error) {
    const QFileInfo fi(linkFile);
    if (!fi.isFile()) {
        if (error) *error = QStringLiteral("缺少连接文件 ") + linkFile;
        return QString();
    }
    const platform::IniFile ini(linkFile);
    const QString database = ini.readString(kLinkSection, kLinkDatabase).trimmed();
    if (!database.isEmpty()) {
        if (QDir::isAbsolutePath(database)) return database;
        // Relative names are resolved as the old file system would: case does not matter.
        return appfiles::ResolvePath(fi.absolutePath() + u'/', database);
    }
    const QString source = ini.readString(kLinkSection, kLinkDataSource).trimmed();
    if (!source.isEmpty()) {
        const auto it = registeredSources().constFind(source);
        if (it != registeredSources().constEnd()) return *it;
        const QString fromOdbc =
            platform::IniFile(OdbcIniPath()).readString(source, QStringLiteral("Database")).trimmed();
        if (!fromOdbc.isEmpty()) return fromOdbc;
        if (error) *error = QStringLiteral("数据源 %1 未登记").arg(source);
        return QString();
    }
    if (error) *error = QStringLiteral("连接文件 %1 没有指明数据库").arg(linkFile);
    return QString();
}

} // namespace db
