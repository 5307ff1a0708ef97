#pragma once
// The MX8 controller: Modbus RTU station 1, floats over two holding registers each, over a serial line
// or plain TCP (the same frames without any extra header).
#include "../../codecs/Command.h"

#include <QtGlobal>
#include <cstdint>

namespace vux {
class DriverHost;
struct DriverState;

namespace mx8 {

// The poll request: registers 10..39, written "01 03 00 0A 00 1E E5 C0".
Command PollCommand();

// Answers on a byte stream: the head of the request last sent, then as many bytes as it asked for.
int PacketSize(const DriverState& st, const uint8_t* buf, qsizetype n);
// The length every answer to the request sent has (0: none expected).
int PacketLength(const DriverState& st);
bool PacketValid(const DriverState& st, const uint8_t* buf, int len);
// The eleven reads of the calibration and settings area, in the order they are sent after an open.
CommandList StartupReads();
// Bytes received on the serial line (tcp = false) or the TCP client (tcp = true).
void Receive(DriverHost& host, DriverState& st, const uint8_t* data, qsizetype n, bool tcp);
// Force, displacement and extension from the latest raw codes and tables.
void ConvertReadings(DriverState& st);

} // namespace mx8
} // namespace vux
