#pragma once
// The compression press controller: 11-byte frames A5 00 .. ch 04 v0..v3 5A, one value per frame.
#include "../../codecs/Command.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdint>

namespace vux {
class DriverHost;
enum class AnswerFit;
struct DriverState;
struct TUIShareMem;

namespace press {

constexpr int kFrameLen = 11;

// Poll states (PollCmd), each with its request.
enum Poll : int32_t { kPollForce = 1, kPollLoadingRate = 2, kPollMaxForce = 3 };

// Request of a poll state (11 bytes), or null for any other state.
const uint8_t* PollRequest(int pollCmd);
// The same as the command the poll timer sends; empty for any other state.
Command PollCommand(int pollCmd);
// The poll request of the block's state.
Command PollCommandOf(const TUIShareMem& b);

// Answers on a byte stream: A5 00 .. 5A.
int PacketSize(const DriverState& st, const uint8_t* buf, qsizetype n);
bool PacketValid(const DriverState& st, const uint8_t* buf, int len);
// An answer carries the channel of its request.
AnswerFit AnswerFits(const uint8_t* request, qsizetype requestLen, const uint8_t* answer, int len, int part);
// One whole valid frame to the request it fits.
void HandleAnswer(DriverHost& host, DriverState& st, const uint8_t* frame, int len, const QByteArray& request,
                  bool tcp);
// Serial bytes, through the common receive loop.
void SerialReceive(DriverHost& host, DriverState& st, const uint8_t* data, qsizetype n);
// One USB input report (data after the report id).
void UsbReport(DriverHost& host, DriverState& st, uint8_t reportId, const uint8_t* data, int size);

} // namespace press
} // namespace vux
