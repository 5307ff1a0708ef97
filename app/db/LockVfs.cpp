#include "LockVfs.h"

#include <cstring>
#include <mutex>
#include <sqlite3.h>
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
};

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
    const int rc = g_base->xOpen(g_base, name, lf->real, flags, outFlags);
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

} // namespace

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
