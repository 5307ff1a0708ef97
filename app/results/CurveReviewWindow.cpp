/*
 * Shows a specimen's force curve, optionally overlaid with the rest of its group, in a zoomable
 * view, with an optional picture tab. ShowCurveReview opens a numbered database connection, reads
 * every specimen of the sample through ReadReviewData, removes the connection, and opens the
 * dialog only when the requested specimen has points; otherwise it shows only the picture window.
 * TfrmCurveReview rebuilds the series from the loaded data whenever the axis or the overlay
 * changes and hands them to CurveView. CurveView keeps the full and visible data rectangles and
 * turns wheel, drag and key input into new views, using the same frame and style as painting.
 */
#include "CurveReviewWindow.h"

#include "CurveImageWindow.h"
#include "Dialogs.h"
#include "SampleRecords.h"
#include "TestDatabase.h"
#include "ValueFormat.h"
#include "WindowFonts.h"

#include <QAtomicInt>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRubberBand>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

namespace results {

namespace {

// Screen labels are fixed at 12 px and the widget argument is not used. frame() asks for this same
// style, so mouse positions map onto the data as it is painted.
PlotStyle ScreenStyle(const QWidget* w, bool legend) {
    PlotStyle s;
    s.fontPixels = 12;
    s.legend = legend;
    Q_UNUSED(w);
    return s;
}

// A drawn rectangle smaller than this is a click, not a zoom.
constexpr int kMinBandPixels = 5;

} // namespace

// ---- CurveView ----

CurveView::CurveView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setMinimumSize(320, 240);
    setAutoFillBackground(false);
    m_band = new QRubberBand(QRubberBand::Rectangle, this);
}

void CurveView::setSeries(QList<CurveSeries> series, CurveAxis axis) {
    // Each new set of series resets the view to the full data bounds, so changing the axis or the
    // overlay drops any zoom.
    m_series = std::move(series);
    m_axis = axis;
    m_full = DataBounds(m_series);
    m_view = m_full;
    update();
    emit viewChanged();
}

void CurveView::setView(const QRectF& view) {
    QRectF v = view.normalized();
    // No closer than a millionth of the whole: the ticks must stay apart.
    if (v.width() < m_full.width() * 1e-6 || v.height() < m_full.height() * 1e-6) return;
    m_view = v;
    update();
    emit viewChanged();
}

void CurveView::resetView() {
    setView(m_full);
}

QRectF CurveView::frame() const {
    return PlotFrame(QRectF(rect()), ScreenStyle(this, false));
}

// Inverts DrawCurves' mapping. Pixel x across the frame becomes a fraction of the view width, and
// pixel y is measured up from the frame bottom. A frame with no area returns the view centre.
QPointF CurveView::dataAt(const QPointF& at) const {
    const QRectF f = frame();
    if (f.width() <= 0 || f.height() <= 0) return m_view.center();
    return QPointF(m_view.left() + (at.x() - f.left()) / f.width() * m_view.width(),
                   m_view.top() + (f.bottom() - at.y()) / f.height() * m_view.height());
}

void CurveView::zoomAt(const QPointF& at, double factor) {
    if (!(factor > 0) || !std::isfinite(factor)) return;
    const QPointF d = dataAt(at);
    // Keeps the data point under the cursor fixed by shrinking its distance to the view's left and
    // top edges by the factor. Example: view 0..100 s, cursor at 40 s and factor 2 give 20..70 s.
    const double left = d.x() - (d.x() - m_view.left()) / factor;
    const double top = d.y() - (d.y() - m_view.top()) / factor;
    setView(QRectF(left, top, m_view.width() / factor, m_view.height() / factor));
}

void CurveView::panBy(const QPointF& pixels) {
    const QRectF f = frame();
    if (f.width() <= 0 || f.height() <= 0) return;
    // Dragging right must show earlier data, so x is negated. Screen y grows downward while force
    // grows upward, so y is added unchanged.
    setView(m_view.translated(-pixels.x() / f.width() * m_view.width(),
                              pixels.y() / f.height() * m_view.height()));
}

