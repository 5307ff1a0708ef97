#include "DriverHost.h"
#include "Controllers.h"
#include "ShareMem.h"
#include "Status.h"

#include "../protocols/Protocol.h"

#include "../codecs/HexText.h"

#include <cstring>

namespace vux {

bool SendHexCmd(DriverHost& host, DriverState& st, const Command& cmd) {
    TUIShareMem* b = pUIShareMem;
    if (!b) return false;
    b->CanSend = 0;
    st.LastCmd = cmd;
    b->LastCmd = kLastCmdRef;
    if (b->LinkType != int(LinkKind::Serial) && b->LinkType != int(LinkKind::Tcp)) return false;
    const std::optional<QByteArray> bytes = cmd.lineBytes();
    if (!bytes || bytes->isEmpty()) return false; // not hex: nothing is sent, nothing reported
    const QByteArray out = bytes->left(kTxBufSize);
    st.LastTx = out;
    const bool sent = host.Write(out);
    // The hex text exists for this line only.
    host.AddToHistory(QStringLiteral("发送——> ") + cmd.text() + u'_' + QString::number(b->NoReplyTicks));
    if (const std::optional<uint16_t> code = cmd.code()) b->LastCmdCode = *code;
    return sent;
}

bool SendHexCmd(DriverHost& host, DriverState& st, const QString& text) {
    return SendHexCmd(host, st, Command::FromText(text));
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
    auto send = [&](const Command& cmd) {
        if (tick.usb)
            host.SendUsb(cmd);
        else
            SendHexCmd(host, st, cmd);
    };
    CommandList& queue = st.slFuncList;
    if (b->CanSend) {
        if (queue.isEmpty()) {
            if (!tick.poll.isBlank()) send(tick.poll);
        } else if (tick.mx8) {
            const Command cmd = queue.takeFirst();
            send(tick.tcpTrim ? cmd.trimmed() : cmd);
        } else {
            send(queue.first());
        }
        b->CanSend = 0;
    } else if (b->NoReplyTicks > 0 && b->NoReplyTicks % 6 == 0) {
        // Only while an answer is outstanding, and never on tick 0: a follow-up request that an answer
        // handler has just sent must not go out twice.
        if (!st.LastCmd.isBlank())
            send(st.LastCmd);
        else if (tick.mx8 && !tick.poll.isBlank())
            send(tick.poll);
    }
    b->NoReplyTicks += 1;
    if (tick.mx8) b->CanSend = 0;
    return TickOutcome::Polled;
}

bool PollTickSpec(const TUIShareMem& b, TickSpec* tick) {
    const ControllerLinks* c = ControllerFor(b.DevType);
    const ProtocolDescriptor* p = ProtocolFor(b.DevType);
    const auto kind = LinkKind(b.LinkType);
    if (!c || !p || !ServesLink(*c, kind)) return false;
    tick->usb = kind == LinkKind::Usb;
    tick->mx8 = c->device == Device::Mx8;
    tick->tcpTrim = tick->mx8 && kind == LinkKind::Tcp;
    tick->timeoutText = Text(tick->usb ? c->usbTimeoutText : c->timeoutText);
    tick->poll = p->poll(b);
    return true;
}

} // namespace vux
