// The command-text codecs: any text through the hex readers and decoders, any bytes and indices
// through the checksums, and the request builders read back.
#include "FuzzSupport.h"

#include "codecs/HexText.h"

#include <cmath>
#include <cstring>

using namespace fuzzsupport;
using namespace vux;

namespace {
// Gives the value of one hex digit in either case, or -1, and serves as the reference for which
// pairs count as hex.
int digit(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

// The codecs on one text.
void texts(const QString& text, int p) {
    QString bare = text;
    bare.remove(u' ');
    const auto bytes = HexTextToBytes(text);
    bool allHex = true;
    // Only the largest even number of characters is tested, because a last unpaired digit is
    // ignored: "AB C" becomes "ABC", and only "AB" is checked.
    for (qsizetype i = 0; i < bare.size() / 2 * 2; ++i) allHex = allHex && digit(bare[i]) >= 0;
    Check(bytes.has_value() == allHex, "HexTextToBytes refuses exactly the texts with a non-hex pair");
    if (bytes) {
        Check(bytes->size() == bare.size() / 2, "one byte per pair, an odd digit ignored");
        const QString back = BytesToHexText(reinterpret_cast<const uint8_t*>(bytes->constData()), bytes->size());
        // The bytes must read back as the same digits in upper case with the spaces removed,
        // whatever case the input used.
        Check(back == bare.left(bytes->size() * 2).toUpper(), "bytes read back as the same digits");
    }
    const int sum = CalcHexSum(text);
    Check(sum >= -1 && sum <= 255, "CalcHexSum in -1..255");
    // A blank text is only range-checked; otherwise the sum must match the bytes of the trimmed
    // text, or be -1 when that text does not decode.
    if (!text.trimmed().isEmpty()) {
        const auto trimmed = HexTextToBytes(text.trimmed());
        if (trimmed) {
            unsigned s = 0;
            for (char c : *trimmed) s += uint8_t(c);
            Check(sum == int(s & 0xFF), "CalcHexSum is the low byte of the sum");
        } else {
            Check(sum == -1, "CalcHexSum of a non-hex text is -1");
        }
    }
    const float be = HexToSingleBE(text, p);
    const float le = HexToSingleLE(text, p);
    const double i32 = HexToInt32BE(text, p);
    Check(std::isfinite(be) && std::isfinite(le), "decoded singles are finite");
    Check(i32 >= -2147483648.0 && i32 <= 2147483647.0 && i32 == std::floor(i32), "decoded integer in range");
    // The little-endian decoder must return a value already rounded to one decimal: 12.3 passes
    // this check, but 12.34 would fail it.
    const float rounded = float(std::nearbyint(double(le) * 10.0) / 10.0);
    Check(std::isfinite(rounded) && le == rounded, "little-endian single is rounded to one decimal");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    // The header is a mode byte and a signed position p in -128..127, and take(size) then takes
    // everything that is left.
    const uint8_t mode = in.byte();
    const int p = int(int8_t(in.byte()));
    const std::vector<uint8_t> rest = in.take(size);
    const char* chars = reinterpret_cast<const char*>(rest.data());
    const qsizetype n = qsizetype(rest.size());

    // The same bytes as Latin-1 (every byte a character) and as UTF-8 (any character at all).
    texts(QString::fromLatin1(chars, n), p);
    texts(QString::fromUtf8(chars, n), p);

    // The Modbus CRC over any index range, also ranges past the data.
    if (n >= 4) {
        // Signed bytes times 4 give indices in -512..508, so ranges can start before the data or
        // end past it; bytes 02 FF give first 8 and last -4, an empty range.
        const int first = int(int8_t(rest[0])) * 4, last = int(int8_t(rest[1])) * 4;
        const int crc = CalcModbusCRC(rest.data(), n, first, last);
        Check(crc >= 0 && crc <= 0xFFFF, "CRC is 16 bits");
        if (last < first) Check(crc == 0xFFFF, "an empty range gives the start value");
    }
    // A frame followed by its CRC (low byte first) checks to zero.
    if (n > 0 && n < 300) {
        // The input is capped below 300 bytes so that each run copies and checksums a frame of
        // limited size.
        std::vector<uint8_t> frame(rest);
        const int crc = CalcModbusCRC(frame.data(), n, 0, n - 1);
        // The CRC is appended low byte first; recomputing it over all n + 2 bytes must then give
        // zero.
        frame.push_back(uint8_t(crc & 0xFF));
        frame.push_back(uint8_t(crc >> 8));
        Check(CalcModbusCRC(frame.data(), n + 2, 0, n + 1) == 0, "frame with its CRC checks to zero");
    }

    // The request builders: the digits decode, the CRC holds, a written float reads back.
    if (n >= 6) {
        // The address and count come from the first four bytes, big-endian, and the float's bits
        // come from the last four bytes.
        const uint16_t address = uint16_t(rest[0] << 8 | rest[1]);
        const uint16_t count = uint16_t(rest[2] << 8 | rest[3]);
        const QString read = MakeReadCmd(address, count);
        // Sixteen digits make 8 bytes, so CRC indices 0..7 cover the whole request; the 26-digit
        // write request likewise makes 13 bytes, indices 0..12.
        Check(read.size() == 16, "read request is 16 digits");
        const auto rb = HexTextToBytes(read);
        Check(rb && CalcModbusCRC(reinterpret_cast<const uint8_t*>(rb->constData()), rb->size(), 0, 7) == 0,
              "read request carries its CRC");
        uint32_t bits;
        std::memcpy(&bits, rest.data() + n - 4, 4);
        float v;
        std::memcpy(&v, &bits, 4);
        const QString write = MakeWriteFloatCmd(address, v);
        Check(write.size() == 26, "write request is 26 digits");
        const auto wb = HexTextToBytes(write);
        Check(wb && CalcModbusCRC(reinterpret_cast<const uint8_t*>(wb->constData()), wb->size(), 0, 12) == 0,
              "write request carries its CRC");
        const float back = HexToSingleBE(write, 15);
        if (std::isfinite(v)) Check(std::memcmp(&back, &v, 4) == 0, "written float reads back bit for bit");
        else Check(back == 0.0f, "a non-finite float reads back as 0");
    }

    // The connection string names its file, whatever the name holds apart from the separator.
    const QString text = QString::fromUtf8(chars, n);
    // The UTF-8 text is split in half, with the first half used as the file name and the second as
    // the password or the separator.
    const qsizetype cut = text.size() / 2;
    const QString file = text.left(cut), password = text.mid(cut);
    if (!(mode & 1)) {
        const QString conn = MakeConnStr(file, password);
        // Only names without ';' and with a non-blank file are held to the rule, since those cases
        // can be read back unambiguously.
        if (!file.contains(u';') && !password.contains(u';') && !file.trimmed().isEmpty())
            Check(ConnStrDataSource(conn) == file.trimmed(), "connection string names its file");
    } else {
        const QStringList list = text.split(u'\n');
        Check(JoinList(list, password) == list.join(password.trimmed()), "JoinList joins with the trimmed separator");
    }
    return 0;
}
