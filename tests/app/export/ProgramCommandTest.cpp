// The quarnel program itself running the commands for scheduled jobs, as cron runs it: from its own
// folder, without a display, with its exit codes; and an export folder it may not write to.
#include "RecordsFixture.h"

#include "RecordsVerify.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <grp.h>
#include <set>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rectest;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

namespace {

struct Outcome {
    int rc = -100;
    QString out, err;
};

class Program : public ::testing::Test {
protected:
    RecordsRuntime rt;

    void SetUp() override {
        // The program works on the folder it is in: it goes into the runtime folder with its library.
        for (const char* file : {QUARNEL_PROGRAM, QUARNEL_DRIVER}) {
            const QString from = QString::fromLocal8Bit(file);
            const QString to = rt.file(QFileInfo(from).fileName());
            ASSERT_TRUE(QFile::copy(from, to)) << file;
        }
    }

    // asUser: run as that user (root only); addressSpace: the most memory the program may map (not
    // under AddressSanitizer, whose shadow memory alone is larger; the plain build shows the bound).
    Outcome run(const QStringList& args, uid_t asUser = 0, rlim_t addressSpace = 0) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        p.setProcessEnvironment(env);
        const gid_t group = asUser != 0 ? getpwuid(asUser)->pw_gid : 0;
        p.setChildProcessModifier([asUser, group, addressSpace] {
            if (asUser != 0 && (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(asUser) != 0)) _exit(99);
            const rlimit limit{addressSpace, addressSpace};
            if (addressSpace != 0 && !kAddressSanitizer && setrlimit(RLIMIT_AS, &limit) != 0) _exit(98);
        });
        p.start(rt.file(QStringLiteral("quarnel")), args);
        Outcome o;
        if (!p.waitForFinished(120000)) return o;
        o.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.out = QString::fromUtf8(p.readAllStandardOutput());
        o.err = QString::fromUtf8(p.readAllStandardError());
        return o;
    }
};

TEST_F(Program, CommandsRunWithoutADisplayAndSayWhatTheyDid) {
    // The program names the backup by its own clock: a run across midnight may take either day.
    const QString dayBefore = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const struct {
        QStringList args;
        int rc;
        const char* outStart; // "" = no output
        const char* errStart;
    } cases[] = {
        {{"--backup"}, 0, "完成备份！ ", ""},
        {{"--export-numbers", "A001", "A100"}, 0, "数据已成功导出到", ""},
        {{"--export-dates", "2026-03-01", "2026-03-02"}, 0, "数据已成功导出到", ""},
        {{"--export-numbers", "C", "D"}, 1, "", "没有要导出的数据!"},
        {{"--export-dates", "2026-03-02", "2026-03-01"}, 1, "", "开始日期不能大于结束日期!"},
        {{"--verify"}, 0, "校验 ", ""},
        {{"--verify", "nowhere.mdb"}, 2, "", "不能校验 "},
        {{"--export-numbers"}, 2, "", "usage: quarnel"},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.args);
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(o.rc, c.rc) << what << "\n" << o.err.toStdString();
        // Each says what it did on one stream; the other stays empty.
        for (const auto& [text, start] : {std::pair{o.out, c.outStart}, std::pair{o.err, c.errStart}}) {
            if (*start == 0)
                EXPECT_TRUE(text.isEmpty()) << what << ": " << text.toStdString();
            else
                EXPECT_TRUE(text.startsWith(QString::fromUtf8(start))) << what << ": " << text.toStdString();
        }
        EXPECT_LE(o.out.count(u'\n') + o.err.count(u'\n'), 1) << what;
    }
    const QString dayAfter = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const auto backupOf = [&](const QString& day) {
        return rt.file(QStringLiteral("bak/Press1") + day + QStringLiteral(".mdb"));
    };
    EXPECT_TRUE(db::IsLockedFile(backupOf(dayBefore)) || db::IsLockedFile(backupOf(dayAfter)))
        << backupOf(dayBefore).toStdString() << " / " << dayAfter.toStdString();
    EXPECT_EQ(sampleIds(rt.file(QStringLiteral("Export/A001~A100.mdb")), QStringLiteral("TestNo")),
              QStringLiteral("1,2,3,4"));
    EXPECT_EQ(filesIn(rt.file(QStringLiteral("Export"))).size(), 2);

    // A result changed behind the program's back: verify names it and fails.
    ASSERT_TRUE(db::UnlockDatabaseFile(rt.databasePath()));
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tool"));
        d.setDatabaseName(rt.databasePath());
        ASSERT_TRUE(d.open());
        ASSERT_TRUE(QSqlQuery(d).exec(QStringLiteral("update TestNo set MaxDot = 1.5 where Id = 7")));
        d.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tool"));
    const Outcome o = run({QStringLiteral("--verify")});
    EXPECT_EQ(o.rc, 1);
    EXPECT_TRUE(
        o.out.startsWith(QStringLiteral("TestNo Id=7 检测编号=A100 样品编号=S4 试块序号=1: 校验值不符\n")))
        << o.out.toStdString();

    // Without bak/ the backup fails, and says so.
    QDir(rt.file(QStringLiteral("bak"))).removeRecursively();
    const Outcome b = run({QStringLiteral("--backup")});
    EXPECT_EQ(b.rc, 1);
    EXPECT_TRUE(b.err.startsWith(QStringLiteral("备份失败！"))) << b.err.toStdString();
}

