/*
 * Converts between a request's bytes and its text. FromText keeps only the bytes when rendering
 * them reproduces the text exactly, and otherwise keeps the written text. Each accessor branches
 * on whether a written text is held.
 */
#include "Command.h"

#include "HexText.h"

namespace vux {

namespace {
QString render(const QByteArray& bytes, bool spaced) {
    return BytesToHexText(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(),
                          spaced ? QStringLiteral(" ") : QString());
}
} // namespace

Command Command::FromText(const QString& text) {
    Command c;
    const std::optional<QByteArray> bytes = HexTextToBytes(text);
    if (bytes) {
        c.m_bytes = *bytes;
        c.m_spaced = text.contains(u' ');
        // For example, "FD 07" renders back identically and is held as bytes, while "fd 07"
        // renders as "FD 07" and is kept as written.
        if (render(c.m_bytes, c.m_spaced) == text) return c;
    }
    c.m_written = text;
    return c;
}

QString Command::text() const {
    return m_written.isNull() ? render(m_bytes, m_spaced) : m_written;
}

bool Command::isBlank() const {
    return m_written.isNull() ? m_bytes.isEmpty() : m_written.trimmed().isEmpty();
}

Command Command::trimmed() const {
    return m_written.isNull() ? *this : FromText(m_written.trimmed());
}

std::optional<QByteArray> Command::lineBytes() const {
    if (m_written.isNull()) return m_bytes;
    return HexTextToBytes(m_written);
}

std::optional<QByteArray> Command::usbBytes(qsizetype maxBytes, qsizetype* total) const {
    maxBytes = qMax<qsizetype>(0, maxBytes);
    if (m_written.isNull()) {
        *total = m_bytes.size();
        return m_bytes.left(maxBytes);
    }
    QString digits = m_written.trimmed();
    digits.remove(u' ');
    // For example, "ABC" becomes "ABC0", so *total is 2.
    if (digits.size() % 2) digits += u'0';
    *total = digits.size() / 2;
    // Reads only the first min(total, maxBytes) byte pairs; with maxBytes 0 the result is empty.
    return HexTextToBytes(digits.left(2 * qMin(*total, maxBytes)));
}

std::optional<uint16_t> Command::code() const {
    QString digits;
    if (m_written.isNull()) {
        // Bytes 2 and 3 are characters 5 to 8.
        if (m_bytes.size() >= 4) return uint16_t(uint8_t(m_bytes[2]) << 8 | uint8_t(m_bytes[3]));
        if (m_bytes.size() == 3) return uint16_t(uint8_t(m_bytes[2]));
        return std::nullopt;
    }
    digits = m_written;
    digits.remove(u' ');
    bool ok = false;
    // For "0103000A001E", characters 5 to 8 are "000A", giving 10.
    const uint v = digits.mid(4, 4).trimmed().toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return uint16_t(v);
}

QStringList CommandTexts(const CommandList& list) {
    QStringList out;
    out.reserve(list.size());
    for (const Command& c : list)
        out << c.text();
    return out;
}

} // namespace vux
