#include "PressProtocol.h"

#include "../../core/DriverHost.h"
#include "../../core/ShareMem.h"
#include "../../links/hid/UsbEnvelope.h"
#include "../../codecs/HexText.h"
#include "../Protocol.h"
#include "../Scanner.h"

namespace vux::press {

namespace {
float frameValue(const uint8_t* f) { return float(Int32FromBE(f + 6) * 10.0); }

// Requests by poll state; byte 4 is the channel (0 force, 1 maximum force, 2 loading rate).
constexpr uint8_t kRequests[3][kFrameLen] = {
    {0xA5, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x5A},
    {0xA5, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x5A},
    {0xA5, 0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x5A},
};
} // namespace

const uint8_t* PollRequest(int pollCmd) {
    return pollCmd >= kPollForce && pollCmd <= kPollMaxForce ? kRequests[pollCmd - 1] : nullptr;
}

// Built once: every tick sends one of them, and a copy shares the bytes.
Command PollCommand(int pollCmd) {
    static const Command commands[] = {Command(kRequests[0], kFrameLen, true),
                                       Command(kRequests[1], kFrameLen, true),
                                       Command(kRequests[2], kFrameLen, true)};
    return PollRequest(pollCmd) ? commands[pollCmd - 1] : Command();
}

Command PollCommandOf(const TUIShareMem& b) { return PollCommand(b.PollCmd); }

int PacketSize(const DriverState&, const uint8_t* buf, qsizetype n) {
    if (n < 1 || buf[0] != 0xA5 || (n >= 2 && buf[1] != 0x00)) return 0;
    return kFrameLen;
}

bool PacketValid(const DriverState&, const uint8_t* buf, int len) {
    return len == kFrameLen && buf[0] == 0xA5 && buf[1] == 0x00 && buf[10] == 0x5A;
}

AnswerFit AnswerFits(const uint8_t* req, qsizetype reqLen, const uint8_t* a, int len, int) {
    if (len != kFrameLen) return AnswerFit::No;
    // A request of another form cannot be told from its answer.
    if (reqLen < kFrameLen || req[0] != 0xA5) return AnswerFit::Whole;
    // The answer carries the channel it was asked for.
    return a[4] == req[4] ? AnswerFit::Whole : AnswerFit::No;
}

void HandleAnswer(DriverHost&, DriverState& st, const uint8_t* f, int, const QByteArray&, bool) {
    TUIShareMem* b = pUIShareMem;
    if (!b) return;
    b->NoReplyTicks = 0;
    const float v = frameValue(f);
    switch (f[4]) {
    case 0:
        st.StoreForce(v);
        // Force alternates with maximum force, and with the loading rate too while it is asked for.
        if (b->ReadSpeed && st.PressLastExtra == 3)
            b->PollCmd = 2;
        else
            b->PollCmd = 3;
        st.PressLastExtra = b->PollCmd;
        break;
    case 1:
        if (v / 100.0f > 10.0f) st.fFM = v;
        b->PollCmd = 1;
        break;
    case 2:
        st.fLoadSpeed = v;
        b->PollCmd = 1;
        break;
    default:
        return;
    }
    b->CanSend = 1;
}

void SerialReceive(DriverHost& host, DriverState& st, const uint8_t* data, qsizetype n) {
    if (const ProtocolDescriptor* p = ProtocolFor(Device::Press)) ReceiveStream(host, st, *p, data, n, false);
}

void UsbReport(DriverHost& host, DriverState& st, uint8_t reportId, const uint8_t* data, int size) {
    TUIShareMem* b = pUIShareMem;
    if (!b || size < 0 || size > 64) return;
    st.CntRev += 1;
    host.UsbCountersChanged();
    if (size < 1) return;
    auto historyLine = [&]() { return hid::InputLine(reportId, data, qMin(size, 14)); };
    switch (data[0]) {
    case hid::kReportStatus:
        if (host.HistoryWanted()) host.AddToHistory(historyLine());
        st.Cnt99 += 1;
        host.UsbCountersChanged();
        return;
    case hid::kReportAck:
        if (host.HistoryWanted()) host.AddToHistory(historyLine());
        b->UsbChannel = 3 - b->UsbChannel;
        b->NoReplyTicks = 0;
        b->CanSend = 1;
        return;
    case hid::kReportData:
        break;
    default:
        return;
    }
    st.Cnt12 += 1;
    host.UsbCountersChanged();
    // A data report is used only when it carries a whole frame A5 00 .. 5A and its payload length
    // stays inside the report.
    if (size < 2 || data[1] < kFrameLen || 2 + int(data[1]) > size) return;
    const uint8_t* f = data + 2;
    if (f[0] != 0xA5 || f[1] != 0x00 || f[10] != 0x5A) return;
    b->UsbChannel = 3 - b->UsbChannel;
    st.bRefresh = 1;
    const float v = frameValue(f);
    switch (f[4]) {
    case 0:
        st.StoreForce(v);
        b->PollCmd = b->ReadFM ? 3 : (b->ReadSpeed ? 2 : 1);
        break;
    case 1:
        st.fFM = v;
        b->PollCmd = 1;
        b->ReadFM = 0;
        break;
    case 2:
        st.fLoadSpeed = v;
        b->PollCmd = 1;
        break;
    default:
        break;
    }
    if (host.HistoryWanted()) host.AddToHistory(historyLine());
    b->NoReplyTicks = 0;
    b->CanSend = 1;
}

} // namespace vux::press
