/*
 * Encodes samples as checksummed text lines and decodes them back, either one whole line at a time
 * or byte by byte, and turns the display's millisecond counter into increasing window times.
 * encodeFrame builds the body, XORs it through frameChecksum and wraps it in '$', '*HH' and CRLF.
 * decodeLine and FrameParser::feed both go through decode, which checks the frame, the checksum
 * and the five fields. FrameParser keeps a half line in its buffer between feed calls, so bytes
 * may arrive in any chunking. SampleTimeline holds the last counter and time between timeFor calls
 * until reset.
 */
#include "DisplayFrame.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace display {

namespace {

// Largest magnitude in thousandths that parseValue can read back: seven integer digits and three
// decimals.
constexpr qint64 kMaxThousandths = 9'999'999'999; // 9999999.999

enum class LineStatus { Ok, BadFormat, BadChecksum };

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Writes t as an integer part, a dot and exactly three decimals; for example -1234 gives "-1.234"
// and 5 gives "0.005". The t passed here comes from toThousandths and stays within
// ±kMaxThousandths, so negating it cannot overflow.
void appendThousandths(QByteArray& out, qint64 t) {
    if (t < 0) {
        out += '-';
        t = -t;
    }
    out += QByteArray::number(t / 1000);
    out += '.';
    const int frac = int(t % 1000);
    out += char('0' + frac / 100);
    out += char('0' + frac / 10 % 10);
    out += char('0' + frac % 10);
}

// NaN and infinity become 0. Any other value is rounded to the nearest thousandth and clamped to
// the range parseValue accepts; for example 12.3456 gives 12346.
qint64 toThousandths(float v) {
    if (!std::isfinite(v)) return 0;
    const double scaled = std::round(double(v) * 1000.0);
    if (scaled > double(kMaxThousandths)) return kMaxThousandths;
    if (scaled < -double(kMaxThousandths)) return -kMaxThousandths;
    return qint64(scaled);
}

// "<digits>" within the unsigned 32-bit range.
bool parseCounter(QByteArrayView f, quint32& out) {
    // At most 10 digits keeps v within quint64 inside the loop. A 10-digit number such as
    // 4294967296 can still exceed 32 bits, which is why the range check follows.
    if (f.isEmpty() || f.size() > 10) return false;
    quint64 v = 0;
    for (char c : f) {
        if (!isDigit(c)) return false;
        v = v * 10 + quint64(c - '0');
    }
    if (v > std::numeric_limits<quint32>::max()) return false;
    out = quint32(v);
    return true;
}

// "-"? 1..7 digits "." 3 digits.
bool parseValue(QByteArrayView f, float& out) {
    bool negative = false;
    if (!f.isEmpty() && f.front() == '-') {
        negative = true;
        f = f.sliced(1);
    }
    const qsizetype dot = f.indexOf('.');
    // After an optional '-', the dot must follow 1..7 digits and be followed by exactly three. For
    // "12.500" the dot is at 2 and the size is 6 = 2 + 4. A second '-' fails the digit test.
    if (dot < 1 || dot > 7 || f.size() != dot + 4) return false;
    qint64 t = 0;
    for (qsizetype i = 0; i < f.size(); ++i) {
        if (i == dot) continue;
        if (!isDigit(f[i])) return false;
        t = t * 10 + (f[i] - '0');
    }
    // The digits are gathered as one integer of thousandths, so "12.500" gives t = 12500 and out =
    // 12.5.
    out = float(double(negative ? -t : t) / 1000.0);
    return true;
}

LineStatus decode(QByteArrayView line, Sample& s) {
    // The length limit applies to the whole line from '$' through '\n'. After the line end is
    // chopped, at least "$*HH" must remain.
    if (line.size() < 2 || line.size() > kMaxLineBytes || line.front() != '$' || line.back() != '\n')
        return LineStatus::BadFormat;
    line.chop(1);
    if (line.endsWith('\r')) line.chop(1);
    // "...*HH"
    if (line.size() < 4 || line[line.size() - 3] != '*') return LineStatus::BadFormat;
    const int hi = hexValue(line[line.size() - 2]);
    const int lo = hexValue(line[line.size() - 1]);
    if (hi < 0 || lo < 0) return LineStatus::BadFormat;
    // body is the text between '$' and '*', which is the part the checksum covers; a second '*' or
    // '$' inside it makes the line malformed.
    const QByteArrayView body = line.sliced(1, line.size() - 4);
    if (body.contains('*') || body.contains('$')) return LineStatus::BadFormat;
    // hi << 4 | lo rebuilds the byte from its two hex digits, which may be in either case.
    if (frameChecksum(body) != quint8(hi << 4 | lo)) return LineStatus::BadChecksum;

    QByteArrayView fields[5];
    int n = 0;
    qsizetype start = 0;
    // Running i up to body.size() closes the last field at the end of the body. A sixth
    // comma-separated field stops the split at once; empty fields become empty views, and those
    // fail to parse.
    for (qsizetype i = 0; i <= body.size(); ++i) {
        if (i == body.size() || body[i] == ',') {
            if (n == 5) return LineStatus::BadFormat;
            fields[n++] = body.sliced(start, i - start);
            start = i + 1;
        }
    }
    if (n != 5 || fields[0] != "QD") return LineStatus::BadFormat;
    // The fields are parsed into a local Sample, so s is left untouched unless every field parses.
    Sample out{};
    if (!parseCounter(fields[1], out.ms) || !parseValue(fields[2], out.load) ||
        !parseValue(fields[3], out.position) || !parseValue(fields[4], out.extension))
        return LineStatus::BadFormat;
    s = out;
    return LineStatus::Ok;
}

} // namespace

