#pragma once
// The driver's three status channels: [连接状态] in vuxsetup.ini, the error text returned by GetErrorStr,
// and [Log] in LogInfo.ini. Also where the driver's files are.
#include <QString>
#include <functional>

namespace vux {

// Folder of the library file, with a trailing "/".
QString ModuleDir();
// Folder of the host program, with a trailing "/" (the settings dialog's file, ExpResult.mdb).
QString HostDir();
// Tests run the driver from a static library inside a test program: they point both folders at a
// temporary runtime folder. Empty restores the real folders.
void SetModuleDirOverride(const QString& dir);
void SetHostDirOverride(const QString& dir);

QString SetupIniPath(); // ModuleDir + "vuxsetup.ini"

extern const QString kStatusSection;   // 连接状态
extern const QString kErrorCodeKey;    // 错误代码
extern const QString kStateKey;        // 状态

// One key of [连接状态], written at once.
void WriteStatus(const QString& key, const QString& value);
// 错误代码 and 状态 together.
void WriteErrorState(const QString& code, const QString& state);
// The start or the stop of the driver ("Dll_Init", "Dll_Free"): one fixed key each in [连接状态], its
// value the time to the millisecond, so starts and stops never grow the file; the start also clears
// 错误代码 and 状态. Time-stamped keys that earlier versions added for every start and stop go.
void WriteStartStatus(const QString& which);
// The text GetErrorStr returns, kept as GBK.
void SetErrorStr(const QString& text);
QString ErrorStrText();
const char* ErrorStrPtr();

// The monitor's history as a sink: the window that shows it registers itself, and the session, the
// links and the recorder write their lines through it. A direct line goes into the list whatever the
// monitor's switches say (the devices of a USB scan). Without a sink the lines go nowhere.
// The sink's question tells whether a line given now would be shown or logged at all, so the hot paths
// need not format lines that would be dropped (no question: every line is wanted).
using HistorySink = std::function<void(const QString& line, bool direct)>;
using HistoryQuestion = std::function<bool()>;
void SetHistorySink(HistorySink sink, HistoryQuestion wanted = {});
void ToHistory(const QString& line);
// False when a line given to ToHistory now would go nowhere.
bool HistoryWanted();
void ToHistoryDirect(const QString& line);

// LogInfo.ini [Log]: key "(" + N + ")" + local date and time + suffix. The key count is read once when
// the log is opened and then kept here, so a long log does not slow every line down. Past
// kLogRotateBytes the log moves aside to "LogInfo.ini.1" (the one before it goes) and starts anew.
constexpr qint64 kLogRotateBytes = 512 * 1024;
extern const QString kLogFileName;     // LogInfo.ini
extern const QString kLogPreviousName; // LogInfo.ini.1
void OpenLog();
void CloseLog();
bool LogOpen();
void WriteLog(const QString& value, const QString& keySuffix = QString());
// Appends lines after the existing keys, continuing the numbering (the monitor's Save).
void AppendLogLines(const QStringList& lines);

} // namespace vux
