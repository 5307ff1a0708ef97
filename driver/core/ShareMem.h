#pragma once
// The driver's state block. It holds plain values only; its texts and the command queue live in
// DriverState, in the library's own memory, and the block refers to them by handle. Nothing outside the
// library reads it, so it is private to the process: an anonymous memory file that no other program can
// open, plant or change (a named block in /dev/shm could be made beforehand by anyone).
#include "DriverState.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace vux {

struct TUIShareMem {
    int32_t DevType;
    int32_t LinkType;
    int32_t ComPort;
    int32_t BaudRate;
    int32_t IPAddress; // handle of the text (DriverState::IPAddress)
    int32_t IPPort;
    int32_t Vid;
    int32_t Pid;
    int32_t RWInterval;
    int32_t TestState;
    uint8_t UseExtn;
    uint8_t ReadSpeed;
    uint8_t ReadFM;
    uint8_t ClearReq;
    int32_t NoReplyTicks;
    uint8_t CanSend;
    int32_t LastCmd;    // handle (DriverState::LastCmd)
    int32_t slFuncList; // handle (DriverState::slFuncList)
    int32_t PollCmd;
    uint16_t LastCmdCode;
    int32_t NextPollCmd;
    int32_t UsbChannel;
    int32_t IsShow;
    int32_t IsLog;
    uint8_t ReadAll;
    int32_t TimeoutTicks;
    int32_t CurveStart;
    int32_t JudgeStartForce;
    int32_t EndForce;
    float BreakPercent;
    float YieldRange1;
    float YieldRange2;
    int32_t ErrorStr; // handle (DriverState::ErrorStr)
};

// Text handles stored in the block (the texts live in DriverState).
enum : int32_t { kIPAddressRef = 1, kLastCmdRef = 2, kFuncListRef = 3, kErrorStrRef = 4 };

// Test state codes.
enum : int32_t { kStateIdle = 0, kStateTare = 8, kStateEnded = 9, kStateRunning = 10 };

extern TUIShareMem* pUIShareMem;

// Maps a new, zero-filled block of its own; false on failure with the step marker and message left for
// the caller.
struct MapResult {
    bool ok = false;
    int handle = -1;
    QString failedMarker, message;
};
// "VUX_DLL_READ_SHAREMEM_V160528_" + the second of the start + "_" + the process id: the block's label
// (what /proc shows of the memory file); it names nothing another program could open.
QString BlockName(const QDateTime& at);
MapResult MapBlock(const QString& name);
void UnmapBlock(); // unmaps and closes; safe when nothing is mapped
bool BlockMapped();
int BlockHandle();

} // namespace vux
