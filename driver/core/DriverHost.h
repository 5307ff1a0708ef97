#pragma once
// What the protocol code may do to the outside world. The hidden window implements it with its real
// ports, sockets and monitor; tests and fuzzers use a recording stand-in, so the handlers they drive are
// the very code the driver runs.
#include "../codecs/Command.h"

#include <QByteArray>
#include <QString>

namespace vux {

struct DriverState;

class DriverHost {
public:
    virtual ~DriverHost() = default;
    // Bytes to the serial port of the controller kind (1 MX4, 2 press, 3 MX8); true when accepted.
    virtual bool WriteSerial(int devType, const QByteArray& bytes) = 0;
    // Bytes to the TCP client of the controller kind (1 MX4, 3 MX8); true when accepted.
    virtual bool WriteSocket(int devType, const QByteArray& bytes) = 0;
    // One command as a USB output report (Send_USB_Data).
    virtual void SendUsb(const Command& cmd) = 0;
    virtual void AddToHistory(const QString& line) = 0;
    // The monitor's "交替读取" check box.
    virtual bool ChargeChecked() const = 0;
    // The monitor's status strip.
    virtual void SetStateText(const QString& text) = 0;
    // Deactivate and close the MX8 TCP client.
    virtual void CloseMx8Socket() = 0;
    // The USB counters changed; the monitor shows them.
    virtual void UsbCountersChanged() {}
};

// Sends a command over the serial port or TCP of the current controller.
bool SendHexCmd(DriverHost& host, DriverState& st, const Command& cmd);
// The same for a command given as hex text.
bool SendHexCmd(DriverHost& host, DriverState& st, const QString& text);

// One tick of a poll timer: time-out, queue before the poll request, resend every 6 ticks, counting.
struct TickSpec {
    bool usb = false;
    bool mx8 = false;
    QString timeoutText;
    Command poll;       // the poll request in force (empty: nothing to poll)
    bool tcpTrim = false; // MX8 over TCP trims a queued entry before sending it
};
enum class TickOutcome { Polled, TimedOut };
TickOutcome SuperviseTick(DriverHost& host, DriverState& st, const TickSpec& desc);

} // namespace vux
