/*
 * Builds the tensile-test acquisition window on AcquisitionWindow, whose chart, measuring state
 * m_core and link m_reader or m_driver this code drives. The constructor adds a date and time
 * line, a legend of the operator's keys and a hidden row of cursor buttons. F9 starts measuring
 * through startMeasuringSteps, and F12 or the break rule ends it in FinishTensile, which searches
 * the plotted forces for a yield point. After that, and only when the run's testKind is 2, the
 * cursor keys move the point and Enter stores it. Discarding zeroes the run's forces and rejects
 * the dialog, while F8 or a confirmed yield accepts it.
 */
#include "TensileWindow.h"

#include "CurveChart.h"
#include "SampleSources.h"

#include "Clock.h"
#include "Dialogs.h"
#include "DisplayReader.h"
#include "ValueFormat.h"
#include "totalvar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace acquisition {

namespace {

// Gives the base window the tensile caption, the object names of its labels, range button and
// panels, the speed unit, the start text and the status line listing the keys.
AcquisitionWindow::Names tensileNames() {
    AcquisitionWindow::Names n;
    n.caption = QStringLiteral("数据采集【抗拉试验】");
    n.rangeCaptionLabel = QStringLiteral("Label3");
    n.lcdUnitLabel = QStringLiteral("Label5");
    n.speedCaptionLabel = QStringLiteral("Label4");
    n.rangeButton = QStringLiteral("conlc");
    n.designRangeButton = 1;
    n.latestPanel = QStringLiteral("Panel5");
    n.peakPanel = QStringLiteral("Panel6");
    n.speedUnit = QStringLiteral("kN/S");
    n.startText = QStringLiteral("0.0");
    n.statusText = QStringLiteral(
        "F1-退出最小值  F2-绘图范围 《F5-第一档  F6-第二档  F7-第三档》 F8-保存数据  F12-结束采集  ");
    return n;
}

QToolButton* speedButton(const QString& name, const QString& text, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    return b;
}

} // namespace

TensileWindow::TensileWindow(Variant variant, TestRun& run, QWidget* parent)
    : AcquisitionWindow(variant, tensileNames(), run, parent) {
    const QDateTime opened = platform::clock().now();
    Labeldate = new QLabel(longDateWithWeekday(opened), Panel1);
    Labeldate->setObjectName(QStringLiteral("Labeldate"));
    Labeltime = new QLabel(opened.toString(QStringLiteral("hh:mm:ss")), Panel1);
    Labeltime->setObjectName(QStringLiteral("Labeltime"));
    // The top row's layout is cast to a horizontal box, and the date and time of opening go in at
    // its positions 4 and 5.
    auto* top = static_cast<QHBoxLayout*>(Panel1->layout());
    top->insertWidget(4, Labeldate);
    top->insertWidget(5, Labeltime);
    BitBtnTest->setDefault(true);

    // The operator's keys at the end of the test.
    mesPanel = new QFrame(m_leftColumn);
    mesPanel->setObjectName(QStringLiteral("mesPanel"));
    mesPanel->setFrameShape(QFrame::StyledPanel);
    auto* mes = new QVBoxLayout(mesPanel);
    for (const QString& t : {QStringLiteral("光标键选择屈服点"), QStringLiteral("回车键-确认屈服点"),
                             QStringLiteral("F4-数据无效"), QStringLiteral("F3-保存数据退出")}) {
        auto* l = new QLabel(t, mesPanel);
        l->setStyleSheet(QStringLiteral("color: #0000a0;"));
        mes->addWidget(l);
    }
    auto* left = static_cast<QVBoxLayout*>(m_leftColumn->layout());
    // The legend goes directly below lcPanel and the button row directly below the legend, so both
    // follow wherever the base placed lcPanel.
    left->insertWidget(left->indexOf(lcPanel) + 1, mesPanel);

    Panel10 = new QFrame(m_leftColumn);
    Panel10->setObjectName(QStringLiteral("Panel10"));
    auto* p10 = new QHBoxLayout(Panel10);
    SpeedButtonQFOK = speedButton(QStringLiteral("SpeedButtonQFOK"), QStringLiteral("确认屈服(&Q)"), Panel10);
    SpeedButtonPrior = speedButton(QStringLiteral("SpeedButtonPrior"), QStringLiteral("<-(&P)"), Panel10);
    SpeedButtonNext = speedButton(QStringLiteral("SpeedButtonNext"), QStringLiteral("->(&N)"), Panel10);
    p10->addWidget(SpeedButtonQFOK);
    p10->addWidget(SpeedButtonPrior);
    p10->addWidget(SpeedButtonNext);
    left->insertWidget(left->indexOf(mesPanel) + 1, Panel10);
    Panel10->hide();
    // The cursor buttons act like Left and Right, and only when testKind is 2.
    connect(SpeedButtonPrior, &QToolButton::clicked, this, [this] {
        if (m_run.testKind == 2) MoveYieldCursor(-1);
    });
    connect(SpeedButtonNext, &QToolButton::clicked, this, [this] {
        if (m_run.testKind == 2) MoveYieldCursor(+1);
    });
    connect(BitBtn2, &QPushButton::clicked, this, &TensileWindow::DiscardTest);
}

