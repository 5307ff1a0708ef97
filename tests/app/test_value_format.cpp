/*
 * Checks the number and text helpers. FormatForce picks its decimals by magnitude. Formatting and
 * the parameter file keep a decimal point under a German locale. The SHA-3 and SHA-512 hex digests
 * match known answers and a vector file. The operator integer parser gives its error texts.
 * GermanLocale switches both the C library and Qt's default locale and restores both in its
 * destructor, so only the test that holds it sees the comma.
 */
#include "ValueFormat.h"
#include "totalvar.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <clocale>
#include <gtest/gtest.h>

namespace {

struct ForceCase {
    double x;
    const char* text;
};

// The decimals follow the magnitude before rounding: under 10 gives three, under 100 gives two,
// otherwise one. So 99.999 becomes 100.00 and 9.9996 becomes 10.000. The sign is ignored when
// choosing, as -12.3456 giving -12.35 shows.
const ForceCase kForceCases[] = {
    {100, "100.0"},       {99.999, "100.00"},   {9.9996, "10.000"},  {0, "0.000"},      {-1.5, "-1.500"},
    {123.456, "123.5"},   {12.3456, "12.35"},   {1.23456, "1.235"},  {10, "10.00"},     {9.999, "9.999"},
    {-123.456, "-123.5"}, {-12.3456, "-12.35"}, {1234.56, "1234.6"}, {0.0004, "0.000"},
};

// Switches the C library and Qt to German number forms for one test.
class GermanLocale {
public:
    GermanLocale() {
        // A nullptr argument only asks for the current locale. The string is copied at once,
        // because the next setlocale call may overwrite it.
        const char* old = std::setlocale(LC_ALL, nullptr);
        m_oldC = old ? old : "C";
        // If de_DE.UTF-8 is missing, the C locale stays as it was; haveCLocale reports this so the
        // test can stop.
        m_haveC = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        m_oldQt = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~GermanLocale() {
        std::setlocale(LC_ALL, m_oldC.c_str());
        QLocale::setDefault(m_oldQt);
    }
    bool haveCLocale() const { return m_haveC; }

private:
    std::string m_oldC;
    bool m_haveC = false;
    QLocale m_oldQt;
};

} // namespace

TEST(ValueFormat, FormatForceChoosesDecimalsByMagnitudeBeforeRounding) {
    for (const auto& c : kForceCases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(FormatForce(c.x), QString::fromLatin1(c.text));
    }
}

TEST(ValueFormat, NumbersKeepThePointUnderAGermanLocale) {
    GermanLocale german;
    // Without the C library's locale the printf family keeps its "." and the test would prove nothing.
    ASSERT_TRUE(german.haveCLocale()) << "the locale de_DE.UTF-8 is missing: scripts/deps.sh makes it";
    char probe[16];
    // snprintf proves the C library now writes a comma, so matches below cannot come from an
    // unchanged locale.
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5"); // the C library really writes a decimal comma now
    ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    for (const auto& c : kForceCases)
        EXPECT_EQ(FormatForce(c.x), QString::fromLatin1(c.text));
    // The eight-decimal writer must keep the point too.
    EXPECT_EQ(totalvar::FormatFixed8(2020.0 / 4095.0), QStringLiteral("0.49328449"));

    // The parameter file written and read back in the same locale.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    totalvar::ResetTotalVar();
    totalvar::appDir = dir.path() + u'/';
    // Written and read back under the comma locale. Both values must reach the file with a point
    // and read back equal.
    ASSERT_TRUE(totalvar::AcsparmFile().writeDouble(totalvar::kSecCommon, totalvar::kKeyAdjustFactor, 0.25));
    ASSERT_TRUE(totalvar::AcsparmFile().writeString(totalvar::ChannelSection(1), totalvar::kKeyRangeFactor, totalvar::FormatFixed8(0.5)));
    ASSERT_TRUE(totalvar::ReadAcsParams(dir.path()));
    EXPECT_DOUBLE_EQ(totalvar::adjustFactor, 0.25);
    EXPECT_DOUBLE_EQ(totalvar::rangeFactor, 0.5);
    QFile f(totalvar::AcsparmPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains("=0.25")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("=0.50000000")) << bytes.constData();
    // Reset again, because the globals outlive this test.
    totalvar::ResetTotalVar();
}

TEST(ValueFormat, DigestsOfAbcAreTheKnownTexts) {
    EXPECT_EQ(Sha3Digest(QStringLiteral("abc")),
              QStringLiteral("18587dc2ea106b9a1563e32b3312421ca164c7f1f07bc922a9c83d77cea3a1e5"
                             "d0c69910739025372dc14ac9642629379540c17e2a65b19d77aa511a9d00bb96"));
    EXPECT_EQ(Sha512Digest(QStringLiteral("abc")),
              QStringLiteral("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                             "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"));
}

TEST(ValueFormat, DigestsMatchEveryVectorRow) {
    QFile f(QStringLiteral(QUARNEL_DIGEST_VECTORS));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no digest vectors at " << QUARNEL_DIGEST_VECTORS;
    const QList<QByteArray> lines = f.readAll().split('\n');
    int rows = 0;
    // Each row holds the text, its SHA-3 hex and its SHA-512 hex, separated by tabs. A trailing CR
    // is dropped so files with CRLF ends read the same.
    for (qsizetype i = 1; i < lines.size(); ++i) { // line 0 names the columns
        QByteArray line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty()) continue; // the file's last line end
        const QList<QByteArray> cols = line.split('\t');
        ASSERT_EQ(cols.size(), 3) << "row " << i;
        const QString text = QString::fromUtf8(cols[0]);
        SCOPED_TRACE(cols[0].toStdString());
        EXPECT_EQ(Sha3Digest(text), QString::fromLatin1(cols[1]));
        EXPECT_EQ(Sha512Digest(text), QString::fromLatin1(cols[2]));
        ++rows;
    }
    // At least two rows, so an empty or cut file cannot pass.
    EXPECT_GE(rows, 2); // "abc" and the empty text at least
}

TEST(ValueFormat, TextsWithQuotesAndBackslashesDigestAsTheirBytes) {
    // No escaping: the bytes of the text itself are digested.
    EXPECT_EQ(Sha512Digest(QStringLiteral("O'Brien")),
              QStringLiteral("03cdd64413e5957542ed1d6584023c8a1bf02f54aa3e3d8ecda7fee9cadd49ad"
                             "d905922d26bfef3d7c4fd91db07d4a8e807e535a8ac59e2e1ea24d3bcf35bd7f"));
    EXPECT_EQ(Sha512Digest(QStringLiteral("a\\'b")),
              QStringLiteral("0add9a68f9d1d9df9b63c235edaa79666d988f6bf2f3339c61f706d96c2d928b"
                             "4f99e39e824ff19226cba78a269e0b30f7db44deb06c2da6258b9bd93c499285"));
    // 128 hex characters, that is 64 bytes of digest.
    EXPECT_EQ(Sha3Digest(QStringLiteral("O'Brien")).size(), 128);
}

TEST(ValueFormat, OperatorIntegersAndTheirInvalidNumberText) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    } cases[] = {{"42", true, 42},  {" 7 ", true, 7}, {"-3", true, -3},  {"0x1F", true, 31},
                 {"abc", false, 0}, {"", false, 0},   {"1.5", false, 0}, {"99999999999", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int v = 0;
        // The parser trims spaces and accepts a 0x prefix (0x1F gives 31). Decimals, empty text
        // and a value beyond int all fail.
        EXPECT_EQ(ParseIntegerText(QString::fromLatin1(c.text), v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    EXPECT_EQ(InvalidIntegerMessage(QStringLiteral("abc")), QStringLiteral("“abc”不是有效的整数值"));
    EXPECT_EQ(InvalidFloatMessage(QStringLiteral("x")), QStringLiteral("“x”不是有效的浮点数值"));
}
