/*
 * Builds one record per setting of vuxsetup.ini at static initialisation and reads values through
 * it for either the driver or the settings dialog. The three helpers differ only in which section
 * each side reads: conn puts both in [连接参数], mode puts both in [运行模式], and param splits them. The
 * read functions pick the section and default of the side they serve. Only those two fields differ
 * between the sides; the key name is shared.
 */
#include "SettingsSchema.h"

#include <IniFile.h>

namespace vux {

// These two must stay defined above the setting records in this file, since the helpers copy them
// during static initialisation and only definition order within one file fixes that order.
const QString kConnSection = QStringLiteral("连接参数");
const QString kModeSection = QStringLiteral("运行模式");

namespace setting {
namespace {
// Both sides use [连接参数], but the defaults may differ: a missing 读写频率 gives the driver 150 and the
// dialog 100.
SettingKey conn(const char16_t* key, const char16_t* driverDefault, const char16_t* dialogDefault) {
    return {kConnSection, QString::fromUtf16(key), QString::fromUtf16(driverDefault),
            QString::fromUtf16(dialogDefault), kConnSection};
}
// A test parameter: the driver reads [运行模式], the dialog shows [连接参数] and saves both.
SettingKey param(const char16_t* key, const char16_t* def) {
    return {kModeSection, QString::fromUtf16(key), QString::fromUtf16(def), QString::fromUtf16(def),
            kConnSection};
}
// Driver and dialog both use [运行模式] and share one default.
SettingKey mode(const char16_t* key, const char16_t* def) {
    return {kModeSection, QString::fromUtf16(key), QString::fromUtf16(def), QString::fromUtf16(def),
            kModeSection};
}
} // namespace

const SettingKey DevType = conn(u"设备类型", u"1", u"1");
const SettingKey LinkType = conn(u"连接类型", u"1", u"1");
const SettingKey ComPort = conn(u"串口", u"1", u"1");
const SettingKey BaudRate = conn(u"波特率", u"9600", u"9600");
const SettingKey IPAddress = conn(u"网口地址", u"192.168.0.100", u"192.168.0.100");
const SettingKey IPPort = conn(u"端口号", u"8001", u"8001");
const SettingKey RWInterval = conn(u"读写频率", u"150", u"100");
const SettingKey Vid = conn(u"Vid", u"1155", u"1155");
const SettingKey Pid = conn(u"Pid", u"22352", u"22352");
const SettingKey RepeatCnt = conn(u"repeatCnt", u"10", u"30");
const SettingKey CurveStart = param(u"曲线起限", u"200");
const SettingKey JudgeStartForce = param(u"起判力值", u"2000");
const SettingKey EndForce = param(u"结束力值", u"2000");
const SettingKey BreakPercent = param(u"断裂判断百分比", u"50");
const SettingKey YieldRange1 = param(u"屈服区间1", u"50");
const SettingKey YieldRange2 = param(u"屈服区间2", u"90");
const SettingKey IsShow = mode(u"IsShow", u"0");
const SettingKey IsLog = mode(u"IsLog", u"0");
// A text default: through DriverInt or DialogInt it would become 0, since QString::toInt returns 0
// for text that is not a number.
const SettingKey UseExtn = mode(u"是否使用引伸计", u"no");
const SettingKey ReadAll = mode(u"是否读取全部数据", u"no");
const SettingKey IsReadCtrlData = mode(u"IsReadCtrlData", u"1");
} // namespace setting

// The default is kept as text and turned into a number on each read.
int DriverInt(const platform::IniFile& ini, const SettingKey& k) {
    return ini.readInteger(k.section, k.key, k.driverDefault.toInt());
}
QString DriverText(const platform::IniFile& ini, const SettingKey& k) {
    return ini.readString(k.section, k.key, k.driverDefault);
}
int DialogInt(const platform::IniFile& ini, const SettingKey& k) {
    return ini.readInteger(k.dialogSection, k.key, k.dialogDefault.toInt());
}
// Unlike DriverText, the dialog's text is trimmed of surrounding whitespace.
QString DialogText(const platform::IniFile& ini, const SettingKey& k) {
    return ini.readString(k.dialogSection, k.key, k.dialogDefault).trimmed();
}

} // namespace vux
