/*
 * Draws the force-time chart into a cached image and copies only the exposed part to the screen. A
 * change to the title, an axis, the font, the palette, the size or a whole series clears m_valid,
 * and the next paintEvent calls renderAll to draw the grid, the labels, every series and the
 * last-point labels again. CurveSeries::append calls pointAppended instead, which strokes only the
 * new segment into the image and repaints its small rectangle. Both paths map values through a
 * Mapping built on m_plot, so they place points alike.
 */
#include "CurveChart.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Upper bound on ticks per axis; an increment that would give more is replaced by a fifth of the
// span.
constexpr int kMaxTicks = 200;

double span(const CurveChart::Axis& a) {
    const double s = a.max - a.min;
    // A zero, negative or non-finite span counts as 1, so Mapping never divides by zero; an axis
    // with min = max = 0 maps like 0..1.
    return s > 0 && std::isfinite(s) ? s : 1.0;
}

QString tickText(double v, double increment) {
    // Whole numbers only when both the step and the value are integral: step 20 gives "40", while
    // step 0.5 gives "1.5" and also "2.0".
    if (std::fabs(increment - std::round(increment)) < 1e-9 && std::fabs(v - std::round(v)) < 1e-6)
        return QString::number(qint64(std::llround(v)));
    return QString::number(v, 'f', 1);
}

} // namespace

// Axis values to widget coordinates inside a plot rectangle.
CurveChart::Mapping::Mapping(const QRectF& plot, const Axis& left, const Axis& bottom)
    : x0(plot.left() - bottom.min * plot.width() / span(bottom)), sx(plot.width() / span(bottom)),
      y0(plot.bottom() + left.min * plot.height() / span(left)), sy(plot.height() / span(left)) {}

// ---- CurveSeries ----

CurveSeries::CurveSeries(const QString& name, const QColor& color, CurveChart* chart)
    : QObject(chart), m_chart(chart), m_color(color) {
    setObjectName(name);
}

void CurveSeries::append(const QPointF& p) {
    m_points.append(p);
    // The chart is told after the point is stored, so it can draw the segment that ends at it.
    m_chart->pointAppended(this);
}

void CurveSeries::clear() {
    // Clearing an empty series returns early and keeps the cached picture.
    if (m_points.isEmpty() && m_lastLabel.isEmpty()) return;
    m_points.clear();
    m_lastLabel.clear();
    m_chart->invalidate();
}

void CurveSeries::replace(const QList<QPointF>& points, const QString& lastLabel) {
    m_points = points;
    m_lastLabel = lastLabel;
    m_chart->invalidate();
}

// ---- CurveChart ----

CurveChart::CurveChart(QWidget* parent) : QWidget(parent) {
    // paintEvent covers every pixel from the image, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // Axis min stays at its default 0; force starts at 0..100 in steps of 20, time at 0..50 in
    // steps of 10.
    m_left.max = 100;
    m_left.increment = 20;
    m_bottom.max = 50;
    m_bottom.increment = 10;
}

CurveSeries* CurveChart::addSeries(const QString& name, const QColor& color) {
    auto* s = new CurveSeries(name, color, this);
    m_series.append(s);
    invalidate();
    return s;
}

void CurveChart::setTitle(const QString& title) {
    if (title == m_title) return;
    m_title = title;
    invalidate();
}

void CurveChart::setLeftAxis(double max, double increment) {
    // Unchanged values keep the image and avoid a full redraw.
    if (m_left.max == max && m_left.increment == increment) return;
    m_left.max = max;
    m_left.increment = increment;
    invalidate();
}

void CurveChart::setBottomAxis(double max, double increment) {
    if (m_bottom.max == max && m_bottom.increment == increment) return;
    m_bottom.max = max;
    m_bottom.increment = increment;
    invalidate();
}

void CurveChart::setAxisTitles(const QString& left, const QString& bottom) {
    m_left.title = left;
    m_bottom.title = bottom;
    invalidate();
}

QRectF CurveChart::plotRect() const {
    // While the image is valid this is the rectangle it was drawn with; otherwise it follows the
    // current font and size.
    return m_valid ? m_plot : computePlotRect();
}

QRectF CurveChart::computePlotRect() const {
    const QFontMetrics fm = fontMetrics();
    // Left margin holds a five-digit tick label plus the rotated axis title; the bottom margin
    // holds the tick labels and the time title.
    const double left = fm.horizontalAdvance(QStringLiteral("00000")) + fm.height() + 8;
    const double top = m_title.isEmpty() ? fm.height() * 0.8 + 4 : fm.height() * 1.8;
    const double bottom = fm.height() * 2.2 + 6;
    const double right = fm.horizontalAdvance(QStringLiteral("000")) + 4;
    // At least 10 px each way, so a tiny widget still has a plot area to map into.
    return QRectF(left, top, std::max(10.0, width() - left - right), std::max(10.0, height() - top - bottom));
}

QPointF CurveChart::mapToWidget(const QPointF& v) const {
    return Mapping(plotRect(), m_left, m_bottom)(v);
}

