/*
 * Reads vuxsetup.ini into the shared state block. The ReadSettings overloads take the keys that
 * both the start and a re-read need. The other readers take the start-only switches and the yes/no
 * options. The IP address text goes to the driver state, and the block keeps only its handle.
 */
#include "Settings.h"
#include "ShareMem.h"
#include "Status.h"

#include <IniFile.h>

namespace vux {

// " Yes " and "YES" both count; "y" or "1" do not.
bool YesText(const QString& s) { return s.trimmed().toLower() == QStringLiteral("yes"); }

namespace {
// On failure out keeps its old value, and the message quotes the trimmed text.
bool readPercent(const platform::IniFile& ini, const SettingKey& k, float& out, QString* error) {
    const QString text = DriverText(ini, k).trimmed();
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
    return ReadSettings(platform::IniFile(SetupIniPath()), b, repeatFactor, error);
}

bool ReadSettings(const platform::IniFile& ini, TUIShareMem& b, int repeatFactor, QString* error) {
    using namespace setting;
    // An unusable file returns before any field is written.
    if (!ini.usable(error)) return false;
    b.DevType = DriverInt(ini, DevType);
    b.LinkType = DriverInt(ini, LinkType);
    b.ComPort = DriverInt(ini, ComPort);
    b.BaudRate = DriverInt(ini, BaudRate);
    // The text itself lives in State(); the block stores only the reference kIPAddressRef.
    State().IPAddress = DriverText(ini, IPAddress);
    b.IPAddress = kIPAddressRef;
    b.IPPort = DriverInt(ini, IPPort);
    // For example, an RWInterval of 0 in the file becomes 10, so a timer never fires without
    // pause.
    b.RWInterval = qMax(kMinRWInterval, DriverInt(ini, RWInterval));
    b.Vid = DriverInt(ini, Vid);
    b.Pid = DriverInt(ini, Pid);
    // Held as qint64 so the product cannot overflow before it is clamped. A RepeatCnt of 5 gives
    // 30 ticks at the start (factor 6) and 15 on a re-read (factor 3). A negative count gives 0.
    const qint64 repeat = DriverInt(ini, RepeatCnt);
    b.TimeoutTicks = int32_t(qBound<qint64>(qint64(0), repeat * repeatFactor, qint64(1) << 30));
    b.CurveStart = DriverInt(ini, CurveStart);
    b.JudgeStartForce = DriverInt(ini, JudgeStartForce);
    b.EndForce = DriverInt(ini, EndForce);
    // The percentages come last: if one fails, every integer field above has already been written.
    if (!readPercent(ini, BreakPercent, b.BreakPercent, error)) return false;
    if (!readPercent(ini, YieldRange1, b.YieldRange1, error)) return false;
    if (!readPercent(ini, YieldRange2, b.YieldRange2, error)) return false;
    return true;
}

void ReadStartOnlySettings(const platform::IniFile& ini, TUIShareMem& b) {
    b.IsShow = DriverInt(ini, setting::IsShow);
    b.IsLog = DriverInt(ini, setting::IsLog);
}

void ReadExtnAndReadAll(const platform::IniFile& ini, TUIShareMem& b) {
    b.UseExtn = YesText(DriverText(ini, setting::UseExtn));
    b.ReadAll = YesText(DriverText(ini, setting::ReadAll));
}

// Opens and parses the file anew on each call.
int ReadIsReadCtrlData() { return DriverInt(platform::IniFile(SetupIniPath()), setting::IsReadCtrlData); }

} // namespace vux
