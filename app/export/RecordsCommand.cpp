#include "RecordsCommand.h"

#include "AppFiles.h"
#include "Backup.h"
#include "Clock.h"
#include "ExportBuilder.h"
#include "RecordsVerify.h"
#include "TestDatabase.h"
#include "totalvar.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTextStream>
#include <cstdio>
#include <memory>

namespace records {

namespace {

const QString kBackup = QStringLiteral("--backup");
const QString kExportNumbers = QStringLiteral("--export-numbers");
const QString kExportDates = QStringLiteral("--export-dates");
const QString kVerify = QStringLiteral("--verify");

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

int usage(QTextStream& err) {
    err << "usage: quarnel --backup | --export-numbers FROM TO | --export-dates FROM TO | --verify [FILE]\n";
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
    const QString& c = args[1];
    return c == kBackup || c == kExportNumbers || c == kExportDates || c == kVerify;
}

int RunRecordsCommand(const QStringList& args, const QString& appDir, QTextStream& out, QTextStream& err) {
    if (!IsRecordsCommand(args)) return -1;
    const QString& command = args[1];
    const QStringList rest = args.mid(2);
    totalvar::appDir = appDir;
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
        app = std::make_unique<QCoreApplication>(argc, argv.data());
    }
    QTextStream out(stdout), err(stderr);
    const int rc = RunRecordsCommand(args, QCoreApplication::applicationDirPath() + u'/', out, err);
    db::CloseAllDatabases();
    return rc;
}

} // namespace records