TEST_F(Program, AnExportFolderItMayNotWriteLeavesNoFile) {
    const QString exportDir = rt.file(QStringLiteral("Export"));
    uid_t user = 0;
    if (geteuid() == 0) {
        // Root writes everywhere: the command runs as an ordinary user, who may read the database.
        const passwd* nobody = getpwnam("nobody");
        ASSERT_TRUE(nobody);
        user = nobody->pw_uid;
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                          QFileDevice::ExeOther;
        for (const QString& dir : {rt.path(), rt.file(QStringLiteral("db")), exportDir})
            QFile::setPermissions(dir, open);
        QFile::setPermissions(rt.databasePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // The temporary folder itself must be reachable.
        QFile::setPermissions(QFileInfo(rt.path()).absolutePath(), open);
        // Every folder above it must let the user through too; a machine whose root folder is closed
        // to other users (a bare chroot made with mktemp) cannot run this case.
        for (QString dir = QDir(rt.path()).absolutePath();; dir = QFileInfo(dir).absolutePath()) {
            struct stat st {};
            if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !(st.st_mode & S_IXOTH))
                GTEST_SKIP() << dir.toStdString() << " is closed to other users";
            if (dir == QStringLiteral("/")) break;
        }
    } else {
        QFile::setPermissions(exportDir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const Outcome o =
        run({QStringLiteral("--export-numbers"), QStringLiteral("A001"), QStringLiteral("A100")}, user);
    QFile::setPermissions(exportDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(o.rc, 1) << o.err.toStdString();
    EXPECT_TRUE(o.out.isEmpty());
    EXPECT_TRUE(o.err.startsWith(QStringLiteral("数据导出失败： 导出文件夹不能写入"))) << o.err.toStdString();
    EXPECT_EQ(filesIn(exportDir), QStringList());
}

// Files made to hurt the program that checks them (a crafted file named on --verify in a scheduled
// job): the program stays within a quarter of a gigabyte, writes a bounded report or refuses the file
// with exit code 2, and makes no file beside it.
TEST_F(Program, VerifyOfACraftedFileStaysBoundedAndMakesNothingBesideIt) {
    const QString forgeDigests = QStringLiteral("UPDATE TestNo SET encryption = 'forged';");
    const struct {
        const char* what;
        QString sql;                   // run on a copy of the fixture; empty: bytes below
        QByteArray bytes;              // the whole file, when not a database
        std::set<int> codes;           // exit codes that are right
    } cases[] = {
        {"a generated column of 40 MB in every sample row",
         QStringLiteral("ALTER TABLE TestMain RENAME TO old; CREATE TABLE TestMain (Id INTEGER PRIMARY KEY "
                        "AUTOINCREMENT, UnitNo TEXT, TestNo TEXT AS (hex(zeroblob(20000000))), [No] TEXT, JCNo "
                        "TEXT, PMItemNo TEXT, Age_Int INTEGER, Dates TEXT); INSERT INTO TestMain (Id, UnitNo, [No]) "
                        "SELECT Id, UnitNo, [No] FROM old; DROP TABLE old;") +
             forgeDigests,
         {},
         {2}},
        {"a trigger", QStringLiteral("CREATE TRIGGER t AFTER DELETE ON TestNo BEGIN SELECT 1; END;") + forgeDigests,
         {},
         {2}},
        {"a name of 5 MB",
         QStringLiteral("PRAGMA ignore_check_constraints = ON; UPDATE Base_COMPA SET UnitNo = "
                        "hex(zeroblob(2500000)) WHERE Id = 2;"),
         {},
         {1, 2}},
        {"twenty thousand forged results",
         QStringLiteral("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 20000) "
                        "INSERT INTO TestNo (TestMain_Id, ExperimentNo, MaxDot, encryption) "
                        "SELECT 1, 100 + i, i, 'forged' FROM c;"),
         {},
         {1}},
        {"a file in WAL mode", QStringLiteral("PRAGMA journal_mode = WAL; ") + forgeDigests, {}, {1}},
        {"not a database", QString(), QByteArray(20000, 'x'), {2}},
        {"a database cut short", QString(), RecordsRuntime::fixtureBytes().left(6000), {2}},
    };
    const QString folder = rt.file(QStringLiteral("crafted"));
    for (const auto& c : cases) {
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/file.mdb");
        if (c.sql.isEmpty()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        } else {
            ASSERT_TRUE(QFile::copy(rt.databasePath(), file));
            dbtest::changeAsAnotherProgram(file, c.sql);
        }
        const QStringList before = filesIn(folder);
        const Outcome o = run({QStringLiteral("--verify"), file}, 0, 256u << 20);
        EXPECT_TRUE(c.codes.count(o.rc)) << c.what << ": exit " << o.rc << "\n" << o.err.left(300).toStdString();
        EXPECT_LE(o.out.size() + o.err.size(), 256 * 1024) << c.what;
        EXPECT_LE(o.out.count(u'\n') + o.err.count(u'\n'), records::kMaxListedFindings + 2) << c.what;
        EXPECT_EQ(filesIn(folder), before) << c.what;
    }
}

} // namespace
