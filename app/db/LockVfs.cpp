#include "LockVfs.h"

#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace db {

namespace {

sqlite3_vfs* g_base = nullptr; // the default VFS we wrap
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;

struct LockFile {
    sqlite3_file base;
    sqlite3_file* real; // the wrapped file, stored right after this struct
    bool mainDb;
    bool present;         // counted in the presence of this process on the file
    dev_t device;
    ino_t inode;
};

// Which connections of ours have a database file open, across processes. SQLite's own locks show only
// a connection inside a transaction; an idle one holds none. So each process holds a shared lock on
// one byte of the file beyond SQLite's lock bytes (1 GiB and the 512 after it), on a descriptor of its
// own per file, for as long as a connection of ours in it has the file open. The lock belongs to that
// open file description (F_OFD_*): closing other descriptors of the file does not drop it, and the one
// descriptor is closed only when no connection of ours is left on the file, so that closing it drops
// no lock of SQLite's.
constexpr off_t kPresenceByte = 0x40000000 + 0x1000;

struct Presence {
    dev_t device;
    ino_t inode;
    int fd;
    int users;
};

std::mutex g_presenceMutex;
std::vector<Presence>& presences() {
    static std::vector<Presence> list;
    return list;
}

bool lockPresence(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kPresenceByte;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Counts a connection of ours on the file at path (already opened by SQLite).
void enter(LockFile* lf, const char* path) {
    struct stat st {};
    if (!path || ::stat(path, &st) != 0) return;
    std::lock_guard<std::mutex> lock(g_presenceMutex);
    for (Presence& p : presences())
        if (p.device == st.st_dev && p.inode == st.st_ino) {
            ++p.users;
            lf->present = true;
            lf->device = st.st_dev;
            lf->inode = st.st_ino;
            return;
        }
    // Writable where the file is, so that a rewrite can ask for the byte alone; read-only media too.
    int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat own {};
    // Another file at the path by now, or a rewrite taking the file alone: not counted.
    if (::fstat(fd, &own) != 0 || own.st_dev != st.st_dev || own.st_ino != st.st_ino || !lockPresence(fd, F_RDLCK)) {
        ::close(fd);
        return;
    }
    presences().push_back(Presence{st.st_dev, st.st_ino, fd, 1});
    lf->present = true;
    lf->device = st.st_dev;
    lf->inode = st.st_ino;
}

void leave(LockFile* lf) {
    if (!lf->present) return;
    lf->present = false;
    std::lock_guard<std::mutex> lock(g_presenceMutex);
    auto& list = presences();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->device == lf->device && it->inode == lf->inode) {
            if (--it->users == 0) {
                ::close(it->fd);
                list.erase(it);
            }
            return;
        }
}

constexpr size_t realOffset() {
    return (sizeof(LockFile) + 7) & ~size_t(7);
}

sqlite3_file* real(sqlite3_file* f) {
    return reinterpret_cast<LockFile*>(f)->real;
}

// In [off, off+n) replace the bytes of header `from` at offsets 0..15 by `to`, but only when every
// overlapping byte equals `from`: anything else (another tool's header, a foreign file) is left as
// it is, so SQLite reports a file that is not a database as such.
void swapHeader(unsigned char* buf, sqlite3_int64 off, int n, const char* from, const char* to) {
    if (off >= kHeaderBytes) return;
    const int begin = int(off);
    const int end = std::min<sqlite3_int64>(kHeaderBytes, off + n);
    if (end <= begin) return;
    if (std::memcmp(buf, from + begin, size_t(end - begin)) != 0) return;
    std::memcpy(buf, to + begin, size_t(end - begin));
}

int xClose(sqlite3_file* f) {
    sqlite3_file* r = real(f);
    const int rc = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
    leave(reinterpret_cast<LockFile*>(f));
    f->pMethods = nullptr;
    return rc;
}

int xRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
    const int rc = real(f)->pMethods->xRead(real(f), buf, n, off);
    if (reinterpret_cast<LockFile*>(f)->mainDb && (rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ))
        swapHeader(static_cast<unsigned char*>(buf), off, n, kLockMarkerBytes, kSignatureBytes);
    return rc;
}

int xWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 off) {
    if (!reinterpret_cast<LockFile*>(f)->mainDb || off >= kHeaderBytes)
        return real(f)->pMethods->xWrite(real(f), buf, n, off);
    std::vector<unsigned char> copy(static_cast<const unsigned char*>(buf),
                                    static_cast<const unsigned char*>(buf) + n);
    swapHeader(copy.data(), off, n, kSignatureBytes, kLockMarkerBytes);
    return real(f)->pMethods->xWrite(real(f), copy.data(), n, off);
}

