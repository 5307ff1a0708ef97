/*
 * Paces simulated answers onto a Line and drives the request and answer cycle. Responder gathers
 * received bytes, lets the model's cut() frame them and answer() build each reply, and passes it
 * through shapeAnswer to its PacedWriter along with the request's length; a quiet timer gives up
 * incomplete starts and a noise timer adds stray bytes. DisplayFeeder posts the display model's
 * line to one PacedWriter per attached line every period. Each PacedWriter keeps a queue of timed
 * chunks and one line-free time, so every post starts after the previous answer has left.
 */
#include "Responder.h"

#include <algorithm>
#include <cmath>

namespace vuxsim {

// ---- PacedWriter ----

PacedWriter::PacedWriter(Line* line, const Behaviour* behaviour)
    : QObject(line), m_line(line), m_behaviour(behaviour) {
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PacedWriter::flush);
}

// Example at 9600 baud (about 1.042 ms a byte): an 8-byte request takes 8.33 ms, a 5 ms chunk
// delay follows, and a 9-byte answer then occupies 9.38 ms, so the next post cannot start before
// now + 22.7 ms.
void PacedWriter::post(const QList<Chunk>& chunks, qsizetype requestBytes) {
    const double now = nowMs();
    const double perByte = byteMs(m_behaviour->paceBaud);
    // The controller hears the request's last byte only after the line carried it, and answers one
    // request at a time.
    double t = std::max(now + double(requestBytes) * perByte, m_lineFreeMs);
    for (const Chunk& c : chunks) {
        if (qsizetype(m_queue.size()) >= kMaxPending) break; // a flood of requests: later answers are lost
        // Negative delays count as 0.
        t += std::max(0, c.delayMs);
        m_queue.push_back({t, c.bytes});
        t += double(c.bytes.size()) * perByte;
    }
    m_lineFreeMs = t;
    flush();
}

bool PacedWriter::idle() const {
    return m_queue.empty() && nowMs() >= m_lineFreeMs;
}

// Example: a chunk starting at 100 ms, 1.042 ms a byte, flushed at 103.2 ms gives floor(3.25 /
// 1.042) = 3, so bytes 0..2 are written. The 0.05 ms slack keeps a timer that fires a hair early
// from waiting a whole byte, and before the start the count is negative and nothing is written.
void PacedWriter::flush() {
    const double now = nowMs();
    const double perByte = byteMs(m_behaviour->paceBaud);
    while (!m_queue.empty()) {
        Pending& p = m_queue.front();
        // Bytes whose stop bit has passed (all of them at once without pacing).
        qsizetype due = 0;
        if (perByte <= 0)
            due = p.startMs <= now + 0.5 ? p.bytes.size() : 0;
        else
            due = std::min(p.bytes.size(), qsizetype(std::floor((now + 0.05 - p.startMs) / perByte)));
        if (due > p.sent) {
            // With the line gone the bytes are still counted as sent, so the queue keeps moving.
            if (m_line) m_line->send(p.bytes.sliced(p.sent, due - p.sent));
            p.sent = due;
        }
        // A chunk still sending holds back the ones behind it, keeping their order.
        if (p.sent < p.bytes.size()) break;
        m_queue.pop_front();
    }
    if (m_queue.empty()) return;
    const Pending& p = m_queue.front();
    // Wakes when the next byte's stop bit has passed, or at the chunk's start without pacing.
    const double next = perByte <= 0 ? p.startMs : p.startMs + double(p.sent + 1) * perByte;
    m_timer.start(std::max(0, int(std::ceil(next - now))));
}

// ---- Responder ----

Responder::Responder(Line* line, DeviceModel* model, Behaviour* behaviour)
    : QObject(line), m_model(model), m_behaviour(behaviour), m_writer(new PacedWriter(line, behaviour)) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &Responder::onQuiet);
    connect(line, &Line::received, this, &Responder::onReceived);
    m_noise.setSingleShot(true);
    connect(&m_noise, &QTimer::timeout, this, &Responder::onNoise);
    scheduleNoise();
}

void Responder::scheduleNoise() {
    const double rate = m_behaviour->noiseRate;
    // A rate of 0, a negative rate or NaN disables noise.
    if (!(rate > 0)) return;
    // Stray bytes come at random moments: exponential gaps with the rate's mean.
    const double u = std::max(1e-9, 1.0 - m_behaviour->rng.generateDouble());
    const double ms = -std::log(u) * 1000.0 / rate;
    m_noise.start(int(std::clamp(ms, 1.0, 60000.0)));
}

