#include "FuzzSupport.h"

#include "core/Controllers.h"
#include "core/Status.h"
#include "protocols/mx4/Mx4Protocol.h"
#include "protocols/mx8/Mx8Protocol.h"
#include "protocols/press/PressProtocol.h"

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzzsupport {

using namespace vux;

namespace {
TUIShareMem g_block;

// Longest history line a handler may produce: a press event of the largest serial burst as hex.
constexpr qsizetype kMaxHistoryChars = 64 + 2 * 1024;
} // namespace


void InitOnce() {
    static QTemporaryDir* dir = nullptr;
    if (dir) return;
    dir = new QTemporaryDir(); // lives until exit, then the folder goes with it
    Check(dir->isValid(), "temporary folder");
    SetModuleDirOverride(dir->path());
    SetHostDirOverride(dir->path());
}

void Check(bool cond, const char* what) {
    if (cond) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

bool Strict() {
    static const bool on = [] {
        const char* v = std::getenv("QUARNEL_FUZZ_STRICT");
        return !(v && std::strcmp(v, "0") == 0);
    }();
    return on;
}

bool FuzzHost::Write(const QByteArray& bytes) {
    const TUIShareMem* b = pUIShareMem;
    Check(b && ControllerFor(b->DevType), "write for a known controller");
    Check(bytes.size() <= kTxBufSize, "write within the send buffer");
    ++(b->LinkType == int(LinkKind::Tcp) ? socketWrites : serialWrites);
    return accept;
}

void FuzzHost::SendUsb(const Command& cmd) {
    ++usbSends;
    lastUsb = cmd.text();
    // What Send_USB_Data records before it writes.
    State().LastCmd = cmd;
}

void FuzzHost::AddToHistory(const QString& line) {
    Check(line.size() <= kMaxHistoryChars, "history line bounded");
    ++historyLines;
}

void FuzzHost::SetStateText(const QString& text) {
    Check(text.size() <= 256, "status strip text bounded");
    stateText = text;
}

uint8_t Input::byte() {
    if (!m_n) return 0;
    --m_n;
    return *m_p++;
}

uint16_t Input::u16() {
    const uint16_t hi = byte();
    return uint16_t(hi << 8 | byte());
}

std::vector<uint8_t> Input::take(size_t n) {
    n = n < m_n ? n : m_n;
    std::vector<uint8_t> out(m_p, m_p + n);
    m_p += n;
    m_n -= n;
    return out;
}

TUIShareMem& FreshState(int devType) {
    std::memset(&g_block, 0, sizeof g_block);
    pUIShareMem = &g_block;
    TUIShareMem& b = g_block;
    b.DevType = devType;
    b.LinkType = 1;
    b.ComPort = 1;
    b.BaudRate = 9600;
    b.IPAddress = kIPAddressRef;
    b.IPPort = 8001;
    b.Vid = 1155;
    b.Pid = 22352;
    b.RWInterval = 150;
    b.TimeoutTicks = 60;
    b.CurveStart = 200;
    b.JudgeStartForce = 2000;
    b.EndForce = 2000;
    b.BreakPercent = 50;
    b.LastCmd = kLastCmdRef;
    b.slFuncList = kFuncListRef;
    b.ErrorStr = kErrorStrRef;
    b.PollCmd = 1;
    b.NextPollCmd = 2;
    b.CanSend = 1;
    b.UsbChannel = 1;
    State() = DriverState{};
    return b;
}

void ApplyFlags(TUIShareMem& b, uint8_t flags) {
    b.LinkType = (flags & 1) ? 2 : 1;
    b.ReadAll = (flags >> 1) & 1;
    b.UseExtn = (flags >> 2) & 1;
    b.ReadSpeed = (flags >> 3) & 1;
    b.ReadFM = (flags >> 4) & 1;
    b.ClearReq = (flags >> 5) & 1;
    b.CanSend = (flags & 0x40) ? 0 : 1;
    b.UsbChannel = (flags & 0x80) ? 2 : 1;
    // What the start chooses for the combined read of the MX4.
    const bool combined = b.DevType == 1 && b.ReadAll;
    b.PollCmd = combined ? 0 : 1;
    b.NextPollCmd = combined ? 0 : 2;
}

void ApplyPollStates(TUIShareMem& b, uint8_t states) {
    static const int mx4States[] = {0, 1, 2, 4, 6, 8, 9, 10, 16, 32};
    // PollCmd starts only in a state of the table in force: the driver produces no other.
    static const int mx4ReadAllStates[] = {0, 6, 8, 9, 10, 16, 32};
    static const int pressStates[] = {1, 2, 3};
    const bool press = b.DevType == 2, readAll = !press && b.ReadAll;
    const int* pollTable = press ? pressStates : readAll ? mx4ReadAllStates : mx4States;
    const unsigned pollN = press ? 3 : readAll ? 7 : 10;
    const int* nextTable = press ? pressStates : mx4States;
    const unsigned nextN = press ? 3 : 10;
    if (unsigned(states & 15) < pollN) b.PollCmd = pollTable[states & 15];
    if (unsigned(states >> 4) < nextN) b.NextPollCmd = nextTable[states >> 4];
}

void PollTick(FuzzHost& host) {
    TUIShareMem* b = pUIShareMem;
    TickSpec tick;
    if (!PollTickSpec(*b, &tick)) return;
    if (SuperviseTick(host, State(), tick) == TickOutcome::TimedOut && !tick.usb) {
        // The window reopens the link; an open resets the tick count.
        b->NoReplyTicks = 0;
        if (b->DevType != 3 || State().LastCmd.isBlank()) b->CanSend = 1;
        State().RxPos = 0;
    }
}

void ExportCall(uint8_t which) {
    // What the exported switches do to the block (vux_exports.cpp); called here without the window
    // behind them, so a target links only the protocol code it drives.
    TUIShareMem* b = pUIShareMem;
    switch (which % 6) {
    case 0: // ToClear
        b->ClearReq = 1;
        if (b->DevType == 3 && b->TestState != kStateRunning) {
            State().PrevTestState = b->TestState;
            b->TestState = kStateTare;
        }
        break;
    case 1: // EndTest
        if (b->TestState != kStateEnded) {
            State().PrevTestState = b->TestState;
            b->TestState = kStateEnded;
        }
        if (b->DevType == 1) b->ReadFM = 1;
        break;
    case 2: b->ReadFM = (which & 0x80) ? 1 : 0; break;    // SetReadFM
    case 3: b->ReadSpeed = (which & 0x80) ? 1 : 0; break; // SetReadSpeed
    case 4: // StartTest
        if (b->TestState == kStateRunning) break;
        State().PrevTestState = b->TestState;
        b->TestState = kStateRunning;
        if (b->DevType == 1) b->ReadFM = 0;
        if (b->DevType == 2) b->ReadFM = 1;
        break;
    default: (void)State().ReadForce(); break; // R_Load
    }
}

void CheckState() {
    const TUIShareMem* b = pUIShareMem;
    Check(b != nullptr, "state block still mapped");
    Check(State().RxPos >= 0 && State().RxPos <= kRxBufSize, "RxPos within 0..304");
    Check(State().LoadBufIdx == 1 || State().LoadBufIdx == 2, "LoadBufIdx is 1 or 2");
    Check(b->UsbChannel == 1 || b->UsbChannel == 2, "UsbChannel is 1 or 2");
    Check(b->CanSend == 0 || b->CanSend == 1, "CanSend is 0 or 1");
    Check(b->NoReplyTicks >= 0, "NoReplyTicks not negative");
    if (!Strict()) return;
    // A poll state without a request stops polling for good: nothing goes out, so no answer comes
    // back to leave it, and a time-out reopens the link without touching it.
    if (b->DevType == 1 && State().slFuncList.isEmpty())
        Check(mx4::PollRequest(b->PollCmd, b->ReadAll) != nullptr, "MX4 poll state sends a request");
    if (b->DevType == 2) Check(press::PollRequest(b->PollCmd) != nullptr, "press poll state sends a request");
    Check(State().slFuncList.size() <= 64, "command queue bounded");
}

} // namespace fuzzsupport