int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return real(f)->pMethods->xTruncate(real(f), size);
}
int xSync(sqlite3_file* f, int flags) {
    return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file* f, int l) {
    return real(f)->pMethods->xLock(real(f), l);
}
int xUnlock(sqlite3_file* f, int l) {
    return real(f)->pMethods->xUnlock(real(f), l);
}
int xCheckReservedLock(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file* f) {
    return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int xShmMap(sqlite3_file* f, int pg, int sz, int extend, void volatile** pp) {
    return real(f)->pMethods->xShmMap(real(f), pg, sz, extend, pp);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) {
    real(f)->pMethods->xShmBarrier(real(f));
}
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
// Memory-mapped pages would bypass xRead and show the marker: never hand one out.
int xFetch(sqlite3_file*, sqlite3_int64, int, void** pp) {
    *pp = nullptr;
    return SQLITE_OK;
}
int xUnfetch(sqlite3_file*, sqlite3_int64, void*) {
    return SQLITE_OK;
}

int vOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* lf = reinterpret_cast<LockFile*>(f);
    lf->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + realOffset());
    lf->real->pMethods = nullptr;
    lf->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    lf->present = false;
    const int rc = g_base->xOpen(g_base, name, lf->real, flags, outFlags);
    // A file opened as immutable is read as it lies, without any lock.
    if (rc == SQLITE_OK && lf->mainDb && name && !sqlite3_uri_boolean(name, "immutable", 0)) enter(lf, name);
    // SQLite closes a file whose methods are set even when the open failed.
    f->pMethods = lf->real->pMethods ? &g_methods : nullptr;
    return rc;
}
int vDelete(sqlite3_vfs*, const char* name, int syncDir) {
    return g_base->xDelete(g_base, name, syncDir);
}
int vAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return g_base->xAccess(g_base, name, flags, out);
}
int vFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return g_base->xFullPathname(g_base, name, n, out);
}
void* vDlOpen(sqlite3_vfs*, const char* name) {
    return g_base->xDlOpen(g_base, name);
}
void vDlError(sqlite3_vfs*, int n, char* msg) {
    g_base->xDlError(g_base, n, msg);
}
void (*vDlSym(sqlite3_vfs*, void* h, const char* sym))(void) {
    return g_base->xDlSym(g_base, h, sym);
}
void vDlClose(sqlite3_vfs*, void* h) {
    g_base->xDlClose(g_base, h);
}
int vRandomness(sqlite3_vfs*, int n, char* out) {
    return g_base->xRandomness(g_base, n, out);
}
int vSleep(sqlite3_vfs*, int us) {
    return g_base->xSleep(g_base, us);
}
int vCurrentTime(sqlite3_vfs*, double* t) {
    return g_base->xCurrentTime(g_base, t);
}
int vGetLastError(sqlite3_vfs*, int n, char* msg) {
    return g_base->xGetLastError ? g_base->xGetLastError(g_base, n, msg) : 0;
}
int vCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* t) {
    return g_base->xCurrentTimeInt64(g_base, t);
}

constexpr const char* kName = "quarnel-headerlock";

Presence* presenceOf(const char* path) {
    struct stat st {};
    if (::stat(path, &st) != 0) return nullptr;
    for (Presence& p : presences())
        if (p.device == st.st_dev && p.inode == st.st_ino) return &p;
    return nullptr;
}

} // namespace

bool TakeFileAlone(const QByteArray& path) {
    std::lock_guard<std::mutex> lock(g_presenceMutex);
    Presence* p = presenceOf(path.constData());
    // Exactly one connection of ours in this process, and no other process's lock beside ours.
    return p && p->users == 1 && lockPresence(p->fd, F_WRLCK);
}

const char* LockVfsName() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_base = sqlite3_vfs_find(nullptr);
        g_methods = sqlite3_io_methods{};
        g_methods.iVersion = 3;
        g_methods.xClose = xClose;
        g_methods.xRead = xRead;
        g_methods.xWrite = xWrite;
        g_methods.xTruncate = xTruncate;
        g_methods.xSync = xSync;
        g_methods.xFileSize = xFileSize;
        g_methods.xLock = xLock;
        g_methods.xUnlock = xUnlock;
        g_methods.xCheckReservedLock = xCheckReservedLock;
        g_methods.xFileControl = xFileControl;
        g_methods.xSectorSize = xSectorSize;
        g_methods.xDeviceCharacteristics = xDeviceCharacteristics;
        g_methods.xShmMap = xShmMap;
        g_methods.xShmLock = xShmLock;
        g_methods.xShmBarrier = xShmBarrier;
        g_methods.xShmUnmap = xShmUnmap;
        g_methods.xFetch = xFetch;
        g_methods.xUnfetch = xUnfetch;

        g_vfs = sqlite3_vfs{};
        g_vfs.iVersion = 2;
        g_vfs.szOsFile = int(realOffset()) + g_base->szOsFile;
        g_vfs.mxPathname = g_base->mxPathname;
        g_vfs.zName = kName;
        g_vfs.xOpen = vOpen;
        g_vfs.xDelete = vDelete;
        g_vfs.xAccess = vAccess;
        g_vfs.xFullPathname = vFullPathname;
        g_vfs.xDlOpen = vDlOpen;
        g_vfs.xDlError = vDlError;
        g_vfs.xDlSym = vDlSym;
        g_vfs.xDlClose = vDlClose;
        g_vfs.xRandomness = vRandomness;
        g_vfs.xSleep = vSleep;
        g_vfs.xCurrentTime = vCurrentTime;
        g_vfs.xGetLastError = vGetLastError;
        g_vfs.xCurrentTimeInt64 = vCurrentTimeInt64;
        sqlite3_vfs_register(&g_vfs, 0);
    });
    return kName;
}

} // namespace db
