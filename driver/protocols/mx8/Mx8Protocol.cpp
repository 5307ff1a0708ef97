#include "Mx8Protocol.h"

#include "../../core/DriverHost.h"
#include "../../core/ShareMem.h"
#include "../../evaluation/Calibration.h"
#include "../../codecs/HexText.h"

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

// Byte k of the last request sent (0 when there is none): the answer begins with bytes 0 and 1.
uint8_t txByte(const DriverState& st, int k) { return k < st.LastTx.size() ? uint8_t(st.LastTx[k]) : 0; }

void drop(DriverState& st, int count) {
    count = qBound(0, count, st.RxPos);
    st.RxPos -= count;
    if (st.RxPos > 0) std::memmove(st.RxBuf, st.RxBuf + count, size_t(st.RxPos));
}

// The CRC of the len bytes at frame against their last two.
bool crcOk(const uint8_t* frame, int len) {
    const int crc = CalcModbusCRC(frame, len, 0, len - 3);
    return frame[len - 2] == (crc & 0xFF) && frame[len - 1] == (crc >> 8);
}

// A read answer is stored only when it answers the request last sent: as many floats as were asked
// for, all inside the register image. A late answer to another request must not land on the tables.
bool answerFits(const DriverState& st, int byteCount) {
    const QByteArray& tx = st.LastTx;
    if (tx.size() < 6 || uint8_t(tx[1]) != MODBUS_FC_READ_HOLDING_REGISTERS) return false;
    const int regs = uint8_t(tx[4]) << 8 | uint8_t(tx[5]);
    const int first = pUIShareMem->LastCmdCode / 2;
    return byteCount == 4 * (regs / 2) && first + byteCount / 4 <= kRegCount;
}

// Scans the buffer from a read position and moves what is left to its front once, when the scan
// returns (it needs more bytes) or leaves by an exception.
void scan(DriverHost& host, DriverState& st, bool tcp) {
    struct Compact {
        DriverState& st;
        int i = 0;
        ~Compact() {
            const int rest = st.RxPos - i;
            if (rest > 0 && i > 0) std::memmove(st.RxBuf, st.RxBuf + i, size_t(rest));
            st.RxPos = qMax(0, rest);
        }
    } at{st};
    int& i = at.i;
    auto skip = [&](int count) { i += qBound(0, count, st.RxPos - i); };
    while (st.RxPos - i > 3 && pUIShareMem) {
        const uint8_t* f = st.RxBuf + i;
        const int avail = st.RxPos - i;
        if (f[0] != txByte(st, 0) || f[1] != txByte(st, 1)) {
            skip(1);
            continue;
        }
        if (f[1] == MODBUS_FC_READ_HOLDING_REGISTERS) {
            const int n = f[2];
            const int len = n + 5;
            if (tcp && n == 0) {
                skip(1);
                continue;
            }
            if (avail < len) {
                if (!tcp) i = st.RxPos; // the serial answer arrives whole or not at all
                return;
            }
            if (!crcOk(f, len)) {
                skip(tcp ? 1 : len);
                continue;
            }
            if (!answerFits(st, n)) {
                // Not the answer awaited: it neither lands in the image nor counts as the answer, so the
                // real one that follows is still taken for its own request.
                if (host.HistoryWanted())
                    host.AddToHistory(QStringLiteral("接收————> ") + BytesToHexText(f, len));
                skip(len);
                continue;
            }
            const int first = pUIShareMem->LastCmdCode / 2;
            // NaN and infinity read as 0 on both links: closing the socket would only fetch them again.
            for (int k = 0; k < n / 4; ++k) st.fRegs[first + k] = SingleFromBE(f + 3 + 4 * k);
            ConvertReadings(st);
            if (tcp)
                host.SetStateText(QString::number(double(st.fRegs[8]), 'f', 0) + u'_' +
                                  QString::number(double(st.fRegs[10]), 'f', 0) + u'_' +
                                  QString::number(double(st.fRegs[12]), 'f', 0));
            if (host.HistoryWanted())
                host.AddToHistory(QStringLiteral("接收————> ") + BytesToHexText(f, len));
            skip(len);
            pUIShareMem->NoReplyTicks = 0;
            pUIShareMem->CanSend = 1;
        } else if (f[1] == MODBUS_FC_WRITE_MULTIPLE_REGISTERS) {
            if (avail < 8) return;
            const int crc = CalcModbusCRC(f, avail, 0, 5);
            if (f[6] == (crc & 0xFF) && f[7] == (crc >> 8)) {
                if (host.HistoryWanted())
                    host.AddToHistory(QStringLiteral("接收————> ") + BytesToHexText(f, 8));
                pUIShareMem->NoReplyTicks = 0;
                pUIShareMem->CanSend = 1;
            }
            skip(8);
        } else {
            skip(1);
        }
    }
}

} // namespace

int PacketSize(const DriverState& st, const uint8_t* buf, qsizetype n) {
    if (n < 1 || buf[0] != txByte(st, 0) || (n >= 2 && buf[1] != txByte(st, 1))) return 0;
    return PacketLength(st);
}

int PacketLength(const DriverState& st) {
    // The length comes from the request sent, not from the answer's own byte count.
    return ModbusAnswerLength(reinterpret_cast<const uint8_t*>(st.LastTx.constData()), st.LastTx.size());
}

bool PacketValid(const DriverState& st, const uint8_t* buf, int len) {
    if (len < 5 || buf[0] != txByte(st, 0) || buf[1] != txByte(st, 1)) return false;
    if (buf[1] == MODBUS_FC_READ_HOLDING_REGISTERS && buf[2] + 5 != len) return false;
    const int crc = CalcModbusCRC(buf, len, 0, len - 3);
    return buf[len - 2] == (crc & 0xFF) && buf[len - 1] == (crc >> 8);
}

void Receive(DriverHost& host, DriverState& st, const uint8_t* data, qsizetype n, bool tcp) {
    if (!pUIShareMem) return;
    if (st.RxPos < 0 || st.RxPos > kRxBufSize) st.RxPos = 0;
    while (n > 0) {
        const qsizetype take = qMin<qsizetype>(kRxBufSize - st.RxPos, n);
        std::memcpy(st.RxBuf + st.RxPos, data, size_t(take));
        st.RxPos += int(take);
        data += take;
        n -= take;
        scan(host, st, tcp);
        if (!pUIShareMem) return;
        if (st.RxPos >= kRxBufSize) drop(st, 1); // a full buffer that still waits for more cannot be an answer
    }
}

} // namespace vux::mx8
