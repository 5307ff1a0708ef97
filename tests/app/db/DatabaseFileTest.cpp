// The database file: header lock at rest and while connected, compaction, the connect path and its
// failures, the data-source entry, and the file names of the runtime folder.
#include "DbFixture.h"

#include "AppFiles.h"
#include "Dialogs.h"
#include "IniFile.h"
#include "LockVfs.h"
#include "TestDatabase.h"
#include "totalvar.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dbtest;

namespace {

QByteArray head(const QByteArray& bytes) {
    return bytes.left(16);
}

TEST(HeaderLock, ChangesTheFirstSixteenBytesOnly) {
    DbRuntime rt;
    const QByteArray locked = rt.read(QStringLiteral("db/Press1.mdb"));
    ASSERT_EQ(head(locked), db::LockMarker());
    ASSERT_TRUE(db::UnlockDatabaseFile(rt.databasePath()));
    const QByteArray plain = rt.read(QStringLiteral("db/Press1.mdb"));
    EXPECT_EQ(head(plain), db::DatabaseSignature());
    EXPECT_EQ(plain.size(), locked.size());
    EXPECT_EQ(plain.mid(16), locked.mid(16));
    ASSERT_TRUE(db::LockDatabaseFile(rt.databasePath()));
    EXPECT_EQ(rt.read(QStringLiteral("db/Press1.mdb")), locked);
    // Twice is the same as once.
    EXPECT_TRUE(db::LockDatabaseFile(rt.databasePath()));
    EXPECT_EQ(rt.read(QStringLiteral("db/Press1.mdb")), locked);
    EXPECT_NE(db::LockMarker(), db::DatabaseSignature());
    EXPECT_EQ(db::LockMarker().size(), 16);
    EXPECT_EQ(db::DatabaseSignature(), QByteArray("SQLite format 3\0", 16));
}

TEST(HeaderLock, LeavesMissingAndForeignFilesAlone) {
    DbRuntime rt(false);
    EXPECT_FALSE(db::LockDatabaseFile(rt.file(QStringLiteral("missing.mdb"))));
    EXPECT_FALSE(QFile::exists(rt.file(QStringLiteral("missing.mdb"))));
    for (const QByteArray& content :
         {QByteArray(), QByteArray("short"), QByteArray("a text file that is long enough\n")}) {
        rt.write(QStringLiteral("other.txt"), content);
        EXPECT_FALSE(db::LockDatabaseFile(rt.file(QStringLiteral("other.txt"))));
        EXPECT_FALSE(db::UnlockDatabaseFile(rt.file(QStringLiteral("other.txt"))));
        EXPECT_EQ(rt.read(QStringLiteral("other.txt")), content);
    }
}

TEST(HeaderLock, FileOnDiskKeepsTheMarkerWhileConnected) {
    DbRuntime rt;
    // A copy that came in with the plain signature is locked by the connect.
    ASSERT_TRUE(db::UnlockDatabaseFile(rt.databasePath()));
    rt.connect();
    EXPECT_EQ(head(rt.read(QStringLiteral("db/Press1.mdb"))), db::LockMarker());
    // Writes go through SQLite's page 1 (the change counter): the marker stays.
    exec(QStringLiteral("insert into JCType (JCNo, JCName) values ('99', 'unique-jctype-text')"));
    EXPECT_EQ(head(rt.read(QStringLiteral("db/Press1.mdb"))), db::LockMarker());
    EXPECT_EQ(column(QStringLiteral("select JCName from JCType where JCNo='99'")),
              QStringLiteral("unique-jctype-text"));

    const QString sqlite3 = sqlite3Program();
    if (!sqlite3.isEmpty()) {
        QProcess p;
        p.start(sqlite3, {rt.databasePath(), QStringLiteral("select count(*) from JCType;")});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_TRUE(p.readAllStandardError().contains("not a database"));
    }
    db::CloseDatabase(db::kMainConnection);
    EXPECT_TRUE(db::IsLockedFile(rt.databasePath()));
}

TEST(HeaderLock, ACopyAtRestCopiedBackOpensNormally) {
    DbRuntime rt;
    rt.connect();
    exec(QStringLiteral("insert into JCType (JCNo, JCName) values ('77', 'before the backup')"));
    db::CloseDatabase(db::kMainConnection);
    ASSERT_TRUE(QFile::copy(rt.databasePath(), rt.file(QStringLiteral("bak/Press120240301.mdb"))));
    EXPECT_TRUE(db::IsLockedFile(rt.file(QStringLiteral("bak/Press120240301.mdb"))));
    rt.connect();
    exec(QStringLiteral("delete from JCType where JCNo='77'"));
    db::CloseDatabase(db::kMainConnection);
    ASSERT_TRUE(QFile::remove(rt.databasePath()));
    ASSERT_TRUE(QFile::copy(rt.file(QStringLiteral("bak/Press120240301.mdb")), rt.databasePath()));
    rt.connect();
    EXPECT_EQ(column(QStringLiteral("select JCName from JCType where JCNo='77'")),
              QStringLiteral("before the backup"));
}

TEST(Compaction, RemovesDeletedBytesAndLeavesNoScratch) {
    DbRuntime rt;
    rt.connect();
    // A database made before freed pages could be given back in place: it is rewritten whole.
    exec(QStringLiteral("PRAGMA auto_vacuum = NONE"));
    exec(QStringLiteral("VACUUM"));
    ASSERT_EQ(column(QStringLiteral("PRAGMA auto_vacuum")), QStringLiteral("0"));
    const QString secret = QStringLiteral("deleted-unique-text-4711");
    exec(QStringLiteral("insert into JCType (JCNo, JCName) values ('55', '%1')").arg(secret));
    exec(QStringLiteral("with recursive c(i) as (select 1 union all select i + 1 from c where i < 5000) "
                        "insert into OriginalData select 1, 1, i, i, 0, 0 from c"));
    // Deleted rows keep their bytes in the file until compaction.
    exec(QStringLiteral("PRAGMA secure_delete=OFF"));
    exec(QStringLiteral("delete from JCType where JCNo='55'"));
    exec(QStringLiteral("delete from OriginalData"));
    db::CloseDatabase(db::kMainConnection);
    const qint64 before = QFileInfo(rt.databasePath()).size();
    ASSERT_TRUE(rt.read(QStringLiteral("db/Press1.mdb")).contains(secret.toUtf8()));
    // A scratch left by an earlier run goes first.
    rt.write(QStringLiteral("temp.mdb"), "left over");

    EXPECT_TRUE(db::CompactDatabaseFile(rt.databasePath(), db::kDatabasePassword));
    const QByteArray after = rt.read(QStringLiteral("db/Press1.mdb"));
    EXPECT_FALSE(after.contains(secret.toUtf8()));
    EXPECT_LT(after.size(), before);
    EXPECT_EQ(head(after), db::LockMarker());
    EXPECT_FALSE(QFile::exists(rt.file(QStringLiteral("temp.mdb"))));
    rt.connect();
    EXPECT_EQ(column(QStringLiteral("select count(*) from Base_COMPA")), QStringLiteral("3"));
    // and comes out able to give back freed pages in place from now on.
    EXPECT_EQ(column(QStringLiteral("PRAGMA auto_vacuum")), QStringLiteral("2"));
}

namespace {

// Sample rows whose test numbers say whether they are to be deleted: 2000 to go, then 2000 to keep
// written after them, so the pages freed lie before pages still in use.
void fillGoneAndKept() {
    exec(QStringLiteral("with recursive c(i) as (select 1 union all select i + 1 from c where i < 2000) "
                        "insert into TestMain (TestNo, [No]) select printf('GONE-%05d', i), "
                        "printf('GONE-%090d', i) from c"));
    exec(QStringLiteral("with recursive c(i) as (select 1 union all select i + 1 from c where i < 2000) "
                        "insert into TestMain (TestNo, [No]) select printf('KEPT-%05d', i), "
                        "printf('KEPT-%090d', i) from c"));
}

ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST(Compaction, AFileOfOursGivesBackTheFreedPagesInPlace) {
    DbRuntime rt;
    rt.connect();
    ASSERT_EQ(column(QStringLiteral("PRAGMA auto_vacuum")), QStringLiteral("2"));
    fillGoneAndKept();
    db::CloseDatabase(db::kMainConnection);
    const qint64 full = QFileInfo(rt.databasePath()).size();
    rt.connect();
    // Deleted through our connection: the freed space holds zeros from the start.
    exec(QStringLiteral("delete from TestMain where TestNo like 'GONE-%'"));
    EXPECT_NE(column(QStringLiteral("PRAGMA freelist_count")), QStringLiteral("0"));
    db::CloseDatabase(db::kMainConnection);
    EXPECT_FALSE(rt.read(QStringLiteral("db/Press1.mdb")).contains("GONE-"));
    EXPECT_EQ(QFileInfo(rt.databasePath()).size(), full);
    rt.write(QStringLiteral("temp.mdb"), "left over");
    const ino_t file = inodeOf(rt.databasePath());

    EXPECT_TRUE(db::CompactDatabaseFile(rt.databasePath()));
    EXPECT_EQ(inodeOf(rt.databasePath()), file); // the same file, cut short: nothing was rewritten
    const QByteArray after = rt.read(QStringLiteral("db/Press1.mdb"));
    EXPECT_LT(after.size(), full * 2 / 3);
    EXPECT_FALSE(after.contains("GONE-"));
    EXPECT_TRUE(after.contains("KEPT-02000"));
    EXPECT_EQ(head(after), db::LockMarker());
    EXPECT_FALSE(QFile::exists(rt.file(QStringLiteral("temp.mdb"))));
    EXPECT_FALSE(QFile::exists(rt.databasePath() + QStringLiteral("-journal")));
    rt.connect();
    EXPECT_EQ(column(QStringLiteral("PRAGMA freelist_count")), QStringLiteral("0"));
    EXPECT_EQ(column(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(column(QStringLiteral("select count(*) from TestMain where TestNo like 'KEPT-%'")),
              QStringLiteral("2000"));
    db::CloseDatabase(db::kMainConnection);

    // The full rewrite is still there for such a file, and keeps the setting.
    EXPECT_TRUE(db::CompactDatabaseFileVia(rt.databasePath(), rt.file(QStringLiteral("temp.mdb")),
                                           db::Compaction::Full));
    EXPECT_NE(inodeOf(rt.databasePath()), file);
    EXPECT_FALSE(QFile::exists(rt.file(QStringLiteral("temp.mdb"))));
    rt.connect();
    EXPECT_EQ(column(QStringLiteral("PRAGMA auto_vacuum")), QStringLiteral("2"));
    EXPECT_EQ(column(QStringLiteral("select count(*) from TestMain")), QStringLiteral("2000"));
}

TEST(Compaction, AFailureInPlaceLeavesTheFileAsItWas) {
    const struct {
        const char* what;
        std::function<std::function<void()>(DbRuntime&)> hinder; // returns what lifts the hindrance
    } cases[] = {
        {"disk full: the journal cannot be written",
         [](DbRuntime&) -> std::function<void()> {
             auto limit = std::make_shared<FileSizeLimit>(4096);
             return [limit]() mutable { limit.reset(); };
         }},
        {"another program reading the file",
         [](DbRuntime& rt) -> std::function<void()> {
             sqlite3* reader = nullptr;
             const QByteArray uri =
                 "file:" + QFile::encodeName(rt.databasePath()) + "?mode=ro&vfs=" + db::LockVfsName();
             EXPECT_EQ(
                 sqlite3_open_v2(uri.constData(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
                 SQLITE_OK);
             EXPECT_EQ(
                 sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM TestMain;", nullptr, nullptr, nullptr),
                 SQLITE_OK);
             return [reader] { sqlite3_close_v2(reader); };
         }},
    };
    for (const auto& c : cases) {
        DbRuntime rt;
        rt.connect();
        fillGoneAndKept();
        exec(QStringLiteral("delete from TestMain where TestNo like 'GONE-%'"));
        db::CloseDatabase(db::kMainConnection);
        const QByteArray before = rt.read(QStringLiteral("db/Press1.mdb"));
        std::function<void()> lift = c.hinder(rt);
        const bool compacted = db::CompactDatabaseFile(rt.databasePath());
        lift();
        EXPECT_FALSE(compacted) << c.what;
        EXPECT_EQ(rt.read(QStringLiteral("db/Press1.mdb")), before) << c.what;
        EXPECT_FALSE(QFile::exists(rt.databasePath() + QStringLiteral("-journal"))) << c.what;
        // The file is sound, and gives its pages back once nothing stands in the way.
        EXPECT_TRUE(db::CompactDatabaseFile(rt.databasePath())) << c.what;
        EXPECT_LT(QFileInfo(rt.databasePath()).size(), before.size()) << c.what;
    }
}

TEST(Compaction, AFailureLeavesTheDatabaseAsItWas) {
    DbRuntime rt;
    const QByteArray original = rt.read(QStringLiteral("db/Press1.mdb"));
    // The scratch name is taken by a folder: nothing can be written there.
    ASSERT_TRUE(QDir().mkpath(rt.file(QStringLiteral("temp.mdb/inside"))));
    EXPECT_FALSE(db::CompactDatabaseFile(rt.databasePath()));
    EXPECT_EQ(rt.read(QStringLiteral("db/Press1.mdb")), original);
    QDir(rt.file(QStringLiteral("temp.mdb"))).removeRecursively();

    // A connection of ours on the file: compaction refuses rather than pull the file from under it.
    rt.connect();
    EXPECT_FALSE(db::CompactDatabaseFile(rt.databasePath()));
    EXPECT_TRUE(db::IsOpen(db::kMainConnection));
    EXPECT_EQ(column(QStringLiteral("select count(*) from JCType")), QStringLiteral("4"));
    db::CloseDatabase(db::kMainConnection);

    // Not a database: refused, file untouched, no scratch.
    rt.write(QStringLiteral("db/Press1.mdb"), "not a database at all, just text");
    EXPECT_FALSE(db::CompactDatabaseFile(rt.databasePath()));
    EXPECT_EQ(rt.read(QStringLiteral("db/Press1.mdb")), QByteArray("not a database at all, just text"));
    EXPECT_FALSE(QFile::exists(rt.file(QStringLiteral("temp.mdb"))));
}

// The full rewrite puts a new file in the old one's place: another program with the file open, even
// between two of its transactions (when SQLite's locks show nothing), would go on in the old file, and
// what it stores there would be lost with it.
TEST(Compaction, AFullRewriteWaitsForNoOtherProgramInTheFile) {
    DbRuntime rt;
    rt.connect();
    fillGoneAndKept();
    exec(QStringLiteral("delete from TestMain where TestNo like 'GONE-%'"));
    db::CloseDatabase(db::kMainConnection);
    const QString scratch = rt.file(QStringLiteral("temp.mdb"));
    const QByteArray before = rt.read(QStringLiteral("db/Press1.mdb"));
    const ino_t file = inodeOf(rt.databasePath());
    QProcess other;
    other.start(QStringLiteral(QUARNEL_DB_PEER), {rt.databasePath()});
    ASSERT_TRUE(other.waitForReadyRead(30000));
    ASSERT_EQ(other.readLine(), QByteArray("ready\n"));

    EXPECT_FALSE(db::CompactDatabaseFileVia(rt.databasePath(), scratch, db::Compaction::Full));
    EXPECT_EQ(inodeOf(rt.databasePath()), file);
    EXPECT_EQ(rt.read(QStringLiteral("db/Press1.mdb")), before);
    EXPECT_FALSE(QFile::exists(scratch));
    // Its next write lands in the database.
    other.write("write\n");
    ASSERT_TRUE(other.waitForReadyRead(30000));
    EXPECT_EQ(other.readLine(), QByteArray("written\n"));
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(30000));

    // A connection of this process outside ours, inside a read, is refused the same way.
    sqlite3* reader = nullptr;
    const QByteArray uri = "file:" + QFile::encodeName(rt.databasePath()) + "?mode=ro&vfs=" + db::LockVfsName();
    ASSERT_EQ(sqlite3_open_v2(uri.constData(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM TestMain;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(db::CompactDatabaseFileVia(rt.databasePath(), scratch, db::Compaction::Full));
    EXPECT_EQ(inodeOf(rt.databasePath()), file);
    sqlite3_close(reader);

    // Alone, it rewrites the file, with what the other program stored.
    EXPECT_TRUE(db::CompactDatabaseFileVia(rt.databasePath(), scratch, db::Compaction::Full));
    EXPECT_NE(inodeOf(rt.databasePath()), file);
    rt.connect();
    EXPECT_EQ(column(QStringLiteral("select JCName from JCType where JCNo = '92'")),
              QStringLiteral("from the other program"));
}

// The database as a link to a file elsewhere, with a mode and an owner of its own: the rewrite keeps
// all three, as the in-place compaction does.
TEST(Compaction, AFullRewriteKeepsTheLinkTheModeAndTheOwner) {
    DbRuntime rt;
    ASSERT_TRUE(QDir().mkpath(rt.file(QStringLiteral("data"))));
    const QString real = rt.file(QStringLiteral("data/Press1.mdb"));
    ASSERT_TRUE(QFile::rename(rt.databasePath(), real));
    ASSERT_TRUE(QFile::link(QStringLiteral("../data/Press1.mdb"), rt.databasePath()));
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    struct stat was {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &was), 0);
    // Root can give the file to another user, as the laboratory's account would own it.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(real).constData(), 65534, 65534), 0);
        ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &was), 0);
    }
    rt.connect();
    fillGoneAndKept();
    exec(QStringLiteral("delete from TestMain where TestNo like 'GONE-%'"));
    db::CloseDatabase(db::kMainConnection);
    const qint64 full = QFileInfo(real).size();

    EXPECT_TRUE(db::CompactDatabaseFileVia(rt.databasePath(), rt.file(QStringLiteral("temp.mdb")),
                                           db::Compaction::Full));
    EXPECT_TRUE(QFileInfo(rt.databasePath()).isSymLink());
    EXPECT_EQ(QFileInfo(rt.databasePath()).symLinkTarget(), QFileInfo(real).absoluteFilePath());
    EXPECT_LT(QFileInfo(real).size(), full);
    struct stat now {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &now), 0);
    EXPECT_NE(now.st_ino, was.st_ino); // rewritten
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    EXPECT_EQ(now.st_uid, was.st_uid);
    EXPECT_EQ(now.st_gid, was.st_gid);
    EXPECT_TRUE(db::IsLockedFile(real));
    EXPECT_EQ(QDir(rt.file(QStringLiteral("data"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Press1.mdb")});
    rt.connect();
    EXPECT_EQ(column(QStringLiteral("select count(*) from TestMain")), QStringLiteral("2000"));
}

class Connect : public ::testing::Test {
protected:
    platform::ScriptedDialogs dialogs;
    void SetUp() override { platform::setDialogs(&dialogs); }
    void TearDown() override { platform::setDialogs(nullptr); }
};

TEST_F(Connect, BadFilesAndLinksGiveTheMessageAndChangeNothing) {
    const QByteArray notDb = QByteArrayLiteral("PK\x03\x04 this is a zip, not a database ....");
    const struct {
        const char* what;
        std::function<void(DbRuntime&)> arrange;
    } cases[] = {
        {"missing database", [](DbRuntime& rt) { QFile::remove(rt.databasePath()); }},
        {"empty database", [](DbRuntime& rt) { rt.write(QStringLiteral("db/Press1.mdb"), QByteArray()); }},
        {"not a database", [&](DbRuntime& rt) { rt.write(QStringLiteral("db/Press1.mdb"), notDb); }},
        {"a database, not ours",
         [](DbRuntime& rt) {
             QFile::remove(rt.databasePath());
             {
                 QSqlDatabase d =
                     QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
                 d.setDatabaseName(rt.databasePath());
                 d.open();
                 QSqlQuery(d).exec(QStringLiteral("create table t(x)"));
                 d.close();
             }
             QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
         }},
        {"a folder",
         [](DbRuntime& rt) {
             QFile::remove(rt.databasePath());
             QDir().mkpath(rt.databasePath());
         }},
        {"missing link file", [](DbRuntime& rt) { QFile::remove(rt.file(QStringLiteral("DBLink.udl"))); }},
        {"link names nothing", [](DbRuntime& rt) { rt.write(QStringLiteral("DBLink.udl"), "[Link]\n"); }},
        {"link names a missing file",
         [](DbRuntime& rt) { rt.write(QStringLiteral("DBLink.udl"), "[Link]\nDatabase=db/Other.mdb\n"); }},
    };
    for (const auto& c : cases) {
        DbRuntime rt;
        c.arrange(rt);
        const QByteArray before = rt.read(QStringLiteral("db/Press1.mdb"));
        dialogs.asked.clear();
        EXPECT_FALSE(db::ConnectMainDatabase()) << c.what;
        ASSERT_EQ(dialogs.asked.size(), 1) << c.what;
        // The first line always; a file of another schema also says what is wrong with it.
        EXPECT_EQ(dialogs.asked[0].text.section(u'\n', 0, 0), QStringLiteral("无法连接数据库，请检测数据库") +
                                                                   rt.databasePath() + QStringLiteral(" 是否存在！"))
            << c.what;
        EXPECT_FALSE(db::IsOpen(db::kMainConnection)) << c.what;
        EXPECT_EQ(rt.read(QStringLiteral("db/Press1.mdb")), before) << c.what;
    }
}

TEST_F(Connect, ADatabaseHeldByAnotherWriterIsReported) {
    DbRuntime rt;
    ASSERT_TRUE(db::OpenDatabaseFile(QStringLiteral("other program"), rt.databasePath()));
    QSqlQuery hold(db::Database(QStringLiteral("other program")));
    ASSERT_TRUE(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    EXPECT_FALSE(db::ConnectMainDatabase());
    EXPECT_EQ(dialogs.asked.size(), 1);
    hold.exec(QStringLiteral("ROLLBACK"));
    db::CloseDatabase(QStringLiteral("other program"));
    EXPECT_TRUE(db::ConnectMainDatabase());
    EXPECT_EQ(dialogs.asked.size(), 1);
}

TEST_F(Connect, AClosedConnectionIsReopenedThroughTheConnectPath) {
    DbRuntime rt;
    ASSERT_TRUE(db::ConnectMainDatabase());
    db::CloseDatabase(db::kMainConnection);
    // A statement on the closed main connection opens it again, and the file stays locked.
    QString error;
    QSqlQuery q = db::RunStatement(14, db::kMainConnection, {}, &error);
    ASSERT_TRUE(q.isActive()) << error.toStdString();
    EXPECT_TRUE(db::IsOpen(db::kMainConnection));
    EXPECT_TRUE(db::IsLockedFile(rt.databasePath()));
    // The data source was written for the unixODBC driver, twice the same.
    const platform::IniFile odbc(rt.file(QStringLiteral("odbc.ini")));
    EXPECT_EQ(odbc.readString(QStringLiteral("PemtorDB"), QStringLiteral("Database")), rt.databasePath());
    EXPECT_EQ(odbc.readString(QStringLiteral("PemtorDB"), QStringLiteral("Driver")),
              QStringLiteral("SQLite3"));
    EXPECT_EQ(odbc.readString(QStringLiteral("PemtorDB"), QStringLiteral("Description")),
              QStringLiteral("我的新数据源"));
    const QByteArray once = rt.read(QStringLiteral("odbc.ini"));
    ASSERT_TRUE(db::ConnectMainDatabase());
    EXPECT_EQ(rt.read(QStringLiteral("odbc.ini")), once);
}

TEST_F(Connect, TheExportLinkFindsItsRegisteredCopy) {
    DbRuntime rt;
    ASSERT_TRUE(QFile::copy(rt.databasePath(), rt.file(QStringLiteral("Export/A001~A100.mdb"))));
    // The user file cannot be written: the entry is skipped, the link still finds the copy.
    qputenv("ODBCINI", QFile::encodeName(rt.file(QStringLiteral("no/such/folder/odbc.ini"))));
    db::RegisterDataSource(rt.file(QStringLiteral("Export/A001~A100.mdb")), db::kExportDataSource,
                           db::kDatabasePassword);
    QString error;
    ASSERT_TRUE(db::OpenDatabase(db::kExportConnection, rt.file(QStringLiteral("DBEPTLink.udl")), &error))
        << error.toStdString();
    EXPECT_EQ(db::DatabasePath(db::kExportConnection), rt.file(QStringLiteral("Export/A001~A100.mdb")));
    EXPECT_TRUE(db::IsLockedFile(rt.file(QStringLiteral("Export/A001~A100.mdb"))));
}

TEST(AppFiles, AnOldRuntimeFolderIsUsedAsItIsSpelled) {
    DbRuntime rt(false);
    QDir(rt.file(QStringLiteral("db"))).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(rt.file(QStringLiteral("DB"))));
    ASSERT_TRUE(db::CreateDatabaseFile(rt.file(QStringLiteral("DB/PRESS1.MDB")), true));
    platform::IniFile(rt.file(QStringLiteral("acsparm.sys")), platform::IniEncoding::Gbk)
        .writeInteger(QStringLiteral("公用参数"), QStringLiteral("自动结束最小值"), 25);
    EXPECT_EQ(appfiles::AppPath(appfiles::AppFile::Database), rt.file(QStringLiteral("DB/PRESS1.MDB")));
    EXPECT_EQ(appfiles::AppPath(appfiles::AppFile::Acsparm), rt.file(QStringLiteral("acsparm.sys")));
    EXPECT_EQ(appfiles::AppPath(appfiles::AppFile::BackupDir), rt.file(QStringLiteral("bak/")));
    EXPECT_EQ(appfiles::AppPath(appfiles::AppFile::CompactScratch), rt.file(QStringLiteral("temp.mdb")));

    ASSERT_TRUE(totalvar::ReadAcsParams(rt.path()));
    EXPECT_EQ(totalvar::autoEndMin, 25);
    // The link file's relative name finds the upper-case file; nothing new appears beside it.
    platform::ScriptedDialogs dialogs;
    platform::setDialogs(&dialogs);
    EXPECT_TRUE(db::ConnectMainDatabase());
    platform::setDialogs(nullptr);
    EXPECT_EQ(db::DatabasePath(db::kMainConnection), rt.file(QStringLiteral("DB/PRESS1.MDB")));
    EXPECT_FALSE(QFileInfo::exists(rt.file(QStringLiteral("db"))));
    EXPECT_FALSE(QFileInfo::exists(rt.file(QStringLiteral("Acsparm.sys"))));
}

} // namespace
