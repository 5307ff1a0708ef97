/*
 * Serves one simulated serial port through a pseudo-terminal. create() opens the master, sets the
 * slave up raw, closes it and points the Com<n> link at it; a 20 ms poll then waits until a
 * program opens the slave. The read notifier is then enabled and received() carries incoming
 * bytes, while a hang-up on read disables the notifier and restarts the poll. vanish() and
 * comeBack() tear down and rebuild the master under the same link, and send() writes only while a
 * peer is open.
 */
#include "PtyPort.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace vuxsim {

namespace {

constexpr int kPeerPollMs = 20;
constexpr qsizetype kReadChunk = 4096;

// Reads errno, so it must run before any other call that may change it.
QString errnoText(const char* what) {
    return QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Baud rates not listed fall back to 9600.
speed_t speedOf(int baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B9600;
    }
}

} // namespace

// The poll runs only while no peer is known; create() and a hang-up start it, a detected open
// stops it.
PtyPort::PtyPort(QObject* parent) : Line(parent) {
    m_peerPoll.setInterval(kPeerPollMs);
    connect(&m_peerPoll, &QTimer::timeout, this, &PtyPort::onPeerPoll);
}

PtyPort::~PtyPort() {
    closeMaster();
    removeLink();
}

bool PtyPort::open(const QString& folder, int n, QString* error) {
    // Any earlier pseudo-terminal and link go first, so open() may be called again with another
    // folder or number.
    vanish();
    m_folder = QDir(folder).absolutePath();
    m_n = n;
    m_link = QDir(m_folder).filePath(QStringLiteral("Com%1").arg(n));
    return create(error);
}

bool PtyPort::comeBack(QString* error) {
    // Only open() sets m_link and vanish() keeps it, so an empty path means there is nothing to
    // come back to.
    if (m_link.isEmpty()) {
        if (error) *error = QStringLiteral("the port was never opened");
        return false;
    }
    if (isOpen()) return true;
    return create(error);
}

void PtyPort::vanish() {
    closeMaster();
    removeLink();
}

bool PtyPort::create(QString* error) {
    const auto fail = [&](const QString& text) {
        if (error) *error = text;
        closeMaster();
        return false;
    };
    // Non-blocking, so reads and writes on the master return EAGAIN instead of waiting.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0) return fail(errnoText("posix_openpt"));
    if (::grantpt(m_master) != 0) return fail(errnoText("grantpt"));
    if (::unlockpt(m_master) != 0) return fail(errnoText("unlockpt"));
    char name[128] = {};
    // ptsname_r fills the caller's buffer rather than a shared static one.
    if (::ptsname_r(m_master, name, sizeof name) != 0) return fail(errnoText("ptsname"));
    m_slave = QString::fromLocal8Bit(name);

    // Raw line at the device's speed for whoever opens it without setting it up. Opening and closing the
    // slave once also puts the master into the hang-up state that marks "nobody listens".
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) return fail(errnoText("open slave"));
    termios tio{};
    // A failed tcgetattr leaves the line as the system made it; the link is still created.
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, speedOf(m_baud));
        ::cfsetospeed(&tio, speedOf(m_baud));
        tio.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::close(slave);

    // Replace the link in one step: a new link under a scratch name, renamed over the old one.
    const QByteArray link = QFile::encodeName(m_link);
    // The scratch name carries the process id, and a stale one is removed first because symlink()
    // fails on an existing name.
    const QByteArray scratch = link + ".new" + QByteArray::number(::getpid());
    ::unlink(scratch.constData());
    if (::symlink(name, scratch.constData()) != 0) return fail(errnoText(link.constData()));
    if (::rename(scratch.constData(), link.constData()) != 0) {
        // The message is taken before unlink() can change errno.
        const QString text = errnoText(link.constData());
        ::unlink(scratch.constData());
        return fail(text);
    }

    // Created disabled; onPeerPoll enables it once a program has opened the slave, and a hang-up
    // disables it again.
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyPort::onReadable);
    m_notifier->setEnabled(false);
    m_peerPoll.start();
    return true;
}

// The notifier is deleted before the descriptor it watches is closed; m_master = -1 makes isOpen()
// false and stops onReadable's loop.
void PtyPort::closeMaster() {
    m_peerPoll.stop();
    if (m_notifier) {
        m_notifier->setEnabled(false);
        delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

void PtyPort::removeLink() {
    if (m_link.isEmpty()) return;
    // Only our own link: another simulator may have taken the name since.
    const QByteArray link = QFile::encodeName(m_link);
    // readlink does not terminate the text, so one byte stays free and the returned length is
    // used.
    char target[256] = {};
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n > 0 && QString::fromLocal8Bit(target, int(n)) == m_slave) ::unlink(link.constData());
}

bool PtyPort::peerOpen() const {
    if (m_master < 0) return false;
    // Zero timeout reads only the current state; POLLHUP on the master means nobody has the slave
    // open, and a poll error counts as not open.
    pollfd p{m_master, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    return !(p.revents & POLLHUP);
}

void PtyPort::onReadable() {
    char buf[kReadChunk];
    for (;;) {
        // Drains everything available, since the notifier reports readiness, not an amount.
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            emit received(QByteArray(buf, n));
            if (m_master < 0) return; // a handler vanished the port
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // EIO (or end of file): the driver closed the port. Wait for the next open without spinning.
        if (m_notifier) m_notifier->setEnabled(false);
        m_peerPoll.start();
        return;
    }
}

// Runs every 20 ms until a peer appears; stopping the timer means the check resumes only after the
// next hang-up.
void PtyPort::onPeerPoll() {
    if (!peerOpen()) return;
    m_peerPoll.stop();
    if (m_notifier) m_notifier->setEnabled(true);
    emit peerOpened();
}

bool PtyPort::send(const QByteArray& bytes) {
    // Without a peer nothing is written, so the bytes are dropped.
    if (m_master < 0 || bytes.isEmpty() || !peerOpen()) return false;
    qsizetype done = 0;
    int tries = 0;
    // At most 100 write attempts: a partial write continues where it stopped, EINTR retries, and a
    // zero return uses up an attempt.
    while (done < bytes.size() && tries++ < 100) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EINTR) {
            return false; // full (nobody reads) or gone: the rest is lost
        }
    }
    return done == bytes.size();
}

} // namespace vuxsim
