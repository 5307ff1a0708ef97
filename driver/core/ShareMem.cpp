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
QByteArray g_name;
} // namespace

QString BlockName(const QDateTime& at) {
    return QStringLiteral("VUX_DLL_READ_SHAREMEM_V160528_") + at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) +
           u'_' + QString::number(qint64(getpid()));
}

MapResult MapBlock(const QString& name) {
    MapResult r;
    UnmapBlock();
    const QByteArray shmName = '/' + name.toUtf8();
    constexpr size_t size = sizeof(TUIShareMem);
    int fd = shm_open(shmName.constData(), O_RDWR, 0600);
    r.reused = fd >= 0;
    if (fd < 0) fd = shm_open(shmName.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        r.failedMarker = QStringLiteral("Create MapHandle:%1").arg(fd);
        r.message = QString::fromLocal8Bit(std::strerror(errno));
        return r;
    }
    r.handle = fd;
    // A leftover block shorter than ours would fault on access: grow it (new bytes read as zero).
    struct stat st {};
    if (fstat(fd, &st) != 0 || (size_t(st.st_size) < size && ftruncate(fd, off_t(size)) != 0)) {
        r.failedMarker = QStringLiteral("Get Map View.");
        r.message = QString::fromLocal8Bit(std::strerror(errno));
        close(fd);
        if (!r.reused) shm_unlink(shmName.constData());
        return r;
    }
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        r.failedMarker = QStringLiteral("Get Map View.");
        r.message = QString::fromLocal8Bit(std::strerror(errno));
        close(fd);
        if (!r.reused) shm_unlink(shmName.constData());
        return r;
    }
    g_fd = fd;
    g_name = shmName;
    pUIShareMem = static_cast<TUIShareMem*>(p);
    r.ok = true;
    return r;
}

void UnmapBlock() {
    if (pUIShareMem) munmap(pUIShareMem, sizeof(TUIShareMem));
    pUIShareMem = nullptr;
    if (g_fd >= 0) close(g_fd);
    g_fd = -1;
    if (!g_name.isEmpty()) shm_unlink(g_name.constData());
    g_name.clear();
}

bool BlockMapped() { return pUIShareMem != nullptr; }
int BlockHandle() { return g_fd; }

} // namespace vux
