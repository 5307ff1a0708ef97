#pragma once
// The driver's state block. The block lives in a named shared-memory mapping and holds plain values only;
// its texts and the command queue live in DriverState, in the library's own memory, and the block refers
// to them by handle, so nothing in it is a pointer another process could follow.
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

// Maps the block under its name; reuses an existing block of that name. false on failure with
// the step marker and message left for the caller.
struct MapResult {
    bool ok = false;
    bool reused = false;
    int handle = -1;
    QString failedMarker, message;
};
// "VUX_DLL_READ_SHAREMEM_V160528_" + the second of the start + "_" + the process id. The block holds
// handles into this process's memory: two programs starting the driver in the same second must never
// map one block.
QString BlockName(const QDateTime& at);
MapResult MapBlock(const QString& name);
void UnmapBlock(); // unmaps, closes and unlinks; safe when nothing is mapped
bool BlockMapped();
int BlockHandle();

} // namespace vux
