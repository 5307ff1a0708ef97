#pragma once
// What the four acquisition windows have in common: the controls they share, creation, measuring,
// the sample inputs, range buttons and machine selector, the keys (seen by the window before any
// control), and the closing steps that save the picture and the curve text. CompressionWindow.h and
// TensileWindow.h hold the windows themselves.
#include "SampleCore.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>

class CurveChart;
class CurveSeries;
class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QFrame;
class QLCDNumber;
class QLabel;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolButton;

namespace display {
class DisplayReader;
}

namespace acquisition {

class DriverPoll;

class AcquisitionWindow : public QDialog, protected SampleView {
    Q_OBJECT
public:
    ~AcquisitionWindow() override;

    Variant variant() const { return m_core.variant(); }
    // The test the window measures: its peak, yield force, curve points and file stem.
    TestRun& run() const { return m_run; }
    const SampleCore& core() const { return m_core; }
    bool finished() const { return m_core.finished; }
    int plotTop() const { return m_core.plotTop; }
    // The closing steps have run (the window is closed or closing).
    bool closedOnce() const { return m_closeState != CloseState::Open; }
    // The driver source (driver variants) and the display reader (display variants); else nullptr.
    DriverPoll* driverSource() const { return m_driver; }
    display::DisplayReader* displaySource() const { return m_reader; }

    // Controls every variant has.
    QFrame* Panel1 = nullptr;
    QLCDNumber* LCD = nullptr;
    QComboBox* ComboBoxDevice = nullptr;
    QPushButton* BitBtnTest = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QLabel* PanelDevice = nullptr;
    QFrame* lcPanel = nullptr;
    std::array<QToolButton*, 4> rangeButtons{}; // [1..3]
    QFrame* Panel2 = nullptr;
    QLabel* Label1 = nullptr;      // "最新力值"
    QLabel* latestPanel = nullptr; // zxpower / Panel5
    QLabel* peakPanel = nullptr;   // zdpower / Panel6
    QLabel* jhspeed = nullptr;
    CurveChart* ChartCurve = nullptr;
    CurveSeries* SeriesCurve = nullptr;
    CurveSeries* SeriesQfpoint = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    // The link's state: the driver's error text, a port that failed or went, a machine that does not
    // answer; empty while values come.
    QLabel* LinkState = nullptr;
    QString linkState() const { return m_linkText; }
    // A measurement runs: started, not ended, and a force came that the chart shows.
    bool testRunning() const;

signals:
    // The test has ended (the break, or the end of a tensile test with its yield point found): what
    // the run holds now is the test's result unless the operator discards it.
    void testEnded();

public slots:
    // One sample of the digital display (FyComm's OnAddItem).
    void FyCommAddItem(int timeMs, float load, float position, float extension);
    // One tick of the 200 ms driver poll.
    void TR_LoadTimer();
    // Measure button and F9.
    void StartMeasuring();
    // A range button: curRange := ranges[tag] and the force axis follows.
    void RangeButtonClick(int tag);
    // The machine selector.
    void ComboBoxDeviceChange(int index);
    // The display's link: the port's state, or no sample for kDisplaySilentMs (every kLinkWatchMs).
    void checkDisplayLink();

public:
    // Control names and texts that differ between the compression and the tensile window.
    struct Names {
        QString caption;
        QString rangeCaptionLabel; // "当前量程"
        QString lcdUnitLabel;
        QString speedCaptionLabel; // "加荷速度"
        QString rangeButton;       // getlc / conlc
        int designRangeButton;     // the button down at design time
        QString latestPanel, peakPanel;
        QString speedUnit;
        QString startText; // value panels at opening
        QString statusText;
    };

protected:
    AcquisitionWindow(Variant variant, const Names& names, TestRun& run, QWidget* parent);

    // Creation in the window's order; called by the leaf constructors.
    void FormCreate();

    // A key of the window's key preview (only the keys the window owns get here; they go no further).
    virtual void FormKeyDown(int key) = 0;
    // The F12 action the break rule performs.
    virtual void breakAction() = 0;
    // Steps of the closing that only one kind has, after the files (port, driver).
    virtual void closeLink() = 0;

