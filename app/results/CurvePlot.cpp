/*
 * Turns stored curve points into (x, force) pairs for a chosen axis, finds the data rectangle and
 * round tick steps, and paints the frame, grid, labels, thinned lines, peak and yield marks and an
 * optional legend with one QPainter. DrawCurves maps data to device coordinates through the frame
 * from PlotFrame, so anything that turns mouse positions into data must use the same PlotFrame and
 * style. Lines are thinned per pixel column before drawing, while the marks use the full points
 * and the stored values. Painter state is saved on entry and restored at the end.
 */
#include "CurvePlot.h"

#include "ValueFormat.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace results {

namespace {

// Returns nothing when the point has no stored value for that axis, or when the enum holds a value
// outside the three listed.
std::optional<double> XOf(const CurvePoint& p, CurveAxis axis) {
    switch (axis) {
    case CurveAxis::Time:
        return p.PlayTime;
    case CurveAxis::Position:
        return p.PositionValue;
    case CurveAxis::Extension:
        return p.ExtendValue;
    }
    return std::nullopt;
}

// 1, 2 or 5 times a power of ten, near span / 6.
double TickStep(double span) {
    // A zero, negative, NaN or infinite span falls back to a step of 1, so the tick loops always
    // advance.
    if (!(span > 0) || !std::isfinite(span)) return 1;
    const double raw = span / 6;
    // Example: span 37 gives raw 6.17, power 1, f 6.17 and a step of 5; span 1.2 gives raw 0.2,
    // power 0.1, f 2 and a step of 0.2.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / power;
    return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * power;
}

int TickDecimals(double step) {
    // The decimals a step needs: 0.2 gives -floor(-0.699) = 1, 0.05 gives 2, and 5 or 50 give 0
    // after the clamp. The 1e-9 keeps an exact power such as 0.1 from rounding down to one digit
    // too many.
    return std::clamp(int(-std::floor(std::log10(step) + 1e-9)), 0, 6);
}

QString Number(double v, int decimals) {
    // "-0" reads badly on an axis.
    if (std::abs(v) < std::pow(10.0, -decimals) / 2) v = 0;
    return QString::number(v, 'f', decimals);
}

QString ForceLabel(const char* what, double kN) {
    // The force text is trimmed of surrounding spaces before the unit is added.
    return QString::fromUtf8(what) + FormatForce(kN).trimmed() + QStringLiteral(" kN");
}

} // namespace

QString CurveAxisTitle(CurveAxis axis) {
    switch (axis) {
    case CurveAxis::Time:
        return QStringLiteral("时间(s)");
    case CurveAxis::Position:
        return QStringLiteral("位移(mm)");
    case CurveAxis::Extension:
        return QStringLiteral("变形(mm)");
    }
    return QString();
}

// Time counts as present whenever there are any points. Other axes need at least one finite,
// nonzero value, so a column stored as all zeros hides that axis.
bool HasAxis(const QList<CurvePoint>& points, CurveAxis axis) {
    if (axis == CurveAxis::Time) return !points.isEmpty();
    for (const CurvePoint& p : points) {
        const std::optional<double> x = XOf(p, axis);
        if (x && std::isfinite(*x) && *x != 0) return true;
    }
    return false;
}

QVector<QPointF> CurveXY(const QList<CurvePoint>& points, CurveAxis axis) {
    QVector<QPointF> out;
    out.reserve(points.size());
    for (const CurvePoint& p : points) {
        const std::optional<double> x = XOf(p, axis);
        // Points whose x is missing or not finite, or whose force is not finite, are dropped, so
        // the result can be shorter than the input.
        if (x && std::isfinite(*x) && std::isfinite(p.LoadValue)) out.append(QPointF(*x, p.LoadValue));
    }
    return out;
}

