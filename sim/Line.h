#pragma once
// One byte stream to the driver or the application: a pseudo-terminal or one TCP connection.
#include <QByteArray>
#include <QObject>

namespace vuxsim {

class Line : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Writes the bytes in one write; false when nobody listens or the line is down (the bytes are lost,
    // as on a cable nobody reads).
    virtual bool send(const QByteArray& bytes) = 0;

signals:
    void received(const QByteArray& bytes);
    void closed();
};

} // namespace vuxsim
