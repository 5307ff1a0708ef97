#pragma once
// The driver's hidden window: it owns the links, the poll timers and the recorder, and, when shown, is
// the communication monitor (history of every command and answer, USB counters, pause and save).
#include "core/DriverHost.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace vux {

class SerialLink;
namespace hid {
class HidCtl;
class HidDevice;
struct HidDeviceInfo;
} // namespace hid

class TFrm_dll : public QWidget, public DriverHost {
    Q_OBJECT
public:
    explicit TFrm_dll(QWidget* parent = nullptr);
    ~TFrm_dll() override;

    // The window of the running driver, or null.
    static TFrm_dll* current();

    // Opens the link of the current settings (after the start, a settings save, the calibration window).
    void InitialLinkControl();
    // Re-reads the settings into the state block; false with the conversion error in *error.
    bool InitialTestParam(QString* error = nullptr);
    bool Open_Com_WNJ();
    bool Open_Com_YLJ();
    bool Open_Com_Mx8();
    bool Open_Socket_WNJ();
    bool Open_Socket_Mx8();
    void Open_Usb_YLJ();
    void Send_USB_Data(const Command& cmd);
    void Send_USB_Data(const QString& text) { Send_USB_Data(Command::FromText(text)); }

    // USB (links/hid/UsbHandlers.cpp): the HID controller's events and the device in use.
    void HidCtlArrival(const hid::HidDeviceInfo& device);
    void HidCtlRemoval(const hid::HidDeviceInfo& device);
    void HidCtlDeviceChange();
    bool HidCtlEnumerate(const hid::HidDeviceInfo& device, int index);
    void HidCtlDeviceDataError(hid::HidDevice& device, int error);
    void SetcurDev();
    void Read_USB_WNJ_Data(hid::HidDevice& device, uint8_t reportId, const uint8_t* data, int size);
    void Read_USB_YLJ_Data(hid::HidDevice& device, uint8_t reportId, const uint8_t* data, int size);

    // Shows or hides the monitor (SetDebug); both clear the history.
    void SetDebugMode(bool on);
    // Places the window as the start wants it: shown at (1, 1) with IsShow = 1, else never shown.
    void PlaceOnStart();
    // Stops every timer, port, socket and reader, and makes the window inert.
    void StopAll();
    bool inert() const { return m_inert; }

    // DriverHost
    bool WriteSerial(int devType, const QByteArray& bytes) override;
    bool WriteSocket(int devType, const QByteArray& bytes) override;
    void SendUsb(const Command& cmd) override { Send_USB_Data(cmd); }
    void AddToHistory(const QString& line) override;
    bool ChargeChecked() const override;
    void SetStateText(const QString& text) override;
    void CloseMx8Socket() override;
    void UsbCountersChanged() override;

    // Components (named as the driver names them).
    SerialLink* Comm_WNJ;
    SerialLink* Comm_YLJ;
    SerialLink* Comm_mx8;
    QTcpSocket* CS_Lan;
    QTcpSocket* CS_mx8;
    QTimer* TM_WNJ;
    QTimer* TM_YLJ;
    QTimer* TM_mx8;
    QTimer* TM_savedata;
    QTimer* TM_socket;
    QTimer* Timer1;
    hid::HidCtl* HidCtl;
    // Devices of the last scan, and the one in use (one of them, or none).
    std::vector<std::unique_ptr<hid::HidDevice>> HidDevList;
    hid::HidDevice* CurrentDevice = nullptr;

    // Controls.
    QGroupBox* GroupBox2;
    QListWidget* HistoryListBox;
    QWidget* Panel1;
    QLineEdit* Et_Send;
    QLineEdit* Et_Rev;
    QLineEdit* Et_01;
    QLineEdit* Et_12;
    QLineEdit* Et_99;
    QCheckBox* CB_Show;
    QCheckBox* CB_Charge;
    QPushButton* BitBtn1;
    QToolButton* SaveBtn;
    QToolButton* ClearBtn;
    QLabel* Pnl_state;
    QToolButton* SpeedButton1;

    // The newest lines the history keeps.
    static constexpr int kHistoryLimit = 10000;

    void BitBtn1Click();
    void SaveBtnClick();
    void ClearBtnClick();
    void SpeedButton1Click();

    void TM_WNJTimer();
    void TM_YLJTimer();
    void TM_mx8Timer();
    void Comm_WNJReceiveData(const QByteArray& bytes);
    void Comm_YLJReceiveData(const QByteArray& bytes);
    void Comm_mx8ReceiveData(const QByteArray& bytes);
    void CS_LanRead();
    void CS_mx8Read();
    void TM_savedataTimer();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void stopLinks(bool includeSockets);
    bool openSerial(SerialLink* link, QTimer* timer, int devType, const QString& okText, const QString& failKey,
                    const QString& failPrefix);
    bool openSocket(QTcpSocket* socket, QTimer* timer, int devType, const QString& okText, const QString& failPrefix);
    void serialLost(int devType, const QString& reason);
    void retryLostLink();
    void resetCounters();

    void setupHid();
    void shutdownHid();

    bool m_inert = false;
    QTimer* m_reopenTimer;
    int m_lostDevType = 0;
};

// Colour of a history line: USB output red, USB input blue, the rest black.
QColor HistoryLineColor(const QString& line);

} // namespace vux
