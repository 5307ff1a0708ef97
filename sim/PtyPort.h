#pragma once
// A pseudo-terminal whose slave is linked as <folder>/Com<n>, so the driver opens "Com<n>" like a port.
// The simulator does not hold the slave open: when the driver closes the port the master sees a hang-up,
// bytes sent meanwhile are dropped (nobody is listening), and a poll notices the next open.
#include "Line.h"

#include <QSocketNotifier>
#include <QString>
#include <QTimer>

namespace vuxsim {

class PtyPort : public Line {
    Q_OBJECT
public:
    explicit PtyPort(QObject* parent = nullptr);
    ~PtyPort() override;

    // Makes the pseudo-terminal and the link (an existing link or file of that name is replaced).
    bool open(const QString& folder, int n, QString* error = nullptr);
    // The port disappears: the pseudo-terminal is closed and the link removed.
    void vanish();
    // After vanish: a new pseudo-terminal under the same link.
    bool comeBack(QString* error = nullptr);

    // Line speed the pseudo-terminal is set to when made (only what a plain open() finds).
    void setBaud(int baud) { m_baud = baud; }
    bool isOpen() const { return m_master >= 0; }
    // Someone has the slave open.
    bool peerOpen() const;
    QString linkPath() const { return m_link; }
    QString slavePath() const { return m_slave; }
    bool send(const QByteArray& bytes) override;

signals:
    // Someone opened the slave (a program opened the port).
    void peerOpened();

private:
    bool create(QString* error);
    void closeMaster();
    void removeLink();
    void onReadable();
    void onPeerPoll();

    int m_master = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_peerPoll;
    QString m_folder;
    int m_n = 0;
    int m_baud = 9600;
    QString m_link;
    QString m_slave;
};

} // namespace vuxsim
