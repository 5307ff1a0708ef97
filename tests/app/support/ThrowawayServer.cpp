/*
 * Creates, starts, stops and finds a PostgreSQL server on loopback for the tests by running initdb
 * and pg_ctl as child processes; when the process runs as root, those children switch to the
 * postgres account. shared() first tries the run's descriptor through load(). Only when that fails
 * does it start a private server in a new temporary folder, which OwnServer's destructor stops and
 * deletes at exit. start() and load() both call writePassFile(), which keeps one password line per
 * server in a password file for this process. Fixture SQL goes through withSuperuser, which opens
 * a connection under a fresh name for each call and removes it afterwards.
 */
#include "ThrowawayServer.h"

#include "TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>
#include <QUrl>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The account the server runs as when the tests run as root (the server refuses to run as root).
const char* const kServerAccount = "postgres";

// switchTo is true only when running as root and the account exists; otherwise uid and gid stay 0
// and are never used.
struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
    bool switchTo = false;
};

Account serverAccount() {
    Account a;
    if (::geteuid() != 0) return a;
    if (const passwd* pw = ::getpwnam(kServerAccount)) {
        a.uid = pw->pw_uid;
        a.gid = pw->pw_gid;
        a.switchTo = true;
    }
    return a;
}

void giveTo(const QString& path, const Account& a) {
    if (a.switchTo) {
        const QByteArray p = QFile::encodeName(path);
        if (::chown(p.constData(), a.uid, a.gid) != 0) std::perror("chown");
    }
}

// Listening on port 0 lets the system choose an unused port; the listener closes when s goes out
// of scope, and only the number is returned. Returns 0 when listening fails.
int freePort() {
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0)) return 0;
    return s.serverPort();
}

// One counter for the whole process, shared by connection names and database names, so each name
// it produces is used only once.
std::atomic<int> g_databases{0};

// The run's descriptor, written by the records_server fixture of CTest.
QString runDescriptor() {
#ifdef QUARNEL_TEST_SERVER_FILE
    return QStringLiteral(QUARNEL_TEST_SERVER_FILE);
#else
    return QString();
#endif
}

// The process's server: the run's, or one started by this process alone, which is stopped when the
// process ends.
struct OwnServer {
    ThrowawayServer server;
    // Left empty when the server came from the run's descriptor, so the destructor leaves the
    // run's server and folder alone.
    QString folder; // set when this process started it
    ~OwnServer() {
        if (folder.isEmpty()) return;
        if (server.running()) server.stop();
        QDir(folder).removeRecursively();
    }
};

} // namespace

QString ServerLogin::url() const {
    return address().url();
}

QString ThrowawayServer::bin(const QString& tool) const {
    return db::ServerToolPath(tool);
}

bool ThrowawayServer::run(const QString& program, const QStringList& args, QString* error, int timeoutMs) const {
    QProcess p;
    const Account a = serverAccount();
    // The modifier runs in the child before exec. Supplementary groups are dropped and the gid is
    // set before the uid, because a process that has already given up root may no longer change
    // its group. Exit code 126 turns a failed switch into a failed run.
    if (a.switchTo) {
        p.setChildProcessModifier([a] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(a.gid) != 0 || ::setuid(a.uid) != 0) _exit(126);
        });
    }
    p.setWorkingDirectory(m_folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Success needs all four: started within 10 s, finished within timeoutMs, a normal exit and
    // exit code 0. On failure the message holds the command, its merged output and Qt's error
    // text.
    if (!p.waitForStarted(10000) || !p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        if (error)
            *error = program + u' ' + args.join(u' ') + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll()) +
                     p.errorString();
        return false;
    }
    return true;
}

bool ThrowawayServer::start(const QString& folder, QString* error) {
    m_folder = QDir(folder).absolutePath();
    const Account a = serverAccount();
    // The folder holds the socket, the log and, for a moment, the password file, so it is made
    // private (0700) and given to the server account.
    QDir().mkpath(m_folder);
    ::chmod(QFile::encodeName(m_folder).constData(), 0700);
    giveTo(m_folder, a);
    // A password that is already set, from load() or an earlier start(), is kept, so it still
    // matches a cluster made earlier in the same folder.
    if (m_password.isEmpty()) m_password = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString data = m_folder + QStringLiteral("/data");
    // PG_VERSION marks a cluster that initdb has already made there; in that case initdb is
    // skipped and only the server is started.
    if (!QFileInfo::exists(data + QStringLiteral("/PG_VERSION"))) {
        const QString pwfile = m_folder + QStringLiteral("/superuser.pw");
        {
            QFile f(pwfile);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
            f.write(m_password.toUtf8() + '\n');
        }
        ::chmod(QFile::encodeName(pwfile).constData(), 0600);
        giveTo(pwfile, a);
        const bool made =
            run(bin(QStringLiteral("initdb")),
                {QStringLiteral("-D"), data, QStringLiteral("-U"), superuser(), QStringLiteral("-A"),
                 QStringLiteral("scram-sha-256"), QStringLiteral("--pwfile=") + pwfile, QStringLiteral("-E"),
                 QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync"),
                 QStringLiteral("--no-instructions")},
                error);
        // Removed whether or not initdb succeeded, so the password is not left on disk.
        QFile::remove(pwfile);
        if (!made) return false;
    }
    // A port chosen earlier is kept, so a restarted server is reached at the same address.
    if (m_port == 0) m_port = freePort();
    writePassFile();
    return restart(error);
}

