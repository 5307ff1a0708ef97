// The programs as a lab installs them: run paths without the build folder, the runtime folder named
// apart from the programs, a staged installation started through its commands, and the operator's
// guide and manual pages kept true to the programs.
#include "ProgramTexts.h"

#include "RuntimeFolder.h"
#include "core/Status.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace deploytest;

namespace {

// rc stays -100 when the program did not finish in time; a crash gives -1.
struct Outcome {
    int rc = -100;
    QString out, err;
};

// Runs a program with the given environment changes ("NAME=value", or "NAME" to remove), optionally
// as another user.
Outcome run(const QString& program, const QStringList& args, const QStringList& env = {}, uid_t asUser = 0) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // The display and Qt platform variables are removed so no program reaches for a screen.
    // LD_LIBRARY_PATH is removed so libraries are found only through run paths, and the data
    // folder variable so each call sets its own.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_LIBRARY_PATH",
                             platform::kDataDirVariable})
        e.remove(QLatin1String(name));
    // An entry without '=' removes the variable. Otherwise the name ends at the first '=', and the
    // rest, further '=' included, is the value.
    for (const QString& kv : env) {
        const qsizetype eq = kv.indexOf(u'=');
        if (eq < 0)
            e.remove(kv);
        else
            e.insert(kv.left(eq), kv.mid(eq + 1));
    }
    p.setProcessEnvironment(e);
    if (asUser != 0) {
        const gid_t group = getpwuid(asUser)->pw_gid;
        // This runs in the child before the program starts. Groups are dropped, then the group is
        // set, then the user, because after setuid the process may no longer change its groups.
        // Any failure exits with 99 rather than running the program with the parent's rights.
        p.setChildProcessModifier([asUser, group] {
            if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(asUser) != 0) _exit(99);
        });
    }
    p.start(program, args);
    Outcome r;
    // Three minutes bound a hung program. A killed one returns the untouched Outcome with rc -100.
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// ---- Run paths ----

// Every entry of a binary's RUNPATH and RPATH.
QStringList runPaths(const QString& binary) {
    // readelf -d prints the dynamic section. The pattern takes the bracketed list of each RUNPATH
    // or RPATH line and splits it on colons.
    const Outcome r = run(QStringLiteral("readelf"), {QStringLiteral("-d"), binary});
    EXPECT_EQ(r.rc, 0) << binary.toStdString() << r.err.toStdString();
    QStringList entries;
    static const QRegularExpression line(QStringLiteral(R"(\((?:RUNPATH|RPATH)\).*\[(.*)\])"));
    for (auto it = line.globalMatch(r.out); it.hasNext();)
        entries += it.next().captured(1).split(u':', Qt::SkipEmptyParts);
    return entries;
}

// Each entry must be $ORIGIN or a folder below it, and the main program's run path must be exactly
// $ORIGIN.
TEST(RunPath, ShippedBinariesFindTheirLibraryOnlyBesideThemselves) {
    for (const char* binary : {QUARNEL_PROGRAM, DRVPROBE_PROGRAM, VUXSIM_PROGRAM, VUX_DLL}) {
        for (const QString& entry : runPaths(QString::fromLocal8Bit(binary)))
            EXPECT_TRUE(entry == QStringLiteral("$ORIGIN") || entry.startsWith(QStringLiteral("$ORIGIN/")))
                << binary << " searches " << entry.toStdString();
    }
    EXPECT_EQ(runPaths(QStringLiteral(QUARNEL_PROGRAM)).join(u':'), QStringLiteral("$ORIGIN"));
}

TEST(RunPath, AProgramFolderWithoutTheLibraryDoesNotBorrowTheBuildTreesOne) {
    // A copy with no vux_dll.so beside it must fail to load, with rc 127 and the library named in
    // the error, so no build-tree path lets it start.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("quarnel"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUARNEL_PROGRAM), program));
    const Outcome r = run(program, {QStringLiteral("--verify"), dir.filePath(QStringLiteral("none.mdb"))});
    EXPECT_EQ(r.rc, 127) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("vux_dll.so"))) << r.err.toStdString();
}