void TensileWindow::FormKeyDown(int key) {
    // F1, F2, F4, F8, F9 and F12 work whatever testKind is; Enter and the arrows work only when it
    // is 2.
    const bool yieldKeys = m_run.testKind == 2;
    switch (key) {
    case Qt::Key_F1:
        askExitMinimum();
        break;
    case Qt::Key_F2:
        AskPlotRange();
        break;
    case Qt::Key_F4:
        DiscardTest();
        break;
    case Qt::Key_F5:
    case Qt::Key_F6:
    case Qt::Key_F7:
        // F5, F6 and F7 map to range buttons 1, 2 and 3: for F5, Key_F5 - Key_F5 + 1 = 1.
        clickIfActive(rangeButtons[key - Qt::Key_F5 + 1]);
        break;
    case Qt::Key_F8:
        closeWindow(QDialog::Accepted);
        break;
    case Qt::Key_F9:
        StartMeasuring();
        break;
    case Qt::Key_F12:
        FinishTensile();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (yieldKeys) ConfirmYield();
        break;
    case Qt::Key_Left:
        if (yieldKeys) MoveYieldCursor(-1);
        break;
    case Qt::Key_Right:
        if (yieldKeys) MoveYieldCursor(+1);
        break;
    default:
        break; // F3, Esc, Up, Down and the rest: nothing
    }
}

void TensileWindow::breakAction() {
    // The break rule ends the test exactly as F12 does, including its minimum of 50 points.
    FinishTensile();
}

void TensileWindow::startMeasuringSteps() {
    // Clearing finished first keeps the yield keys inert during the new measurement.
    m_core.finished = false;
    if (m_reader) {
        // On the display path, a failed port check stops here and leaves the test button enabled;
        // measuring time starts at 0.
        if (!withBox([&] { return m_reader->checkPortForMeasure(this); })) return;
        m_core.startMeasuring(0);
    } else {
        // Without a running driver (its start failed) F9 tries the start again.
        if (!m_driver->running() && !startDriver()) return;
        m_driver->startTest();
        m_driver->startPolling();
        // The driver path clears and starts the test, restarts polling and stamps the start with
        // the clock's tick count.
        m_core.startMeasuring(platform::clock().tickMs());
    }
    totalvar::UpdateCurRange();
    showRange();
    // The button is disabled only after a successful start, so a failed start leaves it usable.
    BitBtnTest->setEnabled(false);
}

void TensileWindow::DiscardTest() {
    // Both forces are zeroed and the peak panel shows 0.000 before the window closes as rejected.
    m_run.yieldForce = 0;
    m_run.maxForce = 0;
    peakPanel->setText(QStringLiteral("0.000"));
    // The poll stops with the driver: nothing reads a released driver.
    if (m_driver) m_driver->free();
    closeWindow(QDialog::Rejected);
}

void TensileWindow::closeLink() {
    if (m_reader) m_reader->close();
    // endAndFree sends EndTest before it releases the library, whereas DiscardTest only frees it.
    if (m_driver) m_driver->endAndFree();
}

void TensileWindow::showYieldMarker(int idx) {
    const QPointF p = m_core.plotted().at(idx);
    // The marker is a horizontal segment from x = 0 to the chosen point at that point's force, so
    // it meets the force axis at the yield value.
    SeriesQfpoint->replace({QPointF(0, p.y()), p}, kYieldCaption);
}

