#include "Mx8Protocol.h"

#include "../../core/DriverHost.h"
#include "../../core/ShareMem.h"
#include "../../evaluation/Calibration.h"
#include "../../ut_public.h"

#include <cstring>

namespace vux::mx8 {

const char* const kPollText = "01 03 00 0A 00 1E E5 C0";

QStringList StartupReads() {
    static const uint16_t reads[][2] = {{682, 6},   {72, 60},  {132, 62}, {194, 60}, {438, 60}, {560, 60},
                                        {28, 44},   {254, 62}, {498, 62}, {620, 62}, {382, 10}};
    QStringList out;
    for (const auto& r : reads) out << MakeReadCmd(r[0], r[1]);
    return out;
}

void ConvertReadings() {
    StoreForce(CalcLoad(fRegs, fRegs[8]));
    fPosi = CalcPosi(fRegs, fRegs[10]);
    fExtn = CalcExtn1(fRegs, fRegs[12]);
}

namespace {

void drop(int count) {
    count = qBound(0, count, RxPos);
    RxPos -= count;
    if (RxPos > 0) std::memmove(RxBuf, RxBuf + count, size_t(RxPos));
}

bool crcOk(int len) {
    const int crc = CalcModbusCRC(RxBuf, RxPos, 0, len - 3);
    return RxBuf[len - 2] == (crc & 0xFF) && RxBuf[len - 1] == (crc >> 8);
}

// A read answer is stored only when it answers the request last sent: as many floats as were asked
// for, all inside the register image. A late answer to another request must not land on the tables.
bool answerFits(int byteCount) {
    if (TxBuf[1] != 0x03) return false;
    const int regs = TxBuf[4] << 8 | TxBuf[5];
    const int first = pUIShareMem->LastCmdCode / 2;
    return byteCount == 4 * (regs / 2) && first + byteCount / 4 <= kRegCount;
}

// Scans the buffer; returns when it needs more bytes.
void scan(DriverHost& host, bool tcp) {
    while (RxPos > 3 && pUIShareMem) {
        if (RxBuf[0] != TxByte0 || RxBuf[1] != TxByte1) {
            drop(1);
            continue;
        }
        if (RxBuf[1] == 0x03) {
            const int n = RxBuf[2];
            const int len = n + 5;
            if (tcp && n == 0) {
                drop(1);
                continue;
            }
            if (RxPos < len) {
                if (!tcp) RxPos = 0; // the serial answer arrives whole or not at all
                return;
            }
            if (!crcOk(len)) {
                drop(tcp ? 1 : len);
                continue;
            }
            if (!answerFits(n)) {
                // Not the answer awaited: it neither lands in the image nor counts as the answer, so the
                // real one that follows is still taken for its own request.
                host.AddToHistory(QStringLiteral("接收————> ") + BytesToHexText(RxBuf, len));
                drop(len);
                continue;
            }
            const int first = pUIShareMem->LastCmdCode / 2;
            const QString hex = BytesToHexText(RxBuf + 3, n);
            // NaN and infinity read as 0 on both links: closing the socket would only fetch them again.
            for (int i = 0; i < n / 4; ++i) fRegs[first + i] = HexToSingleBE(hex, 8 * i + 1);
            ConvertReadings();
            if (tcp)
                host.SetStateText(QString::number(double(fRegs[8]), 'f', 0) + u'_' +
                                  QString::number(double(fRegs[10]), 'f', 0) + u'_' +
                                  QString::number(double(fRegs[12]), 'f', 0));
            host.AddToHistory(QStringLiteral("接收————> ") + BytesToHexText(RxBuf, len));
            drop(len);
            pUIShareMem->NoReplyTicks = 0;
            pUIShareMem->CanSend = 1;
        } else if (RxBuf[1] == 0x10) {
            if (RxPos < 8) return;
            const int crc = CalcModbusCRC(RxBuf, RxPos, 0, 5);
            if (RxBuf[6] == (crc & 0xFF) && RxBuf[7] == (crc >> 8)) {
                host.AddToHistory(QStringLiteral("接收————> ") + BytesToHexText(RxBuf, 8));
                pUIShareMem->NoReplyTicks = 0;
                pUIShareMem->CanSend = 1;
            }
            drop(8);
        } else {
            drop(1);
        }
    }
}

} // namespace

void Receive(DriverHost& host, const uint8_t* data, qsizetype n, bool tcp) {
    if (!pUIShareMem) return;
    if (RxPos < 0 || RxPos > kRxBufSize) RxPos = 0;
    while (n > 0) {
        const qsizetype take = qMin<qsizetype>(kRxBufSize - RxPos, n);
        std::memcpy(RxBuf + RxPos, data, size_t(take));
        RxPos += int(take);
        data += take;
        n -= take;
        scan(host, tcp);
        if (!pUIShareMem) return;
        if (RxPos >= kRxBufSize) drop(1); // a full buffer that still waits for more cannot be an answer
    }
}

} // namespace vux::mx8
