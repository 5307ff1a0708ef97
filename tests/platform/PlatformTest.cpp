/*
 * Checks the platform layer against real files in a temporary folder: the settings-file reader and
 * writer, serial-port naming, GBK and UTF-8 conversion, and the replaceable clock. Each IniTest
 * writes raw bytes with writeAll, runs IniFile calls, then reads the raw bytes back with readAll.
 * The expectations therefore pin the exact file text, line endings and encoding, not only the
 * parsed values. The clock test installs a ManualClock globally and removes it at the end so later
 * tests do not share it.
 */
#include <Clock.h>
#include <IniFile.h>
#include <SerialNames.h>
#include <TextCodec.h>
#include <OpenCounter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::IniEncoding;
using platform::IniFile;

namespace {

// Returns an empty array when the file can't be opened, so a missing file compares equal to an
// empty one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper returns only from this helper; the calling test goes on after a
// failed open.
void writeAll(const QString& path, const QByteArray& b) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(b);
}

// Each test gets its own folder, which is removed with the fixture, so no file carries over from
// one test to the next.
class IniTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("t.ini")); }
};

// A write changes only the matching line. Comments, indentation, the blank line and the CRLF
// endings all stay as they were. A new key goes after the section's last key, ahead of the blank
// line, and a new section is added at the end of the file.
TEST_F(IniTest, HandEditedFileKeepsItsOtherLines) {
    writeAll(path(), "; lab notes\r\n[连接参数]\r\n串口=3\r\n  ; keep me\r\n波特率=9600\r\n\r\n[Other]\r\nx=1\r\n");
    IniFile ini(path());
    ASSERT_TRUE(ini.writeString(QStringLiteral("连接参数"), QStringLiteral("串口"), QStringLiteral("7")));
    ASSERT_TRUE(ini.writeString(QStringLiteral("连接参数"), QStringLiteral("Vid"), QStringLiteral("1155")));
    ASSERT_TRUE(ini.writeString(QStringLiteral("运行模式"), QStringLiteral("IsLog"), QStringLiteral("1")));
    const QByteArray expected = "; lab notes\r\n[连接参数]\r\n串口=7\r\n  ; keep me\r\n波特率=9600\r\nVid=1155\r\n\r\n"
                                "[Other]\r\nx=1\r\n[运行模式]\r\nIsLog=1\r\n";
    EXPECT_EQ(readAll(path()), expected);
}

// Section and key lookups ignore case. A write to an existing key keeps the spelling already in
// the file and drops the spaces around '='.
TEST_F(IniTest, NamesMatchWithoutCaseAndMissingGivesDefaults) {
    writeAll(path(), "[Run]\nIsShow = 1\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readInteger(QStringLiteral("run"), QStringLiteral("ISSHOW"), 0), 1);
    EXPECT_EQ(ini.readInteger(QStringLiteral("Run"), QStringLiteral("Missing"), 42), 42);
    EXPECT_EQ(IniFile(dir.filePath(QStringLiteral("none.ini"))).readString(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d")),
              QStringLiteral("d"));
    ini.writeString(QStringLiteral("RUN"), QStringLiteral("isshow"), QStringLiteral("0"));
    EXPECT_EQ(readAll(path()), "[Run]\nIsShow=0\n");
}

// Only a whole-text integer is accepted, after surrounding spaces are trimmed: decimal, or hex
// with a 0x or 0X prefix. Trailing letters, a fraction, an empty value, a value beyond int or a
// bare prefix all give the default 99.
TEST_F(IniTest, IntegerTexts) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {{"12", 12},     {" -7 ", -7},       {"0x1F", 31},     {"0X10", 16},
                 {"12abc", 99},  {"", 99},           {"1.5", 99},      {"99999999999", 99},
                 {"0x", 99},     {"abc", 99}};
    for (const auto& c : cases) {
        writeAll(path(), QByteArray("[s]\nk=") + c.text + "\n");
        // A fresh IniFile for each case reads the file that was just written; the case text is
        // streamed into the failure message.
        EXPECT_EQ(IniFile(path()).readInteger(QStringLiteral("s"), QStringLiteral("k"), 99), c.expected) << c.text;
    }
}

// A file that is not valid UTF-8 is read as GBK. The first write then stores the whole file back
// as UTF-8, the untouched line included.
TEST_F(IniTest, GbkFileIsReadAndWrittenBackWholeAsUtf8) {
    const QString text = QStringLiteral("[连接参数]\n网口地址=北京\n");
    writeAll(path(), platform::toGbk(text));
    IniFile ini(path());
    EXPECT_EQ(ini.readString(QStringLiteral("连接参数"), QStringLiteral("网口地址")), QStringLiteral("北京"));
    ini.writeString(QStringLiteral("连接参数"), QStringLiteral("串口"), QStringLiteral("2"));
    EXPECT_EQ(QString::fromUtf8(readAll(path())), QStringLiteral("[连接参数]\n网口地址=北京\n串口=2\n"));
}

// In GBK mode the written file is GBK bytes. A leading UTF-8 byte-order mark is skipped, so the
// first section header still parses.
TEST_F(IniTest, GbkModeAndBom) {
    IniFile gbk(path(), IniEncoding::Gbk);
    gbk.writeString(QStringLiteral("公用参数"), QStringLiteral("试验机型号"), QStringLiteral("压力机"));
    EXPECT_EQ(readAll(path()), platform::toGbk(QStringLiteral("[公用参数]\n试验机型号=压力机\n")));
    writeAll(path(), "\xEF\xBB\xBF[a]\nb=c\n");
    EXPECT_EQ(IniFile(path()).readString(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("c"));
}

// A newline inside a value must not produce a second key. Lines without '=', an unclosed header,
// an empty key and invalid bytes are skipped, and the keys after them are still found.
TEST_F(IniTest, ValuesCannotForgeLinesAndBrokenLinesAreSkipped) {
    IniFile ini(path());
    ini.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("a\nother=1"));
    EXPECT_FALSE(ini.keyExists(QStringLiteral("s"), QStringLiteral("other")));
    writeAll(path(), "garbage line\n[unclosed\n=novalue\n[s]\nk=v\n\xff\xfe=\x80\n");
    EXPECT_EQ(IniFile(path()).readString(QStringLiteral("s"), QStringLiteral("k")), QStringLiteral("v"));
}

// The German locale uses a comma as its decimal separator. Doubles must still be written and read
// with a point, and a comma value counts as no number, giving the default. saved holds the locale
// at entry and is put back at the end.
TEST_F(IniTest, DoublesUseThePointWhateverTheLocale) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    IniFile ini(path());
    // 310/4095 has a long expansion, so the text must carry enough digits for readDouble to give
    // back the same double.
    ini.writeDouble(QStringLiteral("s"), QStringLiteral("d"), 310.0 / 4095.0);
    EXPECT_TRUE(readAll(path()).contains("d=0.0757020757020757"));
    EXPECT_DOUBLE_EQ(ini.readDouble(QStringLiteral("s"), QStringLiteral("d"), 0), 0.0757020757020757);
    writeAll(path(), "[s]\nd=1,5\n");
    EXPECT_EQ(IniFile(path()).readDouble(QStringLiteral("s"), QStringLiteral("d"), 7.0), 7.0);
    QLocale::setDefault(saved);
}

