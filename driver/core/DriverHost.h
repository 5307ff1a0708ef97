#pragma once
// What the protocol code may do to the outside world. The session implements it with its open link and
// the monitor; tests and fuzzers use a recording stand-in, so the handlers they drive are the very code
// the driver runs.
#include "../codecs/Command.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <chrono>

namespace vux {

struct DriverState;
struct TUIShareMem;

class DriverHost {
public:
    virtual ~DriverHost() = default;
    // Bytes to the open serial or TCP link of the controller; true when the link took them all.
    virtual bool Write(const QByteArray& bytes) = 0;
    // One command as a USB output report (Send_USB_Data).
    virtual void SendUsb(const Command& cmd) = 0;
    virtual void AddToHistory(const QString& line) = 0;
    // False when a line given to AddToHistory now would be dropped: callers skip formatting it.
    virtual bool HistoryWanted() const { return true; }
    // The monitor's "交替读取" check box.
    virtual bool ChargeChecked() const = 0;
    // The monitor's status strip.
    virtual void SetStateText(const QString& text) = 0;
    // Deactivate and close the open serial or TCP link.
    virtual void CloseLink() = 0;
    // The USB counters changed; the monitor shows them.
    virtual void UsbCountersChanged() {}
    // The controller is still sending: bytes of the serial line not handed over yet, or the silence
    // after the last byte (SilenceLeftMs) has not passed; over TCP at the baud rate of the line behind
    // a serial-to-network converter.
    virtual bool LineBusy() const { return false; }
};

// Sends a command over the serial port or TCP of the current controller.
bool SendHexCmd(DriverHost& host, DriverState& st, const Command& cmd);
// The same for a command given as hex text.
bool SendHexCmd(DriverHost& host, DriverState& st, const QString& text);

// Milliseconds bytes take on a serial line at the baud rate: start bit, 8 data bits, stop bit.
inline double LineMs(qsizetype bytes, int baudRate) {
    return baudRate > 0 ? double(bytes) * 10.0 * 1000.0 / double(baudRate) : 0.0;
}
// What is left of the silence that ends a transmission on a serial line (3.5 characters at the baud
// rate, at least 1.75 ms, as between two Modbus frames) after a byte that came at lastByte; 0 or less
// once it has passed.
inline double SilenceLeftMs(std::chrono::steady_clock::time_point lastByte, int baudRate) {
    const double silenceMs = std::max(1.75, LineMs(7, baudRate) / 2.0);
    const auto since = std::chrono::steady_clock::now() - lastByte;
    return silenceMs - std::chrono::duration<double, std::milli>(since).count();
}
// The time an exchange may take beyond its line time: a quarter more, and this margin for the
// controller's turnaround and the adapter's latency.
inline double WithMarginMs(double lineMs);

// An unanswered request is sent again every this many ticks.
constexpr int kResendTicks = 6;
// What a resend waits for beyond the time the request and its answer take on the line: the
// controller's turnaround and the adapter's latency.
constexpr int kResendMarginMs = 20;
inline double WithMarginMs(double lineMs) {
    return lineMs + lineMs / 4.0 + kResendMarginMs;
}

// Ticks an unanswered request waits before it goes out again: kResendTicks, or as many as the request
// and its answer take on a serial line at the baud rate (10 bits a byte), plus kResendMarginMs and a
// quarter of that time, when that is longer. A resend sooner could never be answered in time: it only
// puts a second answer on the line behind the first.
int ResendTicks(int intervalMs, int baudRate, int requestBytes, int answerBytes);

// One tick of a poll timer: time-out, queue before the poll request, resend, counting.
struct TickSpec {
    bool usb = false;
    bool mx8 = false; // the MX8: a queued entry leaves the queue as it is sent, an empty last command
                      // resends the poll, and every tick clears CanSend
    const char* timeoutText = nullptr; // UTF-8, made a QString only on a time-out
    Command poll;         // the poll request in force (empty: nothing to poll)
    bool tcpTrim = false; // MX8 over TCP trims a queued entry before sending it
    // A serial line (also behind TCP): its baud rate and the poll interval, and the answer length of the
    // controller's requests, so a resend waits for the answer's time on the line (0 / null: every
    // kResendTicks).
    int baudRate = 0;
    int intervalMs = 0;
    int (*answerLength)(const uint8_t* request, qsizetype n) = nullptr;
};
// HeldForLine: a new request waits for the controller to fall silent (DriverHost::LineBusy).
enum class TickOutcome { Polled, TimedOut, HeldForLine };
TickOutcome SuperviseTick(DriverHost& host, DriverState& st, const TickSpec& desc);

// The tick of the controller and link of the block; false when that controller's timer does not serve
// that link.
bool PollTickSpec(const TUIShareMem& b, TickSpec* tick);

} // namespace vux
