#pragma once
// vuxsetup.ini: reading the configuration and test parameters into the state block.
#include "SettingsSchema.h"

#include <QString>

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
bool ReadSettings(TUIShareMem& b, int repeatFactor, QString* error);
// The run-mode switches that only the start reads (IsShow, IsLog).
void ReadStartOnlySettings(TUIShareMem& b);
// 是否使用引伸计, 是否读取全部数据.
void ReadExtnAndReadAll(TUIShareMem& b);
// [运行模式] IsReadCtrlData (default 1).
int ReadIsReadCtrlData();
// "yes" after trimming and lower-casing.
bool YesText(const QString& s);

} // namespace vux