// The write follows the symbolic link and replaces the target whole. The link stays a link, the
// owner and group bits set here are kept, and no temporary file is left in the target's folder.
TEST_F(IniTest, AWriteReplacesTheFileWholeThroughALinkAndKeepsItsMode) {
    const QString real = dir.filePath(QStringLiteral("kept/t.ini"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("kept")));
    writeAll(real, "[s]\nk=1\n");
    ASSERT_TRUE(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(QFile::link(real, path()));
    ASSERT_TRUE(IniFile(path()).writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("2")));
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(readAll(real), "[s]\nk=2\n");
    // 0x7077 leaves out Qt's user bits, which depend on who runs the test.
    EXPECT_EQ(QFileInfo(real).permissions() & 0x7077, // owner, group, others
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // Nothing left beside it.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("kept"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("t.ini")});
}

// appendKeys adds keys after the existing ones in the given order, and readSectionKeys lists them
// in file order. eraseSection removes the header and every key under it, and leaves the other
// section's bytes as they were.
TEST_F(IniTest, EraseAndAppendKeys) {
    writeAll(path(), "[Log]\n(1)a=x\n[Keep]\nk=1\n");
    IniFile ini(path());
    ini.appendKeys(QStringLiteral("Log"), {{QStringLiteral("(2)b"), QStringLiteral("y")}, {QStringLiteral("(3)c"), QStringLiteral("z")}});
    EXPECT_EQ(ini.readSectionKeys(QStringLiteral("Log")),
              QStringList({QStringLiteral("(1)a"), QStringLiteral("(2)b"), QStringLiteral("(3)c")}));
    ini.eraseSection(QStringLiteral("Log"));
    EXPECT_EQ(readAll(path()), "[Keep]\nk=1\n");
}

// A file at the size bound, with many keys read one after another: one open, one parse.
TEST_F(IniTest, ManyKeysOfALargeFileCostOneRead) {
    // The [A] keys come first. A filler section of two-byte lines then pads the file up to the
    // size bound, so the parse works on the largest file allowed.
    QByteArray text = "[A]\n";
    for (int k = 0; k < 300; ++k) text += "k" + QByteArray::number(k) + "=" + QByteArray::number(k * 7) + "\n";
    text += "[Filler]\n";
    while (text.size() + 2 <= platform::kMaxSettingsFileBytes) text += "x\n";
    ASSERT_LE(text.size(), platform::kMaxSettingsFileBytes);
    writeAll(path(), text);
    // OpenCounter counts opens of this path; watching() must hold, or opens() would prove nothing.
    testsupport::OpenCounter counter(path());
    ASSERT_TRUE(counter.watching());
    const IniFile ini(path(), IniEncoding::Gbk);
    for (int k = 0; k < 300; ++k)
        ASSERT_EQ(ini.readInteger(QStringLiteral("A"), QStringLiteral("k%1").arg(k), -1), k * 7) << k;
    EXPECT_FALSE(ini.keyExists(QStringLiteral("A"), QStringLiteral("nope")));
    // The 300 reads and one keyExists through a single IniFile opened the file once, so the parsed
    // content is kept between reads.
    EXPECT_EQ(counter.opens(), 1);
    // A change of the file is seen at the next read.
    IniFile(path()).writeString(QStringLiteral("A"), QStringLiteral("k1"), QStringLiteral("99"));
    // The earlier instance returns the newly written value, so its kept content is not reused
    // after the file changes.
    EXPECT_EQ(ini.readInteger(QStringLiteral("A"), QStringLiteral("k1"), -1), 99);
}

// Something that is not a plain settings file is refused at once with its reason, and left as it is:
// a FIFO (an open would wait for a writer forever), a device, a folder, a file beyond the bound.
TEST_F(IniTest, NoPlainFileOrTooLargeIsRefusedAtOnceAndLeftAlone) {
    const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
    // mkfifo returns 0 on success; 0600 gives the owner read and write.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = dir.filePath(QStringLiteral("device.ini"));
    // The link is followed to /dev/zero, a character device and not a regular file.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    const QString folder = dir.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.ini")));
    const QString large = dir.filePath(QStringLiteral("large.ini"));
    // The eight bytes of "[s]\nk=1\n" plus kMaxSettingsFileBytes newlines put the file exactly
    // eight bytes over the bound.
    writeAll(large, "[s]\nk=1\n" + QByteArray(platform::kMaxSettingsFileBytes, '\n'));
    const struct {
        QString path;
        const char* reason;
    } cases[] = {{fifo, "不是普通文件"}, {device, "不是普通文件"}, {folder, "不是普通文件"}, {large, "文件超过"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        IniFile ini(c.path);
        QString why;
        // usable() returns false and fills why. Reads then give the default, and writes return
        // false without touching the path.
        EXPECT_FALSE(ini.usable(&why));
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.reason))) << why.toStdString();
        EXPECT_EQ(ini.readString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("def")), QStringLiteral("def"));
        EXPECT_FALSE(ini.writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("2")));
        QByteArray bytes;
        EXPECT_FALSE(platform::ReadSettingsFile(c.path, &bytes));
        // A plain file is replaced whole by a writer that means to; anything else never.
        if (c.path != large) {
            EXPECT_FALSE(platform::WriteFileWhole(c.path, "x"));
        }
    }
    // Each is still what it was.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(QFileInfo(device).isSymLink());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(QFileInfo(large).size(), platform::kMaxSettingsFileBytes + 8);
    // A missing file is usable: every key takes its default, and a write makes it.
    const QString missing = dir.filePath(QStringLiteral("missing.ini"));
    // A missing file counts as usable, and a write creates it with the section and key.
    EXPECT_TRUE(IniFile(missing).usable());
    EXPECT_TRUE(IniFile(missing).writeString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("1")));
    EXPECT_EQ(readAll(missing), "[s]\nk=1\n");
}

