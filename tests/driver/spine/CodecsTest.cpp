// The worked examples of the command texts and value codecs.
#include "codecs/Command.h"
#include "codecs/HexText.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace vux;

TEST(Codecs, HexSum) {
    struct {
        const char* text;
        int sum;
    } cases[] = {{"FD 07 E2 00 00 00 00 00", 0xE6}, {"FD 08 00 00 00 00 00 00", 0x05}, {"FD0701000000000", 0x05},
                 {"  ", -1},                       {"", -1},                        {"ZZ", -1},
                 {"FD 07 01 00 00 00 00 00", 0x05}, {"FD 07 D0 00 00 00 00 00", 0xD4}};
    for (const auto& c : cases) EXPECT_EQ(CalcHexSum(QString::fromLatin1(c.text)), c.sum) << c.text;
}

TEST(Codecs, PollTextsCarryTheirChecksums) {
    for (const char* t : {"FD 08 00 00 00 00 00 00 05", "FD 07 01 00 00 00 00 00 05", "FD 07 02 00 00 00 00 00 06",
                          "FD 07 04 00 00 00 00 00 08", "FD 07 06 00 00 00 00 00 0A", "FD 07 08 00 00 00 00 00 0C",
                          "FD 07 10 00 00 00 00 00 14", "FD 07 20 00 00 00 00 00 24", "FD 07 E0 00 00 00 00 00 E4",
                          "FD 07 D0 00 00 00 00 00 D4", "FD 07 E2 00 00 00 00 00 E6", "FD 07 D2 00 00 00 00 00 D6",
                          "FD 07 05 00 00 00 00 00 09"}) {
        const QString s = QString::fromLatin1(t);
        EXPECT_EQ(CalcHexSum(s.left(23)), s.right(2).toInt(nullptr, 16)) << t;
    }
}

TEST(Codecs, ModbusRequests) {
    EXPECT_EQ(MakeReadCmd(10, 30), QStringLiteral("0103000A001EE5C0"));
    const auto b = HexTextToBytes(QStringLiteral("01 03 00 0A 00 1E"));
    ASSERT_TRUE(b);
    const int crc = CalcModbusCRC(reinterpret_cast<const uint8_t*>(b->constData()), b->size(), 0, 5);
    EXPECT_EQ(crc & 0xFF, 0xE5);
    EXPECT_EQ(crc >> 8, 0xC0);
    EXPECT_EQ(CalcModbusCRC(reinterpret_cast<const uint8_t*>(b->constData()), b->size(), 3, 2), 0xFFFF);
    // A last index past the data is not read beyond it.
    EXPECT_EQ(CalcModbusCRC(reinterpret_cast<const uint8_t*>(b->constData()), b->size(), 0, 100), crc);
    const QString w = MakeWriteFloatCmd(170, 1.0f);
    EXPECT_EQ(w.size(), 26);
    EXPECT_TRUE(w.startsWith(QStringLiteral("011000AA0002043F800000")));
    const auto wb = HexTextToBytes(w);
    const int wcrc = CalcModbusCRC(reinterpret_cast<const uint8_t*>(wb->constData()), wb->size(), 0, 10);
    EXPECT_EQ(uint8_t(wb->at(11)), wcrc & 0xFF);
    EXPECT_EQ(uint8_t(wb->at(12)), wcrc >> 8);
}

TEST(Codecs, FloatDecoders) {
    struct {
        const char* text;
        float le;
    } le[] = {{"0000803F", 1.0f}, {"CDCC8C3F", 1.1f}, {"6666A63F", 1.3f}, {"FFFFFFFF", 0.0f},
              {"000080FF", 0.0f}, {"0000807F", 0.0f}, {"0000C07F", 0.0f}, {"00002041", 10.0f},
              {"0000", 0.0f},     {"XX00803F", 0.0f}, {"3333A33F", 1.3f}};
    for (const auto& c : le) EXPECT_EQ(HexToSingleLE(QString::fromLatin1(c.text), 1), c.le) << c.text;
    // One decimal, ties to even: 0.25 → 0.2, 0.35 (as a single, a bit above) → 0.4.
    EXPECT_EQ(HexToSingleLE(QStringLiteral("0000803E"), 1), 0.2f);
    EXPECT_EQ(HexToSingleBE(QStringLiteral("3F800000"), 1), 1.0f);
    EXPECT_EQ(HexToSingleBE(QStringLiteral("FFFFFFFF"), 1), 0.0f);
    EXPECT_EQ(HexToSingleBE(QStringLiteral("FF800000"), 1), 0.0f);
    EXPECT_EQ(HexToSingleBE(QStringLiteral("7F800000"), 1), 0.0f);
    EXPECT_EQ(HexToSingleBE(QStringLiteral("7FC00001"), 1), 0.0f);
    EXPECT_EQ(HexToSingleBE(QStringLiteral("AA3F800000"), 3), 1.0f);
    EXPECT_EQ(HexToInt32BE(QStringLiteral("FFFFFFFE"), 1), -2.0);
    EXPECT_EQ(HexToInt32BE(QStringLiteral("00003039"), 1), 12345.0);
    EXPECT_EQ(HexToInt32BE(QStringLiteral("0030"), 1), 0.0);
}