    // A message box through the dialogs seam; no sample is processed while it is open.
    QMessageBox::StandardButton box(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    // Runs f while the window counts as showing a box (input boxes of F1 and F2).
    template <class F> auto withBox(F f) {
        ++m_boxDepth;
        struct Leave {
            AcquisitionWindow* w;
            ~Leave() { w->leaveBox(); }
        } leave{this};
        return f();
    }

    // A key acts as a click on its button: nothing while the button is disabled or hidden.
    void clickIfActive(QAbstractButton* button);
    // Closes the window: the closing steps run once, whichever way the window is closed.
    void closeWindow(int result = QDialog::Accepted);
    void done(int result) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The force axis from plotTop.
    void applyForceAxis();
    void showRange();
    void setRangeCaptions();
    QString deviceText() const;
    // F1.
    void askExitMinimum();
    // "yyyy年M月d日 星期X" of the opening.
    static QString longDateWithWeekday(const QDateTime& t);

    // SampleView.
    void showLatestForce(const QString& text) override;
    void showPeakForce(const QString& text) override;
    void showLoadingSpeed(const QString& text) override;
    void setDeviceSelectable(bool on) override;
    void plotPoint(double t, double f) override;
    void setTimeAxis(double max, int increment) override;
    void pressRangeButton(int rangeNo) override;
    void breakDetected() override;

    // Starts the driver (Dll_Init, and SetReadSpeed for the compression window); false after
    // "初始化失败".
    bool startDriver();
    virtual void startMeasuringSteps() = 0;

    TestRun& m_run;
    SampleCore m_core;
    Names m_names;
    display::DisplayReader* m_reader = nullptr;
    DriverPoll* m_driver = nullptr;
    QButtonGroup* m_rangeGroup = nullptr;
    QWidget* m_leftColumn = nullptr; // Panel2 and lcPanel; the tensile window adds its texts
    bool m_latestShowsYield = false;

private:
    enum class CloseState { Open, Closing, Closed };
    void buildControls();
    void runClosingSteps();
    void leaveBox();
    void runQueuedBreak();
    void processDisplaySample(int timeMs, float load, float position, float extension);
    void onPortLost(const QString& reason);
    void showLinkState(const QString& text);

    // A display sample, or a driver reading (load, speed, tick) when fromDriver.
    struct PendingSample {
        bool fromDriver;
        qint64 timeMs;
        double load, speedOrPosition;
        float extension;
    };
    QList<PendingSample> m_pending; // samples and readings that came while a box was open
    void processPending(const PendingSample& s);
    int m_boxDepth = 0;
    bool m_breakQueued = false;
    QTimer* m_linkWatch = nullptr;
    qint64 m_lastValueMs = 0; // tick of the last value from the machine
    qint64 m_noAnswerMs = 0;  // no value for this long: the machine does not answer
    QString m_linkText;
    CloseState m_closeState = CloseState::Open;
};

// No frame from the display for this long (it sends about ten a second): it does not send. A driver
// window waits as long as the driver itself does (DriverPoll::DriverTimeoutMs).
inline constexpr qint64 kDisplaySilentMs = 3000;
inline constexpr int kLinkWatchMs = 500;

// Texts shared by the windows.
inline const QString kNoAnswerText = QStringLiteral("控制器无响应");
inline const QString kNoDisplayDataText = QStringLiteral("数显表无数据");
inline const QString kCloseWhileRunningText = QStringLiteral("试验正在进行，是否结束本次试验并保存结果？");
inline const QString kSaveFolderFailedText = QStringLiteral("采集数据曲线将不能保存。");
inline const QString kFileNotSavedText = QStringLiteral("不能保存文件:");
inline const QString kDeviceItemPrefix = QStringLiteral("试验机");

// Opens the acquisition window of the run's test kind (1 = compression/flexural, 2 = tensile) for an
// acquisition type (0 = digital display, 1 = driver library), as test management does; nullptr for
// any other type. The window fills run.
std::unique_ptr<AcquisitionWindow> CreateAcquisitionWindow(TestRun& run, int acsType, QWidget* parent = nullptr);

} // namespace acquisition
