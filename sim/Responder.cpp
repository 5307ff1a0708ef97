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

void PacedWriter::post(const QList<Chunk>& chunks) {
    const double now = double(m_clock.nsecsElapsed()) / 1e6;
    double t = std::max(now, m_lastDueMs);
    const int baud = m_behaviour->paceBaud;
    for (const Chunk& c : chunks) {
        if (qsizetype(m_queue.size()) >= kMaxPending) break; // a flood of requests: later answers are lost
        t += std::max(0, c.delayMs);
        if (baud > 0) {
            t = std::max(t, m_lineFreeMs) + double(c.bytes.size()) * 10.0 * 1000.0 / double(baud);
            m_lineFreeMs = t;
        }
        m_queue.push_back({t, c.bytes});
    }
    m_lastDueMs = t;
    flush();
}

void PacedWriter::flush() {
    const double now = double(m_clock.nsecsElapsed()) / 1e6;
    while (!m_queue.empty() && m_queue.front().dueMs <= now + 0.5) {
        if (m_line) m_line->send(m_queue.front().bytes);
        m_queue.pop_front();
    }
    if (!m_queue.empty()) m_timer.start(int(std::ceil(m_queue.front().dueMs - now)));
}

// ---- Responder ----

Responder::Responder(Line* line, DeviceModel* model, Behaviour* behaviour)
    : QObject(line), m_model(model), m_behaviour(behaviour), m_writer(new PacedWriter(line, behaviour)) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &Responder::onQuiet);
    connect(line, &Line::received, this, &Responder::onReceived);
}

void Responder::onReceived(const QByteArray& bytes) {
    m_buf.append(bytes);
    process();
    if (m_buf.size() > kMaxBuffer) m_buf = m_buf.right(kMaxBuffer / 8);
    if (m_buf.isEmpty())
        m_quiet.stop();
    else
        m_quiet.start();
}

void Responder::process() {
    for (;;) {
        const FrameCut c = m_model->cut(m_buf);
        if (c.consume <= 0) return;
        const qsizetype n = std::min(c.consume, m_buf.size());
        if (c.frame) reply(m_model->answer(QByteArrayView(m_buf).first(n), m_behaviour->now()));
        m_buf.remove(0, n);
    }
}

void Responder::onQuiet() {
    // Nothing completes the begun request: it was junk that looked like a start.
    while (!m_buf.isEmpty()) {
        m_buf.remove(0, 1);
        process();
    }
}

void Responder::reply(const QByteArray& answer) {
    const DeviceModel* model = m_model;
    m_writer->post(shapeAnswer(
        answer, m_behaviour->misbehaviour, m_behaviour->rng,
        [model](QByteArray a) { return model->corrupt(std::move(a)); }, m_model->startByte()));
}

void Responder::sendJunk() {
    m_writer->post({Chunk{0, junk(m_behaviour->rng, 16, 64, m_model->startByte())}});
}

void Responder::push() {
    const QByteArray request = m_model->forceRequest();
    if (!request.isEmpty()) reply(m_model->answer(request, m_behaviour->now()));
}

// ---- DisplayFeeder ----

DisplayFeeder::DisplayFeeder(DisplayModel* model, Behaviour* behaviour, int periodMs, QObject* parent)
    : QObject(parent), m_model(model), m_behaviour(behaviour) {
    m_timer.setInterval(std::max(1, periodMs));
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DisplayFeeder::tick);
    m_timer.start();
}

void DisplayFeeder::addLine(Line* line) {
    m_writers.append(QPointer<PacedWriter>(new PacedWriter(line, m_behaviour)));
}

void DisplayFeeder::tick() {
    m_writers.removeAll(QPointer<PacedWriter>());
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
