#pragma once
// The test database: connections opened from link files through the header-lock file layer, the
// numbered statements S1..S36 of the records windows, the file operations on database files at
// rest (lock, unlock, compaction, data-source entry) and the one stored text form of each value.
//
// Everything runs on the GUI thread. Each component uses its own named connection.
#include "CurvePointTable.h"
#include "Engine.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class QWidget;

namespace db {

// ---- Names ----
inline const QString kMainConnection = QStringLiteral("adoconn");      // main window, records windows
inline const QString kExportConnection = QStringLiteral("adoconnEpt"); // the export copy
inline const QString kMainDataSource = QStringLiteral("PemtorDB");
inline const QString kExportDataSource = QStringLiteral("PemtorDBout");
// Kept for the data-source entry and the callers' signatures; SQLite files carry no password.
inline const QString kDatabasePassword = QStringLiteral("Quendil");

// ---- Connections ----
// The one connect path. Reads the link file, finds the database file it names, checks that the
// file is a test database, locks a file that came in with the plain signature, and opens it through
// the header-lock layer (so the file on disk keeps the marker while connected). A connection of the
// same name is closed first. On failure the connection stays closed and error says why.
bool OpenDatabase(const QString& connection, const QString& linkFile, QString* error = nullptr);
// The same path without a link file (compaction, tools, tests, benchmarks).
bool OpenDatabaseFile(const QString& connection, const QString& path, QString* error = nullptr);
// A look at a file without changing a byte of it (locked or not, read-only media too): nothing is
// written, not even the lock.
bool OpenDatabaseFileReadOnly(const QString& connection, const QString& path, QString* error = nullptr);
// A look at a file that is not ours to share (a file named on the command line): read as it lies,
// without taking locks and without making anything beside it (no journal, -wal or -shm), as if it
// could not change. Not for a file another connection may be writing.
bool OpenForeignFileReadOnly(const QString& connection, const QString& path, QString* error = nullptr);
// A closed connection is opened again through the path it was last opened by; an open one is kept
// once DatabaseFileInPlace says its file is still the one at its path. A server connection whose link
// broke (server restarted, network lost) is opened anew.
// This is what a data set that needs the connection calls: nothing reopens a connection implicitly.
bool EnsureOpen(const QString& connection, QString* error = nullptr);
// Opens the connection if needed and begins a transaction on it. A server link found broken at that
// moment is connected once more (nothing has been written yet), then the failure is reported.
bool BeginTransaction(const QString& connection, QString* error = nullptr);
// Whether the file an open connection writes to is still the file at its path: the same device and
// inode as when it was opened. A file moved away, removed, or replaced by another (a backup restored,
// another program renaming a file over it) would take every later write into a file nobody opens
// again. Then the connection is closed and stays refused (error: DatabaseMovedText) until it is
// opened again explicitly, so that nothing read from the old file (a sample's Id) is written into the
// new one. A connection that is not open, or only reads, is in place.
bool DatabaseFileInPlace(const QString& connection, QString* error = nullptr);
// "数据库文件已被移走或替换：<path>。…": why a writer refused.
QString DatabaseMovedText(const QString& databasePath);
// The records server named by a link file or a URL. The connect, a dead link and every statement
// have time-outs (a statement 30 s unless the session says otherwise; 0 is none, for maintenance).
struct ServerSession {
    bool readOnly = false;
    int statementTimeoutMs = 30000;
};
bool OpenServerDatabase(const QString& connection, const ServerAddress& server, QString* error = nullptr,
                        const ServerSession& session = {});
// A file or a server, as a link file names it (read-only: a look that writes nothing).
bool OpenTarget(const QString& connection, const LinkTarget& target, bool readOnly, QString* error = nullptr);
// What the connection was last opened on.
std::optional<LinkTarget> TargetOf(const QString& connection);
// The file's path or the server's URL, for messages.
QString DescribeDatabase(const QString& connection);
// Before a test and before a save: the database the connection was opened on is still where it was
// (a file removed or moved away would silently take the writes with it). A server is asked at the
// statement itself. On false, what to show is in `shown`.
bool DatabaseStillThere(const QString& connection, QString* shown = nullptr);
// Closes the connection; the file at rest keeps the marker. Unknown names are ignored.
// Connections may live on worker threads (long steps); each is closed by the thread that opened it.
void CloseDatabase(const QString& connection);
// Closes the connection and forgets it (a worker's connection at the end of its step).
void RemoveDatabase(const QString& connection);
// Whether a connection of ours, on any thread, other than `except`, is open on path.
bool IsFileConnected(const QString& path, const QString& except = QString());
bool IsOpen(const QString& connection);
// The connection's handle (valid but closed when never opened). Use EnsureOpen before running on it.
QSqlDatabase Database(const QString& connection);
// The database file the connection was last opened on (empty if never).
QString DatabasePath(const QString& connection);
// Closes every connection of ours (program end, tests).
void CloseAllDatabases();

// Main window's connect: close the main connection, register "PemtorDB" for appDir/db/Press1.mdb,
// open the main connection from appDir/DBLink.udl. On failure shows ConnectFailedText through the
// Dialogs seam and returns false.
bool ConnectMainDatabase(QWidget* parent = nullptr);
// "无法连接数据库，请检测数据库" + the database path + " 是否存在！"
QString ConnectFailedText(const QString& databasePath);
// What the main window's connect shows: ConnectFailedText, and on a second line the reason when the
// file is there but is not a test database of ours (another schema, triggers, views).
QString ConnectFailedMessage(const QString& databasePath, const QString& reason);

// ---- Link files (DBLink.udl, DBEPTLink.udl) ----
// A link file names its database either as "Database=" (a path; relative paths are taken from the
// link file's folder) or as "DataSource=" (a data source registered by RegisterDataSource), or a
// records server: "Driver=QPSQL" with "Host=", "Port=", "Database=" (the server's database) and
// "User=". A password never stands in the file (libpq's password file or the lab's authentication).
bool WriteLinkFile(const QString& linkFile, const QString& databaseOrEmpty, const QString& dataSourceOrEmpty);
bool WriteServerLinkFile(const QString& linkFile, const ServerAddress& server);
// The database file a link file names; empty with error set when it names nothing usable or a server.
QString ResolveLinkFile(const QString& linkFile, QString* error = nullptr);
// What a link file names: a file or a server.
std::optional<LinkTarget> ReadLinkFile(const QString& linkFile, QString* error = nullptr);
// What the runtime folder's DBLink.udl names.
std::optional<LinkTarget> MainLinkTarget(const QString& appDir, QString* error = nullptr);
// The records the program works on: the server DBLink.udl names, else the runtime folder's own file.
LinkTarget MainDatabase(const QString& appDir);

// ---- Database files at rest ----
// 16 bytes of ours that stand in for SQLite's header text while a file is locked.
QByteArray LockMarker();
// SQLite's own first 16 bytes ("SQLite format 3" and a NUL).
QByteArray DatabaseSignature();
// Bytes 0..15 := marker (Lock) or signature (Unlock); length and every other byte stay. Acts only
// on a file that starts with one of the two; a missing file or any other file is left alone.
// Returns true when the file now starts with the wanted header.
bool LockDatabaseFile(const QString& path);
bool UnlockDatabaseFile(const QString& path);
bool IsLockedFile(const QString& path);
// Writes the file's data out to the disk (fsync); false when it cannot be opened or synced.
bool SyncFile(const QString& path);
// Renames source over target and syncs the folder (across file systems: a synced copy beside target,
// renamed): target holds the old file or the whole new one, never half a file.
bool ReplaceFile(const QString& source, const QString& target);
// Gives the finished file source the name target, never replacing a file there (a taken name is a
// failure); the folder is synced.
bool PlaceNewFile(const QString& source, const QString& target, QString* error = nullptr);
// An empty file of its own beside target (".name.XXXXXX"), with the permissions of permissionsFrom
// when given; empty when the folder takes no file.
QString ScratchFileBeside(const QString& target, const QString& permissionsFrom = {});
// Gives the space of deleted rows back to the file system. A file made with its pages movable
// (auto_vacuum incremental: every file this program makes) moves its last pages into the freed ones
// and is cut short, in one transaction; the cost follows what was deleted. Any other file is
// rewritten whole (VACUUM INTO appDir/temp.mdb, synced, renamed over path in one step) and gets the
// movable pages with it. Locked last; no scratch left behind. A failure at any step leaves the
// original as it was (locked). Refused while a connection of ours is open on path.
bool CompactDatabaseFile(const QString& path, const QString& password = kDatabasePassword);
enum class Compaction {
    AsTheFileAllows, // in place where the file allows it, else rewritten
    Full,            // always rewritten: every table and index in order, no free page left
};
// The same with an explicit scratch file.
bool CompactDatabaseFileVia(const QString& path, const QString& scratch,
                            Compaction kind = Compaction::AsTheFileAllows);
// A copy of the database open on `connection` into the new file target, written beside it and put
// in place only when whole; one consistent state even while other connections write (it is made
// under one read transaction of the connection: the file's pages in large pieces where the file
// has a rollback journal, SQLite's backup page by page otherwise). The copy is locked at rest and
// synced before it takes its name. Never replaces a file: a taken name is a failure. progress
// (optional) gets pages done and pages in all as it goes, on the calling thread.
bool CopyOpenDatabase(const QString& connection, const QString& target, QString* error = nullptr,
                      const std::function<void(qint64, qint64)>& progress = {});
// Writes the data-source entry for the SQLite3 ODBC driver into the unixODBC user file and
// remembers it for link files that name it. A file that cannot be written is skipped silently.
void RegisterDataSource(const QString& path, const QString& dataSourceName, const QString& password);
// $ODBCINI, else ~/.odbc.ini.
QString OdbcIniPath();

// ---- Statements S1..S36 ----
inline constexpr int kStatementCount = 36;
// The catalogue text of statement n (1..36). Inserted values are written as marks: '{name}' a text,
// #{name}# a date, ({name}) an id list, {name} a whole number.
QString StatementText(int n);
// How many values statement n takes.
int StatementValueCount(int n);

struct TranslatedStatement {
    QString sql;         // SQLite text with one "?" per bound value
    QVariantList values; // in order
    QString error;       // empty when the translation succeeded
    bool ok() const { return error.isEmpty(); }
};
// Translates the Jet dialect (#dates#, CStr, True) and turns every inserted value into a bound
// parameter. values are the raw texts in the statement's order: texts as typed, dates as
// "yyyy-mm-dd" (also "yyyy-m-d"), whole numbers as decimal text, an id list as "0,12,15,0".
TranslatedStatement TranslateStatement(int n, const QStringList& values, Engine engine = Engine::SQLite);
// Prepares q (made on the right connection) with statement n and binds its values.
bool PrepareStatement(QSqlQuery& q, int n, const QStringList& values, QString* error = nullptr);
// Opens the connection if needed (EnsureOpen), prepares and executes statement n. A select leaves
// the query before its first row. On failure error holds a clear text.
bool RunStatement(QSqlQuery& q, int n, const QStringList& values, QString* error = nullptr);
QSqlQuery RunStatement(int n, const QString& connection, const QStringList& values, QString* error = nullptr);
// Several statements in one transaction (the delete trios of export and cleanup); all or nothing.
// rowsAffected (optional) gets the rows each statement changed, in order, once all are committed.
// excludeWriters: on a server, other workstations' saves wait until the statements are committed.
bool RunStatements(const QString& connection, const QList<QPair<int, QStringList>>& statements,
                   QString* error = nullptr, QList<qint64>* rowsAffected = nullptr, bool excludeWriters = false);

// Clears the upper halves of the processor's vector registers. Code that ran before may leave them
// in use (some library routines do); SQLite's floating-point work on every row (the affinities of
// REAL columns) then runs about a third slower until they are cleared. Called right before a long
// statement that moves rows with numbers, such as the export's copy of the curve points.
void ClearVectorUpperState();

// ---- Stored forms: used by every writer and every comparison ----
QString DateText(const QDate& d);         // "yyyy-MM-dd" (Dates)
QString PlayTimeText(const QDateTime& t); // "yyyy-MM-dd hh:mm:ss" (TestNo.PlayTime), never with a "T"
int YesNoValue(bool b);                   // 1 or 0 (flag columns)
QString MaxDotText(double v);             // shortest general form, up to 15 significant digits
bool ParseDateText(const QString& text, QDate& out); // "yyyy-mm-dd" or "yyyy-m-d"
QDateTime ParsePlayTimeText(const QString& text);
// The digests every writer stores and --verify recomputes: an institution's is that of its code
// followed directly by its name, a result's that of the stored MaxDot text.
QString InstitutionDigest(const QString& unitNo, const QString& unitName);
QString ResultDigest(double maxDot);

// A database error as the operator reads it: an over-long entry names its column and width.
QString DatabaseErrorText(const QSqlError& e);
QString DatabaseErrorText(const QString& databaseText);
// A text from a file as a message or an output line shows it: at most maxChars characters, "…" when
// it was longer.
QString ShownText(const QString& text, int maxChars = 100);

// ---- Writers of the records ----
struct TestMainRow {
    QString UnitNo, TestNo, No, JCNo, PMItemNo;
    int Age_Int = 0;
    QDate Dates;
};
// Appends a sample row; returns its Id.
std::optional<qint64> AppendTestMain(const QString& connection, const TestMainRow& row,
                                     QString* error = nullptr);

struct SpecimenRow {
    qint64 TestMain_Id = 0;
    int ExperimentNo = 0;
    QDateTime PlayTime;
    std::optional<double> Area, DownYieldDot, SampleWidth, SampleThick, SampleDia;
    double MaxDot = 0;
};
// Stores the curve points and the specimen row of one test in one transaction. encryption is
// Sha512Digest(MaxDotText(MaxDot)). Returns the new TestNo.Id.
std::optional<qint64> SaveSpecimen(const QString& connection, const SpecimenRow& row,
                                   const QList<CurvePoint>& points, QString* error = nullptr);

// ---- Records server ----
// Makes our tables (with their version), the base data and the two roles on an empty server
// database; creates the database itself (C locale) when it is missing and the account may. A database
// that holds our tables in our version is left as it is. done tells what was done.
bool CreateServerDatabase(const ServerAddress& server, QString* error = nullptr, QString* done = nullptr);

// A program of the server's (pg_dump, pg_restore, initdb, pg_ctl): on the PATH, else the newest of
// Debian's installed server versions.
QString ServerToolPath(const QString& tool);

// Rows sent in the server's COPY form into a table of an open server connection, inside its
// transaction: the bulk path of a migration (millions of curve points). Values as QVariant (null,
// whole numbers, doubles, texts); the rows go in pieces of about a megabyte.
class ServerCopy {
public:
    ServerCopy(const QString& connection, const QString& table, const QStringList& columns);
    ~ServerCopy();
    bool addRow(const QVariantList& values);
    // Ends the copy; false with error when the server refused any of it.
    bool finish(QString* error = nullptr);

private:
    bool flush();
    void* m_conn = nullptr;
    QByteArray m_buffer;
    QString m_error;
    bool m_open = false;
};

// ---- Schema ----
// The schema and base data the delivered database is made from (also used by tests).
QString SchemaSql();
// One object of the schema as the database keeps it: "table" or "index", its name, its table and its
// CREATE statement (empty for the database's own automatic indexes).
struct SchemaObject {
    QString type, name, table, sql;
};
// The objects SchemaSql() makes, in their order. A connect refuses a file holding anything else
// (another definition, a trigger, a view); the export makes these and nothing else.
const QList<SchemaObject>& SchemaObjects();
// Creates a new test database at path from the schema (no base data), locked. Fails if path exists.
bool CreateDatabaseFile(const QString& path, bool withBaseData, QString* error = nullptr);
// The tables of ours that schema.sql holds beside the records' seven (PMItem_Rule, Lab_Setting).
QStringList OwnTableNames();
// The statements of schema.sql and basedata.sql that make a table: CREATE, its indexes, its base rows.
QStringList TableStatements(const QString& table);
// The base rows (basedata.sql) of the tables that statements create: a file made before one of our
// tables existed gains the table with its rows at its next writable connect.
QStringList BaseRowsOfCreatedTables(const QStringList& statements);

} // namespace db
