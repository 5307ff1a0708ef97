#include "DriverHost.h"
#include "ShareMem.h"
#include "Status.h"

#include "../codecs/HexText.h"

#include <cstring>

namespace vux {

bool SendHexCmd(DriverHost& host, DriverState& st, const QString& text) {
    TUIShareMem* b = pUIShareMem;
    if (!b) return false;
    b->CanSend = 0;
    st.LastCmd = text;
    b->LastCmd = kLastCmdRef;
    if (b->LinkType != 1 && b->LinkType != 2) return false;
    QString t = text;
    t.remove(u' ');
    const auto bytes = HexTextToBytes(t);
    if (!bytes || bytes->isEmpty()) return false; // not hex: nothing is sent, nothing reported
    const QByteArray out = bytes->left(kTxBufSize);
    st.LastTx = out;
    bool sent = false;
    if (b->LinkType == 1)
        sent = host.WriteSerial(b->DevType, out);
    else
        sent = host.WriteSocket(b->DevType, out);
    host.AddToHistory(QStringLiteral("发送——> ") + text + u'_' + QString::number(b->NoReplyTicks));
    bool ok = false;
    const uint code = t.mid(4, 4).trimmed().toUInt(&ok, 16);
    if (ok) b->LastCmdCode = uint16_t(code);
    return sent;
}

TickOutcome SuperviseTick(DriverHost& host, DriverState& st, const TickSpec& tick) {
    TUIShareMem* b = pUIShareMem;
    if (!b) return TickOutcome::Polled;
    if (b->NoReplyTicks > b->TimeoutTicks) {
        WriteStatus(kErrorCodeKey, tick.timeoutText);
        SetErrorStr(tick.timeoutText);
        if (tick.usb) {
            b->UsbChannel = 3 - b->UsbChannel;
            b->CanSend = 1;
            b->NoReplyTicks = 0;
        }
        return TickOutcome::TimedOut;
    }
    auto send = [&](const QString& cmd) {
        if (tick.usb)
            host.SendUsb(cmd);
        else
            SendHexCmd(host, st, cmd);
    };
    QStringList& queue = st.slFuncList;
    if (b->CanSend) {
        if (queue.isEmpty()) {
            if (!tick.pollText.isEmpty()) send(tick.pollText);
        } else if (tick.mx8) {
            QString cmd = queue.takeFirst();
            send(tick.tcpTrim ? cmd.trimmed() : cmd);
        } else {
            send(queue.first());
        }
        b->CanSend = 0;
    } else if (b->NoReplyTicks > 0 && b->NoReplyTicks % 6 == 0) {
        // Only while an answer is outstanding, and never on tick 0: a follow-up request that an answer
        // handler has just sent must not go out twice.
        const QString last = st.LastCmd.trimmed();
        if (!last.isEmpty())
            send(st.LastCmd);
        else if (tick.mx8 && !tick.pollText.isEmpty())
            send(tick.pollText);
    }
    b->NoReplyTicks += 1;
    if (tick.mx8) b->CanSend = 0;
    return TickOutcome::Polled;
}

} // namespace vux
