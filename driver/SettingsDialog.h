#pragma once
// The settings dialog: edits vuxsetup.ini in the host program's folder, then re-reads the settings into
// the running driver and re-opens its link.
#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace vux {

class LinkSession;

// Lets only the digits 0-9, backspace and Enter through (typed, pasted or composed).
void InstallDigitFilter(QWidget* w);

class TFrm_setParam : public QDialog {
    Q_OBJECT
public:
    // session: the running driver's, whose settings are read again and link opened again after a save.
    explicit TFrm_setParam(LinkSession* session, QWidget* parent = nullptr);
    QString iniPath() const;

    void FormCreate();
    void Btn_SaveClick();
    void showLinkControls(int linkType);

    QGroupBox *GroupBox1, *GroupBox2, *GroupBox3, *GroupBox4;
    QRadioButton *RB_wnj_mx4, *RB_ylj_mx4, *RB_wnj_mx8;
    QRadioButton *RB_Com, *RB_socket, *RB_USB;
    QLabel *LB_Com, *LB_bote, *LB_IP, *LB_Port;
    QComboBox *CB_Com, *CB_bote, *CB_IP, *CB_Port;
    QLineEdit *Et_Vid, *Et_Pid, *Et_ms, *Et_repeat;
    QLineEdit *Et_curve, *Et_Start, *Et_End, *Et_DLBFB, *Et_down, *Et_up;
    QPushButton *Btn_Save, *Btn_exit;
    QToolButton* SpeedButton1;

signals:
    // The calibration window is to be opened (it needs the running driver's register image).
    void calibrationRequested();

private:
    LinkSession* m_driver;
    QList<QWidget*> m_vidPid;
};

} // namespace vux
