// The commands for scheduled jobs, run as the program's main runs them (on a runtime folder, output
// to two streams): what each prints, the files it leaves and its exit code; and the digest check
// against rows changed behind the program's back.
#include "RecordsFixture.h"

#include "Clock.h"
#include "RecordsCommand.h"
#include "RecordsVerify.h"
#include "TestDatabase.h"
#include "ValueFormat.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace rectest;

namespace {

// Tests call records::RunRecordsCommand in the same process, passing "quarnel" as the first
// argument, the fixture's runtime folder, and two QTextStreams that write into the Outcome
// strings. A ManualClock is installed for each test, so backup and date-export file names can be
// predicted exactly. The expected exit codes are: -1 for arguments that are not one of these
// commands, 2 for a usage error or a file that cannot be verified, 1 for work that was refused or
// failed, and 0 for success. behindTheBack edits rows through a separate SQLite connection and
// leaves the stored digests as they were, which is how the verify tests produce mismatches.
struct Outcome {
    int rc = 0;
    QString out, err;
};

class Commands : public ::testing::Test {
protected:
    RecordsRuntime rt;
    // Expected names come from this time: the backup is bak/Press120260321.mdb and the date export
    // is Export/20260321-223000.mdb.
    platform::ManualClock clock{QDateTime(QDate(2026, 3, 21), QTime(22, 29, 59))}; // reads 22:30:00
    void SetUp() override { platform::setClock(&clock); }
    // The clock is a fixture member, so the global pointer is cleared before the fixture is
    // destroyed and cannot be left pointing at a dead clock.
    void TearDown() override { platform::setClock(nullptr); }

    Outcome run(const QStringList& args) {
        Outcome r;
        QTextStream out(&r.out), err(&r.err);
        // The leading "quarnel" takes the place of the program name, as main passes it; the usage
        // message begins with that name.
        r.rc = records::RunRecordsCommand(QStringList{QStringLiteral("quarnel")} + args, rt.path(), out, err);
        return r;
    }
    // Changes a row the way a database tool would: the digest beside it stays as it was.
    void behindTheBack(const QString& path, const QString& sql) {
        // The file is unlocked first so the plain SQLite driver can open it, and it is not locked
        // again afterwards.
        ASSERT_TRUE(db::UnlockDatabaseFile(path));
        {
            // A named connection leaves the default one alone; the name is removed only after d
            // has gone out of scope, because Qt warns when a connection is removed while still in
            // use.
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tool"));
            d.setDatabaseName(path);
            ASSERT_TRUE(d.open());
            ASSERT_TRUE(QSqlQuery(d).exec(sql)) << sql.toStdString();
            d.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("tool"));
    }
};

TEST_F(Commands, OnlyTheirOwnArgumentsAreCommands) {
    // Empty arguments, Qt's own -platform option and a near-miss command name all return -1, so
    // none of them is treated as a command.
    EXPECT_EQ(run({}).rc, -1);
    EXPECT_EQ(run({QStringLiteral("-platform"), QStringLiteral("offscreen")}).rc, -1);
    EXPECT_EQ(run({QStringLiteral("--backups")}).rc, -1);
    // A known command with the wrong number of arguments returns 2 and prints usage.
    for (const QStringList& wrong : {QStringList{"--backup", "x"}, QStringList{"--export-numbers", "A001"},
                                     QStringList{"--export-dates"}, QStringList{"--verify", "a", "b"}}) {
        const Outcome r = run(wrong);
        EXPECT_EQ(r.rc, 2) << wrong.join(u' ').toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("usage: quarnel"))) << r.err.toStdString();
    }
    // None of these runs may leave a backup or an export file behind.
    EXPECT_EQ(filesIn(rt.file(QStringLiteral("bak"))), QStringList());
    EXPECT_EQ(filesIn(rt.file(QStringLiteral("Export"))), QStringList());
}

TEST_F(Commands, BackupSaysWhatItWroteAndKeepsTheEarlierOne) {
    Outcome r = run({QStringLiteral("--backup")});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(r.out,
              QStringLiteral("完成备份！ ") + rt.file(QStringLiteral("bak/Press120260321.mdb")) + u'\n');
    r = run({QStringLiteral("--backup")});
    EXPECT_EQ(r.rc, 0);
    // A second backup on the same day renames the earlier file with a "-" suffix instead of
    // overwriting it, so two files remain.
    EXPECT_TRUE(r.out.contains(QStringLiteral("此前的备份已改名为 ") +
                               rt.file(QStringLiteral("bak/Press120260321-"))))
        << r.out.toStdString();
    EXPECT_EQ(r.out.count(u'\n'), 1);
    EXPECT_EQ(filesIn(rt.file(QStringLiteral("bak"))).size(), 2);

    // With the bak folder gone, the backup fails with exit code 1 and prints nothing on stdout.
    QDir(rt.file(QStringLiteral("bak"))).removeRecursively();
    r = run({QStringLiteral("--backup")});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("备份失败！ 备份文件夹不存在"))) << r.err.toStdString();
}

TEST_F(Commands, ExportsWriteTheFileOfExportAll) {
    const struct {
        QStringList args;
        const char* file;
        const char* samples;
    } cases[] = {
        {{"--export-numbers", "A001", "A100"}, "A001~A100.mdb", "1,2,3,4"},
        {{"--export-numbers", "2026/118", "2026/118"}, "2026_118~2026_118.mdb", "7"},
        {{"--export-dates", "2026-03-01", "2026-03-02"}, "20260321-223000.mdb", "1,2,3"},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.args);
        const QString file = rt.file(QStringLiteral("Export/") + QLatin1String(c.file));
        EXPECT_EQ(r.rc, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith(QStringLiteral("数据已成功导出到") + file + QStringLiteral("（")))
            << r.out.toStdString();
        EXPECT_EQ(r.out.count(u'\n'), 1);
        EXPECT_EQ(sampleIds(file, QStringLiteral("TestNo")), QLatin1String(c.samples));
    }
    // The three cases write three separate files, so none overwrote another.
    EXPECT_EQ(filesIn(rt.file(QStringLiteral("Export"))).size(), 3);
}

