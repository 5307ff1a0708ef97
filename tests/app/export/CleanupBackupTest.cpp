// The daily backup and the cleanup of a range on the fixture database: names, keeping every backup of
// a day, consistency beside a writing connection, what each range mode deletes and keeps, and the
// refusals that leave the database untouched.
#include "RecordsFixture.h"

#include "Backup.h"
#include "Cleanup.h"
#include "LockVfs.h"
#include "SqliteSchema.h"
#include "StepProgress.h"
#include "WaitUntil.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>

using namespace rectest;
using records::CleanupMode;

namespace {

const QDateTime kNoon(QDate(2026, 3, 21), QTime(12, 0, 0));

QString dayBackup(const RecordsRuntime& rt) {
    return rt.file(QStringLiteral("bak/Press120260321.mdb"));
}

TEST(Backup, WritesTheDaysFileLockedAndWhole) {
    RecordsRuntime rt;
    records::StepProgress progress;
    const auto r = records::TakeDailyBackup(rt.path(), kNoon, &progress);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.path, dayBackup(rt));
    EXPECT_TRUE(r.keptAside.isEmpty());
    EXPECT_EQ(progress.permille(), 1000);
    EXPECT_EQ(rt.read(QStringLiteral("bak/Press120260321.mdb")).left(16), db::LockMarker());
    EXPECT_EQ(tableDump(r.path), tableDump(rt.databasePath()));
    // The file's own pages as they lie, marker included.
    EXPECT_EQ(rt.read(QStringLiteral("bak/Press120260321.mdb")), rt.read(QStringLiteral("db/Press1.mdb")));
    EXPECT_EQ(filesIn(rt.file(QStringLiteral("bak"))), QStringList{QStringLiteral("Press120260321.mdb")});
    // Readable as the database is.
    EXPECT_EQ(QFileInfo(r.path).permissions(), QFileInfo(rt.databasePath()).permissions());
    // Copied back over the test database, it is the test database.
    ASSERT_TRUE(QFile::remove(rt.databasePath()));
    ASSERT_TRUE(QFile::copy(r.path, rt.databasePath()));
    rt.connect();
    EXPECT_EQ(dbtest::column(QStringLiteral("select count(*) from OriginalData")), QStringLiteral("52"));
}

TEST(Backup, ASecondBackupOfTheDayKeepsTheFirst) {
    RecordsRuntime rt;
    ASSERT_TRUE(records::TakeDailyBackup(rt.path(), kNoon).ok);
    const QByteArray first = rt.read(QStringLiteral("bak/Press120260321.mdb"));
    const QDateTime written(QDate(2026, 3, 21), QTime(8, 9, 10));
    QFile f(dayBackup(rt));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    f.close();
    rt.connect();
    dbtest::exec(QStringLiteral("delete from TestNo where TestMain_Id = 1"));
    db::CloseDatabase(db::kMainConnection);

    const auto second = records::TakeDailyBackup(rt.path(), kNoon.addSecs(60));
    ASSERT_TRUE(second.ok) << second.error.toStdString();
    EXPECT_EQ(second.keptAside, rt.file(QStringLiteral("bak/Press120260321-080910.mdb")));
    EXPECT_EQ(rt.read(QStringLiteral("bak/Press120260321-080910.mdb")), first);
    EXPECT_EQ(sampleIds(dayBackup(rt), QStringLiteral("TestNo")), QStringLiteral("2,3,4,5,6,7,8"));

    // A third of the same second gets a running number: still nothing overwritten.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    f.close();
    const auto third = records::TakeDailyBackup(rt.path(), kNoon.addSecs(120));
    ASSERT_TRUE(third.ok);
    EXPECT_EQ(third.keptAside, rt.file(QStringLiteral("bak/Press120260321-080910-2.mdb")));
    EXPECT_EQ(filesIn(rt.file(QStringLiteral("bak"))).size(), 3);
}

