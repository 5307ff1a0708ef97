#pragma once
// The runtime folder: where the programs and the driver keep the lab's files (database, settings,
// logs, backups, exports, port links). A build keeps them beside the programs. An installed system
// keeps the programs in one folder and the lab's files in another, which QUARNEL_DATA_DIR names.
#include <QString>

namespace platform {

inline constexpr char kDataDirVariable[] = "QUARNEL_DATA_DIR";

// The folder QUARNEL_DATA_DIR names (made absolute) when it is set and not empty, else ownFolder
// (the folder of the program or of the library); ends with "/".
QString RuntimeFolder(const QString& ownFolder);

} // namespace platform
