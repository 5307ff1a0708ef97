#pragma once
// The driver at work: one session owns the open link (serial, TCP or USB), the protocol of the
// controller in use, the poll timer with its supervision (resend, time-out, reopen), and the recorder's
// timer. It is the host the protocol handlers act through. What it shows goes to the monitor through
// the history sink and its signals; it knows nothing of the window.
#include "core/DriverHost.h"
#include "core/Controllers.h"

#include <QObject>
#include <QPointer>

class QTimer;

namespace vux {

struct DriverState;
struct ProtocolDescriptor;
class Link;
class SerialLink;
class TcpLink;
namespace hid {
class UsbLink;
}

class LinkSession : public QObject, public DriverHost {
    Q_OBJECT
public:
    explicit LinkSession(DriverState& st, QObject* parent = nullptr);
    ~LinkSession() override;

    // The session of the running driver, or null.
    static LinkSession* current();

    // Opens the link of the current settings (after the start, a settings save, the calibration window).
    void InitialLinkControl();
    // Re-reads the settings into the state block; false with the conversion error in *error.
    bool InitialTestParam(QString* error = nullptr);
    // The USB link of the MX4 and of the press: the device events choose the device (see UsbLink).
    void Open_Usb_WNJ() { openUsb(); }
    void Open_Usb_YLJ() { openUsb(); }
    // One command as a USB output report to the device in use.
    void Send_USB_Data(const Command& cmd);

    // The monitor's pause and continue: polling of the controller in use stops or resumes. When it runs
    // afterwards the counters start again at 0. True when polling runs.
    bool TogglePolling();
    // The monitor's "交替读取".
    void SetCharge(bool on) { m_charge = on; }
    // Stops every timer, port, socket and reader, and makes the session inert.
    void StopAll();
    bool inert() const { return m_inert; }

    const DriverState& state() const { return m_st; }
    // The poll timer (named after the controller in use: TM_WNJ, TM_YLJ or TM_mx8) and the recorder's
    // (TM_savedata).
    QTimer* PollTimer() const { return m_poll; }
    QTimer* RecorderTimer() const { return m_savedata; }
    // The link in use, or null (the press over TCP, the MX8 over USB, a port that did not open).
    Link* CurrentLink() const { return m_link; }
    hid::UsbLink* Usb() const { return m_usb; }

    // DriverHost
    bool Write(const QByteArray& bytes) override;
    void SendUsb(const Command& cmd) override { Send_USB_Data(cmd); }
    void AddToHistory(const QString& line) override;
    bool HistoryWanted() const override;
    bool ChargeChecked() const override { return m_charge; }
    void SetStateText(const QString& text) override { emit stateTextChanged(text); }
    void CloseLink() override;
    void UsbCountersChanged() override { emit countersChanged(); }
    bool LineBusy() const override;
    // What is left of the silence after the open link's last byte (0 or less: it has passed; no link: 0).
    double silenceLeftMs() const;

signals:
    void countersChanged();
    void stateTextChanged(const QString& text);
    // Opening the USB link starts the history afresh.
    void historyCleared();

private:
    bool openSerial(Device device);
    bool openSocket(Device device);
    void openUsb();
    // After an open: polling may begin, or an unanswered MX8 command goes out again first.
    void keepUnansweredCommand(Device device);
    void closeLinks();
    void pollTick();
    void recorderTick();
    void streamReceived(const QByteArray& bytes, bool tcp);
    void usbReport(const QByteArray& report);
    void serialLost(const QString& reason);
    void retryLostLink();
    void usbArrived();
    void usbLost();
    void usbDevicesChanged();
    bool usbInUse() const;
    void resetCounters();

    DriverState& m_st;
    Device m_device = Device::Mx4;
    const ProtocolDescriptor* m_protocol = nullptr;
    SerialLink* m_serial;
    TcpLink* m_tcp;
    hid::UsbLink* m_usb;
    Link* m_link = nullptr;
    QTimer* m_poll;
    QTimer* m_savedata;
    QTimer* m_reopen; // a serial port lost after it worked is opened again every 2 s
    QTimer* m_afterSilence; // an MX8 request held while the controller was sending goes out after it
    bool m_charge = true;
    bool m_inert = false;
};

} // namespace vux
