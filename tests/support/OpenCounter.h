#pragma once
// How often a file was opened since the counter began watching it (inotify's IN_OPEN), whoever opened
// it: the proof that many reads of a settings file cost one open.
#include <QFile>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

namespace testsupport {

class OpenCounter {
public:
    explicit OpenCounter(const QString& path) {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0 && inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~OpenCounter() {
        if (m_fd >= 0) ::close(m_fd);
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;
    bool watching() const { return m_fd >= 0; }
    int opens() {
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = m_fd >= 0 ? ::read(m_fd, buf, sizeof buf) : -1;
            if (n <= 0) return m_opens;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->mask & IN_OPEN) ++m_opens;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    int m_fd = -1;
    int m_opens = 0;
};

} // namespace testsupport
