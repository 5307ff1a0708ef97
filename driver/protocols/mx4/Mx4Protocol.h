#pragma once
// The MX4 controller of the universal machine: 9-byte frames FD 07 cc 00 v0..v3 sum.
#include "../../codecs/Command.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdint>

namespace vux {
class DriverHost;
enum class AnswerFit;
struct DriverState;
struct TUIShareMem;

namespace mx4 {

constexpr int kFrameLen = 9;

// Poll states (PollCmd, NextPollCmd): each names the request it sends.
enum Poll : int32_t {
    kPollCombined = 0, // force, displacement and extension in one answer (read-all mode only)
    kPollForce = 1,
    kPollDisplacement = 2,
    kPollExtension = 4,
    kPollLoadingRate = 6,
    kPollZero1 = 8,
    kPollAskLowerYield = 9,
    kPollAskUpperYield = 10,
    kPollZero2 = 16,
    kPollZero3 = 32,
};

// Request of a poll state in the table in force (9 bytes), or null when the table does not hold it.
const uint8_t* PollRequest(int pollCmd, bool readAll);
// The same as the command the poll timer sends; empty when the table does not hold the state.
Command PollCommand(int pollCmd, bool readAll);
// The poll request of the block's state.
Command PollCommandOf(const TUIShareMem& b);
// The state normal polling resumes with: the combined read in read-all mode, else the force.
int ResumeState(bool readAll);

// Follow-up requests, sent (or queued, over USB in read-all mode) in reaction to answers.
Command ReadLowerYield(); // FD 07 E2 ...
Command ReadUpperYield(); // FD 07 D2 ...
Command ReadMaxForce();   // FD 07 05 ...

// Answers on a byte stream: FD 07 .. sum.
int PacketSize(const DriverState& st, const uint8_t* buf, qsizetype n);
bool PacketValid(const DriverState& st, const uint8_t* buf, int len);
// Length of the answer to a request: three frames for the combined read, else one.
int AnswerLength(const uint8_t* request, qsizetype n);

// Whether a frame answers a request: a frame with a code the driver asks for
// answers only the request with that code, the combined read its three frames in order.
AnswerFit AnswerFits(const uint8_t* request, qsizetype requestLen, const uint8_t* answer, int len, int part);
// One whole valid frame to the request it fits, through the answer table.
void HandleAnswer(DriverHost& host, DriverState& st, const uint8_t* frame, int len, const QByteArray& request,
                  bool tcp);
// Serial or TCP bytes, through the common receive loop.
void StreamReceive(DriverHost& host, DriverState& st, const uint8_t* data, qsizetype n);
// One USB input report (data after the report id).
void UsbReport(DriverHost& host, DriverState& st, uint8_t reportId, const uint8_t* data, int size);

} // namespace mx4
} // namespace vux
