#pragma once
// A temporary runtime folder with a test database made from the delivered schema and base data,
// the link files, bak/, Export/ and sha.js; totalvar::appDir points at it and the unixODBC user
// file is kept inside it.
#include "Engine.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace dbtest {

class DbRuntime {
public:
    explicit DbRuntime(bool withDatabase = true);
    ~DbRuntime();
    QString path() const { return m_dir.path() + u'/'; }
    QString file(const QString& name) const { return path() + name; }
    QString databasePath() const { return file(QStringLiteral("db/Press1.mdb")); }
    QByteArray read(const QString& name) const;
    void write(const QString& name, const QByteArray& bytes) const;
    // Points totalvar::appDir and the unixODBC user file at this folder again (after another runtime
    // of the same test came and went).
    void activate() const;
    // Opens the main connection from DBLink.udl; fails the test when it cannot.
    void connect() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldOdbcIni;
};

// The same runtime folder on either engine: a SQLite file, or a fresh database on the tests' own
// records server with DBLink.udl naming it (the main connection logs in as the administrator).
class EngineRuntime : public DbRuntime {
public:
    explicit EngineRuntime(db::Engine engine);
    db::Engine engine() const { return m_engine; }
    bool server() const { return m_engine == db::Engine::PostgreSQL; }
    const db::ServerAddress& address() const { return m_address; }
    // The database's content now, as a fixture other runtimes start from, and back to it (the main
    // connection is closed meanwhile and opened again).
    struct Fixture {
        QByteArray file;
        QString serverDatabase;
    };
    Fixture keep();
    void restore(const Fixture& f);
    // SQL run by the owner of everything (triggers, test set-up the roles would refuse).
    void execAsOwner(const QString& sql);

private:
    db::Engine m_engine;
    db::ServerAddress m_address;
};
// "SQLite" / "PostgreSQL", for the names of parameterised tests.
std::string EngineName(db::Engine e);

// Runs one SQL text on the main connection (test set-up and look-ups only).
void exec(const QString& sql);
// The values of the first column of a query on the main connection, joined by ",".
QString column(const QString& sql);
// The sqlite3 program, or empty when it is not installed.
QString sqlite3Program();
// Runs sql on the database file as another program would (through the header-lock layer, without
// any check or limit of ours), then closes it: files made not the way we make them. Fails the test
// when the SQL fails.
void changeAsAnotherProgram(const QString& path, const QString& sql);

// While alive, no file of this process can grow beyond `bytes`: writes fail as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();

private:
    qint64 m_oldSoft = 0;
    void* m_oldHandler = nullptr;
};

} // namespace dbtest