void TensileWindow::FinishTensile() {
    const int n = int(m_core.plotted().size());
    // With fewer than 50 plotted points F12 is ignored and the test goes on.
    if (n < kMinYieldPoints) return;
    m_core.finished = true;
    lcPanel->hide();
    BitBtnTest->setEnabled(false);
    BitBtn2->setEnabled(false);
    Panel1->setEnabled(false);
    // A search that finds nothing leaves yieldIdx and yieldForce as they were.
    const YieldPoint y = FindYieldPoint(m_core.plottedForces());
    if (y.found) {
        m_core.yieldIdx = y.index;
        m_run.yieldForce = y.force;
    }
    // The marker and Panel5 change only for an index in 1 .. n-1. Otherwise Panel5 keeps the last
    // force read, and Enter will refuse it.
    if (m_core.yieldIdx > 0 && m_core.yieldIdx < n) {
        showYieldMarker(m_core.yieldIdx);
        Label1->setText(kYieldCaption);
        latestPanel->setText(Format62(m_run.yieldForce));
        m_latestShowsYield = true;
    }
    emit testEnded();
    // A yield force that is still 0 means the operator must pick one with the cursor.
    if (m_run.yieldForce == 0) box(QMessageBox::Information, QString(), kNoYieldText, QMessageBox::Yes);
}

void TensileWindow::MoveYieldCursor(int step) {
    if (!m_core.finished) return;
    const int n = int(m_core.plotted().size());
    // With 100 points the shown range is 1 .. 98. From index 1, Left makes 0 and warns; from 98,
    // Right makes 99, which is at least n-1, and warns.
    m_core.yieldIdx += step;
    // The index is not put back after a warning: it must come back into 1 .. n-2 to show a point.
    if (step < 0 && m_core.yieldIdx <= 0) {
        box(QMessageBox::Warning, QString(), kDataStartText, QMessageBox::Ok);
        return;
    }
    if (step > 0 && m_core.yieldIdx >= n - 1) {
        box(QMessageBox::Warning, QString(), kDataEndText, QMessageBox::Ok);
        return;
    }
    // After several Left presses past the start, for example at -2, each Right counts back up
    // silently (-1, 0) until index 1 shows again.
    if (m_core.yieldIdx < 1 || m_core.yieldIdx > n - 2) return;
    latestPanel->setText(Format62(m_core.plotted().at(m_core.yieldIdx).y()));
    m_latestShowsYield = true;
    showYieldMarker(m_core.yieldIdx);
}

void TensileWindow::ConfirmYield() {
    if (!m_core.finished) return;
    // Without a yield point on show, Panel5 holds the last force read (after the break): no yield force.
    if (!m_latestShowsYield) {
        box(QMessageBox::Information, QString(), kNoYieldText, QMessageBox::Yes);
        return;
    }
    Label1->setText(kYieldCaption);
    Label1->setEnabled(true);
    Label1->setStyleSheet(QStringLiteral("color: red;"));
    // The force is read back from Panel5's formatted text, so the stored yield force has exactly
    // the precision shown.
    m_run.yieldForce = latestPanel->text().trimmed().toDouble();
    closeWindow(QDialog::Accepted);
}

void TensileWindow::AskPlotRange() {
    // The current plotRange is offered as the default; cancelling leaves everything unchanged.
    const std::optional<QString> answer = withBox([&] {
        return platform::dialogs().inputText(this, QStringLiteral("绘图范围设置"),
                                             QStringLiteral("绘图范围%"),
                                             QString::number(totalvar::plotRange));
    });
    if (!answer) return;
    int value = 0;
    // Text that is not an integer gets an error box naming that text.
    if (!ParseIntegerText(*answer, value)) {
        box(QMessageBox::Critical, QString(), InvalidIntegerMessage(*answer));
        return;
    }
    // A range of 0 or less would leave the force axis empty.
    if (value < 1 || value > 100) {
        box(QMessageBox::Information, QString(), kPlotRangeOutOfBoundsText);
        return;
    }
    // Only an accepted value is stored; the plot top and the force axis are then recomputed from
    // it.
    totalvar::plotRange = value;
    m_core.updatePlotTop();
    applyForceAxis();
}

Tconcreteform::Tconcreteform(TestRun& run, QWidget* parent) : TensileWindow(Variant::Tconcreteform, run, parent) {
    setObjectName(QStringLiteral("Tconcreteform"));
    // FormCreate runs in the leaf constructor, after TensileWindow has built its widgets and
    // connections.
    FormCreate();
}

Tconcreteform_ok::Tconcreteform_ok(TestRun& run, QWidget* parent)
    : TensileWindow(Variant::Tconcreteform_ok, run, parent) {
    // Same order as Tconcreteform; only the variant passed to the base differs.
    setObjectName(QStringLiteral("Tconcreteform_ok"));
    FormCreate();
}

} // namespace acquisition
