#pragma once
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <functional>
#include <unistd.h>

namespace simtest {

// Generous bound for event-driven waits; never a timing assertion.
constexpr int kWaitMs = 5000;

// Runs the event loop until the condition holds or the time is up; returns the condition.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Reads from a non-blocking fd, running the event loop, until n bytes have come or the time is up.
inline QByteArray readAtLeast(int fd, qsizetype n, int timeoutMs = kWaitMs) {
    QByteArray got;
    waitFor(
        [&] {
            char buf[1024];
            for (;;) {
                const ssize_t r = ::read(fd, buf, sizeof buf);
                if (r > 0) {
                    got.append(buf, r);
                    continue;
                }
                break;
            }
            return got.size() >= n;
        },
        timeoutMs);
    return got;
}

inline QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

} // namespace simtest