// ---- The runtime folder ----

class DataDirVariable : public ::testing::Test {
protected:
    // The variable is process-wide, so it is cleared even when an assertion ended the test early.
    void TearDown() override { qunsetenv(platform::kDataDirVariable); }
};

TEST_F(DataDirVariable, NamesTheRuntimeFolderWhenSetElseTheProgramsOwnFolderStays) {
    const QString cwd = QDir::currentPath();
    // Unset or empty keeps the program folder. A set value is made absolute against the current
    // folder, cleaned of doubled slashes, . and .., and given one trailing slash.
    const struct {
        const char* value; // nullptr: unset
        QString expected;
    } cases[] = {
        {nullptr, QStringLiteral("/opt/lab/bin/")},
        {"", QStringLiteral("/opt/lab/bin/")},
        {"/var/lib/quarnel", QStringLiteral("/var/lib/quarnel/")},
        {"/var/lib/quarnel/", QStringLiteral("/var/lib/quarnel/")},
        {"/srv//lab/./data/../quarnel", QStringLiteral("/srv/lab/quarnel/")},
        {"lab-data", cwd + QStringLiteral("/lab-data/")},
    };
    for (const auto& c : cases) {
        if (c.value)
            qputenv(platform::kDataDirVariable, c.value);
        else
            qunsetenv(platform::kDataDirVariable);
        EXPECT_EQ(platform::RuntimeFolder(QStringLiteral("/opt/lab/bin")), c.expected)
            << (c.value ? c.value : "(unset)");
    }
    qunsetenv(platform::kDataDirVariable);
    // A folder that already ends in a slash is not given a second one.
    EXPECT_EQ(platform::RuntimeFolder(QStringLiteral("/opt/lab/bin/")), QStringLiteral("/opt/lab/bin/"));
}

TEST_F(DataDirVariable, TheDriversFilesFollowIt) {
    // Saved before the variable is set, to show that unsetting it restores the driver's own
    // folders.
    const QString own = vux::ModuleDir();
    const QString host = vux::HostDir();
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    qputenv(platform::kDataDirVariable, QFile::encodeName(data.path()));
    EXPECT_EQ(vux::ModuleDir(), data.path() + u'/');
    EXPECT_EQ(vux::HostDir(), data.path() + u'/');
    EXPECT_EQ(vux::SetupIniPath(), data.filePath(QStringLiteral("vuxsetup.ini")));
    // A test's own folder still comes first.
    vux::SetModuleDirOverride(QStringLiteral("/tmp/override"));
    // An override set by a test outranks the variable; an empty override removes it again.
    EXPECT_EQ(vux::ModuleDir(), QStringLiteral("/tmp/override/"));
    vux::SetModuleDirOverride(QString());
    qunsetenv(platform::kDataDirVariable);
    EXPECT_EQ(vux::ModuleDir(), own);
    EXPECT_EQ(vux::HostDir(), host);
    EXPECT_NE(own, data.path() + u'/');
}

