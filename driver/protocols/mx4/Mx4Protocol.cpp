#include "Mx4Protocol.h"

#include "../../core/DriverHost.h"
#include "../../core/ShareMem.h"
#include "../../core/Status.h"
#include "../../links/hid/UsbEnvelope.h"
#include "../../codecs/HexText.h"

#include <cstring>

namespace vux::mx4 {

const char* const kReadLowerYield = "FD 07 E2 00 00 00 00 00 E6";
const char* const kReadUpperYield = "FD 07 D2 00 00 00 00 00 D6";
const char* const kReadMaxForce = "FD 07 05 00 00 00 00 00 09";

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
} // namespace

const uint8_t* PollRequest(int pollCmd, bool readAll) {
    for (const PollEntry& e : kPollTable)
        if (e.state == pollCmd) return (readAll && e.perChannelOnly) ? nullptr : e.request;
    return nullptr;
}

QString PollText(int pollCmd, bool readAll) {
    const uint8_t* r = PollRequest(pollCmd, readAll);
    return r ? BytesToHexText(r, kFrameLen, QStringLiteral(" ")) : QString();
}

int ResumeState(bool readAll) { return readAll ? kPollCombined : kPollForce; }

namespace {

bool checksumOk(const uint8_t* f) {
    unsigned sum = 0;
    for (int k = 0; k < 8; ++k) sum += f[k];
    return (sum & 0xFF) == f[8];
}

float frameValue(const uint8_t* f) { return SingleFromLE(f + 4); }

// A poll state must name a request: one that names none (a raw-code answer in read-all mode, a late
// zeroing answer doubling a result state) would stop polling until the sixth tick resends. Such a state
// returns to normal polling at once.
void keepPolling(TUIShareMem& b) {
    if (!PollRequest(b.PollCmd, b.ReadAll)) b.PollCmd = ResumeState(b.ReadAll);
}

void sendNow(DriverHost& host, DriverState& st, Link link, const char* cmd) {
    if (link == Link::Usb)
        host.SendUsb(QString::fromLatin1(cmd));
    else
        SendHexCmd(host, st, QString::fromLatin1(cmd));
}

void dropFirstQueued(DriverState& st) {
    QStringList& q = st.slFuncList;
    if (!q.isEmpty()) q.removeFirst();
}

// An answer "not ready" returns to normal polling. In read-all mode the remembered channel may be one
// the combined table does not hold; polling then resumes with the combined request instead of stalling.
int resumeState(const TUIShareMem& b, int resume) {
    return PollRequest(b.NextPollCmd, b.ReadAll) ? b.NextPollCmd : resume;
}

} // namespace

int PacketSize(const DriverState&, const uint8_t* buf, qsizetype n) {
    if (n < 1 || buf[0] != 0xFD || (n >= 2 && buf[1] != 0x07)) return 0;
    return kFrameLen;
}

bool PacketValid(const DriverState&, const uint8_t* buf, int len) { return len == kFrameLen && checksumOk(buf); }

