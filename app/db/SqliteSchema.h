#pragma once
// SQLite only: what a connection is allowed to do with a file that someone else may have made, and
// whether a file holds our schema and nothing else. Used by the connect path.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

struct sqlite3;

namespace db {

// The SQLite handle under a Qt connection; null when the connection is not an open SQLite one.
sqlite3* SqliteHandle(const QSqlDatabase& d);

// The longest value (text or blob) and row a connection reads or writes. Ours are a few hundred
// bytes; a crafted file's values beyond this fail the statement instead of filling the memory.
inline constexpr int kSqliteMaxValueBytes = 1 << 20;

// Before the first read of a file: its schema is not trusted to run functions with side effects,
// the connection cannot be talked into writing the schema or SQLite's own tables directly, and no
// value is longer than kSqliteMaxValueBytes.
void HardenSqliteConnection(sqlite3* h);

// How a refused schema's reason begins.
inline const QString kForeignSchemaText = QStringLiteral("数据库的结构与本程序的不同");

// The check of a file's schema against ours (SchemaObjects()). problem is empty when the file may be
// used: every object in it is one of ours, defined as we define it, and the tables the numbered
// statements use are there. missing lists the CREATE statements of ours that the file lacks (a table
// or index a later version of the program added); the caller creates them when it may write.
struct SqliteSchemaCheck {
    QString problem;
    QStringList missing;
};
SqliteSchemaCheck CheckSqliteSchema(sqlite3* h);

} // namespace db
