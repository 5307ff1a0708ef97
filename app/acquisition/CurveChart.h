#pragma once
// The force-time chart of the acquisition windows: fixed axes with a title each, line series, and a
// title. The plotted curve grows by one point per sample for as long as a test runs (tens of thousands
// of points), so the chart keeps what it has drawn in an image and adds only the new segment for each
// point; the whole picture is drawn again only when an axis, the size or a series as a whole changes.
#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QWidget>

class CurveChart;

// One line series. Its objectName is the series' name (SeriesCurve, SeriesQfpoint).
class CurveSeries : public QObject {
    Q_OBJECT
public:
    CurveSeries(const QString& name, const QColor& color, CurveChart* chart);

    void append(const QPointF& p);
    void clear();
    // Replaces every point; label is drawn beside the last one.
    void replace(const QList<QPointF>& points, const QString& lastLabel = QString());
    int count() const { return int(m_points.size()); }
    const QList<QPointF>& points() const { return m_points; }
    QPointF at(int i) const { return m_points.at(i); }
    QString lastLabel() const { return m_lastLabel; }
    QColor color() const { return m_color; }

private:
    friend class CurveChart;
    CurveChart* m_chart;
    QColor m_color;
    QList<QPointF> m_points;
    QString m_lastLabel;
    int m_drawn = 0; // points already in the chart's image
};

class CurveChart : public QWidget {
    Q_OBJECT
public:
    struct Axis {
        double min = 0;
        double max = 1;
        double increment = 1;
        QString title;
    };

    explicit CurveChart(QWidget* parent = nullptr);

    CurveSeries* addSeries(const QString& name, const QColor& color);

    void setTitle(const QString& title);
    QString title() const { return m_title; }
    void setLeftAxis(double max, double increment);   // force, from 0
    void setBottomAxis(double max, double increment); // time, from 0
    void setAxisTitles(const QString& left, const QString& bottom);
    const Axis& leftAxis() const { return m_left; }
    const Axis& bottomAxis() const { return m_bottom; }

    // The rectangle inside the axes, in widget coordinates.
    QRectF plotRect() const;
    QPointF mapToWidget(const QPointF& value) const;

    QSize sizeHint() const override { return QSize(560, 360); }
    QSize minimumSizeHint() const override { return QSize(240, 160); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class CurveSeries;
    struct Mapping {
        Mapping(const QRectF& plot, const Axis& left, const Axis& bottom);
        QPointF operator()(const QPointF& v) const { return QPointF(x0 + v.x() * sx, y0 - v.y() * sy); }
        double x0, sx, y0, sy;
    };
    QRectF computePlotRect() const;
    void pointAppended(CurveSeries* s);
    void invalidate();
    void renderAll();
    void drawSegments(QPainter& p, CurveSeries* s, int from);
    void drawLabel(QPainter& p, CurveSeries* s);

    QList<CurveSeries*> m_series;
    QString m_title;
    Axis m_left, m_bottom;
    QImage m_image;
    QRectF m_plot; // the plot rectangle of m_image
    bool m_valid = false;
};
