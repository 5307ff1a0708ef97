#pragma once
// Reads the digital force display on its serial line (4800 baud, one text frame per sample) and
// hands each sample to the window at once, on the GUI thread, in arrival order.
#include "DisplayFrame.h"

#include <QObject>
#include <QSerialPort>
#include <QString>

class QWidget;

namespace display {

class DisplayReader : public QObject {
    Q_OBJECT
public:
    enum class OpenResult {
        Open,
        Closed,        // the port could not be opened; the window says "此串口不能使用！"
        BadPortNumber, // already reported as an invalid number; the window skips the rest of its set-up
    };
    static constexpr int kBaudRate = 4800;

    explicit DisplayReader(QObject* parent = nullptr);
    ~DisplayReader() override;

    // The window's opening steps: port number = last character of serialPort (a digit, else the
    // invalid number is reported through the dialogs), 4800 baud, the port "Com<n>" of folder,
    // open, and the open state read back.
    // A port name whose last character is no digit is reported in a box over parent, unless quietly
    // (errorText() then says why).
    OpenResult open(const QString& serialPort, const QString& folder, QWidget* parent = nullptr,
                    bool quietly = false);
    void close();
    bool portOpen() const;

    // After open: shows "此串口不能使用！" when the port is closed; returns portOpen().
    bool checkPortAtOpening(QWidget* parent = nullptr) const;
    // Measure button and F9: shows "设备连接失败,无法进行试验！" when the port is closed.
    bool checkPortForMeasure(QWidget* parent = nullptr) const;

    int portNumber() const { return m_portNumber; }
    QString portPath() const { return m_port->portName(); }
    // Why the port closed or did not open (PortOpenFailureText for a port that did not open).
    QString errorText() const { return m_errorText; }
    const FrameParser::Counters& counters() const { return m_parser.counters(); }

signals:
    // Time in ms from the display's counter, strictly increasing; load in kN.
    void sampleArrived(int timeMs, float load, float position, float extension);
    // The port went away (adapter unplugged, far end closed); the reader is closed.
    void portLost(const QString& reason);

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);

    QSerialPort* m_port;
    FrameParser m_parser;
    SampleTimeline m_timeline;
    int m_portNumber = -1;
    QString m_errorText;
};

// Why a port did not open, as the operator reads it: the port and the system's reason; a port the
// user may not open says how to give the user the right (the group of the serial ports, dialout).
QString PortOpenFailureText(QSerialPort::SerialPortError error, const QString& portPath, const QString& errorString);

inline const QString kPortUnusableText = QStringLiteral("此串口不能使用！");
inline const QString kDeviceNotConnectedText = QStringLiteral("设备连接失败,无法进行试验！");
inline const QString kInfoCaption = QStringLiteral("信息");

} // namespace display
