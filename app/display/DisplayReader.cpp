#include "DisplayReader.h"

#include "Dialogs.h"
#include "SerialNames.h"
#include "ValueFormat.h"

#include <QPointer>
#include <pwd.h>
#include <unistd.h>

namespace display {

QString PortOpenFailureText(QSerialPort::SerialPortError error, const QString& portPath, const QString& errorString) {
    QString text = portPath + QStringLiteral(": ") + errorString;
    if (error == QSerialPort::PermissionError) {
        const passwd* pw = ::getpwuid(::geteuid());
        const QString user = pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("用户名");
        text += QStringLiteral("\r\n当前用户没有使用串口的权限：请管理员把用户加入 dialout 组"
                               "（sudo usermod -aG dialout %1），重新登录后再试。")
                    .arg(user);
    }
    return text;
}

DisplayReader::DisplayReader(QObject* parent) : QObject(parent), m_port(new QSerialPort(this)) {
    connect(m_port, &QSerialPort::readyRead, this, &DisplayReader::onReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &DisplayReader::onError);
}

DisplayReader::~DisplayReader() {
    m_port->close();
}

DisplayReader::OpenResult DisplayReader::open(const QString& serialPort, const QString& folder,
                                              QWidget* parent, bool quietly) {
    close();
    m_errorText.clear();
    m_portNumber = -1;
    const QString last = serialPort.right(1);
    if (last.isEmpty() || last[0] < u'0' || last[0] > u'9') {
        m_errorText = InvalidIntegerMessage(last);
        if (!quietly) platform::dialogs().error(parent, m_errorText);
        return OpenResult::BadPortNumber;
    }
    m_portNumber = last[0].unicode() - u'0';
    if (m_portNumber == 0) {
        // There is no port 0 ("COM10" ends in 0 as well).
        m_errorText = QStringLiteral("Com0: no such port");
        return OpenResult::Closed;
    }
    m_port->setPortName(platform::serialPortPath(m_portNumber, folder));
    m_port->setBaudRate(kBaudRate);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    m_parser.reset();
    m_timeline.reset();
    if (!m_port->open(QIODevice::ReadOnly)) {
        m_errorText = PortOpenFailureText(m_port->error(), m_port->portName(), m_port->errorString());
        return OpenResult::Closed;
    }
    // The display is powered from the modem lines on some cables; a pseudo-terminal has none.
    m_port->setDataTerminalReady(true);
    m_port->setRequestToSend(true);
    m_port->clearError();
    return portOpen() ? OpenResult::Open : OpenResult::Closed;
}

void DisplayReader::close() {
    if (m_port->isOpen()) m_port->close();
}

bool DisplayReader::portOpen() const {
    return m_port->isOpen();
}

bool DisplayReader::checkPortAtOpening(QWidget* parent) const {
    if (portOpen()) return true;
    platform::dialogs().info(parent, kPortUnusableText, kInfoCaption);
    return false;
}

bool DisplayReader::checkPortForMeasure(QWidget* parent) const {
    if (portOpen()) return true;
    platform::dialogs().info(parent, kDeviceNotConnectedText, kInfoCaption);
    return false;
}

void DisplayReader::onReadyRead() {
    // A slot may close the port or delete this reader while samples are handed out.
    const QPointer<DisplayReader> self(this);
    char chunk[256];
    while (m_port->isOpen() && m_port->bytesAvailable() > 0) {
        const qint64 n = m_port->read(chunk, sizeof chunk);
        if (n <= 0) break;
        const QList<Sample> samples = m_parser.feed(QByteArrayView(chunk, n));
        for (const Sample& s : samples) {
            const std::optional<int> t = m_timeline.timeFor(s.ms);
            if (!t) continue;
            emit sampleArrived(*t, s.load, s.position, s.extension);
            if (!self || !m_port->isOpen()) return;
        }
    }
}

void DisplayReader::onError(QSerialPort::SerialPortError error) {
    // An unplugged adapter reports a resource error; a line whose far end closed (a pseudo-terminal)
    // reads end-of-file, which comes as a read error and repeats for as long as the port stays open.
    if ((error != QSerialPort::ResourceError && error != QSerialPort::ReadError) || !m_port->isOpen()) return;
    m_errorText = m_port->portName() + QStringLiteral(": 串口已断开");
    if (error == QSerialPort::ResourceError)
        m_errorText += QStringLiteral(" (") + m_port->errorString() + u')';
    // Close outside the port's own notification, which still works on its buffer after this signal.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_port->isOpen()) return;
            m_port->close();
            emit portLost(m_errorText);
        },
        Qt::QueuedConnection);
}

} // namespace display
