#include "Mx8Protocol.h"

#include "../../core/DriverHost.h"
#include "../../core/ShareMem.h"
#include "../../core/Status.h"
#include "../../evaluation/Calibration.h"
#include "../../codecs/HexText.h"
#include "../Protocol.h"
#include "../Scanner.h"

#include <cmath>
#include <cstring>

namespace vux::mx8 {

Command PollCommand() {
    static const Command poll(ReadRequest(10, 30), true);
    return poll;
}

CommandList StartupReads() {
    static const uint16_t reads[][2] = {{682, 6},   {72, 60},  {132, 62}, {194, 60}, {438, 60}, {560, 60},
                                        {28, 44},   {254, 62}, {498, 62}, {620, 62}, {382, 10}};
    CommandList out;
    for (const auto& r : reads) out << Command(ReadRequest(r[0], r[1]));
    return out;
}

void ConvertReadings(DriverState& st) {
    st.StoreForce(CalcLoad(st.fRegs, st.fRegs[8]));
    st.fPosi = CalcPosi(st.fRegs, st.fRegs[10]);
    st.fExtn = CalcExtn1(st.fRegs, st.fRegs[12]);
}

namespace {

// The CRC of the len bytes at frame against their last two.
bool crcOk(const uint8_t* frame, int len) {
    const int crc = CalcModbusCRC(frame, len, 0, len - 3);
    return frame[len - 2] == (crc & 0xFF) && frame[len - 1] == (crc >> 8);
}

constexpr uint8_t kStation = 0x01;
// A write answer: station, function, address (2), count (2), CRC (2).
constexpr int kWriteAnswerLen = 8;
// The shortest read answer (no data), to say "more is needed" before its byte count is in.
constexpr int kMinReadAnswerLen = 5;

uint16_t word(const uint8_t* b) {
    return uint16_t(b[0] << 8 | b[1]);
}

// Decodes a read answer's floats into out; false when one is not a finite single (NaN, infinity).
bool decodeFloats(const uint8_t* data, int count, float* out) {
    bool finite = true;
    for (int k = 0; k < count; ++k) {
        uint32_t u = uint32_t(data[4 * k]) << 24 | uint32_t(data[4 * k + 1]) << 16 |
                     uint32_t(data[4 * k + 2]) << 8 | data[4 * k + 3];
        float v;
        std::memcpy(&v, &u, 4);
        out[k] = v;
        if (!std::isfinite(v) || v <= -3.4e38f || v >= 3.4e38f) finite = false;
    }
    return finite;
}

const QString kTcpValueError = QStringLiteral("万能机网口打开错误");
const QString kSerialValueError = QStringLiteral("MX8万能机串口数据错误:非数或无穷大,未存入");

void readAnswer(DriverHost& host, DriverState& st, const uint8_t* f, int len, const QByteArray& request,
                bool tcp) {
    TUIShareMem* b = pUIShareMem;
    const int count = (len - 5) / 4;
    const int first = word(reinterpret_cast<const uint8_t*>(request.constData()) + 2) / 2;
    // Registers beyond the image are not ours to keep: not the answer awaited.
    if (first + count > kRegCount) return;
    float values[64];
    const bool finite = decodeFloats(f + 3, count, values);
    if (!finite && tcp) {
        // Over TCP a value that is no number stores nothing: the link is closed and opened again.
        WriteErrorState(kTcpValueError, QStringLiteral("连接失败"));
        SetErrorStr(kTcpValueError);
        host.CloseLink();
        return;
    }
    for (int k = 0; k < count; ++k)
        if (std::isfinite(values[k]) && values[k] > -3.4e38f && values[k] < 3.4e38f) st.fRegs[first + k] = values[k];
    if (!finite && ErrorStrText() != kSerialValueError) {
        // Over the serial line the register keeps its last value, as another controller's damaged
        // frame is dropped; the answer still counts, so polling goes on.
        WriteStatus(kErrorCodeKey, kSerialValueError);
        SetErrorStr(kSerialValueError);
    }
    ConvertReadings(st);
    if (tcp)
        host.SetStateText(QString::number(double(st.fRegs[8]), 'f', 0) + u'_' +
                          QString::number(double(st.fRegs[10]), 'f', 0) + u'_' +
                          QString::number(double(st.fRegs[12]), 'f', 0));
    b->NoReplyTicks = 0;
    b->CanSend = 1;
}

} // namespace

int PacketSize(const DriverState&, const uint8_t* buf, qsizetype n) {
    if (n < 1 || buf[0] != kStation) return 0;
    if (n < 2) return kMinReadAnswerLen;
    if (buf[1] == MODBUS_FC_WRITE_MULTIPLE_REGISTERS) return kWriteAnswerLen;
    if (buf[1] != MODBUS_FC_READ_HOLDING_REGISTERS) return 0;
    if (n < 3) return kMinReadAnswerLen;
    // Floats only: a byte count that is no whole number of them answers none of our reads.
    if (buf[2] == 0 || buf[2] % 4 != 0) return 0;
    return buf[2] + 5;
}

int PacketLength(const DriverState& st) {
    // The length comes from the request sent, not from the answer's own byte count.
    return ModbusAnswerLength(reinterpret_cast<const uint8_t*>(st.LastTx.constData()), st.LastTx.size());
}

bool PacketValid(const DriverState&, const uint8_t* buf, int len) {
    if (len < kMinReadAnswerLen || buf[0] != kStation) return false;
    if (buf[1] == MODBUS_FC_READ_HOLDING_REGISTERS && buf[2] + 5 != len) return false;
    if (buf[1] == MODBUS_FC_WRITE_MULTIPLE_REGISTERS && len != kWriteAnswerLen) return false;
    return crcOk(buf, len);
}

AnswerFit AnswerFits(const uint8_t* req, qsizetype reqLen, const uint8_t* a, int len, int) {
    if (reqLen < 6 || len < kMinReadAnswerLen || req[0] != a[0] || req[1] != a[1]) return AnswerFit::No;
    if (a[1] == MODBUS_FC_READ_HOLDING_REGISTERS)
        return a[2] == 2 * word(req + 4) ? AnswerFit::Whole : AnswerFit::No;
    if (a[1] == MODBUS_FC_WRITE_MULTIPLE_REGISTERS)
        return len == kWriteAnswerLen && word(a + 2) == word(req + 2) && word(a + 4) == word(req + 4)
                       ? AnswerFit::Whole
                       : AnswerFit::No;
    return AnswerFit::No;
}

void HandleAnswer(DriverHost& host, DriverState& st, const uint8_t* f, int len, const QByteArray& request,
                  bool tcp) {
    TUIShareMem* b = pUIShareMem;
    if (!b || request.size() < 6) return;
    if (f[1] == MODBUS_FC_READ_HOLDING_REGISTERS) {
        readAnswer(host, st, f, len, request, tcp);
    } else if (f[1] == MODBUS_FC_WRITE_MULTIPLE_REGISTERS) {
        b->NoReplyTicks = 0;
        b->CanSend = 1;
    }
}

void Receive(DriverHost& host, DriverState& st, const uint8_t* data, qsizetype n, bool tcp) {
    if (const ProtocolDescriptor* p = ProtocolFor(Device::Mx8)) ReceiveStream(host, st, *p, data, n, tcp);
}

} // namespace vux::mx8
