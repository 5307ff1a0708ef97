#pragma once
// A pseudo-terminal whose far side is linked as <folder>/Com<n>, the way a lab links a real tty. It is
// raw, so bytes pass unchanged; destroying it is pulling the cable: the port's reader sees its end.
#include <QByteArray>
#include <QString>

namespace testsupport {

class LinkedPty {
public:
    LinkedPty(const QString& folder, int n);
    ~LinkedPty();
    LinkedPty(const LinkedPty&) = delete;
    LinkedPty& operator=(const LinkedPty&) = delete;

    bool ok() const { return m_master >= 0; }
    // Writes every byte to the port's reader; false if the terminal took them not all.
    bool write(const QByteArray& bytes);

private:
    int m_master = -1, m_slave = -1;
    QString m_link;
};

} // namespace testsupport
