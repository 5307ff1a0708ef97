#pragma once
// One connection to a controller, whatever carries it: the serial port, the TCP client or the USB HID
// device. What arrives comes out as bytesReceived (a burst of the serial line, a read of the socket, one
// input report with its report id first); communicationError says the link was lost after it had been
// open (the adapter pulled, the device removed). The session above it cannot tell the links apart.
#include "../core/Controllers.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace vux {

class Link : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual LinkKind kind() const = 0;
    virtual bool isOpen() const = 0;
    // Bytes to the controller (over USB: one output report); true when the link took them all.
    virtual bool write(const QByteArray& bytes) = 0;
    virtual void close() = 0;

signals:
    void bytesReceived(const QByteArray& bytes);
    void communicationError(const QString& reason);
};

} // namespace vux
