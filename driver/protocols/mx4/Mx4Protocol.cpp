#include "Mx4Protocol.h"

#include "../../core/DriverHost.h"
#include "../../core/ShareMem.h"
#include "../../core/Status.h"
#include "../../links/hid/UsbEnvelope.h"
#include "../../codecs/HexText.h"
#include "../Protocol.h"
#include "../Scanner.h"

#include <array>
#include <cstring>
#include <iterator>

namespace vux::mx4 {

namespace {
struct PollEntry {
    int32_t state;
    bool perChannelOnly; // not in the read-all table
    uint8_t request[kFrameLen];
};
constexpr PollEntry kPollTable[] = {
    {kPollCombined, false, {0xFD, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}},
    {kPollForce, true, {0xFD, 0x07, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}},
    {kPollDisplacement, true, {0xFD, 0x07, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06}},
    {kPollExtension, true, {0xFD, 0x07, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08}},
    {kPollLoadingRate, false, {0xFD, 0x07, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A}},
    {kPollZero1, false, {0xFD, 0x07, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C}},
    {kPollZero2, false, {0xFD, 0x07, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14}},
    {kPollZero3, false, {0xFD, 0x07, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24}},
    {kPollAskLowerYield, false, {0xFD, 0x07, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE4}},
    {kPollAskUpperYield, false, {0xFD, 0x07, 0xD0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD4}},
};
constexpr uint8_t kReadLowerYield[kFrameLen] = {0xFD, 0x07, 0xE2, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE6};
constexpr uint8_t kReadUpperYield[kFrameLen] = {0xFD, 0x07, 0xD2, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD6};
constexpr uint8_t kReadMaxForce[kFrameLen] = {0xFD, 0x07, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09};
} // namespace

const uint8_t* PollRequest(int pollCmd, bool readAll) {
    for (const PollEntry& e : kPollTable)
        if (e.state == pollCmd) return (readAll && e.perChannelOnly) ? nullptr : e.request;
    return nullptr;
}

// The requests are written with blanks between the pairs, as the monitor has always shown them.
// Built once: every tick sends one of them, and a copy shares the bytes.
Command PollCommand(int pollCmd, bool readAll) {
    static const auto commands = [] {
        std::array<Command, std::size(kPollTable)> c;
        for (size_t k = 0; k < c.size(); ++k)
            c[k] = Command(kPollTable[k].request, kFrameLen, true);
        return c;
    }();
    for (size_t k = 0; k < commands.size(); ++k)
        if (kPollTable[k].state == pollCmd)
            return (readAll && kPollTable[k].perChannelOnly) ? Command() : commands[k];
    return Command();
}

Command PollCommandOf(const TUIShareMem& b) {
    return PollCommand(b.PollCmd, b.ReadAll != 0);
}

int ResumeState(bool readAll) {
    return readAll ? kPollCombined : kPollForce;
}

Command ReadLowerYield() {
    return Command(kReadLowerYield, kFrameLen, true);
}
Command ReadUpperYield() {
    return Command(kReadUpperYield, kFrameLen, true);
}
Command ReadMaxForce() {
    return Command(kReadMaxForce, kFrameLen, true);
}

namespace {

bool checksumOk(const uint8_t* f) {
    unsigned sum = 0;
    for (int k = 0; k < 8; ++k)
        sum += f[k];
    return (sum & 0xFF) == f[8];
}

float frameValue(const uint8_t* f) {
    return SingleFromLE(f + 4);
}

// A poll state must name a request: one that names none (a raw-code answer in read-all mode, a late
// zeroing answer doubling a result state) would stop polling until the sixth tick resends. Such a state
// returns to normal polling at once.
void keepPolling(TUIShareMem& b) {
    if (!PollRequest(b.PollCmd, b.ReadAll)) b.PollCmd = ResumeState(b.ReadAll);
}

void dropFirstQueued(DriverState& st) {
    CommandList& q = st.slFuncList;
    if (!q.isEmpty()) q.removeFirst();
}

// An answer "not ready" returns to normal polling. In read-all mode the remembered channel may be one
// the combined table does not hold; polling then resumes with the combined request instead of stalling.
int resumeState(const TUIShareMem& b, int resume) {
    return PollRequest(b.NextPollCmd, b.ReadAll) ? b.NextPollCmd : resume;
}

// How an answer frame reached the table: on the serial or TCP byte stream, in a USB report of the
// per-channel mode, or in a USB report of the read-all mode. In read-all mode over USB the follow-up
// requests go through the queue and every answer to a queued request takes its entry off; only the
// combined answer carries values there, so the single value answers are not read.
enum class Via { Stream, Usb, UsbReadAll };
enum class Outcome { Ignored, Answered, AnsweredKeepTicks };

// A follow-up request: sent at once, or queued for the poll timer (once).
void followUp(DriverHost& host, DriverState& st, Via via, const Command& cmd, bool once) {
    if (via == Via::UsbReadAll) {
        if (!once || !st.slFuncList.contains(cmd)) st.slFuncList.append(cmd);
    } else if (via == Via::Usb) {
        host.SendUsb(cmd);
    } else {
        SendHexCmd(host, st, cmd);
    }
}

// One accepted frame (checksum already verified) through the answer table: every code's action, once.
Outcome HandleFrame(DriverHost& host, DriverState& st, const uint8_t* f, Via via) {
    TUIShareMem* b = pUIShareMem;
    if (!b) return Outcome::Ignored;
    const bool usb = via != Via::Stream;
    const bool queued = via == Via::UsbReadAll;
    const int R = ResumeState(b->ReadAll);
    const float v = frameValue(f);
    switch (f[2]) {
    case 0x01: {
        if (queued) return Outcome::Ignored;
        const bool kiloNewton = b->ReadAll && !usb;
        st.StoreForce(kiloNewton ? v * 1000.0f : v);
        if (b->ClearReq)
            b->PollCmd = kPollZero1;
        else if (b->ReadFM && (!usb || b->NextPollCmd <= kPollZero1))
            b->PollCmd = kPollAskLowerYield;
        else if (b->ReadAll && !usb)
            b->PollCmd = b->ReadSpeed ? kPollLoadingRate : kPollCombined;
        else
            b->PollCmd = b->NextPollCmd;
        b->CanSend = 1;
        break;
    }
    case 0x02:
    case 0x04:
        if (queued) return Outcome::Ignored;
        if (f[2] == 0x02) {
            st.fPosi = v / 1000.0f;
            b->NextPollCmd =
                b->UseExtn ? kPollExtension : (b->ReadSpeed ? kPollLoadingRate : kPollDisplacement);
        } else {
            st.fExtn = v / 1000.0f;
            b->NextPollCmd = b->ReadSpeed ? kPollLoadingRate : kPollDisplacement;
        }
        if (!b->ReadAll) b->PollCmd = kPollForce;
        b->CanSend = 1;
        break;
    case 0x05:
        st.fFM = v;
        if (queued) dropFirstQueued(st);
        b->PollCmd = R;
        b->ReadFM = 0;
        b->CanSend = 1;
        break;
    case 0x06:
        st.fLoadSpeed = v;
        b->PollCmd = R;
        // Over USB in read-all mode the rate follows each combined answer while it is asked for.
        b->NextPollCmd = queued ? (b->ReadSpeed ? kPollLoadingRate : kPollCombined) : kPollDisplacement;
        b->CanSend = 1;
        break;
    case 0x08:
    case 0x10:
    case 0x20:
        if (b->PollCmd >= kPollZero3) {
            b->PollCmd = R;
            b->ClearReq = 0;
        } else {
            b->PollCmd = b->PollCmd <= 0 ? kPollZero1 : 2 * b->PollCmd;
        }
        b->NoReplyTicks = 0;
        b->CanSend = 1;
        break;
    case 0x11: {
        if (queued) return Outcome::Ignored;
        const float code = float(f[4] + 16 * f[5] + 256 * f[6] + 4096 * f[7]);
        st.StoreForce(code, false);
        b->PollCmd = kPollDisplacement;
        b->CanSend = 1;
        break;
    }
    case 0xD0:
    case 0xE0:
        if (f[4] == 0x55) {
            b->CanSend = 0;
            // A repeated "ready" answer must not queue the same read again and again.
            followUp(host, st, via, f[2] == 0xD0 ? ReadUpperYield() : ReadLowerYield(), true);
            b->CanSend = queued ? 1 : 0;
        } else {
            b->PollCmd = resumeState(*b, R);
            b->CanSend = 1;
            if (via == Via::Usb) b->NextPollCmd = kPollForce;
        }
        break;
    case 0xD1:
    case 0xE1:
        dropFirstQueued(st);
        b->CanSend = 1;
        if (queued && f[2] == 0xE1) return Outcome::AnsweredKeepTicks;
        break;
    case 0xD2:
        st.fReH = v;
        if (queued) dropFirstQueued(st);
        followUp(host, st, via, ReadMaxForce(), false);
        b->CanSend = 0;
        break;
    case 0xE2:
        st.fReL = v;
        if (queued) dropFirstQueued(st);
        b->PollCmd = kPollAskUpperYield;
        b->CanSend = 1;
        break;
    default:
        if (queued) return Outcome::Ignored;
        break;
    }
    keepPolling(*b);
    return Outcome::Answered;
}

} // namespace

int PacketSize(const DriverState&, const uint8_t* buf, qsizetype n) {
    if (n < 1 || buf[0] != 0xFD || (n >= 2 && buf[1] != 0x07)) return 0;
    return kFrameLen;
}

bool PacketValid(const DriverState&, const uint8_t* buf, int len) {
    return len == kFrameLen && checksumOk(buf);
}

int AnswerLength(const uint8_t* request, qsizetype n) {
    return n >= 2 && request[1] == 0x08 ? 3 * kFrameLen : kFrameLen;
}

namespace {
// The codes the driver asks for: an answer with one of them answers only the request that asked.
bool askedFor(uint8_t code) {
    switch (code) {
    case 0x01: case 0x02: case 0x04: case 0x05: case 0x06: case 0x08: case 0x10: case 0x20:
    case 0xD0: case 0xD2: case 0xE0: case 0xE2:
        return true;
    default:
        return false;
    }
}
// The combined read is answered by three frames, in this order.
constexpr uint8_t kCombinedCodes[3] = {0x01, 0x02, 0x04};
} // namespace

AnswerFit AnswerFits(const uint8_t* req, qsizetype reqLen, const uint8_t* a, int len, int part) {
    if (len != kFrameLen) return AnswerFit::No;
    // A queued text of another form, or a code no request of ours names (the raw code 0x11, the queue
    // answers 0xD1 and 0xE1): nothing tells them apart, so they answer whatever is awaited.
    if (reqLen < 3 || req[0] != 0xFD || !askedFor(a[2])) return AnswerFit::Whole;
    if (req[1] == 0x08) {
        if (part < 0 || part > 2 || a[2] != kCombinedCodes[part]) return AnswerFit::No;
        return part == 2 ? AnswerFit::Whole : AnswerFit::Part;
    }
    return a[2] == req[2] ? AnswerFit::Whole : AnswerFit::No;
}

void HandleAnswer(DriverHost& host, DriverState& st, const uint8_t* f, int, const QByteArray&, bool) {
    HandleFrame(host, st, f, Via::Stream);
    if (pUIShareMem) pUIShareMem->NoReplyTicks = 0;
}

void StreamReceive(DriverHost& host, DriverState& st, const uint8_t* data, qsizetype n) {
    if (const ProtocolDescriptor* p = ProtocolFor(Device::Mx4)) ReceiveStream(host, st, *p, data, n, false);
}

void UsbReport(DriverHost& host, DriverState& st, uint8_t reportId, const uint8_t* data, int size) {
    TUIShareMem* b = pUIShareMem;
    if (!b || size < 0 || size >= 65) return;
    st.CntRev += 1;
    host.UsbCountersChanged();
    if (size < 1) return;
    const uint8_t kind = data[0];
    const int payloadLen = size >= 2 ? data[1] : 0;
    // The payload length byte must stay inside the report.
    const int avail = qMax(0, size - 2);
    const uint8_t* payload = data + 2;
    auto historyLine = [&]() { return hid::InputLine(reportId, data, qMin(size, 2 + payloadLen)); };
    if (kind == hid::kReportStatus) {
        if (host.HistoryWanted()) host.AddToHistory(historyLine());
        st.Cnt99 += 1;
        host.UsbCountersChanged();
        return;
    }
    if (kind == hid::kReportAck) {
        if (host.HistoryWanted()) host.AddToHistory(historyLine());
        b->UsbChannel = 3 - b->UsbChannel;
        b->NoReplyTicks = 0;
        b->CanSend = 1;
        return;
    }
    if (kind != hid::kReportData) return;
    st.Cnt12 += 1;
    host.UsbCountersChanged();
    if (payloadLen > avail || payloadLen < kFrameLen) return;
    if (!checksumOk(payload)) return;
    b->UsbChannel = 3 - b->UsbChannel;
    st.bRefresh = 1;
    auto chargeRule = [&]() {
        if (payload[0] == 0xFD && !host.ChargeChecked()) b->UsbChannel = 3 - b->UsbChannel;
    };
    if (!b->ReadAll) {
        chargeRule();
        if (host.HistoryWanted()) host.AddToHistory(historyLine());
        if (payload[1] == 0x07) HandleFrame(host, st, payload, Via::Usb);
        if (pUIShareMem) pUIShareMem->NoReplyTicks = 0;
        return;
    }
    if (b->PollCmd == kPollCombined) {
        if (payloadLen != 3 * kFrameLen) return;
        static const uint8_t codes[3] = {0x01, 0x02, 0x04};
        for (int k = 0; k < 3; ++k) {
            const uint8_t* f = payload + 9 * k;
            if (f[0] != 0xFD || f[1] != 0x07 || f[2] != codes[k] || !checksumOk(f)) return;
        }
        if (host.HistoryWanted()) host.AddToHistory(historyLine());
        st.StoreForce(frameValue(payload) * 1000.0f);
        st.fPosi = frameValue(payload + 9) / 1000.0f;
        st.fExtn = frameValue(payload + 18) / 1000.0f;
        if (b->ClearReq)
            b->PollCmd = kPollZero1;
        else if (b->ReadFM && b->NextPollCmd <= kPollZero1)
            b->PollCmd = kPollAskLowerYield;
        else if (b->ReadSpeed && b->NextPollCmd == kPollCombined)
            b->PollCmd = kPollLoadingRate;
        else
            b->PollCmd = b->NextPollCmd;
        keepPolling(*b);
        b->CanSend = 1;
        b->NoReplyTicks = 0;
        return;
    }
    chargeRule();
    if (host.HistoryWanted()) host.AddToHistory(historyLine());
    if (payload[0] != 0xFD || payload[1] != 0x07) return;
    // The rate is taken only from a report that holds nothing but its frame.
    if (payload[2] == 0x06 && payloadLen != kFrameLen) return;
    if (HandleFrame(host, st, payload, Via::UsbReadAll) == Outcome::Answered) b->NoReplyTicks = 0;
}

} // namespace vux::mx4
