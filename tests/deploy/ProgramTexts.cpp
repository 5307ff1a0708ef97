/*
 * Collects the texts that C++ sources hold in string literals and checks quoted document text
 * against them. A small lexer walks each source byte by byte, skipping comments and character
 * literals, decoding escapes and joining literals that only whitespace or comments separate. Each
 * entry is therefore the text as the program holds it. ProgramTexts runs every .cpp and .h file
 * under the given folders through the lexer, Quotes pulls the 「…」 spans out of a document, and
 * QuoteFound matches one span against the collected texts.
 */
#include "ProgramTexts.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace deploytest {

namespace {

bool isIdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendCodePoint(QByteArray& out, char32_t cp) {
    out += QString::fromUcs4(&cp, 1).toUtf8();
}

class Lexer {
public:
    explicit Lexer(const QByteArray& s) : m_s(s) {}

    QStringList run() {
        while (m_i < m_s.size()) {
            const char c = m_s[m_i];
            if (c == '/' && peek(1) == '/') {
                while (m_i < m_s.size() && m_s[m_i] != '\n') ++m_i;
            } else if (c == '/' && peek(1) == '*') {
                // An unterminated block comment swallows the rest of the source.
                const qsizetype end = m_s.indexOf("*/", m_i + 2);
                m_i = end < 0 ? m_s.size() : end + 2;
            } else if (c == '"') {
                ++m_i;
                m_pending += quoted();
                m_inLiteral = true;
            } else if (c == '\'') {
                // A digit separator (1'000) or a character literal ('"', u'/').
                if (m_i > 0 && m_s[m_i - 1] >= '0' && m_s[m_i - 1] <= '9' && hexValue(peek(1)) >= 0) {
                    // The quote sits between a digit and a hex digit, so it is skipped without
                    // ending the run.
                    ++m_i;
                } else {
                    flush();
                    // The scan stops at the closing quote or a newline and steps over each
                    // backslash together with the byte after it, so '\'' ends at its last quote.
                    ++m_i;
                    while (m_i < m_s.size() && m_s[m_i] != '\'' && m_s[m_i] != '\n') m_i += m_s[m_i] == '\\' ? 2 : 1;
                    ++m_i;
                }
            } else if (isIdentChar(c)) {
                const qsizetype start = m_i;
                while (m_i < m_s.size() && isIdentChar(m_s[m_i])) ++m_i;
                const QByteArray word = m_s.mid(start, m_i - start);
                static const QList<QByteArray> prefixes = {"u8", "u", "U", "L"};
                static const QList<QByteArray> rawPrefixes = {"R", "u8R", "uR", "UR", "LR"};
                if (peek(0) == '"' && prefixes.contains(word)) {
                    ++m_i;
                    m_pending += quoted();
                    m_inLiteral = true;
                } else if (peek(0) == '"' && rawPrefixes.contains(word)) {
                    ++m_i;
                    m_pending += raw();
                    m_inLiteral = true;
                } else {
                    // Any other word ends the run, so "a" x "b" gives two texts.
                    flush();
                }
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++m_i;
            } else {
                flush();
                ++m_i;
            }
        }
        flush();
        return m_out;
    }

private:
    // Returns '\0' past the end, so lookahead at the last byte reads nothing out of range.
    char peek(qsizetype ahead) const { return m_i + ahead < m_s.size() ? m_s[m_i + ahead] : '\0'; }

    void flush() {
        if (m_inLiteral) m_out << QString::fromUtf8(m_pending);
        m_pending.clear();
        m_inLiteral = false;
    }

    // The rest of an ordinary literal after its opening quote, decoded.
    QByteArray quoted() {
        QByteArray out;
        // An unterminated literal stops at the newline, and the final ++m_i steps over that
        // newline.
        while (m_i < m_s.size() && m_s[m_i] != '"' && m_s[m_i] != '\n') {
            if (m_s[m_i] != '\\') {
                out += m_s[m_i++];
                continue;
            }
            const char e = peek(1);
            m_i += 2;
            switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            // Takes every following hex digit and keeps the low 8 bits, so \x41 and \x141 both
            // give 'A'.
            case 'x': {
                int v = 0;
                while (hexValue(peek(0)) >= 0) v = v * 16 + hexValue(m_s[m_i++]);
                out += char(v);
                break;
            }
            case 'u':
            case 'U': {
                char32_t cp = 0;
                for (int k = 0; k < (e == 'u' ? 4 : 8) && hexValue(peek(0)) >= 0; ++k)
                    cp = cp * 16 + char32_t(hexValue(m_s[m_i++]));
                appendCodePoint(out, cp);
                break;
            }
            default:
                // Up to three octal digits in all: \101 is 65, 'A'.
                if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    for (int k = 0; k < 2 && peek(0) >= '0' && peek(0) <= '7'; ++k) v = v * 8 + (m_s[m_i++] - '0');
                    out += char(v);
                } else {
                    out += e; // \" \\ \' \?
                }
            }
        }
        ++m_i; // the closing quote
        return out;
    }

    // A raw literal after R": delimiter( ... )delimiter".
    QByteArray raw() {
        const qsizetype open = m_s.indexOf('(', m_i);
        if (open < 0) {
            m_i = m_s.size();
            return {};
        }
        // For R"xy(a)xy" the delimiter is xy, the closing sequence is )xy", and a is returned
        // undecoded.
        const QByteArray close = ')' + m_s.mid(m_i, open - m_i) + '"';
        const qsizetype end = m_s.indexOf(close, open + 1);
        const QByteArray out = m_s.mid(open + 1, (end < 0 ? m_s.size() : end) - open - 1);
        // Without a closing sequence the literal runs to the end of the source.
        m_i = end < 0 ? m_s.size() : end + close.size();
        return out;
    }

    // Held by reference, so a Lexer must not outlive the array it scans.
    const QByteArray& m_s;
    qsizetype m_i = 0;
    QByteArray m_pending;
    bool m_inLiteral = false;
    QStringList m_out;
};

} // namespace

QStringList StringLiterals(const QByteArray& source) {
    return Lexer(source).run();
}

QStringList ProgramTexts(const QStringList& folders) {
    QStringList texts;
    for (const QString& folder : folders) {
        // Recurses into subfolders and visits only files whose names match; files that fail to
        // open are skipped silently.
        QDirIterator it(folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly)) texts += StringLiterals(f.readAll());
        }
    }
    return texts;
}

QStringList Quotes(const QString& document) {
    QStringList quotes;
    // The capture ends at the first 」, so nested marks split early; 「」 gives an empty quote.
    static const QRegularExpression quote(QStringLiteral("「([^」]*)」"));
    for (auto it = quote.globalMatch(document); it.hasNext();) quotes << it.next().captured(1);
    return quotes;
}

bool QuoteFound(const QString& quote, const QStringList& texts) {
    const auto inSome = [&](const QString& piece) {
        return std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(piece); });
    };
    if (quote.isEmpty()) return false;
    if (inSome(quote)) return true;
    // Splitting on U+2026 turns "Saved … files" into "Saved " and " files".
    const QStringList pieces = quote.split(QChar(0x2026), Qt::SkipEmptyParts);
    if (pieces.isEmpty() || !quote.contains(QChar(0x2026))) return false;
    // Each piece may be found in a different text and in any order; a quote that is only "…" has
    // no pieces and fails.
    return std::all_of(pieces.begin(), pieces.end(), inSome);
}

} // namespace deploytest
