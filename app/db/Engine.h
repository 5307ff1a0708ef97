#pragma once
// Where the test records live: the embedded SQLite file (one machine) or one PostgreSQL server that
// every workstation of the lab points at. Everything above the data layer is the same for both; what
// differs is described here once per engine and read by the connect path, the statement translator
// and the writers.
#include <QString>
#include <optional>

class QSqlDatabase;

namespace db {

enum class Engine { SQLite, PostgreSQL };

// A records server as a link file or a URL names it. No password: libpq takes it from its own
// password file (PGPASSFILE, else ~/.pgpass, mode 0600) or the lab's own authentication.
struct ServerAddress {
    QString host; // empty: the local socket
    int port = 5432;
    QString database;
    QString user; // empty: the account's own name
    // "postgresql://user@host:port/database"
    QString url() const;
    bool operator==(const ServerAddress&) const = default;
};

// "postgresql://user@host:port/database" (also "postgres://"; user, host and port may be left out; a
// host in brackets may be an IPv6 address). A password in the URL is refused: it would end up in
// shell histories and process lists.
std::optional<ServerAddress> ParseServerUrl(const QString& url, QString* error = nullptr);
bool LooksLikeServerUrl(const QString& text);

// What a link file names.
struct LinkTarget {
    Engine engine = Engine::SQLite;
    QString path;         // SQLite: the database file
    ServerAddress server; // PostgreSQL
    // The path or the URL: what the messages name.
    QString describe() const { return engine == Engine::SQLite ? path : server.url(); }
};

// The differences between the engines, as data.
struct EngineDescriptor {
    Engine engine;
    const char* qtDriver; // the Qt SQL driver
    // The statement catalogue's dialect in this engine's spelling ([names], CStr, True).
    QString (*translate)(QString sql);
    // Sample rows are unique by test number + sample number + age in the table itself, so two
    // workstations creating the same sample at once end with one row that both use.
    bool uniqueSampleKey;
    // Curve points sent in one insert statement (each statement is a round trip to a server).
    int pointsPerInsert;
};
const EngineDescriptor& EngineFor(Engine e);
// The engine of an open (or at least made) connection.
Engine EngineOf(const QSqlDatabase& d);
Engine EngineOf(const QString& connection);

// ---- The server's schema ----
// The version of our tables on a server (table SchemaVersion); a server of another version is
// refused at connect with a message that says what to do.
inline constexpr int kServerSchemaVersion = 1;
// The roles the server enforces: operators read, store tests and edit the detail list's specimen
// columns; the administrator owns the tables (institutions, cleanup, maintenance).
inline const QString kOperatorRole = QStringLiteral("quarnel_operator");
inline const QString kAdministratorRole = QStringLiteral("quarnel_admin");

} // namespace db