void CurveChart::invalidate() {
    m_valid = false;
    // Only schedules a repaint; paintEvent sees m_valid false and calls renderAll.
    update();
}

void CurveChart::resizeEvent(QResizeEvent*) {
    // No update() here; Qt repaints a widget after resizing it.
    m_valid = false;
}

void CurveChart::changeEvent(QEvent* event) {
    // Font changes move the margins and palette changes the background, so both need a full
    // redraw.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) invalidate();
    QWidget::changeEvent(event);
}

void CurveChart::pointAppended(CurveSeries* s) {
    if (!m_valid) {
        // The pending full redraw will include this point, because renderAll draws each series
        // from 0.
        update();
        return;
    }
    // Only the new segment is drawn into the picture, and only its rectangle is repainted.
    const int from = s->m_drawn;
    QPainter p(&m_image);
    drawSegments(p, s, from);
    p.end();
    const Mapping map(m_plot, m_left, m_bottom);
    QRectF dirty;
    // Starts one point back because the new segment begins at the last drawn point.
    for (int i = std::max(0, from - 1); i < s->count(); ++i) {
        const QPointF w = map(s->m_points[i]);
        dirty = dirty.isNull() ? QRectF(w, QSizeF(0.01, 0.01)) : dirty.united(QRectF(w, QSizeF(0.01, 0.01)));
    }
    s->m_drawn = s->count();
    // Padded by 3 px for the 1.6 px round-capped antialiased pen, then kept within the plot area
    // plus 2 px.
    update(dirty.adjusted(-3, -3, 3, 3)
               .toAlignedRect()
               .intersected(plotRect().toAlignedRect().adjusted(-2, -2, 2, 2)));
}

void CurveChart::drawSegments(QPainter& p, CurveSeries* s, int from) {
    const int n = s->count();
    // Nothing new to draw, for example a second call with the same count.
    if (n == 0 || from >= n) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF plot = plotRect();
    const Mapping map(plot, m_left, m_bottom);
    // Clipped 1 px outside the plot so the pen's edge on the frame is not cut off.
    p.setClipRect(plot.adjusted(-1, -1, 1, 1));
    QPen pen(s->m_color, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // Starts one point back so the first new segment joins the curve already drawn.
    const int first = std::max(0, from - 1);
    // A single point, such as the first sample of a series, has no segment and is shown as a dot.
    if (n - first == 1) {
        p.drawPoint(map(s->m_points[first]));
        p.restore();
        return;
    }
    // A long curve has many points to a pixel column: the first, lowest, highest and last point of
    // each column draw the same line with far fewer vertices.
    QPolygonF line;
    // Column reduction keeps at most four vertices per pixel column, so more is never needed.
    line.reserve(std::min(n - first, 4 * width() + 8));
    struct Mark {
        int index;
        QPointF at;
    };
    // INT_MIN means no column started yet, so the first flush does nothing.
    int column = INT_MIN;
    Mark firstM{}, lowM{}, highM{}, lastM{};
    auto flush = [&] {
        if (column == INT_MIN) return;
        // In the order the points came, so the line stays the same line.
        Mark marks[4] = {firstM, lowM, highM, lastM};
        // Ties are possible when one point fills several roles; a vertex equal to the previous one
        // is skipped below.
        std::sort(marks, marks + 4, [](const Mark& a, const Mark& b) { return a.index < b.index; });
        for (const Mark& m : marks)
            if (line.isEmpty() || line.last() != m.at) line.append(m.at);
    };
    for (int i = first; i < n; ++i) {
        const QPointF w = map(s->m_points[i]);
        // A non-finite x goes to column 0; clamping keeps floor() inside int range.
        const int c = std::isfinite(w.x()) ? int(std::clamp(std::floor(w.x()), -1e9, 1e9)) : 0;
        if (c != column) {
            flush();
            column = c;
            // A new column starts with all four marks on its first point.
            firstM = lowM = highM = lastM = Mark{i, w};
            continue;
        }
        // Widget y grows downward, so a larger y is a lower force.
        if (w.y() > lowM.at.y()) lowM = Mark{i, w};
        if (w.y() < highM.at.y()) highM = Mark{i, w};
        lastM = Mark{i, w};
    }
    flush();
    // Stroked in pieces: one long antialiased path costs far more than its parts.
    constexpr int kPiece = 512;
    // One vertex is left when every point maps to the same spot.
    if (line.size() == 1) p.drawPoint(line.first());
    for (int i = 0; i + 1 < line.size(); i += kPiece)
        p.drawPolyline(line.constData() + i, std::min<int>(kPiece + 1, int(line.size()) - i));
    p.restore();
}

void CurveChart::drawLabel(QPainter& p, CurveSeries* s) {
    if (s->m_lastLabel.isEmpty() || s->m_points.isEmpty()) return;
    const QPointF at = mapToWidget(s->m_points.last());
    const QFontMetrics fm = fontMetrics();
    QRectF box(0, 0, fm.horizontalAdvance(s->m_lastLabel) + 8, fm.height() + 4);
    // Placed above and right of the last point, flipped left past the right edge and below past
    // the top.
    box.moveBottomLeft(at + QPointF(6, -6));
    const QRectF r = plotRect();
    if (box.right() > r.right()) box.moveRight(at.x() - 6);
    if (box.top() < r.top()) box.moveTop(at.y() + 6);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(s->m_color, 1));
    p.setBrush(QColor(255, 255, 225));
    p.drawRect(box);
    p.setPen(Qt::black);
    p.drawText(box, Qt::AlignCenter, s->m_lastLabel);
    p.setBrush(s->m_color);
    p.setPen(Qt::NoPen);
    p.drawEllipse(at, 3.5, 3.5);
    p.restore();
}