bool ThrowawayServer::restart(QString* error) {
    const QString data = m_folder + QStringLiteral("/data");
    // Throwaway: no waiting for the disk. The socket lives in the server's own folder.
    const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                                           "-c synchronous_commit=off -c full_page_writes=off "
                                           "-c max_connections=60 -c shared_buffers=32MB")
                                .arg(m_port)
                                .arg(m_folder);
    return run(bin(QStringLiteral("pg_ctl")),
               {QStringLiteral("-D"), data, QStringLiteral("-l"), m_folder + QStringLiteral("/server.log"),
                QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-o"), options,
                QStringLiteral("start")},
               error);
}

bool ThrowawayServer::stop(QString* error) {
    return run(bin(QStringLiteral("pg_ctl")),
               {QStringLiteral("-D"), m_folder + QStringLiteral("/data"), QStringLiteral("-m"),
                QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
               error);
}

bool ThrowawayServer::running() const {
    return !m_folder.isEmpty() && QFileInfo::exists(m_folder + QStringLiteral("/data/postmaster.pid"));
}

// The file name includes the process id, so test processes running side by side each write their
// own file. The static map, keyed by port, collects every server this process has used; each call
// rewrites the whole file. A second call for the same port replaces that port's line. PGPASSFILE
// is set in this process's environment, so libpq and any child process find the file.
void ThrowawayServer::writePassFile() const {
    // libpq reads the passwords from here: every login of the fixture has the one password.
    const QString path = QDir::tempPath() + QStringLiteral("/quarnel-test-pgpass-%1").arg(::getpid());
    // One line per server of this process (a test may start one of its own beside the run's).
    static QMap<int, QString> lines;
    lines.insert(m_port, QStringLiteral("127.0.0.1:%1:*:*:%2\n").arg(m_port).arg(m_password));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        for (const QString& line : std::as_const(lines))
            f.write(line.toUtf8());
    }
    qputenv("PGPASSFILE", QFile::encodeName(path));
    // The static initialiser runs only once, so the removal at exit is registered only once,
    // however many servers write the file.
    static const bool removeAtExit = [] {
        std::atexit([] { QFile::remove(QString::fromLocal8Bit(qgetenv("PGPASSFILE"))); });
        return true;
    }();
    (void)removeAtExit;
}

bool ThrowawayServer::save(const QString& descriptor) const {
    QDir().mkpath(QFileInfo(descriptor).absolutePath());
    QSettings s(descriptor, QSettings::IniFormat);
    s.setValue(QStringLiteral("folder"), m_folder);
    s.setValue(QStringLiteral("port"), m_port);
    s.setValue(QStringLiteral("password"), m_password);
    // sync() writes the settings now, so status() reports write errors before this returns.
    s.sync();
    return s.status() == QSettings::NoError;
}

// Fails when the descriptor is missing or incomplete, or when no postmaster.pid shows a running
// server. A final SELECT 1 checks that the saved password still logs in; when it fails, the
// current test also gets a failed expectation from exec().
bool ThrowawayServer::load(const QString& descriptor) {
    if (!QFileInfo::exists(descriptor)) return false;
    QSettings s(descriptor, QSettings::IniFormat);
    m_folder = s.value(QStringLiteral("folder")).toString();
    m_port = s.value(QStringLiteral("port")).toInt();
    m_password = s.value(QStringLiteral("password")).toString();
    if (m_folder.isEmpty() || m_port == 0 || !running()) return false;
    writePassFile();
    return exec(QStringLiteral("SELECT 1"));
}

ThrowawayServer& ThrowawayServer::shared() {
    static OwnServer own;
    // Static initialisation makes this run once per process. When start() fails, the current test
    // is marked failed, yet ready is still true, so later calls return the stopped server without
    // trying again.
    static const bool ready = [] {
        if (own.server.load(runDescriptor())) return true;
        // No server of the run: one of this process's own.
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quarnel-pgtest-XXXXXX"));
        dir.setAutoRemove(false);
        own.folder = dir.path();
        QString error;
        if (!own.server.start(own.folder, &error)) ADD_FAILURE() << "records server: " << error.toStdString();
        return true;
    }();
    (void)ready;
    return own.server;
}

