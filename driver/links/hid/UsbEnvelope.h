#pragma once
// The envelope the MX4 and the press use on USB, in one place. Output report: id 0x00, the channel byte
// (UsbChannel), the number of command bytes, the command bytes, zeros to the report's length. Input
// report (after the id): kind, payload length, payload.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace vux::hid {

enum ReportKind : uint8_t { kReportStatus = 0x02, kReportAck = 0x11, kReportData = 0x12 };

// Output report of the given length (at least 3) for a command of totalCount bytes, of which bytes holds
// the first ones: byte 2 tells the full count, command bytes beyond the report are not sent.
QByteArray OutputReport(uint8_t channel, const QByteArray& bytes, qsizetype totalCount, int length);

// A history line: the prefix, then each byte as two upper-case hex digits followed by a blank.
QString ReportLine(const QString& prefix, const uint8_t* bytes, int count);
// "接收<-- " with the report id and the first count data bytes.
QString InputLine(uint8_t reportId, const uint8_t* data, int count);

} // namespace vux::hid