TEST(Backup, IsOneConsistentStateBesideAWritingConnection) {
    RecordsRuntime rt;
    rt.connect();
    QSqlDatabase main = db::Database(db::kMainConnection);
    ASSERT_TRUE(main.transaction());
    dbtest::exec(QStringLiteral("delete from OriginalData where TestMain_Id = 2"));
    dbtest::exec(QStringLiteral("insert into JCType (JCNo, JCName) values ('98', 'not yet committed')"));
    const auto r = records::TakeDailyBackup(rt.path(), kNoon);
    ASSERT_TRUE(main.commit());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(sampleIds(r.path, QStringLiteral("OriginalData")), QStringLiteral("1,2,3,4,5,6,7,8"));
    openLook(QStringLiteral("look"), r.path);
    EXPECT_EQ(columnOf(QStringLiteral("look"), QStringLiteral("select count(*) from JCType where JCNo='98'")),
              "0");
    db::RemoveDatabase(QStringLiteral("look"));
}

// The copy holds its read lock from before its first byte to after its last: a writer beside it
// cannot commit meanwhile, and gets in at once after.
TEST(Backup, AWriterBesideTheCopyCannotCommitUntilItIsWhole) {
    RecordsRuntime rt;
    const QStringList before = tableDump(rt.databasePath());
    openLook(QStringLiteral("source"), rt.databasePath());
    ASSERT_TRUE(db::OpenDatabaseFile(QStringLiteral("writer"), rt.databasePath()));
    QSqlQuery writer(db::Database(QStringLiteral("writer")));
    ASSERT_TRUE(writer.exec(QStringLiteral("PRAGMA busy_timeout = 0")));
    auto write = [&] {
        bool committed =
            writer.exec(QStringLiteral("BEGIN IMMEDIATE")) &&
            writer.exec(QStringLiteral("delete from OriginalData where TestMain_Id = 3")) &&
            writer.exec(QStringLiteral("insert into JCType (JCNo, JCName) values ('97', 'x')")) &&
            writer.exec(QStringLiteral("COMMIT"));
        if (!committed) writer.exec(QStringLiteral("ROLLBACK"));
        return committed;
    };
    int attempts = 0, commits = 0;
    QString error;
    const QString copy = rt.file(QStringLiteral("bak/copy.mdb"));
    ASSERT_TRUE(db::CopyOpenDatabase(QStringLiteral("source"), copy, &error, [&](qint64, qint64) {
        ++attempts;
        commits += write();
    })) << error.toStdString();
    EXPECT_GE(attempts, 2); // before the first piece and after the last
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(tableDump(copy), before);
    openLook(QStringLiteral("look"), copy);
    EXPECT_EQ(columnOf(QStringLiteral("look"), QStringLiteral("PRAGMA integrity_check")),
              QStringLiteral("ok"));
    db::RemoveDatabase(QStringLiteral("look"));
    EXPECT_TRUE(write());
    db::RemoveDatabase(QStringLiteral("writer"));
    db::RemoveDatabase(QStringLiteral("source"));
    EXPECT_EQ(sampleIds(rt.databasePath(), QStringLiteral("OriginalData")), QStringLiteral("1,2,4,5,6,7,8"));
}

