#include "SampleCore.h"

#include "ValueFormat.h"
#include "totalvar.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace acquisition {

int RoundHalfEven(double v) {
    if (!std::isfinite(v)) return 0;
    const double r = std::nearbyint(std::clamp(v, -2147483648.0, 2147483647.0)); // default mode: ties to even
    return int(r);
}

int AxisIncrement(double max) {
    // A top below 3 kN would round the step to 0, and an axis with a zero step never ends.
    return std::max(1, RoundHalfEven(max / 5));
}

QString Format62(double v) {
    return QString::asprintf("%6.2f", v);
}

YieldPoint FindYieldPoint(const QList<double>& L) {
    YieldPoint y;
    const int n = int(L.size());
    if (n == 0) return y;
    const double P = *std::max_element(L.begin(), L.end());
    int s = 0;
    while (s < n && !(L[s] >= 0.2 * P))
        ++s;
    if (s == n) return y;
    double w0 = L[s], w1 = L[s] - 1, w2 = L[s] - 2, w3 = L[s] - 3, w4 = L[s] - 4;
    for (int i = s; i < n; ++i) {
        // The strict test is on the third newest value only.
        if (w0 <= w4 && w1 <= w4 && w2 < w4 && w3 <= w4) {
            y.found = true;
            y.index = i > 10 ? i - 5 : i;
            y.force = w4;
            return y;
        }
        w4 = w3;
        w3 = w2;
        w2 = w1;
        w1 = w0;
        w0 = L[i];
    }
    return y;
}

SampleCore::SampleCore(Variant variant, SampleView& view, TestRun& run)
    : m_variant(variant), m_view(view), m_run(run) {}

double& SampleCore::prevLoad() {
    // One per window, as each window unit kept its own; 0 at program start.
    static double prev[4] = {0, 0, 0, 0};
    return prev[int(m_variant)];
}

void SampleCore::updatePlotTop() {
    plotTop = RoundHalfEven(double(totalvar::curRange) * totalvar::plotRange / 100.0);
}

void SampleCore::startMeasuring(qint64 tickMs) {
    m_run.dxMemData.clear();
    startTime = lastTime = isDriver(m_variant) ? tickMs : 0;
    measuring = true;
    finished = false;
}

QList<double> SampleCore::plottedForces() const {
    QList<double> out;
    out.reserve(m_plotted.size());
    for (const QPointF& p : m_plotted)
        out.append(p.y());
    return out;
}

void SampleCore::storePoint(double playTime, double load) {
    // The stored force carries the decimals of its displayed text.
    m_run.dxMemData.append(playTime, StoredForce(load));
}

void SampleCore::displaySample(int timeMs, float load, float position, float extension) {
    // A value that is no number is dropped whole: it would poison the speed, the peak and the points.
    if (!std::isfinite(load)) return;
    const qint64 time = timeMs;
    if (startTime != 0) {
        // Two samples of the same time give no speed: the display keeps its previous text.
        if (time != lastTime)
            m_view.showLoadingSpeed(Format62((load - prevLoad()) * 1000.0 / double(time - lastTime)));
    } else {
        startTime = time;
    }
    prevLoad() = load;
    processForce(load, double(time - startTime) / 1000.0);
    if ((time - startTime) / 1000 != (lastTime - startTime) / 1000 || startTime == 0) {
        CurvePoint p;
        p.PlayTime = double(time - startTime) / 1000.0;
        p.LoadValue = StoredForce(load);
        if (std::isfinite(position)) p.PositionValue = position;
        if (std::isfinite(extension)) p.ExtendValue = extension;
        m_run.dxMemData.append(p);
    }
    lastTime = time;
}

void SampleCore::driverTick(double loadKn, double speedKn, qint64 tickMs) {
    if (!std::isfinite(loadKn)) return;
    lastTime = tickMs;
    if (m_variant == Variant::Tconcreteform_ok) {
        if (lastTime != startTime) m_view.showLoadingSpeed(Format62((loadKn - prevLoad()) / 0.2));
        prevLoad() = loadKn;
    } else if (std::isfinite(speedKn)) {
        m_view.showLoadingSpeed(Format62(speedKn));
    }
    const double t = double(lastTime - startTime) / 1000.0;
    processForce(loadKn, t);
    storePoint(t, loadKn);
}

void SampleCore::processForce(double F, double t) {
    try {
        if (finished) return;
        // Above the channel's largest force, or no number at all: not a reading to show or plot.
        if (!std::isfinite(F) || !std::isfinite(t) || F > totalvar::maxRange) return;
        if (isTensile(m_variant))
            processTensile(F, t);
        else
            processCompression(F, t);
    } catch (...) {
        // The sample is dropped; the window goes on with the next one.
    }
}

void SampleCore::processCompression(double F, double t) {
    const QString text = FormatForce(F);
    m_view.showLatestForce(text);
    if (F > m_run.maxForce) {
        m_run.maxForce = F;
        m_view.showPeakForce(text);
    }
    const double exitMin = totalvar::ExitMinimum();
    m_view.setDeviceSelectable(exitMin > F);
    if (m_run.maxForce > exitMin && F <= m_run.maxForce / 100.0 * totalvar::breakRatio) {
        finished = true;
        m_view.breakDetected();
    }
    plotAndTimeAxis(F, t);
    if (totalvar::autoSwitch && double(totalvar::curRange) * totalvar::switchRatio / 100.0 < F &&
        totalvar::curRangeNo >= 2)
        m_view.pressRangeButton(totalvar::curRangeNo - 1);
}

void SampleCore::processTensile(double F, double t) {
    const QString text = FormatForce(F);
    if (F > m_run.maxForce) {
        m_run.maxForce = F;
        m_view.showPeakForce(text);
    }
    m_view.showLatestForce(text);
    const double exitMin = totalvar::ExitMinimum();
    m_view.setDeviceSelectable(exitMin > F);
    plotAndTimeAxis(F, t);
    if (m_run.maxForce > exitMin && F <= m_run.maxForce / 100.0 * totalvar::breakRatio) {
        finished = true;
        m_view.breakDetected();
    }
    // The tensile window switches on the top of its force axis, not on the range.
    if (totalvar::autoSwitch && double(plotTop) * totalvar::switchRatio / 100.0 < F &&
        totalvar::curRangeNo >= 2)
        m_view.pressRangeButton(totalvar::curRangeNo - 1);
}

void SampleCore::plotAndTimeAxis(double F, double t) {
    if (F > 0.02 * plotTop && F > 2) {
        m_plotted.append(QPointF(t, F));
        m_view.plotPoint(t, F);
    }
    if (t > m_timeAxisMax) {
        m_timeAxisMax = t + kTimeAxisHeadroom;
        m_view.setTimeAxis(m_timeAxisMax, AxisIncrement(m_timeAxisMax));
    }
}

} // namespace acquisition