TEST_F(Commands, ExportsRefuseBadRangesAndEmptyOnesWithoutAFile) {
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"--export-numbers", " ", "A100"}, "请输入要导出检测编号!"},
        {{"--export-numbers", "C", "D"}, "没有要导出的数据!"},
        {{"--export-numbers", "A100", "A001"}, "没有要导出的数据!"},
        {{"--export-dates", "2026-03-02", "2026-03-01"}, "开始日期不能大于结束日期!"},
        {{"--export-dates", "2026-03-02", "2026-03-02"}, "开始日期不能等于结束日期!"},
        {{"--export-dates", "yesterday", "2026-03-02"}, "“yesterday”不是有效的日期"},
        // Longer than any test number (the column holds 100 characters): said so, not a folder problem.
        {{"--export-numbers", QString(120 * 1024, u'A'), QString(120 * 1024, u'B')}, "检测编号太长，最多100个字符!"},
        {{"--export-numbers", "A001", QString(101, u'测')}, "检测编号太长，最多100个字符!"},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.rc, 1) << c.message;
        // Each refusal prints exactly its message and one newline on stderr.
        EXPECT_EQ(r.err, QString::fromUtf8(c.message) + u'\n');
    }
    // With the database file removed, the connection fails before any export file is created.
    QFile::remove(rt.databasePath());
    const Outcome r =
        run({QStringLiteral("--export-numbers"), QStringLiteral("A001"), QStringLiteral("A100")});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("无法连接数据库，请检测数据库是否存在！")))
        << r.err.toStdString();
    EXPECT_EQ(filesIn(rt.file(QStringLiteral("Export"))), QStringList());
}

TEST_F(Commands, VerifyNamesTheRowsChangedBehindTheProgramsBack) {
    EXPECT_EQ(run({QStringLiteral("--verify")}).rc, 0);
    const QString copy = rt.file(QStringLiteral("copy.mdb"));
    // The changes go to a copy, so the runtime database still verifies.
    ASSERT_TRUE(QFile::copy(rt.databasePath(), copy));
    behindTheBack(copy,
                  QStringLiteral("update TestNo set MaxDot = 999.5 where Id = 4")); // sample 3, specimen 1
    behindTheBack(copy, QStringLiteral("update Base_COMPA set UnitName = '改过的名称' where Id = 2"));
    // Left unlocked, as the tool left it: verify reads it as it is and changes no byte.
    const QByteArray before = rt.read(QStringLiteral("copy.mdb"));

    const Outcome r = run({QStringLiteral("--verify"), copy});
    EXPECT_EQ(r.rc, 1);
    // Mismatches are listed table by table, Base_COMPA first, then one summary line: 3
    // organizations, 13 specimen results, 2 mismatches.
    EXPECT_EQ(r.out.toStdString(),
              QStringLiteral("Base_COMPA Id=2 UnitNo=02: 校验值不符\n"
                             "TestNo Id=4 检测编号=A0999 样品编号=S3 试块序号=1: 校验值不符\n"
                             "校验 %1：机构 3 条，试块结果 13 条，不符 2 条\n")
                  .arg(copy)
                  .toStdString());
    EXPECT_EQ(rt.read(QStringLiteral("copy.mdb")), before);

    // The digest computed the program's way makes the row agree again; a row without one is named.
    behindTheBack(copy, QStringLiteral("update TestNo set encryption = '%1' where Id = 4")
                            .arg(Sha512Digest("999.5").toUpper()));
    behindTheBack(copy, QStringLiteral("update TestNo set encryption = NULL where Id = 13"));
    const auto report = records::VerifyDatabaseFile(copy);
    // The two findings are the Base_COMPA row, which is still changed, and row 13, which no longer
    // has a digest.
    ASSERT_EQ(report.findings.size(), 2);
    EXPECT_EQ(records::FindingLine(report.findings[1]),
              QStringLiteral(
                  "TestNo Id=13 检测编号=Z-OUTSIDE-4711 样品编号=NO-OUTSIDE-4712 试块序号=2: 没有校验值"));
}

TEST_F(Commands, VerifyReadsBackupsAndExportsAndRefusesWhatIsNoDatabase) {
    ASSERT_EQ(run({QStringLiteral("--backup")}).rc, 0);
    // The range "A" to "B" writes Export/A~B.mdb.
    ASSERT_EQ(run({QStringLiteral("--export-numbers"), QStringLiteral("A"), QStringLiteral("B")}).rc, 0);
    // Backups and exports verify cleanly, printing only the summary line.
    for (const char* file : {"bak/Press120260321.mdb", "Export/A~B.mdb"}) {
        const Outcome r = run({QStringLiteral("--verify"), rt.file(QLatin1String(file))});
        EXPECT_EQ(r.rc, 0) << file << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(r.out.count(u'\n'), 1);
    }
    rt.write(QStringLiteral("notes.mdb"), "just some text, not a database");
    for (const QString& file :
         {rt.file(QStringLiteral("notes.mdb")), rt.file(QStringLiteral("missing.mdb"))}) {
        const Outcome r = run({QStringLiteral("--verify"), file});
        EXPECT_EQ(r.rc, 2);
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("不能校验 ") + file)) << r.err.toStdString();
    }
}

} // namespace
