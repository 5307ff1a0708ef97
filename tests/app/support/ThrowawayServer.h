#pragma once
// A PostgreSQL server of the tests' own on loopback: initdb and pg_ctl into a temporary folder, run as
// an ordinary user (as root: Debian's "postgres" account, which owns the folder). Password logins
// over TCP; the passwords reach libpq through a password file of the fixture's (PGPASSFILE, 0600).
//
// CTest starts one server for the whole run (the records_server fixture, descriptor in the build
// folder); a test program started by hand starts its own and stops it at exit.
#include "Engine.h"

#include <QString>
#include <QStringList>

namespace testsupport {

struct ServerLogin {
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    QString database;
    QString user;
    QString url() const; // postgresql://user@host:port/database
    db::ServerAddress address() const { return db::ServerAddress{host, port, database, user}; }
};

class ThrowawayServer {
public:
    // The run's server (started at the first call when there is none); fails the calling test when no
    // server can be started.
    static ThrowawayServer& shared();

    // initdb (when the folder has no cluster yet) and start; false with error when it cannot.
    bool start(const QString& folder, QString* error);
    // Stops the server (fast: open connections are cut off, as a crash or a restart would).
    bool stop(QString* error = nullptr);
    // Starts the stopped server again on the same port and data.
    bool restart(QString* error = nullptr);
    bool running() const;
    // Writes / reads the descriptor (folder, port, password) that the run's tests find.
    bool save(const QString& descriptor) const;
    bool load(const QString& descriptor);

    int port() const { return m_port; }
    QString folder() const { return m_folder; }
    QString superuser() const { return QStringLiteral("postgres"); }
    QString password() const { return m_password; }

    // A new empty database made with the C locale, as --create-database makes one, with our tables,
    // roles and base data when withTables (a copy of a template made once per server: fast).
    ServerLogin freshDatabase(bool withTables = true);
    // A login role in quarnel_operator or quarnel_admin (empty: none) with the fixture's password
    // (wrongPassword: another one, which the password file does not know).
    ServerLogin login(const ServerLogin& database, const QString& user, const QString& role,
                      bool wrongPassword = false);
    // Runs SQL as the superuser in a database ("postgres" when empty); false (and a failed
    // expectation) when it fails.
    bool exec(const QString& sql, const QString& database = QString());
    // The first column of a query's rows, joined by ",".
    QString column(const QString& sql, const QString& database);

private:
    bool run(const QString& program, const QStringList& args, QString* error, int timeoutMs = 120000) const;
    QString bin(const QString& tool) const;
    void writePassFile() const;

    QString m_folder;
    int m_port = 0;
    QString m_password;
    bool m_templateMade = false;
};

} // namespace testsupport
