#include "DbFixture.h"

#include "AppFiles.h"
#include "LockVfs.h"
#include "ThrowawayServer.h"
#include "TestDatabase.h"
#include "totalvar.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <csignal>
#include <sqlite3.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace dbtest {

DbRuntime::DbRuntime(bool withDatabase) {
    m_oldOdbcIni = qgetenv("ODBCINI");
    qputenv("ODBCINI", QFile::encodeName(file(QStringLiteral("odbc.ini"))));
    QDir().mkpath(file(QStringLiteral("db")));
    QDir().mkpath(file(QStringLiteral("bak")));
    QDir().mkpath(file(QStringLiteral("Export")));
    write(QStringLiteral("sha.js"), "// digests\n");
    db::WriteLinkFile(file(QStringLiteral("DBLink.udl")), QStringLiteral("db/Press1.mdb"), QString());
    db::WriteLinkFile(file(QStringLiteral("DBEPTLink.udl")), QString(), db::kExportDataSource);
    if (withDatabase) {
        QString error;
        EXPECT_TRUE(db::CreateDatabaseFile(databasePath(), true, &error)) << error.toStdString();
    }
    totalvar::appDir = path();
}

DbRuntime::~DbRuntime() {
    db::CloseAllDatabases();
    totalvar::appDir.clear();
    if (m_oldOdbcIni.isEmpty())
        qunsetenv("ODBCINI");
    else
        qputenv("ODBCINI", m_oldOdbcIni);
}

void DbRuntime::activate() const {
    qputenv("ODBCINI", QFile::encodeName(file(QStringLiteral("odbc.ini"))));
    totalvar::appDir = path();
}

QByteArray DbRuntime::read(const QString& name) const {
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void DbRuntime::write(const QString& name, const QByteArray& bytes) const {
    QFile f(file(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void DbRuntime::connect() const {
    QString error;
    ASSERT_TRUE(db::OpenDatabase(db::kMainConnection, file(QStringLiteral("DBLink.udl")), &error))
        << error.toStdString();
}

EngineRuntime::EngineRuntime(db::Engine engine) : DbRuntime(engine == db::Engine::SQLite), m_engine(engine) {
    if (engine == db::Engine::SQLite) return;
    auto& server = testsupport::ThrowawayServer::shared();
    const testsupport::ServerLogin admin =
        server.login(server.freshDatabase(true), QStringLiteral("quarnel_test_admin"), db::kAdministratorRole);
    m_address = admin.address();
    EXPECT_TRUE(db::WriteServerLinkFile(file(QStringLiteral("DBLink.udl")), m_address));
}

EngineRuntime::Fixture EngineRuntime::keep() {
    db::CloseDatabase(db::kMainConnection);
    Fixture f;
    if (!server()) {
        f.file = read(QStringLiteral("db/Press1.mdb"));
        return f;
    }
    f.serverDatabase = m_address.database + QStringLiteral("_kept");
    testsupport::ThrowawayServer::shared().exec(
        QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(f.serverDatabase, m_address.database));
    return f;
}

void EngineRuntime::restore(const Fixture& f) {
    db::CloseDatabase(db::kMainConnection);
    if (!server()) {
        write(QStringLiteral("db/Press1.mdb"), f.file);
    } else {
        auto& s = testsupport::ThrowawayServer::shared();
        s.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_address.database));
        s.exec(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(m_address.database, f.serverDatabase));
    }
    connect();
}

void EngineRuntime::execAsOwner(const QString& sql) {
    if (server())
        testsupport::ThrowawayServer::shared().exec(sql, m_address.database);
    else
        exec(sql);
}

std::string EngineName(db::Engine e) {
    return e == db::Engine::PostgreSQL ? "PostgreSQL" : "SQLite";
}

void exec(const QString& sql) {
    QSqlQuery q(db::Database(db::kMainConnection));
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

QString column(const QString& sql) {
    QSqlQuery q(db::Database(db::kMainConnection));
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out.join(u',');
}

QString sqlite3Program() {
    return QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
}

void changeAsAnotherProgram(const QString& path, const QString& sql) {
    sqlite3* h = nullptr;
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded() + "?vfs=" + db::LockVfsName();
    ASSERT_EQ(sqlite3_open_v2(uri.constData(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr),
              SQLITE_OK);
    char* msg = nullptr;
    const int rc = sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, &msg);
    const std::string why = msg ? msg : "";
    sqlite3_free(msg);
    sqlite3_close(h);
    ASSERT_EQ(rc, SQLITE_OK) << sql.toStdString() << ": " << why;
}

FileSizeLimit::FileSizeLimit(qint64 bytes) {
    rlimit rl{};
    getrlimit(RLIMIT_FSIZE, &rl);
    m_oldSoft = qint64(rl.rlim_cur);
    // A write past the limit fails with EFBIG instead of ending the process.
    m_oldHandler = reinterpret_cast<void*>(std::signal(SIGXFSZ, SIG_IGN));
    rl.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &rl);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit rl{};
    getrlimit(RLIMIT_FSIZE, &rl);
    rl.rlim_cur = rlim_t(m_oldSoft);
    setrlimit(RLIMIT_FSIZE, &rl);
    std::signal(SIGXFSZ, reinterpret_cast<void (*)(int)>(m_oldHandler));
}

} // namespace dbtest
