#pragma once
// vuxsetup.ini: reading the configuration and test parameters into the state block.
#include "SettingsSchema.h"

#include <QString>

namespace platform {
class IniFile;
}

namespace vux {

struct TUIShareMem;

// The poll timers never run faster than this: a zero interval would fire without pause.
constexpr int kMinRWInterval = 10;

// TimeoutTicks is repeatCnt times this: at the start, and for a re-read.
constexpr int kStartRepeatFactor = 6;
constexpr int kRereadRepeatFactor = 3;

// Reads the keys that both the start and the re-read take. repeatFactor is kStartRepeatFactor at the
// start and kRereadRepeatFactor for a re-read. Returns false with a message when a number text of [运行模式] does not convert; the
// fields read before it stay written.
// A vuxsetup.ini that is there but no plain file, or too large, is refused with its reason.
bool ReadSettings(TUIShareMem& b, int repeatFactor, QString* error);
// The same from a file already open (the start reads everything from one parse).
bool ReadSettings(const platform::IniFile& ini, TUIShareMem& b, int repeatFactor, QString* error);
// The run-mode switches that only the start reads (IsShow, IsLog).
void ReadStartOnlySettings(const platform::IniFile& ini, TUIShareMem& b);
// 是否使用引伸计, 是否读取全部数据.
void ReadExtnAndReadAll(const platform::IniFile& ini, TUIShareMem& b);
// [运行模式] IsReadCtrlData (default 1).
int ReadIsReadCtrlData();
// "yes" after trimming and lower-casing.
bool YesText(const QString& s);

} // namespace vux
