#pragma once
// The MX8 controller: Modbus RTU station 1, floats over two holding registers each, over a serial line
// or plain TCP (the same frames without any extra header).
#include "../../codecs/Command.h"

#include <QtGlobal>
#include <cstdint>

namespace vux {
class DriverHost;
enum class AnswerFit;
struct DriverState;

namespace mx8 {

// The poll request: registers 10..39, written "01 03 00 0A 00 1E E5 C0".
Command PollCommand();

// Answers on a byte stream: station 1, then a read answer (its byte count says its length) or a write
// answer of 8 bytes.
int PacketSize(const DriverState& st, const uint8_t* buf, qsizetype n);
// The length every answer to the request sent has (0: none expected).
int PacketLength(const DriverState& st);
bool PacketValid(const DriverState& st, const uint8_t* buf, int len);
// A read answer fits a read of as many registers; a write answer names the register written and the
// count.
AnswerFit AnswerFits(const uint8_t* request, qsizetype requestLen, const uint8_t* answer, int len, int part);
// One whole valid answer to the request it fits.
void HandleAnswer(DriverHost& host, DriverState& st, const uint8_t* answer, int len, const QByteArray& request,
                  bool tcp);
// The eleven reads of the calibration and settings area, in the order they are sent after an open.
CommandList StartupReads();
// Bytes received on the serial line (tcp = false) or the TCP client (tcp = true), through the common
// receive loop.
void Receive(DriverHost& host, DriverState& st, const uint8_t* data, qsizetype n, bool tcp);
// Force, displacement and extension from the latest raw codes and tables.
void ConvertReadings(DriverState& st);

} // namespace mx8
} // namespace vux