namespace {

// A superuser connection of the fixture's to one database, closed when done.
template <typename F>
auto withSuperuser(const ThrowawayServer& s, const QString& database, F f) {
    // The inner lambda ensures the QSqlDatabase handle is destroyed before removeDatabase is
    // called, so no copy of the connection is still alive when it is removed. On a connection
    // failure the result is a value-initialised one: false for exec, an empty string for column.
    const QString name = QStringLiteral("fixture_%1").arg(++g_databases);
    auto result = [&] {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        d.setHostName(QStringLiteral("127.0.0.1"));
        d.setPort(s.port());
        // An empty database name means the "postgres" maintenance database.
        d.setDatabaseName(database.isEmpty() ? QStringLiteral("postgres") : database);
        d.setUserName(s.superuser());
        d.setPassword(s.password());
        d.setConnectOptions(QStringLiteral("connect_timeout=10"));
        if (!d.open()) {
            ADD_FAILURE() << "fixture connect: " << d.lastError().text().toStdString();
            return decltype(f(d))();
        }
        auto r = f(d);
        d.close();
        return r;
    }();
    QSqlDatabase::removeDatabase(name);
    return result;
}

} // namespace

bool ThrowawayServer::exec(const QString& sql, const QString& database) {
    return withSuperuser(*this, database, [&](QSqlDatabase& d) {
        QSqlQuery q(d);
        const bool ok = q.exec(sql);
        // A failed statement records a non-fatal failure; the test goes on, and the caller gets
        // false.
        EXPECT_TRUE(ok) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return ok;
    });
}

QString ThrowawayServer::column(const QString& sql, const QString& database) {
    return withSuperuser(*this, database, [&](QSqlDatabase& d) {
        QSqlQuery q(d);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        QStringList out;
        // For example, rows "a" and "b" give "a,b"; no rows, or a failed connection, give an empty
        // string.
        while (q.next())
            out << q.value(0).toString();
        return out.join(u',');
    });
}

ServerLogin ThrowawayServer::freshDatabase(bool withTables) {
    ServerLogin l;
    l.port = m_port;
    l.user = superuser();
    // The process id keeps names from different processes apart, and the shared counter keeps
    // names within one process apart. For example, pid 1234 gives "t1234_5" when the counter
    // reaches 5; the connection names take numbers from the same counter, so gaps are normal.
    l.database = QStringLiteral("t%1_%2").arg(::getpid()).arg(++g_databases);
    const QString templ = QStringLiteral("quarnel_template");
    // One template with our tables per server; the first process to get here makes it.
    withSuperuser(*this, QString(), [&](QSqlDatabase& d) {
        QSqlQuery q(d);
        // This session-level lock, taken and released with the same key, makes processes on the
        // same server create databases one at a time. A process therefore never copies the
        // template while another is still making it.
        q.exec(QStringLiteral("SELECT pg_advisory_lock(4242)"));
        // m_templateMade skips the lookup in pg_database after this object's first request that
        // needs tables.
        if (withTables && !m_templateMade) {
            q.exec(QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = '%1'").arg(templ));
            if (q.next() && q.value(0).toInt() == 0) {
                ServerLogin t = l;
                t.database = templ;
                db::ServerAddress a{t.host, t.port, t.database, t.user};
                QString error;
                EXPECT_TRUE(db::CreateServerDatabase(a, &error)) << error.toStdString();
            }
            m_templateMade = true;
        }
        const QString sql = withTables ? QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(l.database, templ)
                                       : QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' "
                                                        "LC_COLLATE 'C' LC_CTYPE 'C'")
                                             .arg(l.database);
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        q.exec(QStringLiteral("SELECT pg_advisory_unlock(4242)"));
        return true;
    });
    return l;
}

ServerLogin ThrowawayServer::login(const ServerLogin& database, const QString& user, const QString& role,
                                   bool wrongPassword) {
    // The wrong password is the fixture's password with "not-" in front, so it never matches the
    // line in the password file.
    const QString password = wrongPassword ? QStringLiteral("not-") + m_password : m_password;
    // Roles belong to the whole server: made once, their password and membership set each time.
    exec(QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%1') THEN "
                        "CREATE ROLE %1 LOGIN; END IF; END $$; ALTER ROLE %1 PASSWORD '%2'")
             .arg(user, password));
    // Membership is granted on every call; granting a role the user already holds changes nothing.
    if (!role.isEmpty()) exec(QStringLiteral("GRANT %1 TO %2").arg(role, user));
    ServerLogin l = database;
    l.user = user;
    return l;
}

} // namespace testsupport
