#pragma once
// Frames of the digital force display: one text line per sample,
//   $QD,<ms>,<load_kN>,<position_mm>,<extension_mm>*<CS>\r\n
// with CS the XOR of every byte between '$' and '*' as two hex digits (docs/display-frame.md).
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>
#include <optional>

namespace display {

struct Sample {
    quint32 ms;      // the display's own millisecond counter
    float load;      // kN
    float position;  // mm
    float extension; // mm
};

// Longest line accepted, from '$' to the line feed.
inline constexpr int kMaxLineBytes = 96;

// One complete line; values beyond ±9999999.999 are clamped and a non-finite value is sent as 0.
QByteArray encodeFrame(const Sample& s);

// XOR of the bytes given (the part between '$' and '*').
quint8 frameChecksum(QByteArrayView body);

// Decodes one line from '$' up to and including its line end ("\r\n", or "\n" alone).
std::optional<Sample> decodeLine(QByteArrayView line);

// Takes the bytes as they arrive and hands back one Sample per good line. Bytes before a '$' are
// skipped; a '$' inside a line starts over, so a half line never swallows the good line after it;
// a line longer than kMaxLineBytes is dropped up to the next '$'.
class FrameParser {
public:
    struct Counters {
        quint64 frames = 0;       // good lines
        quint64 badChecksum = 0;  // well formed but the checksum differs
        quint64 badFormat = 0;    // wrong field count, number or checksum text
        quint64 tooLong = 0;      // no line end within kMaxLineBytes
        quint64 cutShort = 0;     // a new '$' before the line end
        quint64 skippedBytes = 0; // bytes outside any line
    };

    QList<Sample> feed(QByteArrayView bytes);
    const Counters& counters() const { return m_counters; }
    quint64 droppedLines() const {
        return m_counters.badChecksum + m_counters.badFormat + m_counters.tooLong + m_counters.cutShort;
    }
    // Forgets a half line (port reopened); the counters stay.
    void reset();

private:
    char m_buf[kMaxLineBytes];
    int m_len = 0;
    bool m_inLine = false;
    bool m_overflow = false; // dropping a too long line until the next '$'
    Counters m_counters;
};

// Turns the display's counter into the times handed to the windows: the first sample is at
// kFirstTimeMs, later ones follow the counter. A counter that does not move forward (display
// switched off and on, or wrapped), or leaps ahead by more than kMaxStepMs, starts a new base one
// frame interval after the last time, so times strictly increase. The first time is not 0 because
// the windows take 0 as "no sample yet", and not below 1000 so the first sample opens a new second.
class SampleTimeline {
public:
    static constexpr qint64 kFirstTimeMs = 1000;
    static constexpr qint64 kNominalIntervalMs = 100;
    static constexpr qint64 kMaxStepMs = 10 * 60 * 1000;

    // nullopt once the time would leave the int range (weeks of counting): the sample is dropped.
    std::optional<int> timeFor(quint32 counter);
    void reset();

private:
    bool m_started = false;
    quint32 m_lastCounter = 0;
    qint64 m_lastTime = 0;
    qint64 m_interval = kNominalIntervalMs; // last forward step of the counter, 1..1000 ms
};

} // namespace display
