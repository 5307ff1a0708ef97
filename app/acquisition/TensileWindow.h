#pragma once
// "数据采集【抗拉试验】": one tensile test of a steel specimen. Everything of the compression window,
// and at the end of the test the search of the plotted curve for the yield point, which the operator
// may move point by point with the cursor keys and confirms with Enter. Tconcreteform reads the
// digital display, Tconcreteform_ok polls the driver library; both leave the peak and the yield force
// in the test's run.
#include "AcquisitionWindow.h"

class QLabel;
class QToolButton;

namespace acquisition {

class TensileWindow : public AcquisitionWindow {
    Q_OBJECT
public:
    QLabel* Labeldate = nullptr;
    QLabel* Labeltime = nullptr;
    QFrame* mesPanel = nullptr;
    QFrame* Panel10 = nullptr;
    QToolButton* SpeedButtonQFOK = nullptr;
    QToolButton* SpeedButtonPrior = nullptr;
    QToolButton* SpeedButtonNext = nullptr;

    int yieldIdx() const { return m_core.yieldIdx; }
    // Panel5 shows a yield point (found by the search or chosen with the cursor).
    bool yieldShown() const { return m_latestShowsYield; }

public slots:
    // F4 and the exit button.
    void DiscardTest();
    // F12 and the break rule: ends the test and searches the yield point.
    void FinishTensile();
    // Left (-1) and Right (+1).
    void MoveYieldCursor(int step);
    // Enter.
    void ConfirmYield();
    // F2.
    void AskPlotRange();

protected:
    TensileWindow(Variant variant, TestRun& run, QWidget* parent);
    void FormKeyDown(int key) override;
    void breakAction() override;
    void closeLink() override;
    void startMeasuringSteps() override;

private:
    void showYieldMarker(int idx);
};

class Tconcreteform : public TensileWindow {
    Q_OBJECT
public:
    explicit Tconcreteform(TestRun& run, QWidget* parent = nullptr);
};

class Tconcreteform_ok : public TensileWindow {
    Q_OBJECT
public:
    explicit Tconcreteform_ok(TestRun& run, QWidget* parent = nullptr);
};

// Fewer plotted points than this: F12 does nothing.
inline constexpr int kMinYieldPoints = 50;
inline const QString kYieldCaption = QStringLiteral("屈服力值");
inline const QString kNoYieldText =
    QStringLiteral("屈服力值不明显,请手工确定屈服力值!\r\n<-,->光标选择屈服,[确认屈服]确定!");
inline const QString kDataStartText = QStringLiteral("注意:已达数据始端");
inline const QString kDataEndText = QStringLiteral("注意:已达数据末端");
inline const QString kPlotRangeOutOfBoundsText =
    QStringLiteral("\"绘图范围\"越界,数据在1～100之间，请正确输入");

} // namespace acquisition
