#pragma once
// Serving a device model over a Line: requests framed per protocol, answers shaped by the misbehaviours,
// each write paced to the line's baud rate when asked, and the display's periodic lines.
#include "DeviceModel.h"
#include "DisplayModel.h"
#include "Line.h"
#include "Misbehaviour.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <deque>
#include <functional>

namespace vuxsim {

// What every line of one simulator shares.
struct Behaviour {
    Misbehaviour misbehaviour;
    QRandomGenerator rng{1};
    int paceBaud = 0;            // 0: writes go out at once
    std::function<double()> now; // s, the clock the models run on
};

// Writes chunks in order, each after its delay and, when pacing, after the time the line needs to carry
// the bytes before it (bytes x 10 bits / baud).
class PacedWriter : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxPending = 4096;

    PacedWriter(Line* line, const Behaviour* behaviour);
    void post(const QList<Chunk>& chunks);
    qsizetype pending() const { return qsizetype(m_queue.size()); }

private:
    struct Pending {
        double dueMs;
        QByteArray bytes;
    };
    void flush();

    QPointer<Line> m_line;
    const Behaviour* m_behaviour;
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::deque<Pending> m_queue;
    double m_lastDueMs = 0;
    double m_lineFreeMs = 0;
};

// Answers requests on one line. Lives as a child of its line.
class Responder : public QObject {
    Q_OBJECT
public:
    // Anything beyond this in the receive buffer is junk (requests are far shorter).
    static constexpr qsizetype kMaxBuffer = 4096;
    // A begun request that sees no byte for this long is given up one byte at a time.
    static constexpr int kQuietMs = 50;

    Responder(Line* line, DeviceModel* model, Behaviour* behaviour);
    qsizetype buffered() const { return m_buf.size(); }
    // Junk on the line now (technician's "garbage").
    void sendJunk();
    // The force answer without a request (a controller that talks by itself).
    void push();

private:
    void onReceived(const QByteArray& bytes);
    void process();
    void onQuiet();
    void reply(const QByteArray& answer);

    DeviceModel* m_model;
    Behaviour* m_behaviour;
    PacedWriter* m_writer;
    QByteArray m_buf;
    QTimer m_quiet;
};

// Sends the display's line every period to each attached line.
class DisplayFeeder : public QObject {
    Q_OBJECT
public:
    DisplayFeeder(DisplayModel* model, Behaviour* behaviour, int periodMs, QObject* parent = nullptr);
    void addLine(Line* line);
    void sendJunk();
    void tick();

private:
    DisplayModel* m_model;
    Behaviour* m_behaviour;
    QTimer m_timer;
    QList<QPointer<PacedWriter>> m_writers;
};

} // namespace vuxsim