void HandleFrame(DriverHost& host, DriverState& st, const uint8_t* f, Link link) {
    TUIShareMem* b = pUIShareMem;
    if (!b) return;
    const int R = b->ReadAll ? 0 : 1;
    const float v = frameValue(f);
    switch (f[2]) {
    case 0x01: {
        const bool kiloNewton = b->ReadAll && link != Link::Usb;
        st.StoreForce(kiloNewton ? v * 1000.0f : v);
        if (b->ClearReq)
            b->PollCmd = 8;
        else if (b->ReadFM && (link != Link::Usb || b->NextPollCmd <= 8))
            b->PollCmd = 9;
        else if (b->ReadAll && link != Link::Usb)
            b->PollCmd = b->ReadSpeed ? 6 : 0;
        else
            b->PollCmd = b->NextPollCmd;
        b->CanSend = 1;
        break;
    }
    case 0x02:
        st.fPosi = v / 1000.0f;
        if (!b->ReadAll) b->PollCmd = 1;
        b->NextPollCmd = b->UseExtn ? 4 : (b->ReadSpeed ? 6 : 2);
        b->CanSend = 1;
        break;
    case 0x04:
        st.fExtn = v / 1000.0f;
        if (!b->ReadAll) b->PollCmd = 1;
        b->NextPollCmd = b->ReadSpeed ? 6 : 2;
        b->CanSend = 1;
        break;
    case 0x05:
        st.fFM = v;
        b->PollCmd = R;
        b->ReadFM = 0;
        b->CanSend = 1;
        break;
    case 0x06:
        st.fLoadSpeed = v;
        b->PollCmd = R;
        b->NextPollCmd = 2;
        b->CanSend = 1;
        break;
    case 0x08:
    case 0x10:
    case 0x20:
        if (b->PollCmd >= 32) {
            b->PollCmd = R;
            b->ClearReq = 0;
        } else {
            b->PollCmd = b->PollCmd <= 0 ? 8 : 2 * b->PollCmd;
        }
        b->NoReplyTicks = 0;
        b->CanSend = 1;
        break;
    case 0x11: {
        const float code = float(f[4] + 16 * f[5] + 256 * f[6] + 4096 * f[7]);
        st.StoreForce(code, false);
        b->PollCmd = 2;
        b->CanSend = 1;
        break;
    }
    case 0xD0:
    case 0xE0:
        if (f[4] == 0x55) {
            b->CanSend = 0;
            sendNow(host, st, link, f[2] == 0xD0 ? kReadUpperYield : kReadLowerYield);
            b->CanSend = 0;
        } else {
            b->PollCmd = resumeState(*b, R);
            b->CanSend = 1;
            if (link == Link::Usb) b->NextPollCmd = 1;
        }
        break;
    case 0xD1:
    case 0xE1:
        dropFirstQueued(st);
        b->CanSend = 1;
        break;
    case 0xD2:
        st.fReH = v;
        sendNow(host, st, link, kReadMaxForce);
        b->CanSend = 0;
        break;
    case 0xE2:
        st.fReL = v;
        b->PollCmd = 10;
        b->CanSend = 1;
        break;
    default:
        break;
    }
    keepPolling(*b);
}

namespace {
// Scans RxBuf[0..RxPos) for whole frames and keeps the unconsumed tail.
void scanBuffer(DriverHost& host, DriverState& st) {
    int i = 0;
    while (st.RxPos - i >= kFrameLen) {
        if (st.RxBuf[i] != 0xFD || st.RxBuf[i + 1] != 0x07) {
            ++i;
            continue;
        }
        host.AddToHistory(QStringLiteral("接收————> ") + BytesToHexText(st.RxBuf + i, kFrameLen));
        if (!checksumOk(st.RxBuf + i)) {
            i += 2;
            continue;
        }
        uint8_t frame[kFrameLen];
        std::memcpy(frame, st.RxBuf + i, kFrameLen);
        i += kFrameLen;
        HandleFrame(host, st, frame, pUIShareMem->LinkType == 2 ? Link::Tcp : Link::Serial);
        if (!pUIShareMem) return;
        pUIShareMem->NoReplyTicks = 0;
    }
    const int rest = st.RxPos - i;
    if (rest > 0 && i > 0) std::memmove(st.RxBuf, st.RxBuf + i, size_t(rest));
    st.RxPos = rest;
}
} // namespace

