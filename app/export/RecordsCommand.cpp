/*
 * Runs the program's command-line commands without windows and checks the arguments given for a
 * windowed start. kCommandLine lists every entry once and feeds IsRecordsCommand, the usage line
 * and the help. RunRecordsCommand dispatches args[1] to one of the command functions; each writes
 * its result to out and its problems to err, and returns 0 for done, 1 for failed or 2 for wrong
 * usage. The entry without streams first makes a core application, or an offscreen GUI application
 * for reports, because Qt SQL needs one. CheckWindowArguments accepts only window switches and
 * Qt's own options.
 */
#include "RecordsCommand.h"

#include "AppFiles.h"
#include "Backup.h"
#include "Clock.h"
#include "ExportBuilder.h"
#include "Migrate.h"
#include "RecordsVerify.h"
#include "ReportCommand.h"
#include "RuntimeFolder.h"
#include "ServerDump.h"
#include "TestDatabase.h"
#include "TestWorkflow.h"
#include "totalvar.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <memory>

namespace records {

namespace {

const QString kBackup = QStringLiteral("--backup");
const QString kExportNumbers = QStringLiteral("--export-numbers");
const QString kExportDates = QStringLiteral("--export-dates");
const QString kVerify = QStringLiteral("--verify");
const QString kStoreUnsaved = QStringLiteral("--store-unsaved");
const QString kCreateDatabase = QStringLiteral("--create-database");
const QString kMigrate = QStringLiteral("--migrate");
const QString kRestore = QStringLiteral("--restore");

// These are the exit codes; RunRecordsCommand and CheckWindowArguments use -1 for "not handled
// here".
constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// Everything the program takes on its command line, in the order the usage lists it. A command runs
// without windows and must come first; a window switch goes with the windows.
struct CommandLineEntry {
    QString name;
    const char* arguments; // as the usage shows them
    const char* what;
    bool windowSwitch = false;
};

// Window switches are left out of IsRecordsCommand and shown in brackets in the usage.
const CommandLineEntry kCommandLine[] = {
    {QStringLiteral("--service"), "", "显示“校准标定”（维修人员）", true},
    {kBackup, "", "当天的备份，写入 bak/"},
    {kExportNumbers, "FROM TO", "按检测编号导出，同“全部导出”"},
    {kExportDates, "FROM TO", "按试验日期（yyyy-mm-dd）导出"},
    {kVerify, "[FILE|URL]", "校验试验数据库（或 FILE、数据库服务器）的加密字段"},
    {kCreateDatabase, "URL", "在数据库服务器上建立本程序的数据表、角色和基础数据"},
    {kMigrate, "URL [FILE]", "把 db/Press1.mdb（或 FILE）迁移到数据库服务器"},
    {kRestore, "FILE", "从备份恢复（数据库文件，或服务器的 pg_dump 备份）"},
    {results::kReportCommand, "TESTNO [SAMPLENO] [-o FILE.pdf]", "试验报告（PDF），写入 Report/ 或 FILE"},
    {kStoreUnsaved, "", "把等待保存的试验结果（recovery/）存入试验数据库"},
};

// Qt's own options (the windows' toolkit takes them off the command line itself); with a value after
// them or joined by "=".
const struct {
    const char* name;
    bool takesValue;
} kQtOptions[] = {
    {"platform", true},    {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},    {"qwindowtitle", true},  {"geometry", true},
    {"title", true},       {"icon", true},               {"display", true},       {"name", true},
    {"visual", true},      {"session", true},            {"style", true},         {"stylesheet", true},
    {"qmljsdebugger", true}, {"dialogs", true},           {"fontengine", true},    {"reverse", false},
    {"widgetcount", false}, {"nograb", false},           {"dograb", false},       {"sync", false},
    {"testability", false},
};

// How many arguments a Qt option at args[i] takes in all (1, or 2 with its value); 0 when it is none
// of Qt's.
int qtOptionLength(const QStringList& args, qsizetype i) {
    // "-style fusion" gives 2, "--style=fusion" gives 1 and "-reverse" gives 1, but "-reverse=1"
    // gives 0, so that argument is refused as unknown.
    const QString& a = args[i];
    if (!a.startsWith(u'-')) return 0;
    // One leading dash and two leading dashes are both accepted.
    const QString body = a.mid(a.startsWith(QStringLiteral("--")) ? 2 : 1);
    const qsizetype equals = body.indexOf(u'=');
    const QString name = equals < 0 ? body : body.left(equals);
    for (const auto& o : kQtOptions) {
        if (name != QLatin1String(o.name)) continue;
        if (!o.takesValue) return equals < 0 ? 1 : 0;
        return equals >= 0 ? 1 : 2; // a value missing at the end is Qt's business
    }
    return 0;
}

// Gives, for example, "--migrate URL [FILE]", or "[--service]" for a window switch.
QString entryText(const CommandLineEntry& e) {
    QString text = e.name;
    if (*e.arguments) text += u' ' + QString::fromUtf8(e.arguments);
    return e.windowSwitch ? u'[' + text + u']' : text;
}

// One line, as every command's answer is.
QString usageText() {
    QStringList entries;
    for (const CommandLineEntry& e : kCommandLine)
        entries << entryText(e);
    return QStringLiteral("usage: quarnel ") + entries.join(QStringLiteral(" | ")) + u'\n';
}

// The usage, then what each entry does.
QString helpText() {
    QString text = usageText();
    // The descriptions in one column, after the longest entry.
    qsizetype width = 24;
    // The description column starts at least 24 characters in, plus two spaces after the longest
    // entry.
    for (const CommandLineEntry& e : kCommandLine)
        width = std::max(width, entryText(e).size());
    for (const CommandLineEntry& e : kCommandLine)
        text += QStringLiteral("  ") + entryText(e).leftJustified(width + 2) + QString::fromUtf8(e.what) + u'\n';
    text += QStringLiteral("  URL：postgresql://user@host:port/database（密码在 ~/.pgpass 或 PGPASSFILE 中）\n");
    text += QStringLiteral("  Qt 的选项（-platform NAME、-style NAME 等）照常有效。\n");
    return text;
}

// Prints only the one-line usage and returns the usage exit code.
int usage(QTextStream& err) {
    err << usageText();
    return kUsage;
}

// A URL that does not parse is wrong usage (2); a failed creation is a failure (1).
int createDatabase(const QString& url, QTextStream& out, QTextStream& err) {
    QString error, done;
    const auto server = db::ParseServerUrl(url, &error);
    if (!server) {
        err << error << '\n';
        return kUsage;
    }
    if (!db::CreateServerDatabase(*server, &error, &done)) {
        err << QStringLiteral("数据库没有建立：") << error << '\n';
        return kFailed;
    }
    out << server->url() << QStringLiteral("：") << done << '\n';
    return kOk;
}

// Conflict lines are printed even when the migration failed, because they are gathered before the
// rollback.
int migrate(const QString& url, const QString& file, QTextStream& out, QTextStream& err) {
    QString error;
    const auto server = db::ParseServerUrl(url, &error);
    if (!server) {
        err << error << '\n';
        return kUsage;
    }
    const MigrateReport r = MigrateToServer(file, *server);
    for (const QString& line : r.conflicts)
        out << line << '\n';
    if (!r.ok) {
        err << QStringLiteral("迁移没有完成，服务器上没有写入任何记录：") << r.error << '\n';
        return kFailed;
    }
    // Samples are counted as copied plus merged, so the total covers every file sample matched or
    // copied.
    out << QStringLiteral("%1 → %2：样品 %3 个（其中与服务器上的合并 %4 个），试块 %5 个（服务器上已有 %6 个，"
                          "未复制 %7 个），曲线点 %8 个，换了 Id 的记录 %9 条，用时 %10 秒")
               .arg(file, server->url())
               .arg(r.samplesCopied + r.samplesMerged)
               .arg(r.samplesMerged)
               .arg(r.specimensCopied)
               .arg(r.specimensThere)
               .arg(r.specimensSkipped)
               .arg(r.pointsCopied)
               .arg(r.idsRenumbered)
               .arg(QString::number(r.milliseconds / 1000.0, 'f', 1))
        << '\n';
    return kOk;
}

// A backup put back. Before anything is replaced, the day's backup of what is there now is taken,
// so a restore of the wrong file can itself be undone.
int restore(const QString& file, const QString& appDir, QTextStream& out, QTextStream& err) {
    const db::LinkTarget target = db::MainDatabase(appDir);
    if (!QFileInfo(file).isFile()) {
        err << QStringLiteral("备份文件不存在：") << file << '\n';
        return kFailed;
    }
    // Only for a file database is the backup first opened as a records file.
    if (target.engine == db::Engine::SQLite && !VerifyDatabaseFile(file).opened) {
        err << QStringLiteral("这个文件不是记录数据库：") << file << '\n';
        return kFailed;
    }
    // The backup of now may move the day's backup aside; a second name for the file keeps it at hand.
    const QString held = db::ScratchFileBeside(file);
    QFile::remove(held);
    // A hard link keeps the backup's contents reachable under held even if the daily backup below
    // renames or replaces the given file; it fails when the two names cannot share one file
    // system.
    if (held.isEmpty() || ::link(QFile::encodeName(file).constData(), QFile::encodeName(held).constData()) != 0) {
        err << QStringLiteral("不能读取 ") << file << '\n';
        return kFailed;
    }
    // Removes the extra name on every return from here on.
    struct Drop {
        QString path;
        ~Drop() { QFile::remove(path); }
    } drop{held};
    const BackupResult before = TakeDailyBackup(appDir, platform::clock().now());
    if (!before.ok) {
        err << kBackupFailedText << ' ' << before.error << QStringLiteral("（没有恢复）") << '\n';
        return kFailed;
    }
    QString error;
    bool ok = false;
    if (target.engine == db::Engine::PostgreSQL) {
        ok = RestoreServerDatabase(target.server, held, &error);
    } else {
        // The copy goes beside the database and takes its name in one step: the file is the old one
        // or the whole backup, never half of it.
        const QString scratch = db::ScratchFileBeside(target.path, target.path);
        QFile::remove(scratch);
        // Each step runs only when the one before it succeeded, and the scratch file is removed on
        // any failure, so no partial copy is left behind.
        ok = !scratch.isEmpty() && QFile::copy(held, scratch) && db::LockDatabaseFile(scratch) &&
             db::SyncFile(scratch) && db::ReplaceFile(scratch, target.path);
        if (!ok) {
            QFile::remove(scratch);
            error = QStringLiteral("不能写入 ") + target.path;
        }
    }
    if (!ok) {
        err << QStringLiteral("没有恢复：") << error << '\n';
        return kFailed;
    }
    out << QStringLiteral("已从 %1 恢复 %2（恢复前的数据在 %3）").arg(file, target.describe(), before.path) << '\n';
    return kOk;
}

// keptAside is shown when an earlier backup of the day had to be renamed.
int backup(const QString& appDir, QTextStream& out, QTextStream& err) {
    const BackupResult r = TakeDailyBackup(appDir, platform::clock().now());
    if (!r.ok) {
        err << kBackupFailedText << ' ' << r.error << '\n';
        return kFailed;
    }
    out << kBackupDoneText << ' ' << r.path;
    if (!r.keptAside.isEmpty())
        out << QStringLiteral("（此前的备份已改名为 ") << r.keptAside << QStringLiteral("）");
    out << '\n';
    return kOk;
}

int exportRange(ExportMode mode, const QString& from, const QString& to, const QString& appDir,
                QTextStream& out, QTextStream& err) {
    // The range is checked before any database is opened.
    if (const QString problem = ExportRangeProblem(mode, from, to); !problem.isEmpty()) {
        err << problem << '\n';
        return kFailed;
    }
    const db::LinkTarget database = db::MainDatabase(appDir);
    // The query of the window, so that the command exports exactly what the list would show.
    bool anyRow = false;
    {
        const QString connection = StepConnectionName("query");
        QString why;
        bool ok = db::OpenTarget(connection, database, true, &why);
        if (ok) {
            const auto query = ExportQuery(mode, from, to);
            QSqlQuery q(db::Database(connection));
            q.setForwardOnly(true);
            ok = db::RunStatement(q, query.first, query.second, &why);
            // Only whether one row exists is read here; BuildExportFile builds the export itself
            // from the same selection.
            anyRow = ok && q.next();
        }
        // The connection is removed whether or not the query worked, before any return.
        db::RemoveDatabase(connection);
        if (!ok) {
            err << kExportConnectFailedText << ' ' << why << '\n';
            return kFailed;
        }
    }
    if (!anyRow) {
        err << kNoExportDataText << '\n';
        return kFailed;
    }
    const QString name = ExportFileName(mode, from, to, platform::clock().now());
    const QString target = appfiles::AppPath(appfiles::AppFile::ExportDir, appDir) + name;
    const ExportResult r = BuildExportFile(database, target, ExportSelection{mode, QString(), from, to});
    if (!r.ok) {
        err << (r.sourceFailed ? kExportConnectFailedText : QStringLiteral("数据导出失败：")) << ' '
            << r.error << '\n';
        return kFailed;
    }
    out << kExportDoneText << target
        << QStringLiteral("（%1 个样品，%2 个试块，%3 个曲线点）")
               .arg(r.samples)
               .arg(r.specimens)
               .arg(r.points)
        << '\n';
    return kOk;
}

// Findings go to out while verifying, followed by a line for findings not listed and a summary.
// Returns 2 when the database cannot be opened, 1 when any record differs, and 0 otherwise.
int verify(const db::LinkTarget& target, QTextStream& out, QTextStream& err) {
    const QString file = target.describe();
    // Each finding is written as it is found; a database with very many gives a bounded list and the count.
    const VerifyReport r = VerifyDatabase(target, [&out](const VerifyFinding& f) { out << FindingLine(f) << '\n'; });
    if (!r.opened) {
        err << QStringLiteral("不能校验 ") << file << ": " << r.error << '\n';
        return kUsage;
    }
    // With 130 differing records and 100 listed, this prints 30 more.
    if (r.differing > r.findings.size())
        out << QStringLiteral("另有 %1 条不符，未列出").arg(r.differing - r.findings.size()) << '\n';
    out << QStringLiteral("校验 %1：机构 %2 条，试块结果 %3 条，不符 %4 条")
               .arg(file, QString::number(r.institutions), QString::number(r.specimens),
                    QString::number(r.differing))
        << '\n';
    return r.allAgree() ? kOk : kFailed;
}

// The tests that wait in recovery/ into the test database, as the program offers at its start.
int storeUnsaved(const QString& appDir, QTextStream& out, QTextStream& err) {
    const QString database = appfiles::AppPath(appfiles::AppFile::Database, appDir);
    // Nothing waiting counts as success, and no database is opened.
    if (UnsavedTests(appDir, database).Files().isEmpty()) {
        out << QStringLiteral("没有等待保存的试验结果。") << '\n';
        return kOk;
    }
    QString why;
    if (!db::OpenDatabase(db::kMainConnection, appfiles::AppPath(appfiles::AppFile::MainLink, appDir), &why)) {
        err << db::ConnectFailedText(db::MainDatabase(appDir).describe()) << ' ' << why << '\n';
        return kFailed;
    }
    TestWorkflow flow(db::kMainConnection, appDir);
    const StoreReport r = flow.StoreWaiting(platform::clock().now());
    out << StoreReportText(r).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << '\n';
    // Any test left unstored makes the command fail.
    return r.notStored > 0 ? kFailed : kOk;
}

} // namespace

// args[0] is the program, so a command must be the first argument; window switches do not count as
// commands.
bool IsRecordsCommand(const QStringList& args) {
    if (args.size() < 2) return false;
    for (const CommandLineEntry& e : kCommandLine)
        if (!e.windowSwitch && args[1] == e.name) return true;
    return false;
}

QString UsageText() {
    return usageText();
}

QString HelpText() {
    return helpText();
}

// Returns -1 when the windows may start, 0 after printing the help, and 2 at the first argument
// that is neither a window switch nor a Qt option. Help wins only when it comes before an unknown
// argument.
int CheckWindowArguments(const QStringList& args, QTextStream& out, QTextStream& err) {
    for (qsizetype i = 1; i < args.size();) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out << helpText();
            out.flush();
            return kOk;
        }
        const auto own = std::find_if(std::begin(kCommandLine), std::end(kCommandLine),
                                      [&](const CommandLineEntry& e) { return e.windowSwitch && e.name == a; });
        if (own != std::end(kCommandLine)) {
            ++i;
            continue;
        }
        // Skips the option together with its value when the value is separate.
        if (const int n = qtOptionLength(args, i)) {
            i += n;
            continue;
        }
        // A mistyped option in a scheduled job must not start windows that nobody sees.
        err << QStringLiteral("quarnel：不认识的参数 “%1”").arg(a.left(100)) << '\n' << usageText();
        err.flush();
        return kUsage;
    }
    return -1;
}

