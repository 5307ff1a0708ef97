/*
 * Converts between hex text, bytes and numbers for the protocol code. Hex strings become bytes and
 * back, and four-byte groups at a character position become big- or little-endian floats or signed
 * integers. Modbus RTU read and float-write requests are built with their CRC. Malformed input
 * gives 0, -1 or nullopt rather than an error. The file also builds and parses the
 * semicolon-separated connection strings that name the test-point file.
 */
#include "ut_public.h"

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
    // Needs eight characters from p: p = 1 reads characters 1 to 8, taken as the pairs 1-2, 3-4,
    // 5-6 and 7-8.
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
    // Spaces are dropped first; with an odd count of digits, the last one is ignored.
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
        // The separator goes only between bytes, and the digits are upper case.
        if (i && !sep.isEmpty()) s += sep;
        s += QLatin1Char(digits[data[i] >> 4]);
        s += QLatin1Char(digits[data[i] & 15]);
    }
    return s;
}

int CalcHexSum(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return -1;
    const auto bytes = HexTextToBytes(t);
    if (!bytes) return -1;
    unsigned sum = 0;
    // Sum modulo 256: "01 02 FF" sums to 0x102 and gives 2.
    for (char c : *bytes) sum += uint8_t(c);
    return int(sum & 0xFF);
}

// Modbus CRC-16 (start FFFF, reflected polynomial A001) over bytes first..last, with both bounds
// clipped to the buffer.
int CalcModbusCRC(const uint8_t* bytes, qsizetype size, qsizetype first, qsizetype last) {
    uint16_t crc = 0xFFFF;
    if (first < 0) first = 0;
    if (last >= size) last = size - 1;
    for (qsizetype i = first; i <= last; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

namespace {
QString withCrc(QByteArray frame) {
    const int crc = CalcModbusCRC(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size(), 0,
                                  frame.size() - 1);
    // Low CRC byte first, as Modbus RTU sends it.
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return BytesToHexText(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size());
}
} // namespace

// A read answer holds station, function, byte count, two bytes per register and two CRC bytes, so
// 30 registers give 65. A write answer is 8 bytes. Any other function, or fewer than six bytes,
// gives 0.
int ModbusAnswerLength(const uint8_t* request, qsizetype n) {
    if (n < 6) return 0;
    const int count = request[4] << 8 | request[5];
    if (request[1] == MODBUS_FC_READ_HOLDING_REGISTERS) return 5 + 2 * count;
    if (request[1] == MODBUS_FC_WRITE_MULTIPLE_REGISTERS) return 8;
    return 0;
}

// Station 1, function 3: MakeReadCmd(10, 30) starts 01 03 00 0A 00 1E, followed by the CRC.
QString MakeReadCmd(uint16_t address, uint16_t count) {
    QByteArray f;
    f.append(char(0x01)).append(char(0x03));
    f.append(char(address >> 8)).append(char(address & 0xFF));
    f.append(char(count >> 8)).append(char(count & 0xFF));
    return withCrc(f);
}

QString MakeWriteFloatCmd(uint16_t address, float value) {
    uint32_t u;
    std::memcpy(&u, &value, 4);
    QByteArray f;
    f.append(char(0x01)).append(char(0x10));
    f.append(char(address >> 8)).append(char(address & 0xFF));
    f.append(char(0x00)).append(char(0x02)).append(char(0x04));
    f.append(char(u >> 24)).append(char((u >> 16) & 0xFF)).append(char((u >> 8) & 0xFF)).append(char(u & 0xFF));
    return withCrc(f);
}

float SingleFromBE(const uint8_t* b) {
    const float f = floatFromBE(b);
    return std::isfinite(f) ? f : 0.0f; // covers FF FF FF FF (NaN) and FF 80 00 00 (-inf)
}

float SingleFromLE(const uint8_t* b) {
    // The bytes are reversed into big-endian order; non-finite values then read as 0.
    const uint8_t be[4] = {b[3], b[2], b[1], b[0]};
    const float f = floatFromBE(be);
    if (!std::isfinite(f)) return 0.0f;
    // One decimal, ties to even (the default rounding mode of nearbyint).
    const double r = std::nearbyint(double(f) * 10.0) / 10.0;
    return float(r);
}

double Int32FromBE(const uint8_t* b) {
    const uint32_t u = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    // The cast keeps the sign: FF FF FF FE gives -2.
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

// The separator is trimmed first, so ", " joins with a bare comma.
QString JoinList(const QStringList& list, const QString& separator) { return list.join(separator.trimmed()); }

QString MakeConnStr(const QString& file, const QString& password) {
    QStringList parts{QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0")};
    const QString pw = password.trimmed();
    // The password entry appears only when the trimmed password is not empty.
    if (!pw.isEmpty()) parts << QStringLiteral("Jet OLEDB:Database Password=") + pw;
    parts << QStringLiteral("Data Source=") + file.trimmed();
    parts << QStringLiteral("Persist Security Info=False");
    return parts.join(u';');
}

QString ConnStrDataSource(const QString& connStr) {
    for (const QString& part : connStr.split(u';')) {
        // The match ignores case; sizeof counts the terminator, hence the -1, which skips exactly
        // the 12 prefix characters.
        if (part.startsWith(QStringLiteral("Data Source="), Qt::CaseInsensitive))
            return part.mid(int(sizeof("Data Source=")) - 1);
    }
    return QString();
}

} // namespace vux
