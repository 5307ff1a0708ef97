#pragma once
// The compression press controller: 11-byte frames A5 00 .. ch 04 v0..v3 5A, one value per frame.
#include <QString>
#include <cstdint>

namespace vux {
class DriverHost;

namespace press {

constexpr int kFrameLen = 11;

// Request of a poll state; empty for any other state.
QString PollText(int pollCmd);
// One serial receive event.
void SerialReceive(DriverHost& host, const uint8_t* data, qsizetype n);
// One USB input report (data after the report id).
void UsbReport(DriverHost& host, uint8_t reportId, const uint8_t* data, int size);
// After Dll_Init: the serial link alternates maximum force and (while ReadSpeed) loading rate.
void Reset();

} // namespace press
} // namespace vux
