#pragma once
// A force curve drawn from its stored points: axes with round ticks, one line per specimen, the peak
// and the yield force marked with their values. One painting routine serves the review window (on
// screen) and the report (as vectors in the PDF); long curves are thinned to what the area can show
// (first, lowest, highest and last point of each column), so 20 000 points draw as fast as 2 000.
#include "CurvePointTable.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>
#include <optional>

class QPainter;

namespace results {

// What the curve is drawn against.
enum class CurveAxis { Time, Position, Extension };
QString CurveAxisTitle(CurveAxis axis); // "时间(s)", "位移(mm)", "变形(mm)"
// Whether the points hold values for the axis (time always; position or extension where stored and
// not all zero).
bool HasAxis(const QList<CurvePoint>& points, CurveAxis axis);
// The points as (x, force kN) for the axis; points without a value for it are left out.
QVector<QPointF> CurveXY(const QList<CurvePoint>& points, CurveAxis axis);

struct CurveSeries {
    QString label;
    QVector<QPointF> points;
    QColor colour;
    // Marks drawn on this series: the peak where the curve is highest, the yield as a level line.
    std::optional<double> peak;  // the stored peak force, kN
    std::optional<double> yield; // the stored lower yield force, kN
};

// The smallest rectangle holding every point (a little room above), or a unit one when empty.
QRectF DataBounds(const QList<CurveSeries>& series);

// The points of a line as it is drawn in a plot area `columns` wide over x from left to right: each
// run of points within one column is kept as its first, lowest, highest and last point.
QVector<QPointF> ThinToColumns(const QVector<QPointF>& points, double left, double right, int columns);

struct PlotStyle {
    double fontPixels = 12; // label size in device units
    double lineWidth = 1.5;
    bool legend = false;
};

// Draws the series in area (device units) over the data rectangle view: frame, grid, ticks, axis
// titles, lines clipped to the frame, peak and yield marks with their values.
void DrawCurves(QPainter& p, const QRectF& area, const QRectF& view, const QList<CurveSeries>& series,
                CurveAxis axis, const PlotStyle& style);
// The frame of the plot inside area (what is left after the tick labels).
QRectF PlotFrame(const QRectF& area, const PlotStyle& style);

// The colours of a group's curves, one per specimen.
QColor SeriesColour(int index);

} // namespace results
