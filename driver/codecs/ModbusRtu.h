#pragma once
// Modbus RTU as the MX8 speaks it: the CRC, the two requests the driver builds (as bytes, and as hex
// texts for the history and the tests) and the length of the answer to a request.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdint>

namespace vux {

// CRC-16/MODBUS over bytes[first..last]; 0xFFFF when last < first. Indices beyond the data are not read.
int CalcModbusCRC(const uint8_t* bytes, qsizetype size, qsizetype first, qsizetype last);
// Modbus function codes the MX8 speaks, named as libmodbus names them.
enum ModbusFunction : uint8_t {
    MODBUS_FC_READ_HOLDING_REGISTERS = 0x03,
    MODBUS_FC_WRITE_MULTIPLE_REGISTERS = 0x10,
};
// Length of the RTU answer to a request (station, function, address, count, ...): a read answers
// 5 + 2 x count bytes, a write 8. 0 when the request is neither.
int ModbusAnswerLength(const uint8_t* request, qsizetype n);

// Modbus read-holding-registers request to station 1 (8 bytes), and the same as 16 hex digits.
QByteArray ReadRequest(uint16_t address, uint16_t count);
QString MakeReadCmd(uint16_t address, uint16_t count);
// Modbus write of one float (two registers) to station 1 (13 bytes), and the same as 26 hex digits.
QByteArray WriteFloatRequest(uint16_t address, float value);
QString MakeWriteFloatCmd(uint16_t address, float value);
} // namespace vux
