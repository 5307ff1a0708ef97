#pragma once
// The TCP client of a controller. The connect runs on in the background: an unreachable controller
// shows up as missing answers, which the session's supervision turns into a time-out and a new connect.
// What arrives is handed over in pieces of at most 500 bytes, as it is read.
#include "Link.h"
#include "../core/DriverHost.h"

#include <QTcpSocket>

namespace vux {

constexpr int kMaxSocketRead = 500;

class TcpLink : public Link {
    Q_OBJECT
public:
    explicit TcpLink(const QString& objectName, QObject* parent = nullptr);
    // Starts connecting; false with the reason when the connect fails at once.
    bool open(const QString& host, quint16 port, QString* error);
    LinkKind kind() const override { return LinkKind::Tcp; }
    bool isOpen() const override { return m_socket.state() != QAbstractSocket::UnconnectedState; }
    bool write(const QByteArray& bytes) override;
    void close() override { m_socket.abort(); }
    // What is left of the silence after the last byte read (SilenceLeftMs) at the baud rate of the line
    // behind the converter.
    double silenceLeftMs(int baudRate) const { return SilenceLeftMs(m_lastArrival, baudRate); }

private:
    void onReadyRead();

    QTcpSocket m_socket;
    std::chrono::steady_clock::time_point m_lastArrival{};
};

} // namespace vux