int CheckWindowArguments(const QStringList& args) {
    QTextStream out(stdout), err(stderr);
    return CheckWindowArguments(args, out, err);
}

// Returns -1 when args hold no command, so the caller goes on to the windows.
int RunRecordsCommand(const QStringList& args, const QString& appDir, QTextStream& out, QTextStream& err) {
    if (!IsRecordsCommand(args)) return -1;
    const QString& command = args[1];
    const QStringList rest = args.mid(2);
    // Set before any command runs, for code that reads the application folder from totalvar.
    totalvar::appDir = appDir;
    if (const QString why = platform::RuntimeFolderProblem(appDir); !why.isEmpty()) {
        err << why << Qt::endl;
        return kFailed;
    }
    // Every branch below assigns rc; kUsage would stay only if no branch matched, which
    // IsRecordsCommand rules out.
    int rc = kUsage;
    if (command == kBackup) {
        rc = rest.isEmpty() ? backup(appDir, out, err) : usage(err);
    } else if (command == kExportNumbers || command == kExportDates) {
        rc = rest.size() == 2
                 ? exportRange(command == kExportNumbers ? ExportMode::Numbers : ExportMode::Dates, rest[0],
                               rest[1], appDir, out, err)
                 : usage(err);
    } else if (command == kVerify) {
        if (rest.size() > 1) {
            rc = usage(err);
        } else if (rest.isEmpty()) {
            rc = verify(db::MainDatabase(appDir), out, err);
        } else if (db::LooksLikeServerUrl(rest[0])) {
            QString error;
            const auto server = db::ParseServerUrl(rest[0], &error);
            db::LinkTarget target;
            target.engine = db::Engine::PostgreSQL;
            if (server) target.server = *server;
            // A server URL that fails to parse is wrong usage: the comma expression prints the
            // error and yields 2.
            rc = server ? verify(target, out, err) : (err << error << '\n', kUsage);
        } else {
            db::LinkTarget file;
            // A file argument is made absolute before verifying.
            file.path = QFileInfo(rest[0]).absoluteFilePath();
            rc = verify(file, out, err);
        }
    } else if (command == kCreateDatabase) {
        rc = rest.size() == 1 ? createDatabase(rest[0], out, err) : usage(err);
    } else if (command == kMigrate) {
        // Without FILE, the program's own database file is migrated.
        rc = rest.size() == 1 || rest.size() == 2
                 ? migrate(rest[0],
                           rest.size() == 2 ? QFileInfo(rest[1]).absoluteFilePath()
                                            : appfiles::AppPath(appfiles::AppFile::Database, appDir),
                           out, err)
                 : usage(err);
    } else if (command == kRestore) {
        rc = rest.size() == 1 ? restore(QFileInfo(rest[0]).absoluteFilePath(), appDir, out, err) : usage(err);
    } else if (command == kStoreUnsaved) {
        rc = rest.isEmpty() ? storeUnsaved(appDir, out, err) : usage(err);
    } else if (command == results::kReportCommand) {
        rc = results::RunReportCommand(rest, appDir, out, err);
    }
    out.flush();
    err.flush();
    return rc;
}

