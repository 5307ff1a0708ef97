#pragma once
// Process-wide state of the application: the acquisition parameters kept in Acsparm.sys and the
// run-time values. What a test hands from test management to the acquisition window and back is a
// TestRun (TestRun.h), not a value of this unit. Only the GUI thread touches any of it.
#include "IniFile.h"

#include <QString>
#include <array>
#include <functional>

class QWidget;

namespace totalvar {

// ---- Parameters (Acsparm.sys) ----
extern QString serialPort;  // 公用参数/串行口; the last character is the port number
extern int curRangeNo;      // 1..3
extern int plotRange;       // % of curRange at the top of the force axis
extern int plotInterval;    // kept and written back only
extern int channelNo;       // 1..2
extern bool autoSwitch;     // start on range 3 and step to larger ranges
extern int switchRatio;     // %
extern bool dualChannel;    // two machines attached
extern bool compensationOn; // kept and written back only
extern int autoEndMin;      // exit minimum, % of curRange
extern int breakRatio;      // %, of maxForce
extern double adjustFactor; // kept and written back only
extern bool isSaveGraph;
extern bool isSaveData;
extern QString DataDir;           // always ends with "/" after the start-up read
extern QString jkPath;            // monitor address opened by test management
extern int acsType;               // 0 = digital display, 1 = vux_dll
extern int displayDecimals;       // kept and written back only
extern std::array<int, 4> ranges; // kN, [1..3] of channelNo; [0] unused
extern int maxRange;              // kN; readings above it are ignored
extern double rangeFactor;
extern QString machineModel;
extern double preloadForce; // kN
// [channel 1..2][range 1..3][point 0..9][row 0..3]; row 0 = nominal, 1..3 = measured. Index 0 of
// channel and range is unused so the table is indexed as the file numbers it.
extern double calibData[3][4][10][4];

// ---- Run-time values ----
extern int curRange;      // kN, a copy of ranges[curRangeNo]
extern QString appDir;    // program folder, ends with "/"
extern bool scriptLoaded; // stands in for scriptEngine: "sha.js" was found at start

// ---- Acsparm.sys entries ----
inline const QString kAcsparmName = QStringLiteral("Acsparm.sys");
inline const QString kSecCommon = QStringLiteral("公用参数");
inline const QString kSecCalib = QStringLiteral("标定参数");
inline const QString kKeySerialPort = QStringLiteral("串行口");
inline const QString kKeyCurRangeNo = QStringLiteral("当前量程号");
inline const QString kKeyPlotRange = QStringLiteral("绘图范围");
inline const QString kKeyPlotInterval = QStringLiteral("绘图间隔");
inline const QString kKeyChannelNo = QStringLiteral("通道号");
inline const QString kKeyAutoSwitch = QStringLiteral("自动切换");
inline const QString kKeySwitchRatio = QStringLiteral("切换比例");
inline const QString kKeyDualChannel = QStringLiteral("双通道");
inline const QString kKeyCompensation = QStringLiteral("补偿有效");
inline const QString kKeyAutoEndMin = QStringLiteral("自动结束最小值");
inline const QString kKeyBreakRatio = QStringLiteral("破坏判断");
inline const QString kKeyAdjustFactor = QStringLiteral("调整系数");
inline const QString kKeySaveGraph = QStringLiteral("isSaveGraph");
inline const QString kKeySaveData = QStringLiteral("isSaveData");
inline const QString kKeyDataDir = QStringLiteral("DataDir");
inline const QString kKeyJkPath = QStringLiteral("jkPath");
inline const QString kKeyAcsType = QStringLiteral("采集类型");
inline const QString kKeyDisplayDecimals = QStringLiteral("数显小数位");
inline const QString kKeyRange1 = QStringLiteral("量程1");
inline const QString kKeyRange2 = QStringLiteral("量程2");
inline const QString kKeyRange3 = QStringLiteral("量程3");
inline const QString kKeyMaxRange = QStringLiteral("最大量程");
inline const QString kKeyRangeFactor = QStringLiteral("量程系数");
inline const QString kKeyMachineModel = QStringLiteral("试验机型号");
inline const QString kKeyPreload = QStringLiteral("预加力值");

// Defaults of a missing file or entry.
inline const QString kDefaultSerialPort = QStringLiteral("COM1");
inline const QString kDefaultJkPath = QStringLiteral("http://127.0.0.1/");
inline constexpr int kDefaultCurRangeNo = 2;
inline constexpr int kDefaultPlotRange = 80;
inline constexpr int kDefaultPlotInterval = 3;
inline constexpr int kDefaultChannelNo = 1;
inline constexpr int kDefaultSwitchRatio = 80;
inline constexpr int kDefaultAutoEndMin = 10;
inline constexpr int kDefaultBreakRatio = 70;
inline constexpr double kDefaultAdjustFactor = 0.5;
inline constexpr int kDefaultAcsType = 0;
inline constexpr int kDefaultDisplayDecimals = 0;
inline constexpr int kDefaultRanges[4] = {0, 300, 150, 60};
inline constexpr int kDefaultMaxRange = 310;
inline constexpr double kRangeFactorDivisor = 4095.0; // counts of full scale

inline const QString kReadFailedText = QStringLiteral("初始化采集参数错误,请仔细检查配置!");

// "通道" + n.
QString ChannelSection(int n);
// "标定数据" + (channel×1000 + range×100 + row×10 + point); arguments in calibData's index order.
QString CalibKey(int channel, int range, int point, int row);
// appDir + "Acsparm.sys".
QString AcsparmPath();
// The file, read and written as GBK.
platform::IniFile AcsparmFile();

// ---- Writers (setup and calibration dialogs, through WriteAcsparmTogether) ----
// "%2.8f" with "." whatever the locale.
QString FormatFixed8(double value);
// Makes a group of entry writes to Acsparm.sys as one change: they go to a copy of the file, and the
// file is rewritten once when every one of them succeeded, so it holds all of them or none. A file
// without write permission (the lab's way of freezing a configuration) is refused even for root.
// Returns false with the operator's text in *error when nothing was changed.
bool WriteAcsparmTogether(const std::function<bool(platform::IniFile&)>& writes, QString* error = nullptr);

// ---- Operations ----
// Start state of the process: zero, false and empty text everywhere.
void ResetTotalVar();
// Sets appDir from the program folder and reads every parameter from appDir + "Acsparm.sys" in the
// file's order. A missing file gives the defaults; a file that cannot be read stops the read,
// leaves the start state and shows kReadFailedText. Returns false in that case.
bool ReadAcsParams(const QString& programDir, QWidget* parent = nullptr);
// channelNo := n (not written to the file) and the section of channel n read; curRange untouched.
void LoadChannelRanges(int n);
// F1 of the acquisition windows: asks for a new exit minimum between 1 and 99.
void AskExitMinimum(QWidget* parent = nullptr);
// curRange := ranges[curRangeNo].
void UpdateCurRange();
// curRangeNo := n (1..3), then UpdateCurRange().
void SelectRange(int n);
// curRange × autoEndMin / 100, in kN.
double ExitMinimum();

// Folder text as stored or typed → the folder used: empty, or a Windows path (drive letter or
// backslashes) that does not exist here, gives appDir; a relative one is taken from appDir;
// the result ends with "/".
QString NormalizeDataDir(const QString& text, const QString& appDir);
// The text with "/" appended unless it already ends with one.
QString WithTrailingSlash(const QString& dir);

} // namespace totalvar
