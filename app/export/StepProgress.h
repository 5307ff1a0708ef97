#pragma once
// What a long step tells the window while it runs on a worker thread: the stage it is in and how
// far it has come. Written by the worker, read by the window's timer.
#include <QMutex>
#include <QString>

namespace records {

class StepProgress {
public:
    void setStage(const QString& text) {
        QMutexLocker lock(&m_mutex);
        m_stage = text;
        m_done = m_total = 0;
    }
    // total 0: no measure of the stage (a busy indicator).
    void setValue(qint64 done, qint64 total) {
        QMutexLocker lock(&m_mutex);
        m_done = done;
        m_total = total;
    }
    QString stage() const {
        QMutexLocker lock(&m_mutex);
        return m_stage;
    }
    // Per mille of the stage, or -1 without a measure.
    int permille() const {
        QMutexLocker lock(&m_mutex);
        return m_total > 0 ? int(qBound(qint64(0), m_done * 1000 / m_total, qint64(1000))) : -1;
    }

private:
    mutable QMutex m_mutex;
    QString m_stage;
    qint64 m_done = 0, m_total = 0;
};

} // namespace records