// A data folder that someone else controls could hold links where the programs write their files.
TEST_F(DataDirVariable, AFolderSomeoneElseControlsIsRefused) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString data = root.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/bak")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(data).constData(), &st), 0);
    // The new folder's owner and group stand for the current user.
    const unsigned me = st.st_uid, myGroup = st.st_gid;
    const QString link = root.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(data, link));
    auto mode = [](const QString& path, mode_t m) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), m), 0); };
    // The folder as another user's: root's folders are trusted by all, so as root it is given away.
    unsigned owner = me, ownerGroup = myGroup;
    // As root, the folder is given to uid and gid 4243 so that it belongs to someone else.
    // someoneElse is the owner's uid plus 4242, a user outside the owner's group.
    if (me == 0) {
        owner = ownerGroup = 4243;
        ASSERT_EQ(::chown(QFile::encodeName(data).constData(), owner, ownerGroup), 0);
    }
    const unsigned someoneElse = owner + 4242;

    // Ours, or a colleague's in a group we share: fine. Another user's, directly or through a link: not.
    EXPECT_EQ(platform::RuntimeFolderProblem(data, owner, {}), QString());
    EXPECT_EQ(platform::RuntimeFolderProblem(link, someoneElse, {ownerGroup}), QString());
    EXPECT_EQ(platform::RuntimeFolderProblem(root.filePath(QStringLiteral("none")), someoneElse, {}), QString());
    EXPECT_EQ(platform::RuntimeFolderProblem(link, someoneElse, {}),
              QStringLiteral("数据文件夹属于另一个用户，程序不在其中工作：") + link);
    // Ownership is given back, so the permission cases below run as the owner.
    if (me == 0) ASSERT_EQ(::chown(QFile::encodeName(data).constData(), me, myGroup), 0);

    // Writable by every user, the folder or one it holds.
    mode(data + QStringLiteral("/bak"), 0777);
    // A world-writable folder inside the data folder is named by its own path.
    EXPECT_EQ(platform::RuntimeFolderProblem(data, me, {}),
              QStringLiteral("数据文件夹任何用户都能写入，程序不在其中工作：") + data + QStringLiteral("/bak"));
    mode(data + QStringLiteral("/bak"), 0700);
    mode(data, 01777);
    // At 01777 the data folder is still reported, under the link's path, so the sticky bit does
    // not make it acceptable.
    EXPECT_EQ(platform::RuntimeFolderProblem(link, me, {}),
              QStringLiteral("数据文件夹任何用户都能写入，程序不在其中工作：") + link);

    // A command says so and writes nothing there.
    const Outcome r = run(QStringLiteral(QUARNEL_PROGRAM), {QStringLiteral("--backup")},
                          {QString::fromLatin1(platform::kDataDirVariable) + u'=' + link});
    // The program must refuse with rc 1 and that message, and the folder must still hold only the
    // empty bak.
    EXPECT_EQ(r.rc, 1) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("数据文件夹任何用户都能写入"))) << r.err.toStdString();
    EXPECT_EQ(QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("bak")});
    EXPECT_TRUE(QDir(data + QStringLiteral("/bak")).isEmpty());
    mode(data, 0700);
}

// ---- A staged installation ----

// The package's files installed below a temporary root, as cpack installs them; the commands are
// started through /usr/bin as a lab starts them.
class StagedInstall : public ::testing::Test {
protected:
    // Installs the build once for the suite, with prefix /usr and DESTDIR under a temporary root,
    // so each installed path is the root followed by its path under /usr. The root is deleted in
    // TearDownTestSuite.
    static void SetUpTestSuite() {
        s_root = new QTemporaryDir;
        ASSERT_TRUE(s_root->isValid());
        // Others must reach the tree: a test runs the commands as another user too.
        ::chmod(QFile::encodeName(s_root->path()).constData(), 0755);
        const Outcome r = run(QStringLiteral("cmake"),
                          {QStringLiteral("--install"), QStringLiteral(QUARNEL_BUILD_DIR), QStringLiteral("--prefix"),
                           QStringLiteral("/usr")},
                          {QStringLiteral("DESTDIR=") + s_root->path()});
        ASSERT_EQ(r.rc, 0) << r.out.toStdString() << r.err.toStdString();
    }
    static void TearDownTestSuite() {
        delete s_root;
        s_root = nullptr;
    }
    // path is an absolute installed path such as /usr/bin/quarnel.
    static QString installed(const QString& path) { return s_root->path() + path; }
    // A fresh folder next to the installed tree, for data folders.
    QString scratch(const QString& name) {
        // A QTemporaryDir is closed to other users. It is opened to 0755 so that a program run as
        // another user can reach a data folder made in it.
        const QString path = m_scratch.filePath(name);
        ::chmod(QFile::encodeName(m_scratch.path()).constData(), 0755);
        return path;
    }
    // Runs the installed command with the data folder variable set to dataDir, as asUser when that
    // is not 0.
    Outcome quarnel(const QString& dataDir, const QStringList& args, uid_t asUser = 0) {
        return run(installed(QStringLiteral("/usr/bin/quarnel")), args,
                   {QString::fromLatin1(platform::kDataDirVariable) + u'=' + dataDir}, asUser);
    }