void CurveView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // The placeholder text appears when there are no series or when every series is empty.
    if (m_series.isEmpty() || std::all_of(m_series.cbegin(), m_series.cend(),
                                          [](const CurveSeries& s) { return s.points.isEmpty(); })) {
        p.drawText(rect(), Qt::AlignCenter, kNoCurvePointsText);
        return;
    }
    DrawCurves(p, QRectF(rect()), m_view, m_series, m_axis, ScreenStyle(this, m_series.size() > 1));
}

void CurveView::wheelEvent(QWheelEvent* e) {
    const int steps = e->angleDelta().y();
    if (steps == 0) return;
    // A positive angle zooms in. One notch gives 1.0015^120 ≈ 1.197, and a notch back gives its
    // inverse, so the two cancel. Smaller deltas zoom in proportion.
    zoomAt(e->position(), std::pow(1.0015, steps)); // one notch (120) is 1.2 times
    e->accept();
}

void CurveView::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    if (e->button() == Qt::LeftButton) {
        // The left button starts a rubber-band zoom at the press point; the right or middle button
        // starts panning. Each lasts until its release.
        m_bandOrigin = e->position().toPoint();
        m_band->setGeometry(QRect(m_bandOrigin, QSize()));
        m_band->show();
    } else if (e->button() == Qt::RightButton || e->button() == Qt::MiddleButton) {
        m_panning = true;
        m_panFrom = e->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
    }
}

void CurveView::mouseMoveEvent(QMouseEvent* e) {
    // Mouse tracking is off, so moves arrive only while a button is held.
    if (m_band->isVisible()) m_band->setGeometry(QRect(m_bandOrigin, e->position().toPoint()).normalized());
    if (m_panning) {
        const QPoint now = e->position().toPoint();
        // Pans by the movement since the last event, then takes this position as the new origin,
        // so the steps add up to the whole drag.
        panBy(QPointF(now - m_panFrom));
        m_panFrom = now;
    }
}

void CurveView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && m_band->isVisible()) {
        m_band->hide();
        const QRect r = QRect(m_bandOrigin, e->position().toPoint()).normalized();
        // The band's bottom-left and top-right pixels become the low and high corners in data. A
        // band under 5 pixels in either direction counts as a click and leaves the view alone.
        if (r.width() >= kMinBandPixels && r.height() >= kMinBandPixels)
            setView(QRectF(dataAt(r.bottomLeft()), dataAt(r.topRight())));
    } else if (m_panning) {
        m_panning = false;
        unsetCursor();
    }
}

void CurveView::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Home:
        resetView();
        return;
    // Plus and Equal share one key, so zoom in works with or without Shift. Zooming is about the
    // frame centre, by 1.25 in and by its inverse 0.8 out.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomAt(frame().center(), 1.25);
        return;
    case Qt::Key_Minus:
        zoomAt(frame().center(), 0.8);
        return;
    // Arrow keys shift the view by a tenth of the widget size in pixels; the left arrow brings
    // earlier data into view.
    case Qt::Key_Left:
        panBy(QPointF(width() / 10.0, 0));
        return;
    case Qt::Key_Right:
        panBy(QPointF(-width() / 10.0, 0));
        return;
    case Qt::Key_Up:
        panBy(QPointF(0, height() / 10.0));
        return;
    case Qt::Key_Down:
        panBy(QPointF(0, -height() / 10.0));
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

// ---- TfrmCurveReview ----

