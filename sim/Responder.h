#pragma once
// Serving a device model over a Line: requests framed per protocol, answers shaped by the misbehaviours,
// leaving byte by byte at the line's baud rate (or whole, when asked), stray bytes between answers, and
// the display's periodic lines.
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
    int paceBaud = 0;            // 0: each answer in one write (whole answers)
    double noiseRate = 0;        // stray bytes a second on the line between answers
    std::function<double()> now; // s, the clock the models run on
};

// Milliseconds one byte takes on a line (start bit, 8 data bits, stop bit); 0 without pacing.
inline double byteMs(int baud) {
    return baud > 0 ? 10.0 * 1000.0 / double(baud) : 0.0;
}

// Writes chunks in order, each after its delay. Paced, a chunk leaves byte by byte: a byte is written
// once the line has carried it (10 bit times), so the reader gets it in the pieces a real port would.
// One answer is on the line at a time; the request's own line time comes before the turnaround.
class PacedWriter : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxPending = 4096;

    PacedWriter(Line* line, const Behaviour* behaviour);
    // requestBytes: the request the chunks answer, which takes its own time on the line first.
    void post(const QList<Chunk>& chunks, qsizetype requestBytes = 0);
    qsizetype pending() const { return qsizetype(m_queue.size()); }
    // Nothing is on the line or waiting for it.
    bool idle() const;

private:
    struct Pending {
        double startMs; // the first byte's first bit
        QByteArray bytes;
        qsizetype sent = 0;
    };
    double nowMs() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    void flush();

    QPointer<Line> m_line;
    const Behaviour* m_behaviour;
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::deque<Pending> m_queue;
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
    // The quiet time after which a begun request is given up (tests lengthen it).
    void setQuietMs(int ms) { m_quiet.setInterval(ms); }
    // Junk on the line now (technician's "garbage").
    void sendJunk();
    // The force answer without a request (a controller that talks by itself).
    void push();

private:
    void onReceived(const QByteArray& bytes);
    void process();
    void onQuiet();
    void reply(const QByteArray& answer, qsizetype requestBytes);
    void scheduleNoise();
    void onNoise();

    DeviceModel* m_model;
    Behaviour* m_behaviour;
    PacedWriter* m_writer;
    QByteArray m_buf;
    QTimer m_quiet;
    QTimer m_noise;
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
