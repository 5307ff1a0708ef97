#include "TcpLink.h"

namespace vux {

TcpLink::TcpLink(const QString& objectName, QObject* parent) : Link(parent), m_socket(this) {
    setObjectName(objectName);
    connect(&m_socket, &QTcpSocket::readyRead, this, &TcpLink::onReadyRead);
}

bool TcpLink::open(const QString& host, quint16 port, QString* error) {
    m_socket.abort();
    m_socket.connectToHost(host, port);
    // A name that does not resolve is found later, like an unreachable host.
    if (m_socket.state() == QAbstractSocket::UnconnectedState &&
        m_socket.error() != QAbstractSocket::UnknownSocketError &&
        m_socket.error() != QAbstractSocket::HostNotFoundError) {
        if (error) *error = m_socket.errorString();
        return false;
    }
    return true;
}

bool TcpLink::write(const QByteArray& bytes) {
    if (m_socket.state() == QAbstractSocket::UnconnectedState) return false;
    return m_socket.write(bytes) == bytes.size();
}

void TcpLink::onReadyRead() {
    m_lastArrival = std::chrono::steady_clock::now();
    // Everything is read, so the socket never stalls, but handed over in bounded pieces.
    while (m_socket.bytesAvailable() > 0)
        emit bytesReceived(m_socket.read(kMaxSocketRead));
}

} // namespace vux
