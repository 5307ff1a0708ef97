#pragma once
// "数据采集(校准标定)": the calibration table, preload and compensation switch of the current channel.
// It shows the channel's live force when a force source is given and runs; the main window
// constructs it (with its source, or none) and execs it.
#include <QDialog>
#include <QPointer>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLCDNumber;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QToolButton;
class LiveForceSource;

class TbdForm : public QDialog {
    Q_OBJECT
public:
    // The source stays the caller's; it is started here and stopped when the dialog closes.
    explicit TbdForm(LiveForceSource* source = nullptr, QWidget* parent = nullptr);
    ~TbdForm() override;

    void FormCreate();
    void ButtonBCClick();
    void ButtonWriteByteClick();
    // A cell of the grid of `range` selected (column 1..10 = point 0..9, row 0 = nominal, 1..3 measured).
    void SGSelectCell(int range, int col, int row);
    void SpeedButtonClearClick();
    void CheckBoxBCClick();
    void ButtonOKClick();
    void ButtonExitClick();
    // F1.
    void ToggleMemoData();

    // The grid of range 1..3.
    QTableWidget* grid(int range) const;
    // A force source runs and has delivered a reading: what LabelPower shows is the machine's force.
    bool hasLiveForce() const;

    static constexpr int kNormalHeight = 210;
    static constexpr int kCorrectionHeight = 320;
    // Largest magnitude a calibration value may have, in kN.
    static constexpr double kMaxCalibValue = 999999.0;

    QLabel *LblPower, *LabelPower, *LabelPowerUnit, *LblAdjust, *LabelAdjust, *LabelAdjustUnit;
    QLabel *Label6, *PanelDevice, *Label8, *Label7;
    QLCDNumber* LCD;
    QWidget* PanelSG;
    QTableWidget *SG1, *SG2, *SG3;
    QGroupBox* GroupBox1;
    QToolButton* SpeedButtonClear;
    QLineEdit *EditYjlz, *EditLCXS;
    QCheckBox *CheckBoxBC, *CheckBoxPause;
    QPushButton *ButtonBC, *ButtonWriteByte, *ButtonOK, *ButtonExit;
    QPlainTextEdit* MemoData;

public slots:
    void done(int result) override;

private:
    void showGrid(int range);
    void showCorrectionView(bool on);
    void onForce(double kN);
    void onSourceStopped(const QString& reason);
    void saveMemo();

    QPointer<LiveForceSource> m_source;
    bool m_haveForce = false;
    bool m_selecting = false; // cells set by the program, not chosen by the operator
    bool m_closed = false;
};
