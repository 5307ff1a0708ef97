#pragma once
// "数据采集(参数设置)": edits the acquisition parameters, checks each field when it is left, applies
// them to the shared values and Acsparm.sys, and backs the file up into a dated folder.
// The main window constructs it after the settings password and execs it.
#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;

// Message texts of the field checks; hint is the field's hint ("破坏判断", "第一档l量程", ...).
QString PercentOutOfRangeMessage(const QString& hint);
QString FactorOutOfRangeMessage(const QString& hint);
QString RangeOrderMessage(const QString& hint);
// A range outside 1 to the machine's largest force (最大量程, maxRange kN).
QString RangeBoundsMessage(const QString& hint, int maxRange);
// A largest force (最大量程) below 1 kN.
QString MaxRangeMessage();
QString InvalidFieldMessage(const QString& hint);
// Name of the backup folder of the parameter file for a model text and a day: the model as typed
// (with "/" and NUL, which cannot stand in a folder name, replaced by "_") or "Acs" when it is blank,
// then "(yyyymmdd)".
QString BackupFolderName(const QString& machineModel, const QDate& day);

class TsetupForm : public QDialog {
    Q_OBJECT
public:
    explicit TsetupForm(QWidget* parent = nullptr);

    void FormCreate();
    void ZDCBoxClick();
    void tdcbxClick();
    void ComboBoxDeviceChange();
    void RadioGroupAcsTypeClick();
    void RadioGroupDisplayDotClick();
    void SBBrowseClick();
    void Button1Click();
    void ButtonBackupClick();
    // Ctrl+Shift+Alt+F5.
    void TogglePanelAcsType();
    // The check made when a field is left: shows the field's message and returns false when the
    // value is refused (the caller gives the focus back).
    bool CheckField(QLineEdit* field);

    // Dialog heights: with the acquisition-type panel hidden and shown.
    static constexpr int kHeight = 400;
    static constexpr int kHeightWithPanel = 420;
    static constexpr int kPanelAcsTypeHeight = 64;

    QComboBox *ComboBoxComm, *ComboBoxSensorLoad, *ComboBoxDevice;
    QLineEdit *EditBreakDownPos, *EditSetuplc1, *EditSetuplc2, *EditSetuplc3, *EditAreaht, *EditAutostop,
        *EditQhbl;
    QLineEdit *EditDevice, *EditDir, *edtjk, *EditTzxs;
    QCheckBox *ZDCBox, *CBSaveGraph, *CBSaveData, *tdcbx;
    QToolButton* SBBrowse;
    QWidget* PanelAcsType;
    QGroupBox *RadioGroupAcsType, *RadioGroupDisplayDot;
    QButtonGroup *AcsTypeItems, *DisplayDotItems;
    QWidget* PanelButton;
    QPushButton *ButtonBackup, *Button1, *Button2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Values;
    enum class Kind { Percent, Factor, Range };
    struct Checked {
        QLineEdit* edit;
        Kind kind;
        QString hint;
    };
    const Checked* checkedField(const QObject* o) const;
    // Shows a refusal in the error box with its single "Yes" button and gives the field the focus.
    void refuse(QWidget* field, const QString& text);
    void giveFocusBack(QWidget* field);
    bool takeValues(Values& v);
    void showChannelValues();

    QList<Checked> m_checked;
    bool m_refocusing = false;
};
