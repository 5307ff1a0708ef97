#pragma once
// Every key of vuxsetup.ini in one table: its section, the default the driver takes for a missing key
// and the default the settings dialog shows (the two differ for 读写频率 and repeatCnt, as they always
// have). The driver's start, its re-read and the dialog read and write through these.
#include <QString>

namespace platform {
class IniFile;
}

namespace vux {

struct SettingKey {
    QString section;
    QString key;
    QString driverDefault;
    QString dialogDefault;
    QString dialogSection; // where the dialog reads it (the six test parameters: [连接参数] too)
};

extern const QString kConnSection; // 连接参数
extern const QString kModeSection; // 运行模式

namespace setting {
extern const SettingKey DevType, LinkType, ComPort, BaudRate, IPAddress, IPPort, RWInterval, Vid, Pid,
    RepeatCnt;
extern const SettingKey CurveStart, JudgeStartForce, EndForce, BreakPercent, YieldRange1, YieldRange2;
extern const SettingKey IsShow, IsLog, UseExtn, ReadAll, IsReadCtrlData;
} // namespace setting

// The driver's reads (a missing key gives the driver's default).
int DriverInt(const platform::IniFile& ini, const SettingKey& k);
QString DriverText(const platform::IniFile& ini, const SettingKey& k);
// The dialog's reads (its section and its default).
int DialogInt(const platform::IniFile& ini, const SettingKey& k);
QString DialogText(const platform::IniFile& ini, const SettingKey& k);

} // namespace vux
