/*
 * Keeps one state block private to the process. MapBlock first drops any earlier block, then
 * creates an anonymous memory file the size of TUIShareMem and maps it shared and read-write. It
 * then publishes the block through pUIShareMem and a file-scope descriptor, which UnmapBlock
 * releases together.
 */
#include "ShareMem.h"

#include <QDateTime>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vux {

TUIShareMem* pUIShareMem = nullptr;

namespace {
int g_fd = -1;
} // namespace

QString BlockName(const QDateTime& at) {
    // The process id keeps two drivers started within the same second apart.
    return QStringLiteral("VUX_DLL_READ_SHAREMEM_V160528_") + at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) +
           u'_' + QString::number(qint64(getpid()));
}

MapResult MapBlock(const QString& name) {
    MapResult r;
    UnmapBlock();
    constexpr size_t size = sizeof(TUIShareMem);
    // An anonymous memory file: new and zero-filled every time, reachable only through this descriptor.
    const int fd = memfd_create(name.toUtf8().left(240).constData(), MFD_CLOEXEC);
    if (fd < 0) {
        r.failedMarker = QStringLiteral("Create MapHandle:%1").arg(fd);
        r.message = QString::fromLocal8Bit(std::strerror(errno));
        return r;
    }
    r.handle = fd;
    void* p = MAP_FAILED;
    // Mapping is tried only once the size is set, so either failure leaves p at MAP_FAILED and
    // takes the one error path below.
    if (ftruncate(fd, off_t(size)) == 0) p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        r.failedMarker = QStringLiteral("Get Map View.");
        r.message = QString::fromLocal8Bit(std::strerror(errno));
        close(fd);
        return r;
    }
    // Set only on success; a failure leaves nothing mapped, since UnmapBlock already ran.
    g_fd = fd;
    pUIShareMem = static_cast<TUIShareMem*>(p);
    r.ok = true;
    return r;
}

void UnmapBlock() {
    if (pUIShareMem) munmap(pUIShareMem, sizeof(TUIShareMem));
    pUIShareMem = nullptr;
    if (g_fd >= 0) close(g_fd);
    g_fd = -1;
}

bool BlockMapped() { return pUIShareMem != nullptr; }
int BlockHandle() { return g_fd; }

} // namespace vux