int RunRecordsCommand(const QStringList& args) {
    if (!IsRecordsCommand(args)) return -1;
    // Qt SQL needs an application object; a command needs no display, so a core one.
    // Declared before the application object, which keeps pointers to them until it is gone.
    int argc = 0;
    QList<QByteArray> storage;
    std::vector<char*> argv;
    std::unique_ptr<QCoreApplication> app;
    // An application that already exists is used as it is.
    if (!QCoreApplication::instance()) {
        for (const QString& a : args)
            storage << a.toLocal8Bit();
        for (QByteArray& b : storage)
            argv.push_back(b.data());
        // argv ends with a null pointer that argc does not count, so three arguments give argc 3
        // and four pointers.
        argv.push_back(nullptr);
        argc = int(storage.size());
        if (args[1] == results::kReportCommand) {
            // The report draws text and curves: a GUI application, on no screen at all.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            app = std::make_unique<QGuiApplication>(argc, argv.data());
        } else {
            app = std::make_unique<QCoreApplication>(argc, argv.data());
        }
    }
    QTextStream out(stdout), err(stderr);
    const int rc =
        RunRecordsCommand(args, platform::RuntimeFolder(QCoreApplication::applicationDirPath()), out, err);
    // All connections are closed after the command, before the application object is destroyed.
    db::CloseAllDatabases();
    return rc;
}

} // namespace records