    static QTemporaryDir* s_root;
    QTemporaryDir m_scratch;
};
QTemporaryDir* StagedInstall::s_root = nullptr;

TEST_F(StagedInstall, ProgramsSitInOneFolderAndTheCommandsStartThem) {
    for (const char* file : {"/usr/lib/quarnel/quarnel", "/usr/lib/quarnel/drvprobe", "/usr/lib/quarnel/vuxsim",
                             "/usr/lib/quarnel/vux_dll.so", "/usr/lib/quarnel/quarnel-launch",
                             "/usr/share/quarnel/template/db/Press1.mdb", "/usr/share/quarnel/template/sha.js",
                             "/usr/share/quarnel/template/ExpResult.mdb", "/usr/share/quarnel/template/DBLink.udl",
                             "/usr/share/quarnel/guide/operator-guide.zh.html", "/usr/share/man/man1/quarnel.1.gz",
                             "/lib/systemd/system/quarnel-backup.timer", "/lib/udev/rules.d/60-quarnel.rules",
                             "/etc/default/quarnel", "/usr/share/applications/quarnel.desktop"})
        EXPECT_TRUE(QFileInfo::exists(installed(QString::fromLatin1(file)))) << file;
    // The command in /usr/bin is a link to the launcher, not the program itself. The program
    // folder must then hold exactly these five entries, so no lab file was installed with the
    // programs.
    EXPECT_EQ(QFileInfo(installed(QStringLiteral("/usr/bin/quarnel"))).symLinkTarget(),
              installed(QStringLiteral("/usr/lib/quarnel/quarnel-launch")));
    // No file of the lab's goes with the programs.
    EXPECT_EQ(QDir(installed(QStringLiteral("/usr/lib/quarnel"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"drvprobe", "quarnel", "quarnel-launch", "vux_dll.so", "vuxsim"}));
    const Outcome help = run(installed(QStringLiteral("/usr/bin/vuxsim")), {QStringLiteral("--help")});
    EXPECT_EQ(help.rc, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("vuxsim"))) << help.out.toStdString();
}