TEST(Codecs, ListsAndConnectionStrings) {
    EXPECT_EQ(JoinList({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral(" ; ")), QStringLiteral("a;b"));
    EXPECT_EQ(JoinList({}, QStringLiteral(",")), QString());
    EXPECT_EQ(MakeConnStr(QStringLiteral(" /x/ExpResult.mdb "), QStringLiteral("  ")),
              QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/x/ExpResult.mdb;Persist Security Info=False"));
    const QString withPw = MakeConnStr(QStringLiteral("a.mdb"), QStringLiteral(" pw "));
    EXPECT_EQ(withPw, QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=pw;Data Source=a.mdb;"
                                     "Persist Security Info=False"));
    EXPECT_EQ(ConnStrDataSource(withPw), QStringLiteral("a.mdb"));
    EXPECT_EQ(HexTextToBytes(QStringLiteral("ABC")), QByteArray("\xAB", 1));
    EXPECT_FALSE(HexTextToBytes(QStringLiteral("GG")));
}

// A command keeps its bytes for the links and gives the history its text back exactly as written;
// each link reads a text the bytes cannot stand for by its own rule.
TEST(Codecs, CommandsKeepTheirBytesAndTheirWrittenForm) {
    struct Case {
        const char* text;
        const char* line; // bytes on the serial line and TCP (null: not hex)
        const char* usb;  // bytes of a USB report (null: not hex)
        int code;         // LastCmdCode (-1: left as it was)
    } cases[] = {
        {"FD 07 01 00 00 00 00 00 05", "FD0701000000000005", "FD0701000000000005", 0x0100},
        {"0103000A001EE5C0", "0103000A001EE5C0", "0103000A001EE5C0", 0x000A},
        {"FD070", "FD07", "FD0700", 0x0},       // an odd last digit: dropped on the line, padded over USB
        {"fd 07 e2", "FD07E2", "FD07E2", 0xE2}, // lower case
        {" FD 07 ", "FD07", "FD07", -1},        // blanks around it
        {"FD  07 01 00", "FD070100", "FD070100", 0x0100},
        {"ZZ 01", nullptr, nullptr, -1},
        {"A", "", "A0", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        const Command cmd = Command::FromText(text);
        EXPECT_EQ(cmd.text(), text);
        const auto line = cmd.lineBytes();
        ASSERT_EQ(bool(line), c.line != nullptr);
        if (line) {
            EXPECT_EQ(*line, QByteArray::fromHex(c.line));
        }
        qsizetype total = 0;
        const auto usb = cmd.usbBytes(64, &total);
        ASSERT_EQ(bool(usb), c.usb != nullptr);
        if (usb) {
            EXPECT_EQ(*usb, QByteArray::fromHex(c.usb));
        }
        const auto code = cmd.code();
        EXPECT_EQ(code ? int(*code) : -1, c.code);
    }
    // Built from bytes: the text comes back with or without blanks, as the command is written.
    const QByteArray bytes = QByteArray::fromHex("0103000A001EE5C0");
    EXPECT_EQ(Command(bytes, true).text(), QStringLiteral("01 03 00 0A 00 1E E5 C0"));
    EXPECT_EQ(Command(bytes, false).text(), QStringLiteral("0103000A001EE5C0"));
    EXPECT_EQ(Command(bytes, true), Command::FromText(QStringLiteral("01 03 00 0A 00 1E E5 C0")));
    EXPECT_TRUE(Command::FromText(QStringLiteral("  ")).isBlank());
    EXPECT_TRUE(Command().isBlank());
    // Over USB only what fits in the report is read, the whole count is told.
    qsizetype total = 0;
    EXPECT_EQ(*Command(bytes).usbBytes(3, &total), bytes.left(3));
    EXPECT_EQ(total, 8);
    EXPECT_EQ(*Command::FromText(QStringLiteral("010203 GG")).usbBytes(3, &total), QByteArray::fromHex("010203"));
}
