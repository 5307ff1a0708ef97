#pragma once
// The review of a stored test: its curve drawn from the stored points (force against time, or
// against displacement or extension where they were stored), zoomed with the wheel or a drawn
// rectangle, moved with the right mouse button, put back with Home; the peak and the yield marked
// with their values; the curves of the sample's other specimens laid over it on demand; the curve
// picture saved by the acquisition window one tab away. Test management and the export window open
// it with a double click on a specimen's row.
#include "CurvePlot.h"
#include "Engine.h"

#include <QDateTime>
#include <QDialog>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRubberBand;
class QTabWidget;
class TfrmImg;

namespace results {

// The plot on screen over CurvePlot's painting, with its view of the data.
class CurveView : public QWidget {
    Q_OBJECT
public:
    explicit CurveView(QWidget* parent = nullptr);
    void setSeries(QList<CurveSeries> series, CurveAxis axis);
    const QList<CurveSeries>& series() const { return m_series; }
    QRectF view() const { return m_view; }
    QRectF fullView() const { return m_full; }
    void setView(const QRectF& view);
    void resetView();
    // Zooms by factor (> 1 closer) around a point of the widget.
    void zoomAt(const QPointF& at, double factor);
    // Moves the view by a distance in widget pixels.
    void panBy(const QPointF& pixels);
    // The data point under a widget position.
    QPointF dataAt(const QPointF& at) const;

signals:
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QRectF frame() const;
    QList<CurveSeries> m_series;
    CurveAxis m_axis = CurveAxis::Time;
    QRectF m_view, m_full;
    QRubberBand* m_band = nullptr;
    QPoint m_bandOrigin, m_panFrom;
    bool m_panning = false;
};

// One specimen as the review shows it.
struct ReviewSpecimen {
    int experimentNo = 0;
    std::optional<double> maxDot, downYieldDot;
    QList<CurvePoint> points;
};

struct ReviewData {
    QString testNo, no;
    QDateTime playTime;
    int experimentNo = 0;        // the specimen asked for
    QList<ReviewSpecimen> group; // every specimen of its sample, the one asked for among them
    QString picture;             // the saved picture's file, empty when there is none
};

class TfrmCurveReview : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCurveReview(const ReviewData& data, QWidget* parent = nullptr);

    QComboBox* cmbAxis;    // 横坐标
    QCheckBox* chkGroup;   // 叠加本组曲线
    QPushButton* btnReset; // 复位
    QLabel* lblInfo;
    QTabWidget* PageControl1;
    CurveView* Chart1;
    TfrmImg* Picture; // null when no picture was saved

    CurveAxis axis() const;

private:
    void showCurves();
    ReviewData m_data;
};

inline const QString kNoCurvePointsText = QStringLiteral("没有存储的曲线点");

// Reads the specimen's sample and curves from the database (a read-only look) and shows the
// review; with neither stored points nor a picture it says "曲线文件不存在！" as before.
void ShowCurveReview(QWidget* parent, const db::LinkTarget& database, qint64 sampleId, int experimentNo,
                     const QDateTime& playTime, const QString& testNo, const QString& no);
// What ShowCurveReview would show, read from the connection (tests, the benchmark).
std::optional<ReviewData> ReadReviewData(const QString& connection, qint64 sampleId, int experimentNo,
                                         const QDateTime& playTime, const QString& testNo, const QString& no,
                                         QString* error = nullptr);

} // namespace results
