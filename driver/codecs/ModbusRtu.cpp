/*
 * Builds the two Modbus RTU requests sent to station 1 and predicts the length of their answers.
 * ReadRequest and WriteFloatRequest assemble the header and data bytes, and withCrc appends the
 * checksum from CalcModbusCRC. MakeReadCmd and MakeWriteFloatCmd return those same frames as hex
 * text.
 */
#include "ModbusRtu.h"

#include "HexText.h"

#include <QByteArray>
#include <cstring>

namespace vux {

int CalcModbusCRC(const uint8_t* bytes, qsizetype size, qsizetype first, qsizetype last) {
    uint16_t crc = 0xFFFF;
    // The range is clamped to the data, so an empty or inverted range leaves crc at 0xFFFF.
    if (first < 0) first = 0;
    if (last >= size) last = size - 1;
    for (qsizetype i = first; i <= last; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

namespace {
QByteArray withCrc(QByteArray frame) {
    const int crc =
        CalcModbusCRC(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size(), 0, frame.size() - 1);
    // The CRC goes low byte first, unlike the big-endian address, count and value fields.
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

QString hexOf(const QByteArray& frame) {
    return BytesToHexText(reinterpret_cast<const uint8_t*>(frame.constData()), frame.size());
}
} // namespace

int ModbusAnswerLength(const uint8_t* request, qsizetype n) {
    if (n < 6) return 0;
    const int count = request[4] << 8 | request[5];
    // For example, a read of 10 registers is answered by station, function, byte count, 20 data
    // bytes and two CRC bytes: 5 + 2 × 10 = 25.
    if (request[1] == MODBUS_FC_READ_HOLDING_REGISTERS) return 5 + 2 * count;
    // The write answer echoes station, function, address and quantity, then the CRC, so its length
    // never depends on the count.
    if (request[1] == MODBUS_FC_WRITE_MULTIPLE_REGISTERS) return 8;
    return 0;
}

QByteArray ReadRequest(uint16_t address, uint16_t count) {
    QByteArray f;
    f.append(char(0x01)).append(char(0x03));
    f.append(char(address >> 8)).append(char(address & 0xFF));
    f.append(char(count >> 8)).append(char(count & 0xFF));
    return withCrc(f);
}

QByteArray WriteFloatRequest(uint16_t address, float value) {
    uint32_t u;
    // The float's bit pattern is copied whole and then sent most significant byte first.
    std::memcpy(&u, &value, 4);
    QByteArray f;
    f.append(char(0x01)).append(char(0x10));
    f.append(char(address >> 8)).append(char(address & 0xFF));
    // Quantity of 2 registers, then a byte count of 4.
    f.append(char(0x00)).append(char(0x02)).append(char(0x04));
    f.append(char(u >> 24))
        .append(char((u >> 16) & 0xFF))
        .append(char((u >> 8) & 0xFF))
        .append(char(u & 0xFF));
    return withCrc(f);
}

QString MakeReadCmd(uint16_t address, uint16_t count) { return hexOf(ReadRequest(address, count)); }

QString MakeWriteFloatCmd(uint16_t address, float value) { return hexOf(WriteFloatRequest(address, value)); }

} // namespace vux