void Responder::onNoise() {
    // Between answers only: a byte in the middle of one would be a damaged answer, not noise. A silent
    // controller's line still carries it.
    if (m_writer->idle()) {
        QByteArray stray;
        // bounded's upper bound is exclusive, so 1 to 3 bytes, posted straight to the writer
        // without misbehaviours.
        const int n = int(m_behaviour->rng.bounded(1, 4));
        for (int i = 0; i < n; ++i)
            stray.append(char(m_behaviour->rng.bounded(256)));
        m_writer->post({Chunk{0, stray}});
    }
    scheduleNoise();
}

void Responder::onReceived(const QByteArray& bytes) {
    m_buf.append(bytes);
    process();
    // Frames were answered first; an overflow then keeps only the last 512 bytes.
    if (m_buf.size() > kMaxBuffer) m_buf = m_buf.right(kMaxBuffer / 8);
    // Each arrival restarts the quiet time while bytes are waiting.
    if (m_buf.isEmpty())
        m_quiet.stop();
    else
        m_quiet.start();
}

void Responder::process() {
    for (;;) {
        const FrameCut c = m_model->cut(m_buf);
        // Zero consume means the model waits for more bytes.
        if (c.consume <= 0) return;
        const qsizetype n = std::min(c.consume, m_buf.size());
        // Only frames are answered; other cuts are dropped unanswered. n, the request's length,
        // gives the line time before the answer.
        if (c.frame) reply(m_model->answer(QByteArrayView(m_buf).first(n), m_behaviour->now()), n);
        m_buf.remove(0, n);
    }
}

void Responder::onQuiet() {
    // Nothing completes the begun request: it was junk that looked like a start.
    while (!m_buf.isEmpty()) {
        // One byte at a time lets a request that began inside the junk still be framed; the loop
        // ends only with an empty buffer, so an incomplete tail goes as well.
        m_buf.remove(0, 1);
        process();
    }
}

void Responder::reply(const QByteArray& answer, qsizetype requestBytes) {
    const DeviceModel* model = m_model;
    // The model pointer is copied into the corruption callback that the shaping may apply.
    m_writer->post(shapeAnswer(
                       answer, m_behaviour->misbehaviour, m_behaviour->rng,
                       [model](QByteArray a) { return model->corrupt(std::move(a)); }, m_model->startByte()),
                   requestBytes);
}

void Responder::sendJunk() {
    m_writer->post({Chunk{0, junk(m_behaviour->rng, 16, 64, m_model->startByte())}});
}

void Responder::push() {
    // An empty force request pushes nothing; requestBytes is 0 because no request crossed the
    // line.
    const QByteArray request = m_model->forceRequest();
    if (!request.isEmpty()) reply(m_model->answer(request, m_behaviour->now()), 0);
}

// ---- DisplayFeeder ----

DisplayFeeder::DisplayFeeder(DisplayModel* model, Behaviour* behaviour, int periodMs, QObject* parent)
    : QObject(parent), m_model(model), m_behaviour(behaviour) {
    // The period is at least 1 ms.
    m_timer.setInterval(std::max(1, periodMs));
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DisplayFeeder::tick);
    m_timer.start();
}

void DisplayFeeder::addLine(Line* line) {
    // The writer is a child of its line; the QPointer lets tick() forget writers destroyed with
    // their lines.
    m_writers.append(QPointer<PacedWriter>(new PacedWriter(line, m_behaviour)));
}

void DisplayFeeder::tick() {
    m_writers.removeAll(QPointer<PacedWriter>());
    // One display line per tick, but each writer gets its own shapeAnswer call.
    const QByteArray line = m_model->line(m_behaviour->now());
    for (const auto& w : std::as_const(m_writers)) {
        w->post(shapeAnswer(line, m_behaviour->misbehaviour, m_behaviour->rng, &DisplayModel::corrupt, '$'));
    }
}

void DisplayFeeder::sendJunk() {
    m_writers.removeAll(QPointer<PacedWriter>());
    for (const auto& w : std::as_const(m_writers))
        w->post({Chunk{0, junk(m_behaviour->rng, 16, 64, '$')}});
}

} // namespace vuxsim
