#pragma once
// The records server's own backup tools: pg_dump writes the day's backup in its custom format,
// pg_restore puts one back. They log in as the workstation does (libpq's password file, never a
// prompt) and give up on a server that does not answer.
#include "Engine.h"

#include <QString>

namespace records {

// The whole database in pg_dump's custom format into the new file target (written beside it and
// given the name only when whole; a taken name is a failure).
bool DumpServerDatabase(const db::ServerAddress& server, const QString& target, QString* error);

// Puts a dump back in one transaction: the tables of the dump replace ours, or nothing changes. Needs
// an administrator's login (the tables are dropped and made again).
bool RestoreServerDatabase(const db::ServerAddress& server, const QString& dump, QString* error);

} // namespace records
