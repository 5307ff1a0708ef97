#include "Settings.h"
#include "ShareMem.h"
#include "Status.h"

#include <IniFile.h>

namespace vux {

const QString kConnSection = QStringLiteral("连接参数");
const QString kModeSection = QStringLiteral("运行模式");

bool YesText(const QString& s) { return s.trimmed().toLower() == QStringLiteral("yes"); }

namespace {
bool readPercent(const platform::IniFile& ini, const QString& key, const QString& def, float& out, QString* error) {
    const QString text = ini.readString(kModeSection, key, def).trimmed();
    double v = 0;
    if (!platform::IniFile::parseDouble(text, v)) {
        if (error) *error = QStringLiteral("'%1' is not a valid floating point value").arg(text);
        return false;
    }
    out = float(v);
    return true;
}
} // namespace

bool ReadSettings(TUIShareMem& b, int repeatFactor, QString* error) {
    const platform::IniFile ini(SetupIniPath());
    b.DevType = ini.readInteger(kConnSection, QStringLiteral("设备类型"), defaults::DevType);
    b.LinkType = ini.readInteger(kConnSection, QStringLiteral("连接类型"), defaults::LinkType);
    b.ComPort = ini.readInteger(kConnSection, QStringLiteral("串口"), defaults::ComPort);
    b.BaudRate = ini.readInteger(kConnSection, QStringLiteral("波特率"), defaults::BaudRate);
    State().IPAddress = ini.readString(kConnSection, QStringLiteral("网口地址"), defaults::IPAddress);
    b.IPAddress = kIPAddressRef;
    b.IPPort = ini.readInteger(kConnSection, QStringLiteral("端口号"), defaults::IPPort);
    b.RWInterval = qMax(kMinRWInterval, ini.readInteger(kConnSection, QStringLiteral("读写频率"), defaults::RWInterval));
    b.Vid = ini.readInteger(kConnSection, QStringLiteral("Vid"), defaults::Vid);
    b.Pid = ini.readInteger(kConnSection, QStringLiteral("Pid"), defaults::Pid);
    const qint64 repeat = ini.readInteger(kConnSection, QStringLiteral("repeatCnt"), defaults::RepeatCnt);
    b.TimeoutTicks = int32_t(qBound<qint64>(qint64(0), repeat * repeatFactor, qint64(1) << 30));
    b.CurveStart = ini.readInteger(kModeSection, QStringLiteral("曲线起限"), defaults::CurveStart);
    b.JudgeStartForce = ini.readInteger(kModeSection, QStringLiteral("起判力值"), defaults::JudgeStartForce);
    b.EndForce = ini.readInteger(kModeSection, QStringLiteral("结束力值"), defaults::EndForce);
    if (!readPercent(ini, QStringLiteral("断裂判断百分比"), QStringLiteral("50"), b.BreakPercent, error)) return false;
    if (!readPercent(ini, QStringLiteral("屈服区间1"), QStringLiteral("50"), b.YieldRange1, error)) return false;
    if (!readPercent(ini, QStringLiteral("屈服区间2"), QStringLiteral("90"), b.YieldRange2, error)) return false;
    return true;
}

void ReadStartOnlySettings(TUIShareMem& b) {
    const platform::IniFile ini(SetupIniPath());
    b.IsShow = ini.readInteger(kModeSection, QStringLiteral("IsShow"), 0);
    b.IsLog = ini.readInteger(kModeSection, QStringLiteral("IsLog"), 0);
}

void ReadExtnAndReadAll(TUIShareMem& b) {
    const platform::IniFile ini(SetupIniPath());
    b.UseExtn = YesText(ini.readString(kModeSection, QStringLiteral("是否使用引伸计"), QStringLiteral("no")));
    b.ReadAll = YesText(ini.readString(kModeSection, QStringLiteral("是否读取全部数据"), QStringLiteral("no")));
}

int ReadIsReadCtrlData() {
    return platform::IniFile(SetupIniPath()).readInteger(kModeSection, QStringLiteral("IsReadCtrlData"), 1);
}

} // namespace vux
