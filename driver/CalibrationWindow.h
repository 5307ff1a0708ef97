#pragma once
// The calibration-points window: the four calibration tables the MX8 controller reported, and the two
// controller settings (system maximum force, motor-protection AD value) the operator may send to it.
#include <QDialog>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QWidget;

namespace vux {

class LinkSession;

class TFrm_BD : public QDialog {
    Q_OBJECT
public:
    explicit TFrm_BD(QWidget* parent = nullptr);

    void FormShow();
    void Btn_SaveClick();

    QTabWidget* PageControl1;
    QWidget *TS_LZ, *TabSheet2, *TabSheet3, *TabSheet4;
    QTableWidget *SG_LEqu, *SG_PEqu, *SG_EEqu, *SG_EEqu2;
    QLineEdit *Et_MaxLoad, *Et_MaxAD;
    QPushButton *Btn_Save, *Btn_exit;

    static constexpr int kGridRows = 16; // the header row and 15 points

protected:
    void showEvent(QShowEvent* e) override;

private:
    // Puts the text into a register write for the MX8 and into the image; false when it is no number.
    bool saveValue(QLineEdit* edit, uint16_t address, int regIndex, bool toController);
};

// Opens the window modally; afterwards the driver's link is opened anew, keeping the register writes
// that are still waiting to go out. session may be null (no running driver).
void RunCalibrationWindow(LinkSession* session, QWidget* parent = nullptr);

} // namespace vux