// A copy of a larger file reads it in pieces and lets the file go between them: a save waiting for it
// commits there (instead of waiting for the whole copy), and the copy starts again so that it holds
// the state with the save.
TEST(Backup, ASaveWaitingBesideTheCopyGetsInBetweenPieces) {
    RecordsRuntime rt;
    // A megabyte and a half: more pieces than one read takes.
    dbtest::changeAsAnotherProgram(
        rt.databasePath(),
        QStringLiteral("with recursive c(i) as (select 1 union all select i + 1 from c where i < 30000) "
                       "insert into OriginalData select 1, 9, i * 0.2, i * 1.5, i, NULL from c"));
    openLook(QStringLiteral("source"), rt.databasePath());
    // The saving program: its own connection on a thread of its own, waiting for the file as long as
    // its busy time allows.
    std::atomic<int> stage{0}; // 1 written, not committed; 2 committed
    QString saveError;
    std::unique_ptr<QThread> saver;
    // Another look at the file tells when the save waits to commit: no new reader gets in then.
    sqlite3* probe = nullptr;
    const QByteArray uri = "file:" + QFile::encodeName(rt.databasePath()) + "?mode=ro&vfs=" + db::LockVfsName();
    ASSERT_EQ(sqlite3_open_v2(uri.constData(), &probe, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr), SQLITE_OK);
    auto saveWaitsToCommit = [&] {
        const bool reads = sqlite3_exec(probe, "BEGIN; SELECT count(*) FROM JCType;", nullptr, nullptr, nullptr) ==
                           SQLITE_OK;
        sqlite3_exec(probe, "ROLLBACK;", nullptr, nullptr, nullptr);
        return !reads;
    };
    int passes = 0;
    QString error;
    const QString copy = rt.file(QStringLiteral("bak/copy.mdb"));
    const bool copied = db::CopyOpenDatabase(QStringLiteral("source"), copy, &error, [&](qint64 done, qint64) {
        if (done == 0) ++passes;
        if (saver) return;
        saver.reset(QThread::create([&] {
            const QString c = QStringLiteral("saver");
            QString why;
            if (db::OpenDatabaseFile(c, rt.databasePath(), &why)) {
                QSqlDatabase d = db::Database(c);
                QSqlQuery q(d);
                const bool ok = d.transaction() &&
                                q.exec(QStringLiteral("insert into JCType (JCNo, JCName) values ('95', 'saved')"));
                stage = 1;
                if (!ok || !d.commit()) why = db::DatabaseErrorText(d.lastError());
            }
            db::RemoveDatabase(c);
            saveError = why;
            stage = 2;
        }));
        saver->start();
        // On until the save holds the file's pending lock: from then on only it can go first.
        EXPECT_TRUE(testsupport::waitUntil([&] { return stage >= 1 && saveWaitsToCommit(); }));
    });
    ASSERT_TRUE(saver);
    saver->wait();
    sqlite3_close(probe);
    db::RemoveDatabase(QStringLiteral("source"));
    ASSERT_TRUE(copied) << error.toStdString();
    EXPECT_TRUE(saveError.isEmpty()) << saveError.toStdString();
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(passes, 2); // started again after the save
    // The file's pages as they are after the save.
    EXPECT_EQ(rt.read(QStringLiteral("bak/copy.mdb")), rt.read(QStringLiteral("db/Press1.mdb")));
    openLook(QStringLiteral("look"), copy);
    EXPECT_EQ(columnOf(QStringLiteral("look"), QStringLiteral("select JCName from JCType where JCNo = '95'")),
              QStringLiteral("saved"));
    EXPECT_EQ(columnOf(QStringLiteral("look"), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    db::RemoveDatabase(QStringLiteral("look"));
}

// A file in WAL mode keeps committed pages in its log beside the file: the backup takes them too.
TEST(Backup, AFileInWalModeIsCopiedWithItsLog) {
    RecordsRuntime rt;
    ASSERT_TRUE(db::OpenDatabaseFile(QStringLiteral("wal"), rt.databasePath()));
    EXPECT_EQ(columnOf(QStringLiteral("wal"), QStringLiteral("PRAGMA journal_mode = WAL")),
              QStringLiteral("wal"));
    columnOf(QStringLiteral("wal"), QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
    columnOf(QStringLiteral("wal"),
             QStringLiteral("insert into JCType (JCNo, JCName) values ('96', 'in the log')"));
    columnOf(QStringLiteral("wal"), QStringLiteral("delete from OriginalData where TestMain_Id = 2"));
    ASSERT_TRUE(QFileInfo(rt.databasePath() + QStringLiteral("-wal")).size() > 0);
    const auto r = records::TakeDailyBackup(rt.path(), kNoon);
    db::RemoveDatabase(QStringLiteral("wal"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(db::IsLockedFile(r.path));
    EXPECT_EQ(sampleIds(r.path, QStringLiteral("OriginalData")), QStringLiteral("1,3,4,5,6,7,8"));
    openLook(QStringLiteral("look"), r.path);
    EXPECT_EQ(columnOf(QStringLiteral("look"), QStringLiteral("select JCName from JCType where JCNo = '96'")),
              QStringLiteral("in the log"));
    EXPECT_EQ(columnOf(QStringLiteral("look"), QStringLiteral("PRAGMA integrity_check")),
              QStringLiteral("ok"));
    db::RemoveDatabase(QStringLiteral("look"));
}

TEST(Backup, FailsWithoutItsFolderAndChangesNothing) {
    RecordsRuntime rt;
    ASSERT_TRUE(QDir(rt.file(QStringLiteral("bak"))).removeRecursively());
    const QByteArray before = rt.read(QStringLiteral("db/Press1.mdb"));
    const auto r = records::TakeDailyBackup(rt.path(), kNoon);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QStringLiteral("备份文件夹不存在"))) << r.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(rt.file(QStringLiteral("bak"))));
    EXPECT_EQ(rt.read(QStringLiteral("db/Press1.mdb")), before);

    // A full disk: the earlier backup of the day is back under its name, nothing else is there.
    ASSERT_TRUE(QDir().mkpath(rt.file(QStringLiteral("bak"))));
    rt.write(QStringLiteral("bak/Press120260321.mdb"), "the morning's backup");
    {
        FileSizeLimit full(4096);
        EXPECT_FALSE(records::TakeDailyBackup(rt.path(), kNoon).ok);
    }
    EXPECT_EQ(filesIn(rt.file(QStringLiteral("bak"))), QStringList{QStringLiteral("Press120260321.mdb")});
    EXPECT_EQ(rt.read(QStringLiteral("bak/Press120260321.mdb")), QByteArray("the morning's backup"));
}

TEST(Cleanup, EachModeDeletesItsRangeAndNothingElse) {
    const struct {
        CleanupMode mode;
        QString from, to;
        const char* left; // sample Ids left in TestMain, TestNo and OriginalData
    } cases[] = {
        {CleanupMode::Dates, "2026-03-01", "2026-03-02", "4,5,6,7,8"},
        {CleanupMode::Dates, "2026-3-3", "2026-3-3", "1,2,3,5,6,7,8"},
        {CleanupMode::TestNumbers, "A001", "A100", "5,6,7,8"},
        {CleanupMode::TestNumbers, "2026/118", "2026/118", "1,2,3,4,5,6,8"}, // "/", a quote and # are data
        {CleanupMode::TestNumbers, "A100", "A001", "1,2,3,4,5,6,7,8"},       // reversed: nothing
        {CleanupMode::TestNumbers, " A001", " A100", "1,2,3,4,5,6,7,8"},     // compared as typed, blanks and all
        {CleanupMode::SampleNumbers, "S1", "S2", "3,4,5,7,8"},
        {CleanupMode::SampleNumbers, "S'7#", "S'7#", "1,2,3,4,5,6,8"},
    };
    for (const auto& c : cases) {
        RecordsRuntime rt;
        const QStringList base = tableDump(rt.databasePath()).filter(QRegularExpression("^(Base_|JCType)"));
        const auto r = records::CleanRange(rt.path(), c.mode, c.from, c.to, kNoon);
        ASSERT_TRUE(r.ok) << c.from.toStdString() << ": " << r.error.toStdString();
        for (const char* table : {"TestMain", "TestNo", "OriginalData"})
            EXPECT_EQ(sampleIds(rt.databasePath(), QLatin1String(table)), QLatin1String(c.left))
                << table << " " << c.from.toStdString();
        EXPECT_EQ(tableDump(rt.databasePath()).filter(QRegularExpression("^(Base_|JCType)")), base);
        // The day's backup holds everything as it was before.
        EXPECT_EQ(r.backupPath, dayBackup(rt));
        EXPECT_EQ(sampleIds(r.backupPath, QStringLiteral("OriginalData")), QStringLiteral("1,2,3,4,5,6,7,8"));
        EXPECT_TRUE(db::IsLockedFile(rt.databasePath()));
        EXPECT_FALSE(QFileInfo::exists(rt.file(QStringLiteral("temp.mdb"))));
    }
}

TEST(Cleanup, CompactionTakesTheDeletedBytesOut) {
    RecordsRuntime rt;
    ASSERT_TRUE(rt.read(QStringLiteral("db/Press1.mdb")).contains("Z-OUTSIDE-4711"));
    ASSERT_TRUE(records::CleanRange(rt.path(), CleanupMode::TestNumbers, "Z", "Z-z", kNoon).ok);
    EXPECT_EQ(sampleIds(rt.databasePath(), QStringLiteral("TestMain")), QStringLiteral("1,2,3,4,5,6,7"));
    const QByteArray after = rt.read(QStringLiteral("db/Press1.mdb"));
    EXPECT_FALSE(after.contains("Z-OUTSIDE-4711"));
    EXPECT_FALSE(after.contains("NO-OUTSIDE-4712"));
    EXPECT_TRUE(rt.read(QStringLiteral("bak/Press120260321.mdb")).contains("Z-OUTSIDE-4711"));
}

TEST(Cleanup, TwoCleanupsOnOneDayKeepBothBackups) {
    RecordsRuntime rt;
    ASSERT_TRUE(records::CleanRange(rt.path(), CleanupMode::TestNumbers, "A001", "A01", kNoon).ok);
    ASSERT_TRUE(
        records::CleanRange(rt.path(), CleanupMode::TestNumbers, "B001", "B001", kNoon.addSecs(5)).ok);
    const QStringList backups = filesIn(rt.file(QStringLiteral("bak")));
    ASSERT_EQ(backups.size(), 2) << backups.join(u' ').toStdString();
    EXPECT_EQ(backups[1], QStringLiteral("Press120260321.mdb"));
    EXPECT_TRUE(backups[0].startsWith(QStringLiteral("Press120260321-"))) << backups[0].toStdString();
    // The rows of the first cleanup live on in the earlier backup, those of the second in the latest.
    EXPECT_EQ(sampleIds(rt.file(QStringLiteral("bak/") + backups[0]), QStringLiteral("TestNo")),
              QStringLiteral("1,2,3,4,5,6,7,8"));
    EXPECT_EQ(sampleIds(dayBackup(rt), QStringLiteral("TestNo")), QStringLiteral("3,4,5,6,7,8"));
    EXPECT_EQ(sampleIds(rt.databasePath(), QStringLiteral("TestNo")), QStringLiteral("3,4,5,7,8"));
}

TEST(Cleanup, SaysHowManySpecimensWentOrThatNoneMatched) {
    const struct {
        CleanupMode mode;
        QString from, to;
        qint64 specimens;
        const char* message;
    } cases[] = {
        {CleanupMode::TestNumbers, "A001", "A100", 7, "数据成功清理！共删除7条试验记录。"},
        {CleanupMode::SampleNumbers, "S5", "S5", 2, "数据成功清理！共删除2条试验记录。"},
        {CleanupMode::TestNumbers, "ZZZ", "ZZZZ", 0, "没有符合条件的数据，未删除任何记录。"},
        {CleanupMode::TestNumbers, "A100", "A001", 0, "没有符合条件的数据，未删除任何记录。"},
        {CleanupMode::Dates, "2025-01-01", "2025-12-31", 0, "没有符合条件的数据，未删除任何记录。"},
    };
    for (const auto& c : cases) {
        RecordsRuntime rt;
        const auto r = records::CleanRange(rt.path(), c.mode, c.from, c.to, kNoon);
        ASSERT_TRUE(r.ok) << c.from.toStdString() << ": " << r.error.toStdString();
        EXPECT_EQ(r.specimens, c.specimens) << c.from.toStdString();
        EXPECT_EQ(records::CleanupDoneMessage(r), QString::fromUtf8(c.message)) << c.from.toStdString();
        // The day's backup is taken first in every case.
        EXPECT_EQ(filesIn(rt.file(QStringLiteral("bak"))), QStringList{QStringLiteral("Press120260321.mdb")});
    }
    // A sample row without a specimen is a record too: removing it is not "nothing".
    RecordsRuntime rt;
    rt.connect();
    dbtest::exec(QStringLiteral("insert into TestMain (TestNo, [No], Age_Int) values ('EMPTY-1', 'S', 3)"));
    db::CloseDatabase(db::kMainConnection);
    const auto r = records::CleanRange(rt.path(), CleanupMode::TestNumbers, "EMPTY-1", "EMPTY-1", kNoon);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.samples, 1);
    EXPECT_EQ(records::CleanupDoneMessage(r), QStringLiteral("数据成功清理！共删除0条试验记录。"));
}

// A file with another program's trigger (a backup of a tampered database copied back) is no test
// database of ours: a trigger that puts the deleted rows back made a cleanup report success while
// nothing was deleted.
TEST(Cleanup, ADatabaseWithATriggerThatPutsRowsBackIsNotCleaned) {
    RecordsRuntime rt;
    dbtest::changeAsAnotherProgram(
        rt.databasePath(),
        QStringLiteral("CREATE TRIGGER keep AFTER DELETE ON TestNo BEGIN INSERT INTO TestNo (TestMain_Id, "
                       "ExperimentNo, MaxDot) VALUES (old.TestMain_Id, old.ExperimentNo, old.MaxDot); END"));
    const QByteArray before = rt.read(QStringLiteral("db/Press1.mdb"));
    const auto r = records::CleanRange(rt.path(), CleanupMode::TestNumbers, "A001", "A100", kNoon);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(db::kForeignSchemaText)) << r.error.toStdString();
    EXPECT_EQ(rt.read(QStringLiteral("db/Press1.mdb")), before);
}

