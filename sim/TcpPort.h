#pragma once
// A TCP listener on 127.0.0.1; every accepted connection is a Line of its own.
#include "Line.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace vuxsim {

class TcpLine : public Line {
    Q_OBJECT
public:
    explicit TcpLine(QTcpSocket* socket, QObject* parent = nullptr);
    bool send(const QByteArray& bytes) override;
    void close();

private:
    QTcpSocket* m_socket;
};

class TcpListener : public QObject {
    Q_OBJECT
public:
    explicit TcpListener(QObject* parent = nullptr);
    // Listens on 127.0.0.1:port (0: any free port).
    bool listen(quint16 port, QString* error = nullptr);
    quint16 port() const { return m_port; }
    bool isListening() const { return m_server.isListening(); }
    // The controller disappears: the listener and every connection close.
    void vanish();
    // Listens again on the same port.
    bool comeBack(QString* error = nullptr);

signals:
    void newLine(vuxsim::TcpLine* line);

private:
    void onNewConnection();

    QTcpServer m_server;
    quint16 m_port = 0;
};

} // namespace vuxsim
