#include "RecordsCommand.h"

#include "AppFiles.h"
#include "Backup.h"
#include "Clock.h"
#include "ExportBuilder.h"
#include "RecordsVerify.h"
#include "ReportCommand.h"
#include "RuntimeFolder.h"
#include "TestDatabase.h"
#include "totalvar.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace records {

namespace {

const QString kBackup = QStringLiteral("--backup");
const QString kExportNumbers = QStringLiteral("--export-numbers");
const QString kExportDates = QStringLiteral("--export-dates");
const QString kVerify = QStringLiteral("--verify");

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

// Everything the program takes on its command line, in the order the usage lists it. A command runs
// without windows and must come first; a window switch goes with the windows.
struct CommandLineEntry {
    QString name;
    const char* arguments; // as the usage shows them
    const char* what;
    bool windowSwitch = false;
};

const CommandLineEntry kCommandLine[] = {
    {QStringLiteral("--service"), "", "显示“校准标定”（维修人员）", true},
    {kBackup, "", "当天的备份，写入 bak/"},
    {kExportNumbers, "FROM TO", "按检测编号导出，同“全部导出”"},
    {kExportDates, "FROM TO", "按试验日期（yyyy-mm-dd）导出"},
    {kVerify, "[FILE]", "校验试验数据库（或 FILE）的加密字段"},
    {results::kReportCommand, "TESTNO [SAMPLENO] [-o FILE.pdf]", "试验报告（PDF），写入 Report/ 或 FILE"},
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
    const QString& a = args[i];
    if (!a.startsWith(u'-')) return 0;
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
    for (const CommandLineEntry& e : kCommandLine)
        text += QStringLiteral("  ") + entryText(e).leftJustified(26) + QString::fromUtf8(e.what) + u'\n';
    text += QStringLiteral("  Qt 的选项（-platform NAME、-style NAME 等）照常有效。\n");
    return text;
}

int usage(QTextStream& err) {
    err << usageText();
    return kUsage;
}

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
    if (const QString problem = ExportRangeProblem(mode, from, to); !problem.isEmpty()) {
        err << problem << '\n';
        return kFailed;
    }
    const QString database = appfiles::AppPath(appfiles::AppFile::Database, appDir);
    // The query of the window, so that the command exports exactly what the list would show.
    bool anyRow = false;
    {
        const QString connection = StepConnectionName("query");
        QString why;
        bool ok = db::OpenDatabaseFileReadOnly(connection, database, &why);
        if (ok) {
            const auto query = ExportQuery(mode, from, to);
            QSqlQuery q(db::Database(connection));
            q.setForwardOnly(true);
            ok = db::RunStatement(q, query.first, query.second, &why);
            anyRow = ok && q.next();
        }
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

int verify(const QString& file, QTextStream& out, QTextStream& err) {
    // Each finding is written as it is found; a file with very many gives a bounded list and the count.
    const VerifyReport r = VerifyDatabaseFile(file, [&out](const VerifyFinding& f) { out << FindingLine(f) << '\n'; });
    if (!r.opened) {
        err << QStringLiteral("不能校验 ") << file << ": " << r.error << '\n';
        return kUsage;
    }
    if (r.differing > r.findings.size())
        out << QStringLiteral("另有 %1 条不符，未列出").arg(r.differing - r.findings.size()) << '\n';
    out << QStringLiteral("校验 %1：机构 %2 条，试块结果 %3 条，不符 %4 条")
               .arg(file, QString::number(r.institutions), QString::number(r.specimens),
                    QString::number(r.differing))
        << '\n';
    return r.allAgree() ? kOk : kFailed;
}

} // namespace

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

int RunRecordsCommand(const QStringList& args, const QString& appDir, QTextStream& out, QTextStream& err) {
    if (!IsRecordsCommand(args)) return -1;
    const QString& command = args[1];
    const QStringList rest = args.mid(2);
    totalvar::appDir = appDir;
    if (const QString why = platform::RuntimeFolderProblem(appDir); !why.isEmpty()) {
        err << why << Qt::endl;
        return kFailed;
    }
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
        } else {
            const QString file = rest.isEmpty() ? appfiles::AppPath(appfiles::AppFile::Database, appDir)
                                                : QFileInfo(rest[0]).absoluteFilePath();
            rc = verify(file, out, err);
        }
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
    if (!QCoreApplication::instance()) {
        for (const QString& a : args)
            storage << a.toLocal8Bit();
        for (QByteArray& b : storage)
            argv.push_back(b.data());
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
    db::CloseAllDatabases();
    return rc;
}

} // namespace records
