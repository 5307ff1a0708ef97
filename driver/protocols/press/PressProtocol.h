#pragma once
// The compression press controller: 11-byte frames A5 00 .. ch 04 v0..v3 5A, one value per frame.
#include <QString>
#include <cstdint>

namespace vux {
class DriverHost;
struct DriverState;

namespace press {

constexpr int kFrameLen = 11;

// Request of a poll state; empty for any other state.
QString PollText(int pollCmd);
// One serial receive event.
void SerialReceive(DriverHost& host, DriverState& st, const uint8_t* data, qsizetype n);
// One USB input report (data after the report id).
void UsbReport(DriverHost& host, DriverState& st, uint8_t reportId, const uint8_t* data, int size);

} // namespace press
} // namespace vux