TEST_F(StagedInstall, TheFirstStartMakesTheDataFolderFromTheTemplatesAndTheRecordsStayThere) {
    const QString data = scratch(QStringLiteral("lab/data"));
    // The first verify makes the data folder from the templates and says so on stderr. The copies
    // are group-writable and closed to others.
    const Outcome verify = quarnel(data, {QStringLiteral("--verify")});
    EXPECT_EQ(verify.rc, 0) << verify.out.toStdString() << verify.err.toStdString();
    EXPECT_TRUE(verify.err.contains(QStringLiteral("made the data folder"))) << verify.err.toStdString();
    for (const char* file : {"db/Press1.mdb", "sha.js", "DBLink.udl", "DBEPTLink.udl", "ExpResult.mdb"}) {
        const QFileInfo fi(data + u'/' + QLatin1String(file));
        EXPECT_TRUE(fi.isFile()) << file;
        // The operators share it through the group; other users get nothing.
        EXPECT_TRUE(fi.permissions() & QFileDevice::WriteGroup) << file;
        EXPECT_FALSE(fi.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther)) << file;
    }
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/bak")).isDir());
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/Export")).isDir());

    // The backup lands in data/bak. The second start must not report making the folder again, and
    // bak holds one file.
    const Outcome backup = quarnel(data, {QStringLiteral("--backup")});
    EXPECT_EQ(backup.rc, 0) << backup.out.toStdString() << backup.err.toStdString();
    EXPECT_TRUE(backup.out.startsWith(QStringLiteral("完成备份！ ") + data + QStringLiteral("/bak/Press1")))
        << backup.out.toStdString();
    EXPECT_FALSE(backup.err.contains(QStringLiteral("made the data folder"))) << "made twice";
    EXPECT_EQ(QDir(data + QStringLiteral("/bak")).entryList(QDir::Files).size(), 1);

    // The tests waiting to be stored live in the data folder's recovery/ too: a file there that cannot
    // be read is found by the command and moved aside there.
    const Outcome none = quarnel(data, {QStringLiteral("--store-unsaved")});
    // With nothing waiting, rc is 0 and the message is the no-results text. An unreadable file in
    // recovery gives rc 1, is named, and is moved to recovery/aside.
    EXPECT_EQ(none.rc, 0) << none.out.toStdString() << none.err.toStdString();
    EXPECT_EQ(none.out, QStringLiteral("没有等待保存的试验结果。\n"));
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/recovery")));
    QFile cut(data + QStringLiteral("/recovery/cut.unsaved"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write("cut short");
    cut.close();
    const Outcome store = quarnel(data, {QStringLiteral("--store-unsaved")});
    EXPECT_EQ(store.rc, 1) << store.out.toStdString() << store.err.toStdString();
    EXPECT_TRUE(store.out.contains(QStringLiteral("cut.unsaved"))) << store.out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/recovery/aside/cut.unsaved")));
    // Nothing lands beside the programs or in the templates.
    EXPECT_FALSE(QFileInfo::exists(installed(QStringLiteral("/usr/lib/quarnel/recovery"))));
    // No run may write under the installed program or template folders.
    EXPECT_FALSE(QFileInfo::exists(installed(QStringLiteral("/usr/lib/quarnel/bak"))));
    EXPECT_FALSE(QFileInfo::exists(installed(QStringLiteral("/usr/share/quarnel/template/bak"))));
}

TEST_F(StagedInstall, AFolderThatHoldsAnythingIsNeverFilled) {
    // A lab's folder whose database was lost: the program says so instead of starting on an empty one.
    const QString data = scratch(QStringLiteral("kept"));
    // The folder already holds bak and a parameter file. Verify fails with rc 2, no template is
    // copied, and the file's text is unchanged.
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/bak")));
    QFile note(data + QStringLiteral("/Acsparm.sys"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("[公用参数]\r\n");
    note.close();
    const Outcome verify = quarnel(data, {QStringLiteral("--verify")});
    EXPECT_EQ(verify.rc, 2) << verify.out.toStdString() << verify.err.toStdString();
    EXPECT_TRUE(verify.err.contains(QStringLiteral("不能校验 "))) << verify.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/db")));
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/sha.js")));
    EXPECT_EQ(readText(data + QStringLiteral("/Acsparm.sys")), QStringLiteral("[公用参数]\r\n"));
}

TEST_F(StagedInstall, AFolderTheUserMayNotWriteIsNamedAndLeftAlone) {
    // Running as another user needs setuid, which only root can do.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const QString data = scratch(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(data));
    ::chmod(QFile::encodeName(data).constData(), 0755);
    // nobody cannot write this 0755 folder. The program must say the data folder could not be made
    // and that the backup failed, and leave the folder empty.
    const Outcome r = quarnel(data, {QStringLiteral("--backup")}, nobody->pw_uid);
    EXPECT_EQ(r.rc, 1) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("could not be made"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("备份失败！"))) << r.err.toStdString();
    EXPECT_TRUE(QDir(data).isEmpty());

    // A folder with the lab's files that this user may not write: said at the start.
    const QString theirs = scratch(QStringLiteral("theirs"));
    // With bak present the folder is treated as an existing lab folder, so the start reports it as
    // not writable instead.
    ASSERT_TRUE(QDir().mkpath(theirs + QStringLiteral("/bak")));
    ::chmod(QFile::encodeName(theirs).constData(), 0755);
    const Outcome r2 = quarnel(theirs, {QStringLiteral("--backup")}, nobody->pw_uid);
    EXPECT_EQ(r2.rc, 1);
    EXPECT_TRUE(r2.err.contains(QStringLiteral("is not writable for"))) << r2.err.toStdString();
}

// ---- The operator's guide ----

TEST(OperatorGuideCheck, FindsQuotesInTheProgramsLiteralsOnly) {
    // Source text with comments, adjacent literals, prefixed, escaped and raw strings, character
    // literals and a digit separator.
    const QByteArray source = R"cpp(
        // "注释里的文字" is no text of the program
        /* "块注释" */
        const char* a = "完成" /* joined */ "备份！";
        auto b = QStringLiteral("请输入\"检测编号\"！\r\n第二行");
        auto c = u8"\u5b8c\xe6\x88\x90";
        auto d = R"x(原样"文字")x";
        char e = '"'; auto f = u'/'; int g = 1'000; auto h = "之后";
    )cpp";
    // Only string literals count: adjacent ones are joined and escapes decoded. The '"' character
    // literal and the 1'000 separator must not start a string, or the text after them would be
    // lost.
    const QStringList texts = StringLiterals(source);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("完成备份！"), QStringLiteral("请输入\"检测编号\"！\r\n第二行"),
                                  QStringLiteral("完成"), QStringLiteral("原样\"文字\""), QStringLiteral("之后")}));
    const struct {
        const char* quote;
        bool found;
    } cases[] = {
        {"完成备份！", true},       {"备份", true},
        {"注释里的文字", false},    {"块注释", false},
        {"完成…第二行", true}, // a message joined from pieces
        {"请输入…第二行", true},
        {"请输入…没有的", false},   {"…", false},
        {"", false},                {"完成 备份！", false},
    };
    // A … in a quote separates pieces that must each be found. A quote that is only … or is empty
    // is never found, and an added space breaks a match.
    for (const auto& c : cases)
        EXPECT_EQ(QuoteFound(QString::fromUtf8(c.quote), texts), c.found) << c.quote;
    // Quotes returns each text between the corner brackets, the empty one included.
    EXPECT_EQ(Quotes(QStringLiteral("按「自动采集」，再按「…」与「」。")),
              (QStringList{QStringLiteral("自动采集"), QStringLiteral("…"), QString()}));
}

