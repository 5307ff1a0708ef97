#pragma once
// The sample processing that the four acquisition windows share: the two sample inputs (display
// samples, driver ticks), ProcessForce with its break rule and range switching, the points stored in
// the test's curve points, and the yield search of the tensile windows. The windows differ only in the steps
// that name their variant; what a step shows goes through SampleView.
#include "TestRun.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QtGlobal>

namespace acquisition {

enum class Variant {
    TgetdateForm,    // compression, digital display
    TgetdateForm_ok, // compression, driver library
    Tconcreteform,   // tensile, digital display
    Tconcreteform_ok // tensile, driver library
};

inline bool isTensile(Variant v) {
    return v == Variant::Tconcreteform || v == Variant::Tconcreteform_ok;
}
inline bool isDriver(Variant v) {
    return v == Variant::TgetdateForm_ok || v == Variant::Tconcreteform_ok;
}

// What the processing shows. The window implements it with its controls.
class SampleView {
public:
    virtual ~SampleView() = default;
    virtual void showLatestForce(const QString& text) = 0; // zxpower / Panel5
    virtual void showPeakForce(const QString& text) = 0;   // zdpower / Panel6
    virtual void showLoadingSpeed(const QString& text) = 0;
    virtual void setDeviceSelectable(bool on) = 0; // ComboBoxDevice enabled
    virtual void plotPoint(double t, double f) = 0;
    virtual void setTimeAxis(double max, int increment) = 0;
    // The range button of this number acts as if clicked.
    virtual void pressRangeButton(int rangeNo) = 0;
    // The break rule fired: the window performs its F12 action once the sample has been handled.
    virtual void breakDetected() = 0;
};

// Round to the nearest integer, halves to even.
int RoundHalfEven(double v);
// An axis increment: round(max / 5), at least 1 so that an axis always has steps.
int AxisIncrement(double max);
// The text of a value with "%6.2f" (loading speed, yield force).
QString Format62(double v);

struct YieldPoint {
    bool found = false;
    int index = 0;    // yieldIdx
    double force = 0; // yieldForce
};
// The yield search over the plotted forces L[0..n-1]: from the first value at or above 20 % of the
// largest, a window of the five latest values; the oldest is the yield point when the four newer are
// not above it and the third newest is below it.
YieldPoint FindYieldPoint(const QList<double>& L);

class SampleCore {
public:
    static constexpr double kFirstTimeAxisMax = 50;
    static constexpr int kFirstTimeAxisIncrement = 10;
    static constexpr double kTimeAxisHeadroom = 50;

    // The processing fills run: its peak and its curve points.
    SampleCore(Variant variant, SampleView& view, TestRun& run);

    Variant variant() const { return m_variant; }

    // Window state.
    bool measuring = false; // a measurement was started
    bool finished = false;
    int plotTop = 0;      // kN, top of the force axis
    qint64 startTime = 0; // ms
    qint64 lastTime = 0;  // ms
    int yieldIdx = 0;

    // plotTop := round(curRange × plotRange / 100).
    void updatePlotTop();
    double timeAxisMax() const { return m_timeAxisMax; }

    // Measuring starts: the points emptied, the times reset (display: 0; driver: the tick count).
    void startMeasuring(qint64 tickMs);

    // One sample of the digital display (time ms, load kN, position, extension).
    void displaySample(int timeMs, float load, float position, float extension);
    // One tick of TR_Load: the force in kN and, for the compression window, R_loadSpeed in kN/s.
    void driverTick(double loadKn, double speedKn, qint64 tickMs);

    // ProcessForce(F kN, t s) of the window's kind.
    void processForce(double F, double t);

    // The plotted points (t, F), in order: SeriesCurve's content.
    const QList<QPointF>& plotted() const { return m_plotted; }
    QList<double> plottedForces() const;
    void clearPlot() { m_plotted.clear(); }

    // The previous load of this variant; it survives from one window to the next.
    double& prevLoad();

private:
    void processCompression(double F, double t);
    void processTensile(double F, double t);
    void plotAndTimeAxis(double F, double t);
    void storePoint(double playTime, double load);

    Variant m_variant;
    SampleView& m_view;
    TestRun& m_run;
    QList<QPointF> m_plotted;
    double m_timeAxisMax = kFirstTimeAxisMax;
};

} // namespace acquisition
