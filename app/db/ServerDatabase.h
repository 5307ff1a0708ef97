#pragma once
// Inside the data layer: the records server's connect path and its checks. The rest of the program
// goes through TestDatabase.h.
#include "Engine.h"

#include <QSqlDatabase>
#include <QString>

namespace db {

struct ServerSession;

// Opens `connection` on the server with the time-outs and checks our tables and their version;
// on failure the connection is closed and error says why in the operator's words.
bool OpenServerConnection(const QString& connection, const ServerAddress& server, const ServerSession& session,
                          QString* error);
// Empty when the connected database holds our tables in our version, else what is wrong.
QString CheckServerSchema(const QSqlDatabase& d);
// Whether the link to the server still stands as far as the client knows (a server restarted or a
// network gone shows only when a statement fails; after that it is known).
bool ServerConnectionUsable(const QSqlDatabase& d);
// Whether a transaction of this connection is open on the server.
bool ServerTransactionOpen(const QSqlDatabase& d);

QString ServerSchemaSql();
QString ServerRolesSql();
QString BaseDataSql();
// Writes every institution's digest (code followed by name) beside it; empty or why it failed.
QString FillInstitutionDigests(const QSqlDatabase& d);

} // namespace db
