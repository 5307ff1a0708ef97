// Database files at rest: the header lock, compaction, the data-source entry and the link files.
#include "LockVfs.h"
#include "SqliteSchema.h"
#include "TestDatabase.h"

#include "AppFiles.h"
#include "IniFile.h"
#include "totalvar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUrl>
#include <sqlite3.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace db {

namespace {

const QString kCompactConnection = QStringLiteral("quarnel_compact");
// How long the full rewrite waits for the other connections to leave the file before it swaps it.
constexpr int kSwapWaitMs = 500;
const QString kLinkSection = QStringLiteral("Link");
const QString kLinkDatabase = QStringLiteral("Database");
const QString kLinkDataSource = QStringLiteral("DataSource");
const QString kLinkDriver = QStringLiteral("Driver");
const QString kServerDriver = QStringLiteral("QPSQL");
const QString kOdbcDriver = QStringLiteral("SQLite3");

// Data sources registered in this run: a link file that names one finds it even when the
// unixODBC file could not be written.
QHash<QString, QString>& registeredSources() {
    static QHash<QString, QString> sources;
    return sources;
}
QMutex& sourcesMutex() {
    static QMutex m;
    return m;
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

bool syncFolder(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    ::fsync(fd);
    ::close(fd);
    return true;
}


// A file that takes another's place keeps what the other had: its mode and its owner. False when the
// owner cannot be given (another user's file): the file would change hands.
bool takeAttributes(const QString& from, const QString& to) {
    struct stat was {}, now {};
    const QByteArray src = QFile::encodeName(from), dst = QFile::encodeName(to);
    if (::stat(src.constData(), &was) != 0 || ::stat(dst.constData(), &now) != 0) return false;
    if (::chmod(dst.constData(), was.st_mode & 07777) != 0) return false;
    if (now.st_uid == was.st_uid && now.st_gid == was.st_gid) return true;
    return ::chown(dst.constData(), was.st_uid, was.st_gid) == 0;
}

} // namespace

// Puts the finished file at target without ever replacing a file there: a hard link fails when the
// name is taken; where the file system has none, the name is checked and the file renamed.
bool PlaceNewFile(const QString& source, const QString& target, QString* error) {
    const QByteArray src = QFile::encodeName(source), dst = QFile::encodeName(target);
    if (::link(src.constData(), dst.constData()) == 0) {
        ::unlink(src.constData());
    } else if (errno == EEXIST) {
        if (error) *error = QStringLiteral("文件已存在：") + target;
        return false;
    } else if (QFileInfo::exists(target) || QFileInfo(target).isSymLink() ||
               ::rename(src.constData(), dst.constData()) != 0) {
        if (error) *error = QStringLiteral("不能写入文件：") + target;
        return false;
    }
    syncFolder(QFileInfo(target).absolutePath());
    return true;
}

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

namespace {

qint64 pragmaValue(sqlite3* h, const char* sql) {
    sqlite3_stmt* st = nullptr;
    qint64 v = -1;
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
}

// The freed pages given back: the pages at the end move into the free ones and the file is cut
// short, in one transaction of SQLite's own (the rollback journal puts everything back when any of it
// fails). The cost follows what was deleted, not the size of the file.
bool compactInPlace(sqlite3* h) {
    const bool ok = sqlite3_exec(h, "BEGIN IMMEDIATE; PRAGMA main.incremental_vacuum; COMMIT;", nullptr,
                                 nullptr, nullptr) == SQLITE_OK;
    if (!sqlite3_get_autocommit(h)) sqlite3_exec(h, "ROLLBACK;", nullptr, nullptr, nullptr);
    return ok;
}

} // namespace

bool CompactDatabaseFileVia(const QString& path, const QString& scratch, Compaction kind) {
    // Renaming over a file that a connection of ours (on any thread) holds open would pull it from
    // under it.
    if (IsFileConnected(path, kCompactConnection)) {
        LockDatabaseFile(path);
        return false;
    }
    bool ok = false;
    // A database reached through a link: the file it points to is rewritten, the link stays.
    const QString file = QFileInfo(path).isSymLink() ? QFileInfo(path).canonicalFilePath() : path;
    // A leftover scratch (an earlier run that stopped half-way) goes first.
    if (QFileInfo::exists(scratch) || QFileInfo(scratch).isSymLink()) QFile::remove(scratch);
    if (!file.isEmpty() && !QFileInfo::exists(scratch) && OpenDatabaseFile(kCompactConnection, file)) {
        sqlite3* h = SqliteHandle(Database(kCompactConnection));
        const bool rewrite = !(h && kind == Compaction::AsTheFileAllows &&
                               pragmaValue(h, "PRAGMA main.auto_vacuum") == 2);
        if (!rewrite) {
            ok = compactInPlace(h);
        } else if (h && TakeFileAlone(QFile::encodeName(file))) {
            // No other program of ours has the file open, not even between two transactions: it would
            // go on in the old file after the swap.
            const qint64 version = pragmaValue(h, "PRAGMA main.data_version");
            QSqlQuery q(Database(kCompactConnection));
            // A file made before its pages could be given back gets the setting with this rewrite;
            // from then on a compaction moves only what was freed.
            ok = q.exec(QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL")) &&
                 q.prepare(QStringLiteral("VACUUM INTO ?"));
            q.addBindValue(QFileInfo(scratch).absoluteFilePath());
            ok = ok && q.exec();
            q.finish();
            // The copy is written through the lock layer, so it carries the marker already. It takes
            // the old file's place as that was: its mode and its owner.
            ok = ok && LockDatabaseFile(scratch) && SyncFile(scratch) && takeAttributes(file, scratch);
            // A connection of another program reading or writing now would go on in the old file too:
            // SQLite's exclusive lock tells there is none, and keeps every other one out until the new
            // file is in place. A commit since the copy was made (the data version tells) would be
            // lost with the old file.
            // A reader in the middle of a piece lets go within moments; one that stays is refused soon.
            sqlite3_busy_timeout(h, kSwapWaitMs);
            ok = ok && sqlite3_exec(h, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) == SQLITE_OK &&
                 pragmaValue(h, "PRAGMA main.data_version") == version && ReplaceFile(scratch, file);
            if (!sqlite3_get_autocommit(h)) sqlite3_exec(h, "ROLLBACK;", nullptr, nullptr, nullptr);
        }
        RemoveDatabase(kCompactConnection);
    }
    QFile::remove(scratch);
    LockDatabaseFile(path);
    return ok;
}

namespace {

enum class FileCopy { Done, Failed, NotPossible };

bool writeAll(int fd, const char* data, qint64 n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, size_t(n));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= w;
    }
    return true;
}

// A read transaction: SQLite takes its shared lock with the first read, and no writer can commit
// until it ends.
bool beginRead(sqlite3* h) {
    return sqlite3_exec(h, "BEGIN; SELECT count(*) FROM main.sqlite_master;", nullptr, nullptr, nullptr) ==
           SQLITE_OK;
}

void endRead(sqlite3* h) {
    if (!sqlite3_get_autocommit(h)) sqlite3_exec(h, "COMMIT;", nullptr, nullptr, nullptr);
}

// A multiple of every page size, and small enough to stay in the processor's cache between the read
// and the write.
constexpr qint64 kCopyPiece = 256 << 10;
// Pieces copied under one read transaction. Between two such reads the file is free: a save waiting
// for it commits, and the copy starts again so that it stays one committed state.
constexpr int kPiecesPerRead = 4;
// Copies started again before the copy keeps its read until it is whole (a save then waits for it,
// within its busy time, which outlasts a whole copy).
constexpr int kCopyRestarts = 3;

// The database's pages copied as they lie in the file, in large pieces, through the connection's own
// file handle (a file of ours opened and closed on the database would drop SQLite's locks on it).
// With a rollback journal no writer can change the file while a read transaction lasts, so the bytes
// read under one are one committed state. When ownReads, the reads are given up between groups of
// pieces so that a writer gets in; a commit meanwhile (the data version tells) starts the copy again.
// Otherwise the caller's read transaction covers the whole copy. A WAL file keeps committed pages
// beside the file; it and anything else unusual go to SQLite's backup instead (NotPossible, nothing
// written).
FileCopy copyFileUnderReadLock(sqlite3* src, bool ownReads, const QString& scratch, QString* why,
                               const std::function<void(qint64, qint64)>& progress) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(src, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return FileCopy::NotPossible;
    if (ownReads && !beginRead(src)) {
        *why = DatabaseErrorText(QString::fromUtf8(sqlite3_errmsg(src)));
        return FileCopy::Failed;
    }
    unsigned char header[100];
    const qint64 pageSize = pragmaValue(src, "PRAGMA main.page_size");
    bool possible = file->pMethods->xRead(file, header, sizeof header, 0) == SQLITE_OK &&
                    // Bytes 18 and 19: 1 for a rollback journal, 2 for WAL.
                    std::memcmp(header, kSignatureBytes, kHeaderBytes) == 0 && header[18] == 1 &&
                    header[19] == 1 && pageSize > 0;
    const int out = possible ? ::open(QFile::encodeName(scratch).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC) : -1;
    if (possible && out < 0) *why = QStringLiteral("不能写入文件：") + scratch;
    int restarts = 0;
    while (possible && why->isEmpty()) {
        // Each pass: the pages as they are now, from the first.
        const qint64 version = pragmaValue(src, "PRAGMA main.data_version");
        const qint64 pages = pragmaValue(src, "PRAGMA main.page_count");
        sqlite3_int64 fileSize = 0;
        if (pages <= 0 || file->pMethods->xFileSize(file, &fileSize) != SQLITE_OK || fileSize < pageSize * pages) {
            possible = restarts == 0;
            if (!possible) *why = QStringLiteral("数据库文件读取不完整");
            break;
        }
        const bool handBack = ownReads && restarts < kCopyRestarts;
        std::vector<char> buffer(size_t(std::min(kCopyPiece, pageSize * pages)));
        const qint64 total = pageSize * pages;
        if (progress) progress(0, pages);
        bool changed = false;
        int piecesInRead = 0;
        for (qint64 done = 0; done < total && why->isEmpty();) {
            if (handBack && piecesInRead == kPiecesPerRead) {
                endRead(src);
                if (!beginRead(src)) {
                    *why = DatabaseErrorText(QString::fromUtf8(sqlite3_errmsg(src)));
                    break;
                }
                piecesInRead = 0;
                if (pragmaValue(src, "PRAGMA main.data_version") != version) {
                    changed = true;
                    break;
                }
            }
            const qint64 n = std::min<qint64>(qint64(buffer.size()), total - done);
            if (file->pMethods->xRead(file, buffer.data(), int(n), done) != SQLITE_OK) {
                *why = QStringLiteral("不能读取数据库文件");
                break;
            }
            // The lock layer shows SQLite's header; the copy keeps the marker from its first byte on.
            if (done == 0) std::memcpy(buffer.data(), kLockMarkerBytes, kHeaderBytes);
            if (!writeAll(out, buffer.data(), n)) {
                *why = QStringLiteral("不能写入文件：") + scratch + u' ' + QString::fromLocal8Bit(strerror(errno));
                break;
            }
            // Written out as it goes, so the final sync has little left to wait for.
            ::sync_file_range(out, done, n, SYNC_FILE_RANGE_WRITE);
            done += n;
            ++piecesInRead;
            if (progress) progress(done / pageSize, pages);
        }
        if (!changed) break;
        // A save got in: the copy starts again from the first page.
        ++restarts;
        if (::ftruncate(out, 0) != 0 || ::lseek(out, 0, SEEK_SET) != 0)
            *why = QStringLiteral("不能写入文件：") + scratch;
    }
    if (ownReads) endRead(src);
    if (out >= 0) {
        if (why->isEmpty() && ::fsync(out) != 0) *why = QStringLiteral("不能写入文件：") + scratch;
        if (::close(out) != 0 && why->isEmpty()) *why = QStringLiteral("不能写入文件：") + scratch;
    }
    if (!possible && why->isEmpty()) return FileCopy::NotPossible;
    return why->isEmpty() ? FileCopy::Done : FileCopy::Failed;
}

// SQLite's backup into the scratch: page by page, for the files the plain copy cannot take.
QString backupInto(sqlite3* src, const QString& scratch,
                   const std::function<void(qint64, qint64)>& progress) {
    QString why;
    sqlite3* dst = nullptr;
    const QByteArray uri = QUrl::fromLocalFile(scratch).toEncoded() + "?vfs=" + LockVfsName();
    int rc = sqlite3_open_v2(uri.constData(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
    // The copy is a scratch until it is whole: no journal and no syncs of its own; it is synced once
    // before it takes its name.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(dst, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        why = QString::fromUtf8(dst ? sqlite3_errmsg(dst) : "out of memory");
    } else if (sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main")) {
        constexpr int kPagesPerStep = 2048;
        do {
            rc = sqlite3_backup_step(b, kPagesPerStep);
            if (progress) {
                const qint64 total = sqlite3_backup_pagecount(b);
                progress(total - sqlite3_backup_remaining(b), total);
            }
        } while (rc == SQLITE_OK);
        sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE || sqlite3_errcode(dst) != SQLITE_OK)
            why = QString::fromUtf8(sqlite3_errmsg(dst));
    } else {
        why = QString::fromUtf8(sqlite3_errmsg(dst));
    }
    if (dst && sqlite3_close(dst) != SQLITE_OK && why.isEmpty())
        why = QStringLiteral("不能关闭文件：") + scratch;
    // The copy was written through the lock layer: it carries the marker already.
    if (why.isEmpty() && !(IsLockedFile(scratch) && SyncFile(scratch)))
        why = QStringLiteral("不能写入文件：") + scratch;
    return why;
}

} // namespace

