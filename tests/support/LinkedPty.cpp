/*
 * Creates a raw pseudo-terminal, links its far side as <folder>/Com<n> and feeds bytes into its
 * near side for the port's reader.
 */
#include "LinkedPty.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

LinkedPty::LinkedPty(const QString& folder, int n)
    : m_link(QDir(folder).filePath(QStringLiteral("Com%1").arg(n))) {
    // The far side stays open here too, so the line does not hang up when the reader closes and reopens.
    if (openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
        // Setting both ends to -1 makes ok() false and keeps the destructor from touching the
        // link.
        m_master = m_slave = -1;
        return;
    }
    termios t{};
    tcgetattr(m_slave, &t);
    cfmakeraw(&t);
    tcsetattr(m_slave, TCSANOW, &t);
    // A link left over from an earlier run would make symlink fail.
    QFile::remove(m_link);
    if (symlink(ttyname(m_slave), QFile::encodeName(m_link).constData()) != 0) {
        ::close(m_master);
        ::close(m_slave);
        m_master = m_slave = -1;
    }
}

LinkedPty::~LinkedPty() {
    if (m_master >= 0) QFile::remove(m_link);
    if (m_master >= 0) ::close(m_master);
    if (m_slave >= 0) ::close(m_slave);
}

bool LinkedPty::write(const QByteArray& bytes) {
    qsizetype done = 0;
    // Loops over partial writes and retries on EINTR; a write returning 0 or an error gives false.
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return m_master >= 0;
}

} // namespace testsupport
