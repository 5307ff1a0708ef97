// The curve review offscreen: the stored points drawn, zoomed with the wheel and a drawn rectangle,
// moved with the right button, put back with Home; the axes the points hold; a group laid over; the
// saved picture one tab away; and the old messages where there is nothing to draw.
#include "CurveImageWindow.h"
#include "CurveReviewWindow.h"
#include "DbFixture.h"
#include "Dialogs.h"
#include "TestDatabase.h"
#include "TestPictures.h"
#include "totalvar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace results;

namespace {

// Builds one specimen of 601 points, t from 0 to 60 s in steps of 0.1: force climbs linearly to
// the peak at 50 s and falls back to 0 at 60 s (at 55 s it is half the peak); the position, when
// present, is t × 0.02 mm.
ReviewSpecimen Specimen(int n, double peak, bool withPosition, std::optional<double> yield = std::nullopt) {
    ReviewSpecimen s;
    s.experimentNo = n;
    s.maxDot = peak;
    s.downYieldDot = yield;
    for (int k = 0; k <= 600; ++k) {
        const double t = k * 0.1;
        const double f = t <= 50 ? peak * t / 50 : peak * (60 - t) / 10;
        s.points << CurvePoint{t, f, withPosition ? std::optional<double>(t * 0.02) : std::nullopt,
                               std::nullopt};
    }
    return s;
}

// Three specimens with peaks 58, 60 and 63; experimentNo 2 matches the middle one, whose 60 peak
// and 42.5 yield the first test expects to be drawn alone.
ReviewData Data(bool withPosition = true) {
    ReviewData d;
    d.testNo = QStringLiteral("T1");
    d.no = QStringLiteral("S1");
    d.experimentNo = 2;
    d.group = {Specimen(1, 58.0, withPosition), Specimen(2, 60.0, withPosition, 42.5),
               Specimen(3, 63.0, withPosition)};
    return d;
}

} // namespace

TEST(CurveReview, ZoomPanAndResetOnTheStoredPoints) {
    TfrmCurveReview w(Data());
    w.resize(900, 620);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    CurveView* v = w.Chart1;
    ASSERT_EQ(v->series().size(), 1);
    EXPECT_EQ(v->series().first().points.size(), 601);
    EXPECT_EQ(v->series().first().peak, 60.0);
    EXPECT_EQ(v->series().first().yield, 42.5);
    const QRectF full = v->view();
    EXPECT_DOUBLE_EQ(full.left(), 0.0);
    EXPECT_DOUBLE_EQ(full.right(), 60.0);
    EXPECT_GE(full.bottom(), 60.0); // the peak and room for its label

    // The wheel zooms in around the cursor: the point under it stays where it is.
    const QPointF at = v->rect().center();
    // The data point under the centre is read before the wheel turns, so it can be compared with
    // the point under the same pixel afterwards.
    const QPointF before = v->dataAt(at);
    // An angle delta of 120 (eighths of a degree) is one wheel step.
    QWheelEvent wheel(at, v->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(v, &wheel);
    // One step narrows the view by the factor 1.1973 the test expects, with 1 % of the full width
    // as tolerance.
    EXPECT_NEAR(v->view().width(), full.width() / 1.1973, full.width() * 0.01);
    EXPECT_NEAR(v->dataAt(at).x(), before.x(), 1e-9);
    EXPECT_NEAR(v->dataAt(at).y(), before.y(), 1e-9);

    // Home puts it back; a drawn rectangle zooms to what it covers.
    QTest::keyClick(v, Qt::Key_Home);
    EXPECT_EQ(v->view(), full);
    const QPoint from = v->rect().center() - QPoint(100, 60), to = v->rect().center() + QPoint(100, 60);
    // Both corners are turned into data before the drag, because the drag itself changes the view
    // and so the mapping.
    const QPointF dataFrom = v->dataAt(from), dataTo = v->dataAt(to);
    QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(v, to);
    QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_NEAR(v->view().left(), dataFrom.x(), 1e-9);
    EXPECT_NEAR(v->view().right(), dataTo.x(), 1e-9);
    // The press point is higher on screen, so its data y is the larger one and becomes the view's
    // bottom edge.
    EXPECT_NEAR(v->view().bottom(), dataFrom.y(), 1e-9);
    EXPECT_NEAR(v->view().top(), dataTo.y(), 1e-9);
    // A click is no rectangle.
    const QRectF zoomed = v->view();
    QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, v->rect().center());
    EXPECT_EQ(v->view(), zoomed);

    // The right button moves the view with the mouse.
    QTest::mousePress(v, Qt::RightButton, Qt::NoModifier, v->rect().center());
    // The move event carries the right button as held, so the view treats it as a drag rather than
    // a bare hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(v->rect().center() + QPoint(50, 0)),
                     v->mapToGlobal(QPointF(v->rect().center() + QPoint(50, 0))), Qt::NoButton,
                     Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(v, &move);
    QTest::mouseRelease(v, Qt::RightButton, Qt::NoModifier, v->rect().center() + QPoint(50, 0));
    // Dragging 50 px to the right pulls the data along with the mouse, so the left edge moves to
    // smaller x; the move is horizontal, so width and top stay put.
    EXPECT_LT(v->view().left(), zoomed.left());
    EXPECT_NEAR(v->view().width(), zoomed.width(), 1e-9);
    EXPECT_NEAR(v->view().top(), zoomed.top(), 1e-9);
    w.btnReset->click();
    EXPECT_EQ(v->view(), full);
}

