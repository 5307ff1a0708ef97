#pragma once
// Monotonic milliseconds and wall-clock time behind one seam, so tests can drive time by hand.
#include <QDateTime>
#include <QtGlobal>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 tickMs() const = 0; // monotonic, like a millisecond tick count
    virtual QDateTime now() const = 0; // local wall-clock time
};

Clock& clock();
// Installs a clock (tests); nullptr restores the system clock. The caller keeps ownership.
void setClock(Clock* c);

class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    qint64 tickMs() const override { return m_tick; }
    QDateTime now() const override { return m_start.addMSecs(m_tick); }
    void advance(qint64 ms) { m_tick += ms; }

private:
    QDateTime m_start;
    qint64 m_tick = 1000;
};

// Local date and time in the system's short-date and long-time format (log keys).
QString shortDateLongTime(const QDateTime& t);
// "yyyy-MM-dd hh:mm:ss.zzz" of the given time.
QString stampMs(const QDateTime& t);

} // namespace platform