void CurveChart::renderAll() {
    const qreal dpr = devicePixelRatioF();
    // The image is in device pixels and at least 1×1, so a zero-size widget still gets a valid
    // image.
    m_image =
        QImage((QSizeF(size()) * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter draws in widget coordinates.
    m_image.setDevicePixelRatio(dpr);
    m_image.fill(palette().color(QPalette::Window));
    QPainter p(&m_image);
    p.setFont(font());
    const QFontMetrics fm = fontMetrics();
    m_plot = computePlotRect();
    m_valid = true; // the mapping below uses the rectangle just taken
    const QRectF r = m_plot;

    p.fillRect(r, Qt::white);
    if (!m_title.isEmpty())
        p.drawText(QRectF(0, 2, width(), fm.height() * 1.4), Qt::AlignHCenter | Qt::AlignVCenter, m_title);

    // Grid, ticks and labels.
    auto ticks = [](const Axis& a) {
        double inc = a.increment;
        // A non-positive or NaN increment, or more than kMaxTicks steps, falls back to span / 5:
        // span 100 with step 0.1 would give 1000 ticks, so the step becomes 20.
        if (!(inc > 0) || span(a) / inc > kMaxTicks) inc = span(a) / 5;
        QList<double> out;
        for (int k = 0; k <= kMaxTicks; ++k) {
            const double v = a.min + k * inc;
            // The small tolerance keeps a last tick that lands on max despite rounding, as with
            // steps of 0.1.
            if (v > a.min + span(a) + 1e-9 * span(a)) break;
            out.append(v);
        }
        return std::make_pair(out, inc);
    };
    const QPen gridPen(QColor(215, 215, 215), 1, Qt::DotLine);
    const QPen axisPen(QColor(64, 64, 64), 1);
    const auto [yTicks, yInc] = ticks(m_left);
    for (double v : yTicks) {
        const double y = mapToWidget(QPointF(m_bottom.min, v)).y();
        p.setPen(gridPen);
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
        p.setPen(axisPen);
        p.drawLine(QPointF(r.left() - 4, y), QPointF(r.left(), y));
        p.drawText(QRectF(0, y - fm.height() / 2.0, r.left() - 7, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, tickText(v, yInc));
    }
    const auto [xTicks, xInc] = ticks(m_bottom);
    for (double v : xTicks) {
        const double x = mapToWidget(QPointF(v, m_left.min)).x();
        p.setPen(gridPen);
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        p.setPen(axisPen);
        p.drawLine(QPointF(x, r.bottom()), QPointF(x, r.bottom() + 4));
        const QString t = tickText(v, xInc);
        const double w = fm.horizontalAdvance(t) + 4;
        p.drawText(QRectF(x - w / 2, r.bottom() + 5, w, fm.height()), Qt::AlignCenter, t);
    }
    p.setPen(axisPen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);

    // Axis titles: the force's beside its axis, the time's below the labels.
    p.setPen(Qt::black);
    if (!m_left.title.isEmpty()) {
        p.save();
        // Moved to the middle of the left margin and turned by −90°, so the title reads bottom to
        // top.
        p.translate(fm.height() * 0.6 + 2, r.center().y());
        p.rotate(-90);
        p.drawText(QRectF(-r.height() / 2, -fm.height() * 0.6, r.height(), fm.height() * 1.2),
                   Qt::AlignCenter, m_left.title);
        p.restore();
    }
    if (!m_bottom.title.isEmpty())
        p.drawText(QRectF(r.left(), r.bottom() + 5 + fm.height(), r.width(), fm.height() + 2),
                   Qt::AlignCenter, m_bottom.title);

    for (CurveSeries* s : m_series) {
        // A full redraw strokes each series from its start and marks all its points as drawn.
        drawSegments(p, s, 0);
        s->m_drawn = s->count();
    }
    // Labels are drawn after all lines, so no later series covers them.
    for (CurveSeries* s : m_series)
        drawLabel(p, s);
    m_valid = true;
}

void CurveChart::paintEvent(QPaintEvent* event) {
    const qreal dpr = devicePixelRatioF();
    // Also redraws when the image size no longer matches size × ratio, e.g. after the device pixel
    // ratio changes.
    if (!m_valid || m_image.size() != (QSizeF(size()) * dpr).toSize().expandedTo(QSize(1, 1))) renderAll();
    QPainter p(this);
    const QRect r = event->rect();
    // Copies only the exposed rectangle; the source rectangle is scaled to device pixels.
    p.drawImage(QRectF(r), m_image, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
}