TfrmCurveReview::TfrmCurveReview(const ReviewData& data, QWidget* parent) : QDialog(parent), m_data(data) {
    setObjectName(QStringLiteral("frmCurveReview"));
    setWindowTitle(QStringLiteral("曲线查看"));
    setFont(SongtiFont(12));
    resize(900, 620);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* bar = new QHBoxLayout;
    auto* axisLabel = new QLabel(QStringLiteral("横坐标："), this);
    axisLabel->setObjectName(QStringLiteral("Label1"));
    cmbAxis = new QComboBox(this);
    cmbAxis->setObjectName(QStringLiteral("cmbAxis"));
    axisLabel->setBuddy(cmbAxis);
    cmbAxis->setAccessibleName(QStringLiteral("横坐标"));
    chkGroup = new QCheckBox(QStringLiteral("叠加本组曲线"), this);
    chkGroup->setObjectName(QStringLiteral("chkGroup"));
    btnReset = new QPushButton(QStringLiteral("复位(Home)"), this);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    btnReset->setAutoDefault(false);
    lblInfo = new QLabel(this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    bar->addWidget(axisLabel);
    bar->addWidget(cmbAxis);
    bar->addSpacing(12);
    bar->addWidget(chkGroup);
    bar->addSpacing(12);
    bar->addWidget(btnReset);
    bar->addSpacing(12);
    bar->addWidget(lblInfo, 1);
    layout->addLayout(bar);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    Chart1 = new CurveView(PageControl1);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setAccessibleName(QStringLiteral("曲线"));
    PageControl1->addTab(Chart1, QStringLiteral("曲线"));
    // The picture tab exists only when a picture path was found. A picture that fails to load
    // still gets its tab, showing a message and the path instead of the image.
    Picture = nullptr;
    if (!m_data.picture.isEmpty()) {
        Picture = new TfrmImg(PageControl1);
        // Embedded as a page of the tab widget rather than as its own window.
        Picture->setWindowFlags(Qt::Widget);
        Picture->setObjectName(QStringLiteral("frmImg"));
        if (!Picture->LoadPicture(m_data.picture))
            Picture->Image1->setText(kCurveUnreadableText + m_data.picture);
        PageControl1->addTab(Picture, QStringLiteral("图片"));
    }
    layout->addWidget(PageControl1, 1);

    // The axes the specimen's points hold; time always.
    const ReviewSpecimen* own = nullptr;
    int withPoints = 0;
    for (const ReviewSpecimen& s : m_data.group) {
        if (s.experimentNo == m_data.experimentNo && !own) own = &s;
        if (!s.points.isEmpty()) ++withPoints;
    }
    const QList<CurvePoint> points = own ? own->points : QList<CurvePoint>();
    for (const CurveAxis a : {CurveAxis::Time, CurveAxis::Position, CurveAxis::Extension})
        if (a == CurveAxis::Time || HasAxis(points, a)) cmbAxis->addItem(CurveAxisTitle(a), int(a));
    chkGroup->setEnabled(withPoints > 1);
    QStringList info{QStringLiteral("检测编号 ") + m_data.testNo, QStringLiteral("样品编号 ") + m_data.no,
                     QStringLiteral("试块序号 %1").arg(m_data.experimentNo)};
    // Forces that are not stored are left out of the info line rather than shown as zero.
    if (own && own->maxDot)
        info << QStringLiteral("最大力值 ") + FormatForce(*own->maxDot).trimmed() + QStringLiteral(" kN");
    if (own && own->downYieldDot)
        info << QStringLiteral("下屈服力值 ") + FormatForce(*own->downYieldDot).trimmed() +
                    QStringLiteral(" kN");
    lblInfo->setText(info.join(QStringLiteral("   ")));
    if (points.isEmpty() && Picture) PageControl1->setCurrentWidget(Picture);

    // The combo is filled before it is connected, so adding items does not redraw; the first draw
    // is the explicit showCurves call below.
    connect(cmbAxis, &QComboBox::currentIndexChanged, this, [this] { showCurves(); });
    connect(chkGroup, &QCheckBox::toggled, this, [this] { showCurves(); });
    connect(btnReset, &QPushButton::clicked, Chart1, &CurveView::resetView);
    setTabOrder(cmbAxis, chkGroup);
    setTabOrder(chkGroup, btnReset);
    setTabOrder(btnReset, PageControl1);
    showCurves();
    Chart1->setFocus();
}

CurveAxis TfrmCurveReview::axis() const {
    // The combo stores each axis as the integer value of its enum.
    return static_cast<CurveAxis>(cmbAxis->currentData().toInt());
}

void TfrmCurveReview::showCurves() {
    QList<CurveSeries> series;
    const CurveAxis a = axis();
    int index = 0;
    // index counts every group entry, shown or not, so each specimen keeps the same colour in the
    // overlay. A single curve always uses the first colour.
    for (const ReviewSpecimen& s : m_data.group) {
        const bool own = s.experimentNo == m_data.experimentNo;
        if (!own && !chkGroup->isChecked()) {
            ++index;
            continue;
        }
        CurveSeries c;
        c.label = QStringLiteral("试块%1").arg(s.experimentNo);
        c.points = CurveXY(s.points, a);
        c.colour = chkGroup->isChecked() ? SeriesColour(index) : SeriesColour(0);
        c.peak = s.maxDot;
        // Only the specimen asked for carries its yield line: a group's lines would hide the curves.
        if (own) c.yield = s.downYieldDot;
        series << c;
        ++index;
    }
    Chart1->setSeries(series, a);
}

// ---- Reading and showing ----

std::optional<ReviewData> ReadReviewData(const QString& connection, qint64 sampleId, int experimentNo,
                                         const QDateTime& playTime, const QString& testNo, const QString& no,
                                         QString* error) {
    // The named connection must already be registered. Any failure fills error and returns
    // nothing.
    if (!db::EnsureOpen(connection, error)) return std::nullopt;
    ReviewData data;
    data.testNo = testNo;
    data.no = no;
    data.playTime = playTime;
    data.experimentNo = experimentNo;
    QSqlQuery q(db::Database(connection));
    q.setForwardOnly(true);
    // Ordering by number and then by Id makes the first row of a repeated number the one that is
    // kept.
    q.prepare(QStringLiteral("SELECT ExperimentNo, MaxDot, DownYieldDot FROM TestNo WHERE TestMain_Id = ? "
                             "ORDER BY ExperimentNo, Id"));
    q.addBindValue(sampleId);
    if (!q.exec()) {
        if (error) *error = db::DatabaseErrorText(q.lastError());
        return std::nullopt;
    }
    QList<int> seen;
    while (q.next()) {
        ReviewSpecimen s;
        s.experimentNo = q.value(0).toInt();
        // Two rows of one number (left by older software) share their points: drawn once.
        if (seen.contains(s.experimentNo)) continue;
        seen << s.experimentNo;
        // Null columns leave the optional values empty, so the matching marks and info are
        // omitted.
        if (!q.value(1).isNull()) s.maxDot = q.value(1).toDouble();
        if (!q.value(2).isNull()) s.downYieldDot = q.value(2).toDouble();
        data.group << s;
    }
    // Points are read per specimen after the whole list is built. One failed read aborts the whole
    // result, with error passed on to ReadCurve.
    for (ReviewSpecimen& s : data.group) {
        const std::optional<QList<CurvePoint>> points =
            ReadCurve(connection, sampleId, s.experimentNo, error);
        if (!points) return std::nullopt;
        s.points = *points;
    }
    // The picture lookup uses only the requested specimen's number.
    data.picture = FindCurvePicture(playTime, testNo, no, QString::number(experimentNo), connection);
    return data;
}

void ShowCurveReview(QWidget* parent, const db::LinkTarget& database, qint64 sampleId, int experimentNo,
                     const QDateTime& playTime, const QString& testNo, const QString& no) {
    // A process-wide counter gives each call its own connection name, so overlapping reviews never
    // share or remove each other's connection.
    static QAtomicInt serial;
    const QString connection = QStringLiteral("review_%1").arg(serial.fetchAndAddRelaxed(1));
    QString error;
    std::optional<ReviewData> data;
    if (db::OpenTarget(connection, database, true, &error))
        data = ReadReviewData(connection, sampleId, experimentNo, playTime, testNo, no, &error);
    // The connection is removed right after reading, whether the read succeeded or not. The dialog
    // works only from the loaded data.
    db::RemoveDatabase(connection);
    if (!data) {
        platform::dialogs().error(parent, error);
        return;
    }
    bool points = false;
    // Only the requested specimen's points count; curves of other specimens alone do not open the
    // review.
    for (const ReviewSpecimen& s : data->group)
        points = points || (s.experimentNo == experimentNo && !s.points.isEmpty());
    if (!points) {
        // Nothing to draw: the picture alone, as the picture window has always shown it.
        ShowCurvePicture(parent, playTime, testNo, no, QString::number(experimentNo));
        return;
    }
    // Shown modally; the call returns when the window closes.
    TfrmCurveReview w(*data, parent);
    w.exec();
}

} // namespace results