TEST(Cleanup, DeletesNothingWithoutABackupOrWithBadValues) {
    struct Case {
        const char* what;
        std::function<void(RecordsRuntime&)> arrange;
        CleanupMode mode;
        QString from, to;
        bool backupFailed;
    };
    const Case cases[] = {
        {"no bak folder", [](RecordsRuntime& rt) { QDir(rt.file("bak")).removeRecursively(); },
         CleanupMode::TestNumbers, "A001", "B001", true},
        {"bak is a file",
         [](RecordsRuntime& rt) {
             QDir(rt.file("bak")).removeRecursively();
             rt.write("bak", "x");
         },
         CleanupMode::TestNumbers, "A001", "B001", true},
        {"a date typed wrong", [](RecordsRuntime&) {}, CleanupMode::Dates, "2026-03-01", "2026/03/09", false},
        {"database held by another writer",
         [](RecordsRuntime& rt) {
             ASSERT_TRUE(db::OpenDatabaseFile(QStringLiteral("other"), rt.databasePath()));
             QSqlQuery(db::Database(QStringLiteral("other"))).exec(QStringLiteral("BEGIN EXCLUSIVE"));
         },
         CleanupMode::TestNumbers, "A001", "B001", true},
    };
    for (const Case& c : cases) {
        RecordsRuntime rt;
        const QStringList before = tableDump(rt.databasePath());
        c.arrange(rt);
        const auto r = records::CleanRange(rt.path(), c.mode, c.from, c.to, kNoon);
        db::RemoveDatabase(QStringLiteral("other"));
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.backupFailed, c.backupFailed) << c.what;
        EXPECT_FALSE(r.error.isEmpty()) << c.what;
        EXPECT_EQ(tableDump(rt.databasePath()), before) << c.what;
    }
}

} // namespace
