#pragma once
// The runtime folder: where the programs and the driver keep the lab's files (database, settings,
// logs, backups, exports, port links). A build keeps them beside the programs. An installed system
// keeps the programs in one folder and the lab's files in another, which QUARNEL_DATA_DIR names.
#include <QList>
#include <QString>

namespace platform {

inline constexpr char kDataDirVariable[] = "QUARNEL_DATA_DIR";

// The folder QUARNEL_DATA_DIR names (made absolute) when it is set and not empty, else ownFolder
// (the folder of the program or of the library); ends with "/".
QString RuntimeFolder(const QString& ownFolder);

// The folders below the runtime folder that the programs write into.
inline const char* const kRuntimeSubfolders[] = {"db", "bak", "Export", "Report", "recovery"};

// Why the programs must not work in dir, or an empty text. The folder and each of its subfolders that
// exists, links followed, must not be writable by every user, and must belong to user, to root or to
// one of user's groups (the lab's shared folder: a colleague made bak/): whoever else controls it could
// plant links where the programs write their files, or swap the database. A folder that does not
// exist is no problem here.
QString RuntimeFolderProblem(const QString& dir, unsigned user, const QList<unsigned>& groups);
QString RuntimeFolderProblem(const QString& dir); // for this process's user and groups

} // namespace platform