void StreamReceive(DriverHost& host, DriverState& st, const uint8_t* data, qsizetype n) {
    if (!pUIShareMem) return;
    if (st.RxPos < 0 || st.RxPos > kRxBufSize) st.RxPos = 0;
    try {
        // A burst larger than the room left goes in pieces, scanning in between: nothing is written
        // past the buffer and no frame is lost to a long burst.
        while (n > 0) {
            const qsizetype room = kRxBufSize - st.RxPos;
            const qsizetype take = qMin(room, n);
            std::memcpy(st.RxBuf + st.RxPos, data, size_t(take));
            st.RxPos += int(take);
            data += take;
            n -= take;
            scanBuffer(host, st);
            if (!pUIShareMem) return;
        }
    } catch (const std::exception& e) {
        WriteErrorState(QStringLiteral("Receive异常：") + QString::fromLocal8Bit(e.what()), QStringLiteral("连接失败"));
    }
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
        host.AddToHistory(historyLine());
        st.Cnt99 += 1;
        host.UsbCountersChanged();
        return;
    }
    if (kind == hid::kReportAck) {
        host.AddToHistory(historyLine());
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
        host.AddToHistory(historyLine());
        if (payload[1] == 0x07) HandleFrame(host, st, payload, Link::Usb);
        if (pUIShareMem) pUIShareMem->NoReplyTicks = 0;
        return;
    }
    if (b->PollCmd == 0) {
        if (payloadLen != 27) return;
        static const uint8_t codes[3] = {0x01, 0x02, 0x04};
        for (int k = 0; k < 3; ++k) {
            const uint8_t* f = payload + 9 * k;
            if (f[0] != 0xFD || f[1] != 0x07 || f[2] != codes[k] || !checksumOk(f)) return;
        }
        host.AddToHistory(historyLine());
        st.StoreForce(frameValue(payload) * 1000.0f);
        st.fPosi = frameValue(payload + 9) / 1000.0f;
        st.fExtn = frameValue(payload + 18) / 1000.0f;
        if (b->ClearReq)
            b->PollCmd = 8;
        else if (b->ReadFM && b->NextPollCmd <= 8)
            b->PollCmd = 9;
        else if (b->ReadSpeed && b->NextPollCmd == 0)
            b->PollCmd = 6;
        else
            b->PollCmd = b->NextPollCmd;
        keepPolling(*b);
        b->CanSend = 1;
        b->NoReplyTicks = 0;
        return;
    }
    chargeRule();
    host.AddToHistory(historyLine());
    if (payload[0] != 0xFD || payload[1] != 0x07) return;
    const float v = frameValue(payload);
    QStringList& q = st.slFuncList;
    switch (payload[2]) {
    case 0x05:
        st.fFM = v;
        if (!q.isEmpty()) q.removeFirst();
        b->PollCmd = 0;
        b->ReadFM = 0;
        b->CanSend = 1;
        break;
    case 0x06:
        if (payloadLen != kFrameLen) return;
        st.fLoadSpeed = v;
        b->NextPollCmd = b->ReadSpeed ? 6 : 0;
        b->PollCmd = 0;
        b->CanSend = 1;
        break;
    case 0x08:
    case 0x10:
    case 0x20:
        if (b->PollCmd >= 32) {
            b->PollCmd = 0;
            b->ClearReq = 0;
        } else {
            b->PollCmd = 2 * b->PollCmd;
        }
        b->CanSend = 1;
        break;
    case 0xD0:
    case 0xE0:
        if (payload[4] == 0x55) {
            // A repeated "ready" answer must not queue the same read again and again.
            const QString read = QString::fromLatin1(payload[2] == 0xD0 ? kReadUpperYield : kReadLowerYield);
            if (!q.contains(read)) q.append(read);
        }
        else
            b->PollCmd = b->NextPollCmd;
        b->CanSend = 1;
        break;
    case 0xD1:
    case 0xE1:
        if (!q.isEmpty()) q.removeFirst();
        b->CanSend = 1;
        if (payload[2] == 0xE1) return; // the one answer that leaves the tick count alone
        break;
    case 0xD2:
        st.fReH = v;
        if (!q.isEmpty()) q.removeFirst();
        q.append(QString::fromLatin1(kReadMaxForce));
        b->CanSend = 0;
        break;
    case 0xE2:
        st.fReL = v;
        if (!q.isEmpty()) q.removeFirst();
        b->PollCmd = 10;
        b->CanSend = 1;
        break;
    default:
        return;
    }
    keepPolling(*b);
    b->NoReplyTicks = 0;
}

} // namespace vux::mx4
