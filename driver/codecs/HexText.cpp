/*
 * Converts between hex text and bytes, reads 4-byte numbers at a 1-based character position of a
 * hex text, and builds and reads database connection strings. The position readers share fourBytes
 * and map a short or non-hex text to zero, and the float readers map non-finite values to zero.
 */
#include "HexText.h"

#include <cmath>
#include <cstring>

namespace vux {

namespace {
int hexDigit(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

// Four bytes from character position p (1-based); false when out of range or not hex.
bool fourBytes(const QString& text, int p, uint8_t out[4]) {
    // Position 1 needs characters 1 to 8, so the text must hold at least p + 7 characters.
    if (p < 1 || qsizetype(p) - 1 + 8 > text.size()) return false;
    for (int k = 0; k < 4; ++k) {
        const int hi = hexDigit(text[p - 1 + 2 * k]);
        const int lo = hexDigit(text[p + 2 * k]);
        if (hi < 0 || lo < 0) return false;
        out[k] = uint8_t(hi * 16 + lo);
    }
    return true;
}

float floatFromBE(const uint8_t b[4]) {
    const uint32_t u = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
} // namespace

std::optional<QByteArray> HexTextToBytes(const QString& text) {
    QString t = text;
    t.remove(u' ');
    // An odd last digit is dropped: "ABC" gives one byte, 0xAB.
    const qsizetype n = t.size() / 2;
    QByteArray out(n, '\0');
    for (qsizetype i = 0; i < n; ++i) {
        const int hi = hexDigit(t[2 * i]);
        const int lo = hexDigit(t[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = char(hi * 16 + lo);
    }
    return out;
}

QString BytesToHexText(const uint8_t* data, qsizetype n, const QString& sep) {
    static const char digits[] = "0123456789ABCDEF";
    QString s;
    s.reserve(n * (2 + sep.size()));
    for (qsizetype i = 0; i < n; ++i) {
        if (i && !sep.isEmpty()) s += sep;
        s += QLatin1Char(digits[data[i] >> 4]);
        s += QLatin1Char(digits[data[i] & 15]);
    }
    return s;
}

// Byte sum modulo 256, or -1 for a blank or non-hex text: "01 02 FF" sums to 0x102 and gives 2.
int CalcHexSum(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return -1;
    const auto bytes = HexTextToBytes(t);
    if (!bytes) return -1;
    unsigned sum = 0;
    for (char c : *bytes) sum += uint8_t(c);
    return int(sum & 0xFF);
}

float SingleFromBE(const uint8_t* b) {
    const float f = floatFromBE(b);
    return std::isfinite(f) ? f : 0.0f; // covers FF FF FF FF (NaN) and FF 80 00 00 (-inf)
}

float SingleFromLE(const uint8_t* b) {
    // The bytes are reversed so the big-endian reader can decode them.
    const uint8_t be[4] = {b[3], b[2], b[1], b[0]};
    const float f = floatFromBE(be);
    if (!std::isfinite(f)) return 0.0f;
    // One decimal, ties to even (the default rounding mode of nearbyint).
    const double r = std::nearbyint(double(f) * 10.0) / 10.0;
    return float(r);
}

double Int32FromBE(const uint8_t* b) {
    const uint32_t u = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    // The cast makes the top bit a sign: FF FF FF FE gives -2.
    return double(int32_t(u));
}

float HexToSingleBE(const QString& text, int p) {
    uint8_t b[4];
    return fourBytes(text, p, b) ? SingleFromBE(b) : 0.0f;
}

float HexToSingleLE(const QString& text, int p) {
    uint8_t b[4];
    return fourBytes(text, p, b) ? SingleFromLE(b) : 0.0f;
}

double HexToInt32BE(const QString& text, int p) {
    uint8_t b[4];
    return fourBytes(text, p, b) ? Int32FromBE(b) : 0.0;
}

// Blanks around the separator are dropped: ", " joins with ",".
QString JoinList(const QStringList& list, const QString& separator) { return list.join(separator.trimmed()); }

QString MakeConnStr(const QString& file, const QString& password) {
    QStringList parts{QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0")};
    const QString pw = password.trimmed();
    // The password part appears only when the password is not blank.
    if (!pw.isEmpty()) parts << QStringLiteral("Jet OLEDB:Database Password=") + pw;
    parts << QStringLiteral("Data Source=") + file.trimmed();
    parts << QStringLiteral("Persist Security Info=False");
    return parts.join(u';');
}

QString ConnStrDataSource(const QString& connStr) {
    for (const QString& part : connStr.split(u';')) {
        if (part.startsWith(QStringLiteral("Data Source="), Qt::CaseInsensitive))
            return part.mid(int(sizeof("Data Source=")) - 1);
    }
    return QString();
}

} // namespace vux