TEST(OperatorGuide, EveryQuotedCaptionAndMessageIsTheProgramsOwn) {
    const QString guide = readText(QStringLiteral(QUARNEL_SOURCE_DIR "/docs/operator-guide.zh.md"));
    ASSERT_FALSE(guide.isEmpty());
    const QStringList texts = ProgramTexts({QStringLiteral(QUARNEL_SOURCE_DIR "/app"),
                                            QStringLiteral(QUARNEL_SOURCE_DIR "/driver"),
                                            QStringLiteral(QUARNEL_SOURCE_DIR "/platform")});
    const QStringList quotes = Quotes(guide);
    // The guide walks through the windows with their own words: a guide that lost its marks has
    // nothing left to check.
    EXPECT_GE(quotes.size(), 60);
    QStringList missing;
    for (const QString& q : quotes)
        if (!QuoteFound(q, texts)) missing << q;
    EXPECT_TRUE(missing.isEmpty()) << "not in the program: 「" << missing.join(QStringLiteral("」「")).toStdString()
                                   << "」";
}

TEST(OperatorGuide, ItsPicturesAreTheOnesTheWindowTestsWrite) {
    const QString guide = readText(QStringLiteral(QUARNEL_SOURCE_DIR "/docs/operator-guide.zh.md"));
    const QStringList testTexts = ProgramTexts({QStringLiteral(QUARNEL_SOURCE_DIR "/tests")});
    // Each picture must be a png under operator-guide/ that exists beside the guide. Its name,
    // with or without .png, must be a literal in the tests, which ties it to the test that writes
    // it.
    static const QRegularExpression image(QStringLiteral(R"(!\[[^\]]*\]\(([^)]+)\))"));
    int pictures = 0;
    for (auto it = image.globalMatch(guide); it.hasNext();) {
        const QString path = it.next().captured(1);
        ++pictures;
        EXPECT_TRUE(path.startsWith(QStringLiteral("operator-guide/")) && path.endsWith(QStringLiteral(".png")))
            << path.toStdString();
        EXPECT_TRUE(QFileInfo(QStringLiteral(QUARNEL_SOURCE_DIR "/docs/") + path).isFile()) << path.toStdString();
        const QString stem = QFileInfo(path).completeBaseName();
        EXPECT_TRUE(testTexts.contains(stem) || testTexts.contains(stem + QStringLiteral(".png")))
            << path.toStdString() << " is written by no test";
    }
    // At least six pictures, so a guide without images cannot pass with nothing to check.
    EXPECT_GE(pictures, 6);
}

