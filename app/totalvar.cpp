/*
 * Defines the process-wide acquisition parameters and run-time values, fills them from Acsparm.sys
 * at start-up, and writes groups of entries back through a scratch copy. ReadAcsParams parses the
 * file once and reads the common section, then the section of the chosen channel, then curRange,
 * then the calibration table. LoadChannelRanges and SelectRange later change the channel or range
 * without rereading the rest. curRange is derived from ranges and curRangeNo, so UpdateCurRange
 * must follow any change to either. ResetTotalVar returns every value to zero, false or empty
 * text.
 */
#include "totalvar.h"

#include "AppFiles.h"
#include "Dialogs.h"
#include "ValueFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstring>
#include <limits>

namespace totalvar {

QString serialPort;
int curRangeNo = 0;
int plotRange = 0;
int plotInterval = 0;
int channelNo = 0;
bool autoSwitch = false;
int switchRatio = 0;
bool dualChannel = false;
bool compensationOn = false;
int autoEndMin = 0;
int breakRatio = 0;
double adjustFactor = 0;
bool isSaveGraph = false;
bool isSaveData = false;
QString DataDir;
QString jkPath;
int acsType = 0;
int displayDecimals = 0;
std::array<int, 4> ranges{};
int maxRange = 0;
double rangeFactor = 0;
QString machineModel;
double preloadForce = 0;
double calibData[3][4][10][4] = {};

int curRange = 0;
QString appDir;
bool scriptLoaded = false;

namespace {

// A parameter file is a few kilobytes; anything far larger is not ours.
constexpr qint64 kMaxAcsparmBytes = platform::kMaxSettingsFileBytes;

// Keeps the channel within the file's numbering: 5 becomes 2 and 0 becomes 1, so ChannelSection
// and calibData never get an index outside 1..2.
int clampChannel(int n) {
    return qBound(1, n, 2);
}
// Keeps curRangeNo within 1..3 so that ranges[0], which is never read from the file, is never used
// as curRange.
int clampRangeNo(int n) {
    return qBound(1, n, 3);
}

} // namespace

QString ChannelSection(int n) {
    return QStringLiteral("通道") + QString::number(n);
}

QString CalibKey(int channel, int range, int point, int row) {
    // Point and row each take one decimal digit (0..9 and 0..3), so every key is distinct: channel
    // 2, range 3, point 7, row 1 gives 2000+300+10+7 = "标定数据2317".
    return QStringLiteral("标定数据") + QString::number(channel * 1000 + range * 100 + row * 10 + point);
}

QString AcsparmPath() {
    return appfiles::AppPath(appfiles::AppFile::Acsparm, appDir);
}

platform::IniFile AcsparmFile() {
    return platform::IniFile(AcsparmPath(), platform::IniEncoding::Gbk);
}

QString FormatFixed8(double value) {
    // The width 2 is only a minimum, so 0.5 becomes "0.50000000" with no padding.
    return QString::asprintf("%2.8f", value);
}

bool WriteAcsparmTogether(const std::function<bool(platform::IniFile&)>& writes, QString* error) {
    const QString path = AcsparmPath();
    const auto fail = [&](const QString& why) {
        if (error) {
            *error = QStringLiteral("不能写入文件:\r\n") + QDir::toNativeSeparators(path) + u'!';
            if (!why.isEmpty()) *error += QStringLiteral("\r\n") + why;
        }
        return false;
    };
    // The mode bits, not access(): root may write anything, yet the file was frozen on purpose.
    constexpr QFile::Permissions anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    const QFileInfo fi(path);
    QByteArray original;
    // A missing file is not an error: original stays empty, the writes start from an empty copy,
    // and the result holds only the entries they write.
    if (fi.exists()) {
        if (!fi.isFile()) return fail(QStringLiteral("同名的不是文件。"));
        if (!(fi.permissions() & anyWrite)) return fail(QStringLiteral("文件是只读的。"));
        if (fi.size() > kMaxAcsparmBytes) return fail(QStringLiteral("文件过大，不是采集参数文件。"));
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return fail(f.errorString());
        original = f.readAll();
    }

    // The writes go to a copy in a temporary folder, which is removed when scratch leaves scope,
    // so a failing or refusing callback leaves Acsparm.sys as it was.
    QTemporaryDir scratch;
    if (!scratch.isValid()) return fail(scratch.errorString());
    const QString copyPath = scratch.filePath(kAcsparmName);
    {
        QFile copy(copyPath);
        // A short write would give the callback a truncated file to edit, so it counts as a
        // failure.
        if (!copy.open(QIODevice::WriteOnly) || copy.write(original) != original.size())
            return fail(copy.errorString());
    }
    platform::IniFile copyIni(copyPath, platform::IniEncoding::Gbk);
    // The callback reports its own failure only by returning false, so the message gets the path
    // without a reason.
    if (!writes(copyIni)) return fail(QString());
    QByteArray result;
    {
        QFile copy(copyPath);
        if (!copy.open(QIODevice::ReadOnly)) return fail(copy.errorString());
        result = copy.readAll();
    }

    // Whole or not at all: a crash mid-write must not leave an empty file (all defaults, no calibration).
    QString why;
    if (!platform::WriteFileWhole(path, result, &why)) {
        // Where the folder takes no new file the write went in place: put the old bytes back.
        if (fi.exists()) platform::WriteFileWhole(path, original);
        return fail(why);
    }
    return true;
}

void ResetTotalVar() {
    serialPort.clear();
    curRangeNo = plotRange = plotInterval = channelNo = 0;
    autoSwitch = dualChannel = compensationOn = false;
    switchRatio = autoEndMin = breakRatio = 0;
    adjustFactor = 0;
    isSaveGraph = isSaveData = false;
    DataDir.clear();
    jkPath.clear();
    acsType = displayDecimals = 0;
    ranges = {};
    maxRange = 0;
    rangeFactor = 0;
    machineModel.clear();
    preloadForce = 0;
    // A four-dimensional array cannot be reassigned with = {}, so it is cleared bytewise; all-zero
    // bytes read as 0.0 for doubles.
    std::memset(calibData, 0, sizeof calibData);
    curRange = 0;
    appDir.clear();
    scriptLoaded = false;
}

QString WithTrailingSlash(const QString& dir) {
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

// Worked cases with appDir "/opt/acs/": "pics" gives "/opt/acs/pics/". "D:\Data" is not absolute
// here, so it becomes "/opt/acs/D:\Data"; that is not a folder, so the result is "/opt/acs/".
QString NormalizeDataDir(const QString& text, const QString& appDir) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return WithTrailingSlash(appDir);
    const QString path = QDir::isAbsolutePath(t) ? t : QDir(appDir).filePath(t);
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    const bool windowsForm = t.contains(u'\\') || drive.match(t).hasMatch();
    // A folder of the lab's old workstation means nothing here: keep the pictures next to the program.
    if (windowsForm && !QFileInfo(path).isDir()) return WithTrailingSlash(appDir);
    return WithTrailingSlash(path);
}

namespace {

// Only ranges[1..3] are read; ranges[0] keeps its value. maxRange is read before rangeFactor
// because the factor's default is derived from it: 310 / 4095 ≈ 0.0757.
void readChannelSection(const platform::IniFile& ini, int n) {
    const QString sec = ChannelSection(n);
    ranges[1] = ini.readInteger(sec, kKeyRange1, kDefaultRanges[1]);
    ranges[2] = ini.readInteger(sec, kKeyRange2, kDefaultRanges[2]);
    ranges[3] = ini.readInteger(sec, kKeyRange3, kDefaultRanges[3]);
    maxRange = ini.readInteger(sec, kKeyMaxRange, kDefaultMaxRange);
    rangeFactor = ini.readDouble(sec, kKeyRangeFactor, maxRange / kRangeFactorDivisor);
    machineModel = ini.readString(sec, kKeyMachineModel, QString());
    preloadForce = ini.readDouble(sec, kKeyPreload, 0.0);
}

} // namespace

bool ReadAcsParams(const QString& programDir, QWidget* parent) {
    // Must come first: AcsparmPath builds the file's path from appDir.
    appDir = WithTrailingSlash(programDir);
    // One read and parse of the file serves every entry below; unreadable, not a plain file, or far too
    // large, it is not a parameter file we can use (missing: every entry takes its default).
    const platform::IniFile ini = AcsparmFile();
    if (!ini.usable()) {
        platform::dialogs().error(parent, kReadFailedText);
        return false;
    }
    const QString& c = kSecCommon;
    serialPort = ini.readString(c, kKeySerialPort, kDefaultSerialPort);
    curRangeNo = clampRangeNo(ini.readInteger(c, kKeyCurRangeNo, kDefaultCurRangeNo));
    plotRange = ini.readInteger(c, kKeyPlotRange, kDefaultPlotRange);
    plotInterval = ini.readInteger(c, kKeyPlotInterval, kDefaultPlotInterval);
    channelNo = clampChannel(ini.readInteger(c, kKeyChannelNo, kDefaultChannelNo));
    autoSwitch = ini.readBool(c, kKeyAutoSwitch, false);
    switchRatio = ini.readInteger(c, kKeySwitchRatio, kDefaultSwitchRatio);
    dualChannel = ini.readBool(c, kKeyDualChannel, false);
    compensationOn = ini.readBool(c, kKeyCompensation, false);
    autoEndMin = ini.readInteger(c, kKeyAutoEndMin, kDefaultAutoEndMin);
    breakRatio = ini.readInteger(c, kKeyBreakRatio, kDefaultBreakRatio);
    adjustFactor = ini.readDouble(c, kKeyAdjustFactor, kDefaultAdjustFactor);
    isSaveGraph = ini.readBool(c, kKeySaveGraph, false);
    isSaveData = ini.readBool(c, kKeySaveData, false);
    // The default is appDir itself, so a missing entry keeps the data in the program folder.
    DataDir = NormalizeDataDir(ini.readString(c, kKeyDataDir, appDir), appDir);
    jkPath = ini.readString(c, kKeyJkPath, kDefaultJkPath);
    acsType = ini.readInteger(c, kKeyAcsType, kDefaultAcsType);
    displayDecimals = ini.readInteger(c, kKeyDisplayDecimals, kDefaultDisplayDecimals);

    // Runs after channelNo has been clamped, and before UpdateCurRange, which needs both the new
    // ranges and the clamped curRangeNo.
    readChannelSection(ini, channelNo);
    UpdateCurRange();

    // Reads 2 × 3 × 10 × 4 = 240 entries; any entry missing from the file reads as 0.
    for (int ch = 1; ch <= 2; ++ch)
        for (int range = 1; range <= 3; ++range)
            for (int point = 0; point < 10; ++point)
                for (int row = 0; row < 4; ++row)
                    calibData[ch][range][point][row] =
                        ini.readDouble(kSecCalib, CalibKey(ch, range, point, row), 0.0);
    return true;
}

void LoadChannelRanges(int n) {
    channelNo = clampChannel(n);
    // Rereads the file on each call. curRange keeps its old value until UpdateCurRange or
    // SelectRange is called.
    readChannelSection(AcsparmFile(), channelNo);
}

void UpdateCurRange() {
    curRange = ranges[clampRangeNo(curRangeNo)];
}

void SelectRange(int n) {
    curRangeNo = clampRangeNo(n);
    UpdateCurRange();
}

double ExitMinimum() {
    // curRange is converted to double before the multiplication, so there is no integer division:
    // curRange 150 with autoEndMin 10 gives 15.0 kN.
    return double(curRange) * autoEndMin / 100.0;
}

// A cancelled dialog, text that is not an integer, or a value outside 1..99 leaves autoEndMin
// unchanged. An accepted value is kept only in memory; this function does not write it to the
// file.
void AskExitMinimum(QWidget* parent) {
    const std::optional<QString> answer =
        platform::dialogs().inputText(parent, QStringLiteral("设置退出最小值"),
                                      QStringLiteral("自动退出最小值(%)"), QString::number(autoEndMin));
    if (!answer) return;
    int value = 0;
    if (!ParseIntegerText(*answer, value)) {
        platform::dialogs().error(parent, InvalidIntegerMessage(*answer));
        return;
    }
    if (value < 1 || value > 99) {
        platform::dialogs().info(parent, QStringLiteral("自动结束最小值必须介于0到100之间"));
        return;
    }
    autoEndMin = value;
}

} // namespace totalvar
