#pragma once
// The header-lock file layer: a SQLite VFS around the default one that keeps the lock marker in
// bytes 0..15 of a database file on disk while SQLite reads and writes its own header there. Other
// tools (the sqlite3 program among them) see the marker and refuse the file, connected or not.
#include <QByteArray>

namespace db {

inline constexpr int kHeaderBytes = 16;
// The marker: fixed, ours, never a database header.
inline constexpr char kLockMarkerBytes[kHeaderBytes + 1] = "QuarnelRecords\x1a\x00";
// SQLite's own first 16 bytes.
inline constexpr char kSignatureBytes[kHeaderBytes + 1] = "SQLite format 3\x00";

// Registers the layer once (not as the default); returns its name for "file:...?vfs=".
const char* LockVfsName();

// Every process that has a connection of ours open on a database file (not an immutable look) shows
// it with a shared lock of its own on the file. TakeFileAlone succeeds when the caller's one connection
// is the only connection of ours on the file in any process, and then holds the lock alone until that
// connection closes: a connection another process opens meanwhile is not counted. SQLite's own locks
// cannot tell this: a connection between two transactions holds none of them.
bool TakeFileAlone(const QByteArray& path);

} // namespace db
