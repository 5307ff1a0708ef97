/*
 * Runs PostgreSQL's pg_dump and pg_restore as child processes to write a whole server database to
 * a file and to put one back. runTool starts the tool found by db::ServerToolPath with libpq's
 * connect time-out set, waits as long as the tool runs, and turns a crash or a non-zero exit into
 * an error that carries the tool's standard error. A dump goes to a scratch file beside the
 * target, which is synced and only then given the target's name. A restore first lists the dump's
 * contents, writes every entry except the extension lines to a list file, and replays that list in
 * a single transaction.
 */
#include "ServerDump.h"

#include "TestDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace records {

namespace {

// Arguments that name the server and never ask for a password (no terminal to ask on).
QStringList serverArguments(const db::ServerAddress& s) {
    QStringList a;
    // Without a host, the tool falls back on libpq's default; the port is always passed.
    if (!s.host.isEmpty()) a << QStringLiteral("--host") << s.host;
    a << QStringLiteral("--port") << QString::number(s.port);
    if (!s.user.isEmpty()) a << QStringLiteral("--username") << s.user;
    a << QStringLiteral("--no-password");
    return a;
}

bool runTool(const QString& tool, const QStringList& args, QString* error, QByteArray* output = nullptr) {
    const QString program = db::ServerToolPath(tool);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Five seconds bounds only how long connecting waits, not the tool's run.
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("5"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    // Ten seconds to start; a tool that cannot be run fails here with the process's error text.
    if (!p.waitForStarted(10000)) {
        if (error) *error = QStringLiteral("不能运行 %1：%2").arg(program, p.errorString());
        return false;
    }
    // A dump takes as long as the database needs; a server that stops answering ends it through the
    // link's time-outs.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    // Standard output is read only after the process ends and is kept whole in memory; the --list
    // call uses it as the table of contents.
    const QByteArray out = p.readAllStandardOutput();
    if (output) *output = out;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("%1 失败：%2")
                         .arg(tool, QString::fromLocal8Bit(p.readAllStandardError()).simplified());
        return false;
    }
    return true;
}

} // namespace

bool DumpServerDatabase(const db::ServerAddress& server, const QString& target, QString* error) {
    const QFileInfo fi(target);
    // isSymLink also catches a dangling link, which exists() reports as absent.
    if (fi.exists() || fi.isSymLink()) {
        if (error) *error = QStringLiteral("文件已存在：") + target;
        return false;
    }
    const QString scratch = db::ScratchFileBeside(target);
    if (scratch.isEmpty()) {
        if (error) *error = QStringLiteral("不能写入文件夹：") + fi.absolutePath();
        return false;
    }
    // If the dump fails, the sync and the renaming are skipped; on any failure the partial scratch
    // file is deleted, so the target name is only ever given to a whole file.
    const bool ok = runTool(QStringLiteral("pg_dump"),
                            serverArguments(server) << QStringLiteral("--format=custom") << QStringLiteral("--file")
                                                    << scratch << QStringLiteral("--dbname") << server.database,
                            error) &&
                    db::SyncFile(scratch) && db::PlaceNewFile(scratch, target, error);
    if (!ok) QFile::remove(scratch);
    return ok;
}

bool RestoreServerDatabase(const db::ServerAddress& server, const QString& dump, QString* error) {
    if (!QFileInfo(dump).isFile()) {
        if (error) *error = QStringLiteral("备份文件不存在：") + dump;
        return false;
    }
    // The dump's table of contents without the extension it names: that belongs to the server's
    // administrator and stays as it is; everything of ours is dropped and made again.
    QByteArray contents;
    // The listing reads only the archive, so it takes no server arguments. A file that is not an
    // archive fails here with pg_restore's message.
    if (!runTool(QStringLiteral("pg_restore"), {QStringLiteral("--list"), dump}, error, &contents)) return false;
    QByteArray kept;
    bool anyTable = false;
    for (const QByteArray& line : contents.split('\n')) {
        // Any line containing " EXTENSION " is left out. A listing without a single " TABLE " line
        // is refused as not a records backup.
        if (line.contains(" EXTENSION ")) continue;
        if (line.contains(" TABLE ")) anyTable = true;
        kept += line + '\n';
    }
    if (!anyTable) {
        if (error) *error = QStringLiteral("这个文件不是记录数据库的备份：") + dump;
        return false;
    }
    const QString list = db::ScratchFileBeside(dump + QStringLiteral(".list"));
    QFile f(list);
    // A short write counts as a failure. The list file is deleted on every path after this point.
    if (list.isEmpty() || !f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(kept) != kept.size()) {
        if (error) *error = QStringLiteral("不能写入文件：") + list;
        QFile::remove(list);
        return false;
    }
    f.close();
    // --clean with --if-exists drops each object before making it and does not fail on objects
    // that are absent. --single-transaction with --exit-on-error rolls everything back at the
    // first error.
    const bool ok =
        runTool(QStringLiteral("pg_restore"),
                serverArguments(server) << QStringLiteral("--dbname") << server.database << QStringLiteral("--clean")
                                        << QStringLiteral("--if-exists") << QStringLiteral("--single-transaction")
                                        << QStringLiteral("--exit-on-error") << QStringLiteral("--use-list") << list
                                        << dump,
                error);
    QFile::remove(list);
    return ok;
}

} // namespace records