quint8 frameChecksum(QByteArrayView body) {
    quint8 cs = 0;
    for (char c : body)
        cs ^= quint8(c);
    return cs;
}

QByteArray encodeFrame(const Sample& s) {
    QByteArray body = "QD,";
    body += QByteArray::number(s.ms);
    // The three values follow the counter in the order decode reads fields 2 to 4.
    for (float v : {s.load, s.position, s.extension}) {
        body += ',';
        appendThousandths(body, toThousandths(v));
    }
    static const char hex[] = "0123456789ABCDEF";
    const quint8 cs = frameChecksum(body);
    QByteArray line;
    // The extra room covers '$', '*', the two hex digits and CRLF.
    line.reserve(body.size() + 6);
    line += '$';
    line += body;
    line += '*';
    line += hex[cs >> 4];
    line += hex[cs & 0x0F];
    line += "\r\n";
    return line;
}

std::optional<Sample> decodeLine(QByteArrayView line) {
    Sample s{};
    if (decode(line, s) != LineStatus::Ok) return std::nullopt;
    return s;
}

QList<Sample> FrameParser::feed(QByteArrayView bytes) {
    QList<Sample> out;
    for (const char c : bytes) {
        if (c == '$') {
            // A '$' counts a cut-short line only when a line was open. It also ends the dropping
            // of a too-long line.
            if (m_inLine) ++m_counters.cutShort;
            m_inLine = true;
            m_overflow = false;
            m_buf[0] = c;
            m_len = 1;
            continue;
        }
        if (!m_inLine) {
            // Bytes outside a line count as skipped, except the rest of a too-long line, which was
            // already counted once under tooLong.
            if (!m_overflow) ++m_counters.skippedBytes;
            continue;
        }
        // The length is checked before the byte is stored, so m_buf never holds more than
        // kMaxLineBytes bytes. A line exactly kMaxLineBytes long that ends in '\n' still fits.
        if (m_len == kMaxLineBytes) {
            // No line end in time: drop it all up to the next '$'.
            ++m_counters.tooLong;
            m_inLine = false;
            m_overflow = true;
            m_len = 0;
            continue;
        }
        m_buf[m_len++] = c;
        if (c != '\n') continue;

        Sample s{};
        // The buffer is decoded only at '\n'. Whatever the result, the line is finished and the
        // next line needs a new '$'.
        switch (decode(QByteArrayView(m_buf, m_len), s)) {
        case LineStatus::Ok:
            ++m_counters.frames;
            out.append(s);
            break;
        case LineStatus::BadChecksum:
            ++m_counters.badChecksum;
            break;
        case LineStatus::BadFormat:
            ++m_counters.badFormat;
            break;
        }
        m_inLine = false;
        m_len = 0;
    }
    return out;
}

void FrameParser::reset() {
    m_len = 0;
    m_inLine = false;
    m_overflow = false;
}

std::optional<int> SampleTimeline::timeFor(quint32 counter) {
    qint64 t;
    if (!m_started) {
        t = kFirstTimeMs;
    } else if (counter > m_lastCounter && qint64(counter) - qint64(m_lastCounter) <= kMaxStepMs) {
        const qint64 step = qint64(counter) - qint64(m_lastCounter);
        t = m_lastTime + step;
        // Clamping to 1..1000 keeps every later fallback step above 0, so times still strictly
        // increase.
        m_interval = std::clamp<qint64>(step, 1, 1000);
    } else {
        t = m_lastTime + m_interval;
    }
    // The state advances only when a time is returned, so a dropped sample leaves the last counter
    // and time unchanged.
    if (t > std::numeric_limits<int>::max()) return std::nullopt;
    m_started = true;
    m_lastCounter = counter;
    m_lastTime = t;
    return int(t);
}

void SampleTimeline::reset() {
    m_started = false;
    m_lastCounter = 0;
    m_lastTime = 0;
    m_interval = kNominalIntervalMs;
}

} // namespace display