// serialPortPath(n, folder) prefers a link named Com<n> in folder and returns its target. Without
// such a link it maps n to /dev/ttyS(n-1), so 3 gives ttyS2. A link whose target is gone is
// returned as the link's own path.
TEST(SerialNames, LocalLinkElseSystemPort) {
    QTemporaryDir dir;
    EXPECT_EQ(platform::serialPortPath(3, dir.path()), QStringLiteral("/dev/ttyS2"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), dir.filePath(QStringLiteral("Com3"))));
    EXPECT_EQ(platform::serialPortPath(3, dir.path()), QStringLiteral("/dev/null"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("Com4"))));
    EXPECT_EQ(platform::serialPortPath(4, dir.path()), dir.filePath(QStringLiteral("Com4")));
}

// The GBK bytes of this text are not valid UTF-8, which is how isValidUtf8 tells GBK text from
// UTF-8.
TEST(TextCodec, GbkRoundTripAndUtf8Check) {
    const QString s = QStringLiteral("初始化失败：x");
    EXPECT_EQ(platform::fromGbk(platform::toGbk(s)), s);
    EXPECT_TRUE(platform::isValidUtf8(s.toUtf8()));
    EXPECT_FALSE(platform::isValidUtf8(platform::toGbk(s)));
}

// setClock installs the clock that clock() returns. A single advance moves both tickMs and now()
// by the same 1500 ms. stampMs pads every field with zeros and keeps the milliseconds.
TEST(Clock, ManualClockDrivesBothTimes) {
    platform::ManualClock c;
    platform::setClock(&c);
    const qint64 t0 = platform::clock().tickMs();
    const QDateTime n0 = platform::clock().now();
    c.advance(1500);
    EXPECT_EQ(platform::clock().tickMs() - t0, 1500);
    EXPECT_EQ(n0.msecsTo(platform::clock().now()), 1500);
    EXPECT_EQ(platform::stampMs(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89))), QStringLiteral("2026-03-04 05:06:07.089"));
    // Removes the manual clock so later tests do not run on it.
    platform::setClock(nullptr);
}

} // namespace
