#include "Scanner.h"

#include "Protocol.h"

#include "../codecs/HexText.h"
#include "../core/DriverHost.h"
#include "../core/DriverState.h"
#include "../core/ShareMem.h"
#include "../core/Status.h"

#include <Clock.h>

#include <cstring>
#include <exception>

namespace vux {

const char* const kNotAwaitedText = "应答与所发请求不符，已丢弃";

namespace {

// Bytes of a rejected burst shown in its summary line.
constexpr int kRejectedShown = 32;
// A burst that never ends still gets its line this often.
constexpr qint64 kRejectedLineEveryMs = 1000;
// Beyond the round trip of the answer, what a duplicate may take longer (the controller's own spread).
constexpr qint64 kDuplicateMarginMs = 20;

void reject(DriverState& st, const uint8_t* bytes, int n, qint64 nowMs) {
    DriverState::RejectedBurst& r = st.Rejected;
    if (r.count == 0) r.firstMs = nowMs;
    r.lastMs = nowMs;
    r.count += n;
    const int room = kRejectedShown - int(r.head.size());
    if (room > 0) r.head.append(reinterpret_cast<const char*>(bytes), qMin(room, n));
}

// The first position after from where a whole valid answer lies within the bytes held, or -1.
int nextWholeAnswer(const ProtocolDescriptor& p, const DriverState& st, int from) {
    for (int j = from; j < st.RxPos; ++j) {
        const int avail = st.RxPos - j;
        const int len = p.packet_size(st, st.RxBuf + j, avail);
        if (len > 0 && len <= avail && p.packet_valid(st, st.RxBuf + j, len)) return j;
    }
    return -1;
}

// One whole valid answer: logged, matched to its request, acted on.
void take(DriverHost& host, DriverState& st, const ProtocolDescriptor& p, const uint8_t* f, int len, bool tcp,
          qint64 nowMs) {
    // Bytes passed over before it end their burst here.
    if (st.Rejected.count > 0) ReportRejected(host, st);
    if (host.HistoryWanted()) host.AddToHistory(QStringLiteral("接收————> ") + BytesToHexText(f, len));
    const MatchedAnswer m = MatchAnswer(st, p, f, len, nowMs);
    if (m.kind == AnswerKind::Duplicate) return;
    if (m.kind == AnswerKind::NotAwaited) {
        // A late answer, or one to another request: its values must not land anywhere.
        const QString text = QString::fromUtf8(kNotAwaitedText);
        if (ErrorStrText() != text) SetErrorStr(text);
        return;
    }
    // The frame may sit in the buffer the handler's follow-up sends move on: it gets a copy.
    uint8_t frame[kRxBufSize];
    std::memcpy(frame, f, size_t(len));
    p.packet_handle(host, st, frame, len, m.request, tcp);
    ClearStandingTimeout(st);
}

void scan(DriverHost& host, DriverState& st, const ProtocolDescriptor& p, bool tcp, qint64 nowMs) {
    int i = 0;
    while (i < st.RxPos && pUIShareMem) {
        const uint8_t* f = st.RxBuf + i;
        const int avail = st.RxPos - i;
        int len = p.packet_size(st, f, avail);
        if (len > kRxBufSize) len = 0; // no answer is longer than the buffer
        if (len <= 0) {
            reject(st, f, 1, nowMs);
            ++i;
            continue;
        }
        if (len > avail) {
            // A begun answer waits for the rest, unless a whole one already lies behind its start: then
            // what went before was noise that only looked like a start.
            const int j = nextWholeAnswer(p, st, i + 1);
            if (j < 0) break;
            reject(st, f, j - i, nowMs);
            i = j;
            continue;
        }
        if (!p.packet_valid(st, f, len)) {
            reject(st, f, 1, nowMs);
            ++i;
            continue;
        }
        take(host, st, p, f, len, tcp, nowMs);
        i += len;
    }
    const int rest = st.RxPos - i;
    if (rest > 0 && i > 0) std::memmove(st.RxBuf, st.RxBuf + i, size_t(rest));
    st.RxPos = qMax(0, rest);
}

} // namespace

void ReceiveStream(DriverHost& host, DriverState& st, const ProtocolDescriptor& p, const uint8_t* data,
                   qsizetype n, bool tcp) {
    if (!pUIShareMem || !data) return;
    if (st.RxPos < 0 || st.RxPos > kRxBufSize) st.RxPos = 0;
    const qint64 nowMs = platform::clock().tickMs();
    try {
        // More than the room left goes in pieces, scanning in between: nothing is written past the
        // buffer and no answer is lost to a long burst.
        while (n > 0) {
            const qsizetype take = qMin<qsizetype>(kRxBufSize - st.RxPos, n);
            std::memcpy(st.RxBuf + st.RxPos, data, size_t(take));
            st.RxPos += int(take);
            data += take;
            n -= take;
            scan(host, st, p, tcp, nowMs);
            if (!pUIShareMem) return;
        }
    } catch (const std::exception& e) {
        WriteErrorState(QStringLiteral("Receive异常：") + QString::fromLocal8Bit(e.what()), QStringLiteral("连接失败"));
    }
}

void ReportRejected(DriverHost& host, DriverState& st) {
    DriverState::RejectedBurst& r = st.Rejected;
    if (r.count <= 0) return;
    if (host.HistoryWanted()) {
        QString line = QStringLiteral("丢弃——> %1字节 ").arg(r.count) +
                       BytesToHexText(reinterpret_cast<const uint8_t*>(r.head.constData()), r.head.size());
        if (r.count > r.head.size()) line += QStringLiteral("…");
        host.AddToHistory(line);
    }
    r = DriverState::RejectedBurst{};
}

bool RejectedBurstEnded(const DriverState& st, qint64 nowMs, int quietMs) {
    const DriverState::RejectedBurst& r = st.Rejected;
    return r.count > 0 && (nowMs - r.lastMs >= quietMs || nowMs - r.firstMs >= kRejectedLineEveryMs);
}

void NoteRequestSent(DriverState& st, const QByteArray& request, qint64 nowMs) {
    if (st.InFlight.size() >= kMaxInFlight) st.InFlight.removeFirst();
    DriverState::Outstanding o;
    o.request = request;
    o.sentMs = nowMs;
    o.seq = ++st.SendSeq;
    st.InFlight.append(o);
}

MatchedAnswer MatchAnswer(DriverState& st, const ProtocolDescriptor& p, const uint8_t* answer, int len,
                          qint64 nowMs) {
    MatchedAnswer m;
    QList<DriverState::Outstanding>& q = st.InFlight;
    for (qsizetype k = 0; k < q.size(); ++k) {
        DriverState::Outstanding& e = q[k];
        const AnswerFit fit = p.answer_fits(reinterpret_cast<const uint8_t*>(e.request.constData()),
                                            e.request.size(), answer, len, e.parts);
        if (fit == AnswerFit::No) continue;
        m.request = e.request;
        if (e.dup) {
            // The same answer again, for a resend of a request already answered. The hold keeps its
            // time even once every copy awaited came: a controller that answers each request twice
            // brings more of them.
            m.kind = AnswerKind::Duplicate;
            q.remove(0, k + 1);
            return m;
        }
        m.kind = AnswerKind::Answer;
        // Copies sent before its answer began are resends; one sent after its first piece (the next
        // combined read, once the force frame was in) is a request of its own.
        if (e.parts == 0) e.answerBegan = st.SendSeq;
        if (fit == AnswerFit::Part) {
            e.parts += 1;
            q.remove(0, k);
            return m;
        }
        // What was sent before it gets no answer now; copies sent after it may still bring this one.
        const qint64 roundTrip = qMax<qint64>(0, nowMs - e.sentMs);
        const qint64 began = e.answerBegan;
        q.remove(0, k + 1);
        qint64 lastCopy = -1;
        for (DriverState::Outstanding& o : q)
            if (o.request == m.request && o.seq <= began) {
                o.dup = true;
                lastCopy = qMax(lastCopy, o.sentMs);
            }
        if (lastCopy >= 0) st.HoldUntilMs = lastCopy + roundTrip + roundTrip / 2 + kDuplicateMarginMs;
        return m;
    }
    return m;
}

bool HoldingForDuplicate(DriverState& st, qint64 nowMs) {
    if (st.HoldUntilMs <= 0) return false;
    if (nowMs < st.HoldUntilMs) return true;
    st.InFlight.removeIf([](const DriverState::Outstanding& o) { return o.dup; });
    st.HoldUntilMs = 0;
    return false;
}

void ClearStandingTimeout(DriverState& st) {
    if (st.TimeoutShown.isEmpty()) return;
    if (st.ErrorStr == st.TimeoutShown) SetErrorStr(QString());
    st.TimeoutShown.clear();
}

void ForgetRequests(DriverState& st) {
    st.InFlight.clear();
    st.HoldUntilMs = 0;
}

} // namespace vux