TEST(CurveReview, AxesOfTheStoredPointsAndTheGroupLaidOver) {
    {
        // Without positions the combo offers only the time axis; the block ends this window before
        // the shown one is built.
        TfrmCurveReview timeOnly(Data(false));
        EXPECT_EQ(timeOnly.cmbAxis->count(), 1);
    }
    TfrmCurveReview w(Data());
    w.resize(900, 620);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(w.cmbAxis->count(), 2);
    EXPECT_EQ(w.cmbAxis->itemText(1), QStringLiteral("位移(mm)"));
    w.cmbAxis->setCurrentIndex(1);
    EXPECT_EQ(w.axis(), CurveAxis::Position);
    EXPECT_DOUBLE_EQ(w.Chart1->view().right(), 1.2); // 60 s × 0.02 mm/s
    // The group is laid over after going back to the time axis.
    w.cmbAxis->setCurrentIndex(0);
    ASSERT_TRUE(w.chkGroup->isEnabled());
    w.chkGroup->setChecked(true);
    ASSERT_EQ(w.Chart1->series().size(), 3);
    EXPECT_NE(w.Chart1->series()[0].colour, w.Chart1->series()[1].colour);
    // The group brings in the third specimen's 63 peak, so the view must grow to hold it.
    EXPECT_GE(w.Chart1->view().bottom(), 63.0);
    EXPECT_EQ(w.PageControl1->count(), 1); // no picture saved
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(testsupport::picturePath(QStringLiteral("curve-review-group.png"))));
}

TEST(CurveReview, ThePictureOneTabAwayAndTheOldMessagesWithoutPoints) {
    dbtest::DbRuntime rt;
    rt.connect();
    // The scripted dialogs record each message in asked instead of showing it, which lets the test
    // count them.
    platform::ScriptedDialogs dialogs;
    platform::setDialogs(&dialogs);
    // Pictures are looked up under this directory, created inside the test database's own path.
    totalvar::DataDir = rt.path() + QStringLiteral("data/");
    QDir().mkpath(totalvar::DataDir);
    db::TestMainRow m{QStringLiteral("01"), QStringLiteral("T1"),     QStringLiteral("S1"),
                      QStringLiteral("01"), QStringLiteral("HNT150"), 28,
                      QDate(2026, 3, 2)};
    const qint64 sample = *db::AppendTestMain(db::kMainConnection, m);
    db::SpecimenRow r;
    r.TestMain_Id = sample;
    r.ExperimentNo = 1;
    r.PlayTime = QDateTime(QDate(2026, 3, 2), QTime(10, 0));
    r.MaxDot = 60.0;
    // Experiment 1 gets the middle specimen's 601 points; experiment 2 below gets none.
    ASSERT_TRUE(db::SaveSpecimen(db::kMainConnection, r, Data().group[1].points));
    r.ExperimentNo = 2;
    ASSERT_TRUE(db::SaveSpecimen(db::kMainConnection, r, {}));
    QImage picture(200, 120, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    // The file name is built from the play date, test number, sample number and experiment number,
    // which is how the review finds this picture for experiment 1.
    ASSERT_TRUE(picture.save(totalvar::DataDir + QStringLiteral("20260302-T1-S1-1.bmp"), "BMP"));

    // Points and a picture: the review, the picture one tab away.
    int tabs = 0;
    QSize shown;
    // The zero-delay timer fires once the dialog's modal loop is running; it inspects the active
    // modal window and rejects it so ShowCurveReview returns.
    QTimer::singleShot(0, [&] {
        if (auto* w = qobject_cast<TfrmCurveReview*>(QApplication::activeModalWidget())) {
            tabs = w->PageControl1->count();
            if (w->Picture) shown = w->Picture->Image1->pixmap().size();
            // The first tab, the curve, is made current before the window is grabbed.
            w->PageControl1->setCurrentIndex(0);
            w->grab().save(testsupport::picturePath(QStringLiteral("curve-review.png")));
            w->reject();
        }
    });
    ShowCurveReview(nullptr, db::MainDatabase(rt.path()), sample, 1, r.PlayTime, QStringLiteral("T1"),
                    QStringLiteral("S1"));
    EXPECT_EQ(tabs, 2);
    EXPECT_EQ(shown, QSize(200, 120));
    // Points were found, so no message was asked.
    EXPECT_TRUE(dialogs.asked.isEmpty());

    // No points, no picture: the message the double click always gave.
    ShowCurveReview(nullptr, db::MainDatabase(rt.path()), sample, 2, r.PlayTime, QStringLiteral("T1"),
                    QStringLiteral("S1"));
    // Experiment 2 has neither points nor a picture, so exactly one message is given.
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked.first().text, kCurveMissingText);
    // No points, a picture: the picture window as before.
    ASSERT_TRUE(picture.save(totalvar::DataDir + QStringLiteral("20260302-T1-S1-2.bmp"), "BMP"));
    bool imageShown = false;
    QTimer::singleShot(0, [&] {
        if (auto* img = qobject_cast<TfrmImg*>(QApplication::activeModalWidget())) {
            imageShown = true;
            img->reject();
        }
    });
    ShowCurveReview(nullptr, db::MainDatabase(rt.path()), sample, 2, r.PlayTime, QStringLiteral("T1"),
                    QStringLiteral("S1"));
    EXPECT_TRUE(imageShown);
    // The global dialogs and data directory are put back, so later tests neither record into this
    // object nor look in this path.
    platform::setDialogs(nullptr);
    totalvar::DataDir.clear();
}
