/*
 * Supplies the process-wide clock: the one installed by setClock, else a function-local system
 * clock whose tick counts milliseconds from its own construction. Also formats times for log keys
 * and stamps.
 */
#include "Clock.h"

#include <QElapsedTimer>
#include <QLocale>

namespace platform {

namespace {
class SystemClock : public Clock {
public:
    SystemClock() { m_timer.start(); }
    qint64 tickMs() const override { return m_timer.elapsed(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }

private:
    QElapsedTimer m_timer;
};

SystemClock& systemClock() {
    static SystemClock c;
    return c;
}
Clock* g_clock = nullptr;
} // namespace

// Looked up on each call, so a clock installed or cleared by setClock takes effect at once.
Clock& clock() { return g_clock ? *g_clock : systemClock(); }
void setClock(Clock* c) { g_clock = c; }

ManualClock::ManualClock(QDateTime start) : m_start(std::move(start)) {}

QString shortDateLongTime(const QDateTime& t) {
    const QLocale loc = QLocale::system();
    return loc.toString(t.date(), QLocale::ShortFormat) + u' ' + loc.toString(t.time(), QLocale::LongFormat);
}

QString stampMs(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")); }

} // namespace platform