// ---- Manual pages ----

// The options one side names and the other does not, for the failure message.
std::string difference(const QSet<QString>& page, const QSet<QString>& program) {
    // Copies are made because subtract changes the set it is called on.
    QStringList missing = QSet<QString>(program).subtract(page).values();
    QStringList stale = QSet<QString>(page).subtract(program).values();
    missing.sort();
    stale.sort();
    return ("not in the page: " + missing.join(u' ') + "; not in the program: " + stale.join(u' ')).toStdString();
}

// The options a manual page names in its macro lines (.B, .BI, .BR, .RB, .TP items).
QSet<QString> manOptions(const QString& page) {
    QSet<QString> options;
    // Manual pages write a dash as \-, so an option appears as \-\-name. The captured rest has
    // each \- turned back into -.
    static const QRegularExpression option(QStringLiteral(R"(\\-\\-([a-z][a-z\\-]*))"));
    for (const QString& line : readText(page).split(u'\n')) {
        // Only lines starting .B (which also covers .BI and .BR) or .RB are read, so options that
        // appear only in running text are not counted.
        if (!line.startsWith(QStringLiteral(".B")) && !line.startsWith(QStringLiteral(".RB"))) continue;
        for (auto it = option.globalMatch(line); it.hasNext();)
            options << QStringLiteral("--") + it.next().captured(1).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    }
    return options;
}

TEST(ManPages, NameEveryOptionOfThePrograms) {
    // An option is -- followed by lowercase letters or dashes, with no word character or dash just
    // before it, so a run of dashes or a dash pair inside a word is not taken.
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])(--[a-z][a-z-]*)"));
    // quarnel: every entry of its help, and the help itself.
    const Outcome usage = run(QStringLiteral(QUARNEL_PROGRAM), {QStringLiteral("--help")});
    ASSERT_EQ(usage.rc, 0) << usage.err.toStdString();
    QSet<QString> quarnelOptions{QStringLiteral("--help")};
    // Both streams are scanned, because the help may be printed on either.
    for (auto it = option.globalMatch(usage.out + usage.err); it.hasNext();) quarnelOptions << it.next().captured(1);
    EXPECT_TRUE(quarnelOptions.contains(QStringLiteral("--verify"))) << usage.err.toStdString();
    // --service must appear among the app's literals, since the help output alone is not relied on
    // for it.
    EXPECT_TRUE(ProgramTexts({QStringLiteral(QUARNEL_SOURCE_DIR "/app")}).contains(QStringLiteral("--service")));
    const QSet<QString> quarnelPage = manOptions(QStringLiteral(QUARNEL_SOURCE_DIR "/deploy/man/quarnel.1"));
    EXPECT_TRUE(quarnelPage == quarnelOptions) << "deploy/man/quarnel.1: " << difference(quarnelPage, quarnelOptions);

    // vuxsim: every option of its help.
    const Outcome help = run(QStringLiteral(VUXSIM_PROGRAM), {QStringLiteral("--help")});
    ASSERT_EQ(help.rc, 0);
    QSet<QString> vuxsimOptions;
    for (auto it = option.globalMatch(help.out); it.hasNext();) vuxsimOptions << it.next().captured(1);
    // At least 20 options, so an empty help cannot match a page that names nothing.
    EXPECT_GE(vuxsimOptions.size(), 20);
    vuxsimOptions << QStringLiteral("--help"); // the one option its help does not list
    const QSet<QString> vuxsimPage = manOptions(QStringLiteral(QUARNEL_SOURCE_DIR "/deploy/man/vuxsim.1"));
    EXPECT_TRUE(vuxsimPage == vuxsimOptions) << "deploy/man/vuxsim.1: " << difference(vuxsimPage, vuxsimOptions);
}

} // namespace
