#pragma once
// The one receive loop of the serial and TCP byte streams, whatever the controller: bytes go into the
// bounded receive buffer (DriverState::RxBuf); whole, valid answers come out through the controller's
// descriptor, a partial one is kept for the bytes still to come, and anything that is no whole valid
// answer is passed over one byte at a time (resynchronisation). Each answer is matched to the request
// it answers, in the order the requests were sent, before the controller's answer table acts on it; a
// duplicate (the answer to a resend of a request already answered) and an answer to no request awaited
// are dropped. Rejected bytes are reported as one summary line per burst, not line by line.
#include <QByteArray>
#include <QtGlobal>
#include <cstdint>

namespace vux {

class DriverHost;
struct DriverState;
struct ProtocolDescriptor;

// Bytes received on the serial line or over TCP for the controller of the descriptor.
void ReceiveStream(DriverHost& host, DriverState& st, const ProtocolDescriptor& p, const uint8_t* data,
                   qsizetype n, bool tcp);

// The burst of rejected bytes not yet reported goes out as its one summary line ("丢弃——> ").
void ReportRejected(DriverHost& host, DriverState& st);
// The summary is due: the line has been quiet for quietMs since the last rejected byte, or the burst
// has gone on for a second (a line that never falls quiet still gets a line a second, no more).
bool RejectedBurstEnded(const DriverState& st, qint64 nowMs, int quietMs);

// Requests awaited at most (the oldest goes first).
constexpr int kMaxInFlight = 8;
// A request went out on the serial line or TCP: its answer is awaited after those sent before it.
void NoteRequestSent(DriverState& st, const QByteArray& request, qint64 nowMs);

enum class AnswerKind { Answer, Duplicate, NotAwaited };
struct MatchedAnswer {
    AnswerKind kind = AnswerKind::NotAwaited;
    QByteArray request; // the request answered (Answer)
};
// Which request a whole, valid answer answers: the first awaited one it fits, in the order sent (those
// before it will get no answer now). Once a request is answered, its copies sent after it (resends)
// may bring the same answer again: those are duplicates, and no new request goes out until their time
// has passed (HoldingForDuplicate).
MatchedAnswer MatchAnswer(DriverState& st, const ProtocolDescriptor& p, const uint8_t* answer, int len,
                          qint64 nowMs);
// True while a duplicate may still come; ends the wait once its time has passed.
bool HoldingForDuplicate(DriverState& st, qint64 nowMs);
// The link was closed: no answer of what was sent can come any more.
void ForgetRequests(DriverState& st);

// An answer came: a time-out text that stood until now goes (GetErrorStr).
void ClearStandingTimeout(DriverState& st);

// Text for an answer that answers no request awaited (GetErrorStr).
extern const char* const kNotAwaitedText;

} // namespace vux