bool ReplaceFile(const QString& source, const QString& target) {
    const QByteArray src = QFile::encodeName(source), dst = QFile::encodeName(target);
    if (::rename(src.constData(), dst.constData()) == 0) return syncFolder(QFileInfo(target).absolutePath());
    if (errno != EXDEV) return false;
    const QString beside = QFileInfo(target).absolutePath() + QStringLiteral("/.") +
                           QFileInfo(target).fileName() + QStringLiteral(".compact");
    QFile::remove(beside);
    if (!QFile::copy(source, beside) || !takeAttributes(source, beside) || !SyncFile(beside)) {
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

QString ScratchFileBeside(const QString& target, const QString& permissionsFrom) {
    const QFileInfo fi(target);
    QTemporaryFile t(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".XXXXXX"));
    t.setAutoRemove(false);
    if (!t.open()) return {};
    // Readable as the source is (a temporary file starts as the owner's alone).
    if (!permissionsFrom.isEmpty())
        QFile::setPermissions(t.fileName(), QFileInfo(permissionsFrom).permissions() | QFileDevice::ReadOwner |
                                                QFileDevice::WriteOwner);
    return t.fileName();
}

bool CopyOpenDatabase(const QString& connection, const QString& target, QString* error,
                      const std::function<void(qint64, qint64)>& progress) {
    auto failed = [&](const QString& text) {
        if (error) *error = text;
        return false;
    };
    sqlite3* src = SqliteHandle(Database(connection));
    if (!src) return failed(QStringLiteral("数据库没有连接"));
    const QFileInfo fi(target);
    if (fi.exists() || fi.isSymLink()) return failed(QStringLiteral("文件已存在：") + target);
    if (!QFileInfo(fi.absolutePath()).isDir())
        return failed(QStringLiteral("文件夹不存在：") + fi.absolutePath());
    // Written beside the target under a name of its own, so a half-written copy never holds its name.
    const QString scratch = ScratchFileBeside(target, DatabasePath(connection));
    if (scratch.isEmpty()) return failed(QStringLiteral("不能写入文件夹：") + fi.absolutePath());
    QString why;
    // A connection already inside a transaction keeps it for the whole copy; otherwise the copy
    // takes its own reads, and gives the file back between pieces where it can.
    const bool ownReads = sqlite3_get_autocommit(src) != 0;
    if (copyFileUnderReadLock(src, ownReads, scratch, &why, progress) == FileCopy::NotPossible) {
        // SQLite's backup under one read transaction: with WAL a reader does not stop a writer.
        if (ownReads && !beginRead(src)) why = DatabaseErrorText(QString::fromUtf8(sqlite3_errmsg(src)));
        if (why.isEmpty()) why = backupInto(src, scratch, progress);
        if (ownReads) endRead(src);
    }
    if (why.isEmpty() && PlaceNewFile(scratch, target, &why)) return true;
    QFile::remove(scratch);
    return failed(why);
}

QString OdbcIniPath() {
    const QString env = qEnvironmentVariable("ODBCINI");
    if (!env.isEmpty()) return env;
    return QDir::homePath() + QStringLiteral("/.odbc.ini");
}

void RegisterDataSource(const QString& path, const QString& dataSourceName, const QString& /*password*/) {
    // SQLite keeps no password; the header lock and the folder's permissions stand in for it.
    const QString file = QFileInfo(path).absoluteFilePath();
    QMutexLocker lock(&sourcesMutex());
    registeredSources().insert(dataSourceName, file);
    platform::IniFile ini(OdbcIniPath());
    // A write that fails is skipped; the next entry is still tried. A value already there is not
    // written again.
    const QString entries[][3] = {
        {QStringLiteral("ODBC Data Sources"), dataSourceName, QStringLiteral("SQLite3 ODBC Driver")},
        {dataSourceName, QStringLiteral("Description"), QStringLiteral("我的新数据源")},
        {dataSourceName, QStringLiteral("Driver"), kOdbcDriver},
        {dataSourceName, QStringLiteral("Database"), file},
    };
    for (const auto& e : entries)
        if (ini.readString(e[0], e[1]) != e[2]) ini.writeString(e[0], e[1], e[2]);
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

bool WriteServerLinkFile(const QString& linkFile, const ServerAddress& server) {
    QFile f(linkFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray text =
        "; quarnel link file: the records server this connection opens.\n"
        "; The password is not kept here: libpq's password file (~/.pgpass or PGPASSFILE, mode 0600).\n";
    text += '[' + kLinkSection.toUtf8() + "]\n";
    text += kLinkDriver.toUtf8() + "=" + kServerDriver.toUtf8() + '\n';
    text += "Host=" + server.host.toUtf8() + '\n';
    text += "Port=" + QByteArray::number(server.port) + '\n';
    text += kLinkDatabase.toUtf8() + '=' + server.database.toUtf8() + '\n';
    text += "User=" + server.user.toUtf8() + '\n';
    return f.write(text) == text.size();
}

std::optional<LinkTarget> ReadLinkFile(const QString& linkFile, QString* error) {
    const QFileInfo fi(linkFile);
    if (!fi.isFile()) {
        if (error) *error = QStringLiteral("缺少连接文件 ") + linkFile;
        return std::nullopt;
    }
    const platform::IniFile ini(linkFile);
    const QString driver = ini.readString(kLinkSection, kLinkDriver).trimmed();
    if (driver.isEmpty() || driver.compare(QLatin1String("QSQLITE"), Qt::CaseInsensitive) == 0) {
        LinkTarget t;
        t.path = ResolveLinkFile(linkFile, error);
        if (t.path.isEmpty()) return std::nullopt;
        return t;
    }
    if (driver.compare(kServerDriver, Qt::CaseInsensitive) != 0) {
        if (error) *error = QStringLiteral("连接文件 %1 的 Driver=%2 不认识（QSQLITE 或 QPSQL）").arg(linkFile, driver);
        return std::nullopt;
    }
    LinkTarget t;
    t.engine = Engine::PostgreSQL;
    t.server.host = ini.readString(kLinkSection, QStringLiteral("Host")).trimmed();
    t.server.database = ini.readString(kLinkSection, kLinkDatabase).trimmed();
    t.server.user = ini.readString(kLinkSection, QStringLiteral("User")).trimmed();
    const QString port = ini.readString(kLinkSection, QStringLiteral("Port")).trimmed();
    bool ok = true;
    if (!port.isEmpty()) t.server.port = port.toInt(&ok);
    if (!ok || t.server.port <= 0 || t.server.port > 65535) {
        if (error) *error = QStringLiteral("连接文件 %1 的 Port=%2 不是端口号").arg(linkFile, port);
        return std::nullopt;
    }
    if (t.server.database.isEmpty()) {
        if (error) *error = QStringLiteral("连接文件 %1 没有指明服务器上的数据库（Database=）").arg(linkFile);
        return std::nullopt;
    }
    if (!ini.readString(kLinkSection, QStringLiteral("Password")).isEmpty()) {
        // Never used from here: a password in a file the whole lab can read is no password.
        if (error)
            *error = QStringLiteral("连接文件 %1 里不能写密码：请删去 Password=，改用口令文件 ~/.pgpass").arg(linkFile);
        return std::nullopt;
    }
    return t;
}

std::optional<LinkTarget> MainLinkTarget(const QString& appDir, QString* error) {
    return ReadLinkFile(appfiles::AppPath(appfiles::AppFile::MainLink, appDir), error);
}

LinkTarget MainDatabase(const QString& appDir) {
    if (const auto link = MainLinkTarget(appDir); link && link->engine == Engine::PostgreSQL) return *link;
    LinkTarget file;
    file.path = appfiles::AppPath(appfiles::AppFile::Database, appDir);
    return file;
}

QString ResolveLinkFile(const QString& linkFile, QString* error) {
    const QFileInfo fi(linkFile);
    if (!fi.isFile()) {
        if (error) *error = QStringLiteral("缺少连接文件 ") + linkFile;
        return QString();
    }
    const platform::IniFile ini(linkFile);
    const QString driver = ini.readString(kLinkSection, kLinkDriver).trimmed();
    if (!driver.isEmpty() && driver.compare(QLatin1String("QSQLITE"), Qt::CaseInsensitive) != 0) {
        if (error) *error = QStringLiteral("连接文件 %1 指向数据库服务器，不是文件").arg(linkFile);
        return QString();
    }
    const QString database = ini.readString(kLinkSection, kLinkDatabase).trimmed();
    if (!database.isEmpty()) {
        if (QDir::isAbsolutePath(database)) return database;
        // Relative names are resolved as the old file system would: case does not matter.
        return appfiles::ResolvePath(fi.absolutePath() + u'/', database);
    }
    const QString source = ini.readString(kLinkSection, kLinkDataSource).trimmed();
    if (!source.isEmpty()) {
        {
            QMutexLocker lock(&sourcesMutex());
            const auto it = registeredSources().constFind(source);
            if (it != registeredSources().constEnd()) return *it;
        }
        const QString fromOdbc =
            platform::IniFile(OdbcIniPath()).readString(source, QStringLiteral("Database")).trimmed();
        if (!fromOdbc.isEmpty()) return fromOdbc;
        if (error) *error = QStringLiteral("数据源 %1 未登记").arg(source);
        return QString();
    }
    if (error) *error = QStringLiteral("连接文件 %1 没有指明数据库").arg(linkFile);
    return QString();
}

bool SyncFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace db
