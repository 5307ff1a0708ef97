#include "DriverHost.h"
#include "Controllers.h"
#include "ShareMem.h"
#include "Status.h"

#include "Settings.h"

#include "../protocols/Protocol.h"
#include "../protocols/Scanner.h"

#include <Clock.h>

#include <cmath>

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
    const ProtocolDescriptor* protocol = ProtocolFor(b->DevType);
    auto* rule = protocol ? protocol->answer_length : nullptr;
    const int answer = rule ? rule(reinterpret_cast<const uint8_t*>(out.constData()), out.size()) : 0;
    st.LastTxLengths = {cmd, rule, int(out.size()), answer};
    const bool sent = host.Write(out);
    if (sent) NoteRequestSent(st, out, platform::clock().tickMs());
    // The hex text exists for this line only.
    if (host.HistoryWanted())
        host.AddToHistory(QStringLiteral("发送——> ") + cmd.text() + u'_' + QString::number(b->NoReplyTicks));
    if (const std::optional<uint16_t> code = cmd.code()) b->LastCmdCode = *code;
    return sent;
}

bool SendHexCmd(DriverHost& host, DriverState& st, const QString& text) {
    return SendHexCmd(host, st, Command::FromText(text));
}

int ResendTicks(int intervalMs, int baudRate, int requestBytes, int answerBytes) {
    if (intervalMs <= 0 || baudRate <= 0) return kResendTicks;
    const double waitMs = WithMarginMs(LineMs(requestBytes + answerBytes, baudRate));
    // Settings where kResendTicks ticks already take that long keep exactly that rule.
    if (double(kResendTicks) * intervalMs >= waitMs) return kResendTicks;
    return int(std::ceil(waitMs / intervalMs));
}

namespace {
// The resend rule for the request that would go out again: from the lengths kept as it was sent, or
// (a command this controller's rule has not measured) from its text.
int resendTicksFor(const TickSpec& tick, const DriverState& st, const Command& cmd) {
    if (!tick.answerLength || tick.baudRate <= 0) return kResendTicks;
    const DriverState::SentLengths& sent = st.LastTxLengths;
    if (sent.rule == tick.answerLength && sent.cmd == cmd)
        return ResendTicks(tick.intervalMs, tick.baudRate, sent.request, sent.answer);
    const std::optional<QByteArray> bytes = cmd.lineBytes();
    if (!bytes || bytes->isEmpty()) return kResendTicks;
    const QByteArray request = bytes->left(kTxBufSize);
    const int answer =
        tick.answerLength(reinterpret_cast<const uint8_t*>(request.constData()), request.size());
    return ResendTicks(tick.intervalMs, tick.baudRate, int(request.size()), answer);
}
} // namespace

TickOutcome SuperviseTick(DriverHost& host, DriverState& st, const TickSpec& tick) {
    TUIShareMem* b = pUIShareMem;
    if (!b) return TickOutcome::Polled;
    const bool last = !st.LastCmd.isBlank();
    const Command& again = last ? st.LastCmd : tick.poll;
    // A time-out never comes before the request last sent could have been answered on the line: at a
    // low baud rate and a short interval a long answer takes more ticks than a small repeatCnt allows.
    int timeoutTicks = b->TimeoutTicks;
    if (!tick.usb) {
        const int wait = resendTicksFor(tick, st, again);
        if (wait > kResendTicks) timeoutTicks = qMax(timeoutTicks, wait);
    }
    if (b->NoReplyTicks > timeoutTicks) {
        const QString timeoutText = Text(tick.timeoutText);
        WriteStatus(kErrorCodeKey, timeoutText);
        SetErrorStr(timeoutText);
        // It stands until answers come again, whatever the reopen that follows says.
        st.TimeoutShown = st.ErrorStr;
        if (tick.usb) {
            b->UsbChannel = 3 - b->UsbChannel;
            b->CanSend = 1;
            b->NoReplyTicks = 0;
        }
        return TickOutcome::TimedOut;
    }
    // An answer came, and a resend's duplicate of it may still be on its way: a new request now could
    // not be told from it. Nothing new is awaited meanwhile, so the ticks are not counted either.
    if (!tick.usb && HoldingForDuplicate(st, platform::clock().tickMs())) return TickOutcome::Polled;
    // A new MX8 request waits while the controller is still sending: a controller that answers twice
    // puts the copy right behind the first answer, and a read of the same length sent now would take
    // the copy for its answer (two tables of one length in each other's registers). Nothing is awaited,
    // so the tick is not counted.
    if (tick.mx8 && b->CanSend && host.LineBusy()) return TickOutcome::HeldForLine;
    auto send = [&](const Command& cmd) {
        if (tick.usb)
            host.SendUsb(cmd);
        else
            SendHexCmd(host, st, cmd);
    };
    CommandList& queue = st.slFuncList;
    const bool canResend = last || (tick.mx8 && !tick.poll.isBlank());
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
    } else if (st.ResendDue && canResend) {
        // The link was opened again with this request unanswered: it goes out now, not a resend
        // interval later (which may be longer than the time-out, so nothing would ever go out).
        send(again);
    } else if (b->NoReplyTicks > 0) {
        // Only while an answer is outstanding, and never on tick 0: a follow-up request that an answer
        // handler has just sent must not go out twice.
        if (canResend && b->NoReplyTicks % resendTicksFor(tick, st, again) == 0) send(again);
    }
    st.ResendDue = false;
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
    tick->timeoutText = tick->usb ? c->usbTimeoutText : c->timeoutText;
    tick->poll = p->poll(b);
    // Over TCP as well: a serial-to-network converter carries the bytes at the line's baud rate, and a
    // time-out before the answer could be through it reopens the socket for ever.
    if (kind == LinkKind::Serial || kind == LinkKind::Tcp) {
        tick->baudRate = b.BaudRate;
        tick->intervalMs = qMax(kMinRWInterval, b.RWInterval);
        tick->answerLength = p->answer_length;
    }
    return true;
}

} // namespace vux
