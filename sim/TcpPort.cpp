/*
 * Serves the simulator over TCP on the loopback address, one Line per accepted connection. Each
 * accepted socket becomes a TcpLine child of the listener, announced through newLine and deleted
 * later once its peer disconnects. vanish closes the server and every line, and comeBack listens
 * again on the port recorded at the first listen.
 */
#include "TcpPort.h"

namespace vuxsim {

TcpLine::TcpLine(QTcpSocket* socket, QObject* parent) : Line(parent), m_socket(socket) {
    // The line takes ownership, so the socket dies with it.
    socket->setParent(this);
    // Low delay turns off Nagle batching, so short answers and split writes leave as separate
    // segments at once.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, [this] {
        // Bounded reads: a flood is taken in pieces, each framed before the next is read.
        while (m_socket->bytesAvailable() > 0) {
            const QByteArray bytes = m_socket->read(4096);
            if (bytes.isEmpty()) break;
            emit received(bytes);
        }
    });
    connect(socket, &QTcpSocket::disconnected, this, &Line::closed);
}

bool TcpLine::send(const QByteArray& bytes) {
    if (m_socket->state() != QAbstractSocket::ConnectedState) return false;
    const bool ok = m_socket->write(bytes) == bytes.size();
    m_socket->flush();
    return ok;
}

void TcpLine::close() {
    m_socket->abort();
}

TcpListener::TcpListener(QObject* parent) : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &TcpListener::onNewConnection);
}

bool TcpListener::listen(quint16 port, QString* error) {
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        if (error) *error = m_server.errorString();
        return false;
    }
    // The port actually bound is recorded, so with 0 a free port is resolved here and comeBack
    // reuses that same port.
    m_port = m_server.serverPort();
    return true;
}

void TcpListener::vanish() {
    m_server.close();
    for (TcpLine* line : findChildren<TcpLine*>(Qt::FindDirectChildrenOnly)) {
        line->close();
        line->deleteLater();
    }
}

bool TcpListener::comeBack(QString* error) {
    // Calling it while still listening does nothing and reports success.
    if (m_server.isListening()) return true;
    return listen(m_port, error);
}

void TcpListener::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto* line = new TcpLine(socket, this);
        connect(line, &Line::closed, line, &QObject::deleteLater);
        emit newLine(line);
    }
}

} // namespace vuxsim
