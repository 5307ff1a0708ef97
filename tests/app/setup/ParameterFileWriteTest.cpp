// The dialogs' stores go to Acsparm.sys as one change: all of their entries or none.
#include "SetupFixture.h"

#include "IniFile.h"

using namespace totalvar;

namespace {
class ParameterFileWrite : public SetupFixture {};
} // namespace

TEST_F(ParameterFileWrite, AllEntriesOrNone) {
    start("; 注释\n[公用参数]\n串行口=COM3\n");
    const QByteArray before = acsBytes();
    QString error;
    // One entry of the group fails: the entries before it are not in the file either.
    EXPECT_FALSE(WriteAcsparmTogether(
        [](platform::IniFile& ini) {
            ini.writeString(kSecCommon, kKeySerialPort, "COM4");
            return false; // a later entry failed
        },
        &error));
    EXPECT_EQ(acsBytes(), before);
    EXPECT_TRUE(error.startsWith("不能写入文件:\r\n" + acsPath() + "!"));

    EXPECT_TRUE(WriteAcsparmTogether([](platform::IniFile& ini) {
        return ini.writeString(kSecCommon, kKeySerialPort, "COM4") &&
               ini.writeInteger(kSecCommon, kKeyPlotRange, 90);
    }));
    EXPECT_EQ(acsText(), QStringLiteral("; 注释\n[公用参数]\n串行口=COM4\n绘图范围=90\n"));
}

TEST_F(ParameterFileWrite, KeepsALinkedFileInItsPlace) {
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("Acsparm.sys");
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write(platform::toGbk("[公用参数]\n串行口=COM3\n"));
    t.close();
    ASSERT_TRUE(QFile::link(target, acsPath()));
    start();
    EXPECT_TRUE(WriteAcsparmTogether(
        [](platform::IniFile& ini) { return ini.writeString(kSecCommon, kKeySerialPort, "COM5"); }));
    EXPECT_TRUE(QFileInfo(acsPath()).isSymLink());
    EXPECT_EQ(platform::IniFile(target, platform::IniEncoding::Gbk).readString(kSecCommon, kKeySerialPort),
              QStringLiteral("COM5"));
}
