/*
 * Gathers bytes read from the serial port into m_pending and emits them as one bytesReceived
 * burst. A burst ends when the answer check accepts it, when the gap timer (restarted by every
 * arrival) runs out, when the age timer (started by a burst's first byte) runs out, or at
 * kMaxBurstBytes. setGapMs and expectAnswer keep the age interval at the gap plus the awaited
 * answer's line time. A ResourceError while open closes the port before communicationError is
 * emitted.
 */
#include "SerialLink.h"

#include "../core/DriverHost.h"

#include <SerialNames.h>

#include <cmath>

namespace vux {

SerialLink::SerialLink(const QString& objectName, QObject* parent) : Link(parent), m_port(this) {
    setObjectName(objectName);
    m_gap.setSingleShot(true);
    m_gap.setInterval(kReadIntervalGapMs);
    m_age.setSingleShot(true);
    // With no baud rate and no awaited answer yet, the age interval is set to two gaps: 100 + 100
    // = 200 ms.
    setGapMs(kReadIntervalGapMs);
    connect(&m_gap, &QTimer::timeout, this, &SerialLink::flush);
    connect(&m_age, &QTimer::timeout, this, &SerialLink::flush);
    connect(&m_port, &QSerialPort::readyRead, this, &SerialLink::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // The reason is read before close(), and listeners of communicationError find the port
        // already closed.
        if (e == QSerialPort::ResourceError && m_port.isOpen()) {
            const QString reason = m_port.errorString();
            close();
            emit communicationError(reason);
        }
    });
}

bool SerialLink::open(int comPort, int baudRate, const QString& folder, QString* error) {
    // Reopening drops any burst still gathered from the earlier port, and stops its timers.
    close();
    m_port.setPortName(platform::serialPortPath(comPort, folder));
    if (!m_port.open(QIODevice::ReadWrite)) {
        if (error) *error = m_port.errorString() + QStringLiteral(" (Com%1)").arg(comPort);
        return false;
    }
    if (!m_port.setBaudRate(baudRate) || !m_port.setDataBits(QSerialPort::Data8) ||
        !m_port.setParity(QSerialPort::NoParity) || !m_port.setStopBits(QSerialPort::OneStop) ||
        !m_port.setFlowControl(QSerialPort::NoFlowControl)) {
        if (error) *error = m_port.errorString() + QStringLiteral(" (Com%1)").arg(comPort);
        m_port.close();
        return false;
    }
    // A pseudo-terminal has no modem lines: failing to raise them is no open failure.
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(true);
    m_port.clearError();
    // Discards whatever the port buffered before the line settings were made.
    m_port.clear();
    m_baud = baudRate;
    m_answerBytes = 0;
    // m_answerBytes was just reset, so the age interval goes back to two gaps at the new baud
    // rate.
    setGapMs(gapMs());
    return true;
}

double SerialLink::silenceLeftMs() const {
    return SilenceLeftMs(m_lastArrival, m_baud);
}

void SerialLink::setGapMs(int ms) {
    m_gap.setInterval(ms);
    // Before any answer is known: two gaps, as a line that never falls quiet has always been served.
    const double answerMs = m_answerBytes > 0 ? WithMarginMs(LineMs(m_answerBytes, m_baud)) : double(ms);
    m_age.setInterval(ms + int(std::ceil(answerMs)));
}

void SerialLink::expectAnswer(int answerBytes) {
    // A negative length is clamped to 0, which brings back the two-gap age interval.
    if (answerBytes == m_answerBytes) return;
    m_answerBytes = qMax(0, answerBytes);
    setGapMs(gapMs());
}

void SerialLink::close() {
    m_gap.stop();
    m_age.stop();
    m_pending.clear();
    if (m_port.isOpen()) m_port.close();
}

bool SerialLink::write(const QByteArray& bytes) {
    if (!m_port.isOpen()) return false;
    return m_port.write(bytes) == bytes.size();
}

void SerialLink::onReadyRead() {
    m_lastArrival = std::chrono::steady_clock::now();
    while (m_port.bytesAvailable() > 0) {
        // The age timer starts only with a burst's first byte and later bytes do not restart it,
        // so it bounds how long any byte is held.
        if (m_pending.isEmpty()) m_age.start();
        // Reads at most what fills the burst to kMaxBurstBytes; a full burst is flushed inside the
        // loop and reading goes on into a new one.
        const qsizetype room = kMaxBurstBytes - m_pending.size();
        m_pending += m_port.read(room);
        if (m_pending.size() >= kMaxBurstBytes) flush();
    }
    if (m_pending.isEmpty()) return;
    if (m_answerCheck && m_answerCheck(m_pending)) {
        flush();
        return;
    }
    // Restarted on every arrival, so it runs out only after the line has been quiet for the gap.
    m_gap.start();
}

void SerialLink::flush() {
    m_gap.stop();
    m_age.stop();
    if (m_pending.isEmpty()) return;
    // Pending is emptied before the emit, so a handler that closes the link or triggers a read
    // starts from an empty burst.
    const QByteArray b = m_pending;
    m_pending.clear();
    emit bytesReceived(b);
}

} // namespace vux