// The bounds cover every point of every series and also each series' stored peak, even where that
// peak lies above all the points. The first point seeds all four bounds.
QRectF DataBounds(const QList<CurveSeries>& series) {
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool any = false;
    for (const CurveSeries& s : series) {
        for (const QPointF& p : s.points) {
            if (!any) {
                x0 = x1 = p.x();
                y0 = y1 = p.y();
                any = true;
            }
            x0 = std::min(x0, p.x());
            x1 = std::max(x1, p.x());
            y0 = std::min(y0, p.y());
            y1 = std::max(y1, p.y());
        }
        if (s.peak) y1 = std::max(y1, *s.peak);
    }
    if (!any) return QRectF(0, 0, 1, 1);
    // Forces from zero, and room above the peak for its label.
    y0 = std::min(y0, 0.0);
    // A single point or a flat line would give zero width or height; a span of one unit keeps the
    // later divisions and TickStep finite.
    if (x1 <= x0) x1 = x0 + 1;
    if (y1 <= y0) y1 = y0 + 1;
    // Example: forces from 0 to 50 kN give y1 = 50 + 50 * 0.08 = 54.
    y1 += (y1 - y0) * 0.08;
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

QVector<QPointF> ThinToColumns(const QVector<QPointF>& points, double left, double right, int columns) {
    // Lines of at most four points per column, and an empty or reversed x range, are returned
    // unchanged because thinning could not shrink them.
    if (points.size() <= 4 * qsizetype(std::max(columns, 1)) || !(right > left) || columns <= 0)
        return points;
    QVector<QPointF> out;
    out.reserve(4 * columns + 8);
    // columnOf maps x into 0..columns-1. Points left of the range share column -1 and points right
    // of it share column `columns`, so off-screen stretches collapse to a few points but still
    // give the line its direction at the edges.
    const double scale = columns / (right - left);
    auto columnOf = [&](double x) {
        const double c = std::floor((x - left) * scale);
        return c < 0 ? -1 : (c >= columns ? columns : int(c));
    };
    qsizetype start = 0;
    // Walks runs of consecutive points that fall in one column, in input order; a curve that comes
    // back to a column starts a new run. Example: a run of 10 points at indices 0..9, with its
    // highest at 3 and its lowest at 6, emits indices 0, 3, 6 and 9.
    while (start < points.size()) {
        const int column = columnOf(points[start].x());
        qsizetype end = start + 1, low = start, high = start;
        while (end < points.size() && columnOf(points[end].x()) == column) {
            if (points[end].y() < points[low].y()) low = end;
            if (points[end].y() > points[high].y()) high = end;
            ++end;
        }
        // In the order they were measured, each once.
        qsizetype picks[4] = {start, std::min(low, high), std::max(low, high), end - 1};
        // The picks are in ascending order, so only neighbours can repeat. Skipping a pick equal
        // to the previous one emits a one-point run once.
        qsizetype last = -1;
        for (const qsizetype i : picks)
            if (i != last) {
                out.append(points[i]);
                last = i;
            }
        start = end;
    }
    return out;
}

QRectF PlotFrame(const QRectF& area, const PlotStyle& style) {
    const double f = style.fontPixels;
    // Margins grow with label size: 5.5 font sizes on the left for the force labels and title, 3.2
    // below for the tick labels and axis title, and 1.2 at the top and right. Example: at 12 px
    // the frame is inset by 66, 14.4, 14.4 and 38.4.
    return area.adjusted(f * 5.5, f * 1.2, -f * 1.2, -f * 3.2);
}

QColor SeriesColour(int index) {
    static const QColor colours[] = {QColor(200, 0, 0),    QColor(0, 90, 200),  QColor(0, 140, 60),
                                     QColor(150, 60, 170), QColor(220, 120, 0), QColor(0, 150, 160),
                                     QColor(120, 90, 40),  QColor(90, 90, 90)};
    // Colours repeat after eight series. The index is expected to be zero or more.
    return colours[index % int(std::size(colours))];
}

void DrawCurves(QPainter& p, const QRectF& area, const QRectF& view, const QList<CurveSeries>& series,
                CurveAxis axis, const PlotStyle& style) {
    p.save();
    QFont font = p.font();
    font.setPixelSize(std::max(1, int(std::lround(style.fontPixels))));
    p.setFont(font);
    const QFontMetricsF fm(font, p.device());
    const QRectF frame = PlotFrame(area, style);
    // A zero or negative view size is replaced by 1, so X and Y never divide by zero. Y counts
    // from the frame bottom because device y grows downward while force grows upward.
    const double w = view.width() > 0 ? view.width() : 1, h = view.height() > 0 ? view.height() : 1;
    auto X = [&](double x) { return frame.left() + (x - view.left()) / w * frame.width(); };
    auto Y = [&](double y) { return frame.bottom() - (y - view.top()) / h * frame.height(); };
    const double unit = style.fontPixels / 12; // one screen pixel at the label size of a screen

    // Grid and ticks.
    const QColor grid(215, 215, 215), ink(40, 40, 40);
    QPen gridPen(grid, unit * 0.8, Qt::DotLine);
    const double xs = TickStep(w), ys = TickStep(h);
    const int xd = TickDecimals(xs), yd = TickDecimals(ys);
    p.setPen(gridPen);
    // The first tick is the smallest multiple of the step at or after the view's left edge. The
    // tiny overshoot allowed at the right keeps a tick that lies exactly on the edge from being
    // lost to accumulated rounding.
    for (double x = std::ceil(view.left() / xs) * xs; x <= view.right() + xs * 1e-9; x += xs) {
        p.setPen(gridPen);
        p.drawLine(QPointF(X(x), frame.top()), QPointF(X(x), frame.bottom()));
        // Each tick switches pens because the dotted grid line and its ink label are drawn in
        // turn.
        p.setPen(ink);
        const QString t = Number(x, xd);
        // Each label is centred under its tick, one ascent plus 3 units below the frame.
        p.drawText(QPointF(X(x) - fm.horizontalAdvance(t) / 2, frame.bottom() + fm.ascent() + unit * 3), t);
    }
    for (double y = std::ceil(view.top() / ys) * ys; y <= view.bottom() + ys * 1e-9; y += ys) {
        p.setPen(gridPen);
        p.drawLine(QPointF(frame.left(), Y(y)), QPointF(frame.right(), Y(y)));
        p.setPen(ink);
        const QString t = Number(y, yd);
        p.drawText(QPointF(frame.left() - fm.horizontalAdvance(t) - unit * 4, Y(y) + fm.ascent() / 2 - unit),
                   t);
    }
    p.setPen(QPen(ink, unit));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame);
    // Axis titles.
    const QString xTitle = CurveAxisTitle(axis);
    p.drawText(QPointF(frame.center().x() - fm.horizontalAdvance(xTitle) / 2, area.bottom() - fm.descent()),
               xTitle);
    const QString yTitle = QStringLiteral("力(kN)");
    p.save();
    // The force title is rotated a quarter turn counterclockwise about a point one ascent in from
    // the area's left edge. It is shifted down by half its length so that it centres on the frame.
    p.translate(area.left() + fm.ascent(), frame.center().y() + fm.horizontalAdvance(yTitle) / 2);
    p.rotate(-90);
    p.drawText(QPointF(0, 0), yTitle);
    p.restore();

    // The lines, inside the frame only.
    p.save();
    p.setClipRect(frame);
    // One column per unit: at 12 px labels a unit is one pixel, so a frame 800 px wide gives 800
    // columns. The count is kept between 1 and 1600.
    const int columns = std::clamp(int(frame.width() / unit), 1, 1600);
    for (const CurveSeries& s : series) {
        // Thinning uses the view's x range, so zooming in keeps more of the points that fall
        // inside it.
        const QVector<QPointF> thin = ThinToColumns(s.points, view.left(), view.right(), columns);
        QVector<QPointF> device;
        device.reserve(thin.size());
        for (const QPointF& pt : thin)
            device.append(QPointF(X(pt.x()), Y(pt.y())));
        // A dense line (more than a point a column) gains nothing from smoothing and costs the most.
        p.setRenderHint(QPainter::Antialiasing, device.size() <= columns);
        p.setPen(QPen(s.colour, style.lineWidth * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(device.constData(), int(device.size()));
    }
    p.restore();

    // Peak and yield of each series, with their values.
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const CurveSeries& s : series) {
        // The yield line is drawn only while its force lies within the visible force range.
        if (s.yield && *s.yield >= view.top() && *s.yield <= view.bottom()) {
            p.setPen(QPen(s.colour, unit, Qt::DashLine));
            p.drawLine(QPointF(frame.left(), Y(*s.yield)), QPointF(frame.right(), Y(*s.yield)));
            const QString t = ForceLabel("屈服 ", *s.yield);
            p.setPen(s.colour);
            p.drawText(QPointF(frame.left() + unit * 6, Y(*s.yield) - unit * 3), t);
        }
        if (s.peak && !s.points.isEmpty()) {
            // The circle sits on the highest drawn point (the first one when several tie). The
            // stored peak supplies only the label text. The mark is drawn only when that point is
            // inside the frame.
            const auto top =
                std::max_element(s.points.cbegin(), s.points.cend(),
                                 [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
            const QPointF at(X(top->x()), Y(top->y()));
            if (frame.contains(at)) {
                p.setPen(QPen(s.colour, unit * 1.2));
                p.setBrush(Qt::white);
                p.drawEllipse(at, unit * 4, unit * 4);
                p.setBrush(Qt::NoBrush);
                const QString t = ForceLabel("峰值 ", *s.peak);
                double tx = at.x() + unit * 7;
                // A label that would run past the frame's right edge moves to the left of the
                // circle. Its baseline is kept at least one ascent below the frame top.
                if (tx + fm.horizontalAdvance(t) > frame.right())
                    tx = at.x() - unit * 7 - fm.horizontalAdvance(t);
                p.drawText(QPointF(tx, std::max(at.y() - unit * 4, frame.top() + fm.ascent())), t);
            }
        }
    }
    // A legend is drawn only for two or more series. Its width fits the longest label plus 30
    // units for the sample line and gaps.
    if (style.legend && series.size() > 1) {
        double lw = 0;
        for (const CurveSeries& s : series)
            lw = std::max(lw, fm.horizontalAdvance(s.label));
        const double line = fm.height(), box = lw + unit * 30;
        QRectF legend(frame.right() - box - unit * 6, frame.top() + unit * 6, box,
                      line * series.size() + unit * 6);
        p.setPen(QPen(grid, unit));
        p.setBrush(QColor(255, 255, 255, 230));
        p.drawRect(legend);
        for (int i = 0; i < series.size(); ++i) {
            const double y = legend.top() + unit * 3 + line * (i + 0.5);
            p.setPen(QPen(series[i].colour, style.lineWidth * unit * 1.5));
            p.drawLine(QPointF(legend.left() + unit * 4, y), QPointF(legend.left() + unit * 22, y));
            p.setPen(ink);
            p.drawText(QPointF(legend.left() + unit * 26, y + fm.ascent() / 2 - unit), series[i].label);
        }
    }
    p.restore();
}

} // namespace results
