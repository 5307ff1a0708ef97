#pragma once
// One request to a controller as it goes on the line: its bytes, and how the history line writes it
// (the pairs with or without blanks, as the request was written). Requests the driver builds are held
// as bytes only; a text that the bytes cannot give back exactly (an odd last digit, lower case, other
// blanks, or no hex at all) is kept as it was written, so the history shows it and each link reads it
// by its own rule.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace vux {

class Command {
public:
    Command() = default;
    // The bytes, written as upper-case pairs separated by blanks (spaced) or not.
    explicit Command(QByteArray bytes, bool spaced = false) : m_bytes(std::move(bytes)), m_spaced(spaced) {}
    Command(const uint8_t* bytes, int n, bool spaced)
        : Command(QByteArray(reinterpret_cast<const char*>(bytes), n), spaced) {}
    // A request given as text ("FD 07 01 00 00 00 00 00 05", "0103000A001EE5C0").
    static Command FromText(const QString& text);

    // The text as written: the history line shows it.
    QString text() const;
    // Nothing but blanks (or nothing at all): no request to send or resend.
    bool isBlank() const;
    // Without blanks around the text (a request the driver built has none).
    Command trimmed() const;

    // The bytes for the serial line and TCP: blanks removed, two digits per byte, an odd last digit
    // ignored; nullopt when a pair is not hex.
    std::optional<QByteArray> lineBytes() const;
    // The bytes for a USB report: the text trimmed, blanks removed, an odd last digit padded with "0".
    // *total gets the number of bytes of the whole command; at most maxBytes of them are read and
    // returned (nullopt when one of those pairs is not hex).
    std::optional<QByteArray> usbBytes(qsizetype maxBytes, qsizetype* total) const;
    // The value of hex characters 5 to 8 of the text without blanks (LastCmdCode); nullopt when they do
    // not read as a number.
    std::optional<uint16_t> code() const;
    // The bytes of a request the driver built (empty for a text kept as written that is not hex).
    const QByteArray& bytes() const { return m_bytes; }

    bool operator==(const Command& o) const = default;

private:
    QByteArray m_bytes;
    bool m_spaced = false;
    QString m_written; // set only when the bytes and the spacing do not give the text back
};

using CommandList = QList<Command>;

// The texts of a queue, in order (what the history and the tests read).
QStringList CommandTexts(const CommandList& list);

} // namespace vux
