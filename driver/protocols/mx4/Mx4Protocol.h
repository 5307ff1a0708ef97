#pragma once
// The MX4 controller of the universal machine: 9-byte frames FD 07 cc 00 v0..v3 sum.
#include <QString>
#include <cstdint>

namespace vux {
class DriverHost;
struct DriverState;

namespace mx4 {

constexpr int kFrameLen = 9;
enum class Link { Serial, Tcp, Usb };

// Request of a poll state in the table in force; empty when the table does not hold it.
QString PollText(int pollCmd, bool readAll);
extern const char* const kReadLowerYield; // FD 07 E2 ...
extern const char* const kReadUpperYield; // FD 07 D2 ...
extern const char* const kReadMaxForce;   // FD 07 05 ...

// One accepted frame (checksum already verified) through the answer table.
void HandleFrame(DriverHost& host, DriverState& st, const uint8_t* frame, Link link);
// Serial or TCP bytes: appended to the receive buffer and scanned for whole frames.
void StreamReceive(DriverHost& host, DriverState& st, const uint8_t* data, qsizetype n);
// One USB input report (data after the report id).
void UsbReport(DriverHost& host, DriverState& st, uint8_t reportId, const uint8_t* data, int size);

} // namespace mx4
} // namespace vux
