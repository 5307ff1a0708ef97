#pragma once
// A serial port that hands received bytes over as bursts. A burst ends as soon as the bytes make a whole
// answer of the active protocol (the answer check); anything else is gathered until the line has been
// quiet for the read-interval gap, or until it has been held as long as the awaited answer takes on the
// line at the baud rate (with a margin), so a long answer at a low baud rate is never cut for age and a
// line that never falls quiet still hands its bytes over. A burst also ends at a size bound. What is cut
// anyway (a gap inside an answer) is no loss: the receive loop keeps a partial answer for what follows.
#include "Link.h"

#include <QByteArray>
#include <QSerialPort>
#include <QTimer>
#include <chrono>
#include <functional>

namespace vux {

constexpr int kReadIntervalGapMs = 100;
constexpr int kMaxBurstBytes = 512;

class SerialLink : public Link {
    Q_OBJECT
public:
    explicit SerialLink(const QString& objectName, QObject* parent = nullptr);
    // Opens "Com" + n (see platform::serialPortPath) at the baud rate, 8N1, no flow control, DTR and RTS
    // on. Returns false with the reason in *error.
    bool open(int comPort, int baudRate, const QString& folder, QString* error);
    LinkKind kind() const override { return LinkKind::Serial; }
    void close() override;
    bool isOpen() const override { return m_port.isOpen(); }
    // Writes the bytes; true when the port took them all.
    bool write(const QByteArray& bytes) override;
    void setGapMs(int ms);
    int gapMs() const { return m_gap.interval(); }
    // The answer to the request just written is this long: a burst may be held for its time on the
    // line (at the baud rate, a quarter more and a margin) on top of the gap.
    void expectAnswer(int answerBytes);
    // The longest a burst is held before it is handed over, whole answer or not.
    int maxBurstAgeMs() const { return m_age.interval(); }
    // True when the gathered bytes end with a whole answer: they go at once, without the gap. Without a
    // check every burst waits for the gap.
    using AnswerCheck = std::function<bool(const QByteArray& pending)>;
    void setAnswerCheck(AnswerCheck check) { m_answerCheck = std::move(check); }
    // When the port last had bytes to read (monotonic clock).
    std::chrono::steady_clock::time_point lastArrival() const { return m_lastArrival; }
    // Bytes are gathered and not handed over yet, or the silence after the last one (SilenceLeftMs, the
    // silence between two Modbus frames, which a master keeps before it sends) has not passed: the far
    // end is still sending.
    bool receiving() const { return !m_pending.isEmpty() || silenceLeftMs() > 0; }
    // What is left of that silence after the last byte (0 or less: it has passed).
    double silenceLeftMs() const;

    // bytesReceived carries one burst; communicationError says the port failed after it was open
    // (adapter pulled, pseudo-terminal gone).

private:
    void onReadyRead();
    void flush();

    QSerialPort m_port;
    QTimer m_gap;
    QTimer m_age;
    int m_baud = 0;
    int m_answerBytes = 0;
    QByteArray m_pending;
    AnswerCheck m_answerCheck;
    std::chrono::steady_clock::time_point m_lastArrival{};
};

} // namespace vux
