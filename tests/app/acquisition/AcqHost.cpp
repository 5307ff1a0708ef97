// A small host that opens an acquisition window the way test management does: it reads Acsparm.sys
// from its own folder, starts a run (test kind and curve file stem), opens the window of the
// acquisition type on it modally and, once it has closed, prints what the run holds. It links vux_dll.so like
// quarnel (from its own folder), so a copy of both in a runtime folder runs the real driver there.
//
//   acq_host --kind 1|2 [--test-no T] [--sample-no S] [--specimen-no N] [--confirm-yield]
//            [--timeout-ms MS] [--close-after-ms MS] [--first-force]
//            [--link-lines] [--picture-when-link FILE] [--close-when-link-clears]
//
// Lines on standard output: "opened", "box|<caption>|<text>" for every message box (answered at
// once), "first-force-ms=<ms>", "link|<text>" whenever the window's link state changes, and at the
// end "result maxForce=.. yieldForce=.. points=.. ...". With --picture-when-link the window is saved
// as FILE a moment after its link state first says something; --close-when-link-clears presses F8
// once a link state has come and gone.
#include "AcquisitionWindow.h"
#include "DriverApi.h"
#include "HostSupport.h"
#include "SampleSources.h"
#include "TensileWindow.h"

#include "Clock.h"
#include "DisplayReader.h"
#include "ValueFormat.h"
#include "AppFiles.h"
#include "TestRun.h"
#include "totalvar.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTimer>

using apphost::pressKey;
using apphost::say;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser cl;
    const apphost::SpecimenOptions o;
    o.addTo(cl);
    const QCommandLineOption closeAfter(QStringLiteral("close-after-ms"), QString(), QStringLiteral("ms"));
    const QCommandLineOption firstForce(QStringLiteral("first-force"));
    const QCommandLineOption linkLines(QStringLiteral("link-lines"));
    const QCommandLineOption linkPicture(QStringLiteral("picture-when-link"), QString(), QStringLiteral("file"));
    const QCommandLineOption closeWhenClear(QStringLiteral("close-when-link-clears"));
    cl.addOptions({closeAfter, firstForce, linkLines, linkPicture, closeWhenClear});
    cl.process(app);

    apphost::PrintingDialogs dialogs;
    platform::setDialogs(&dialogs);
    if (!totalvar::ReadAcsParams(QCoreApplication::applicationDirPath())) return 2;

    // As test management: a run of the kind with the stem of the day, the window of the acquisition
    // type on it, shown modally.
    QElapsedTimer sinceOpening;
    sinceOpening.start();
    TestRun run;
    run.testKind = cl.value(o.kind).toInt() == 2 ? 2 : 1;
    run.curveFileStem = appfiles::CurveFileStem(platform::clock().now().date(), cl.value(o.testNo),
                                                cl.value(o.sampleNo), cl.value(o.specimenNo));
    std::unique_ptr<acquisition::AcquisitionWindow> w = acquisition::CreateAcquisitionWindow(run, totalvar::acsType);
    if (!w) {
        say(QStringLiteral("no window for acquisition type %1").arg(totalvar::acsType));
        return 2;
    }

    if (cl.isSet(firstForce)) {
        auto reported = std::make_shared<bool>(false);
        auto report = [reported, &sinceOpening](double kN) {
            if (*reported || kN == 0) return;
            *reported = true;
            say(QStringLiteral("first-force-ms=%1 force=%2")
                    .arg(sinceOpening.nsecsElapsed() / 1e6, 0, 'f', 1)
                    .arg(kN));
        };
        if (auto* d = w->driverSource())
            QObject::connect(d->timer(), &QTimer::timeout, &app,
                             [report] { report(double(acquisition::driverApi().R_Load()) / 1000.0); });
        if (auto* r = w->displaySource())
            QObject::connect(r, &display::DisplayReader::sampleArrived, &app,
                             [report](int, float load, float, float) { report(load); });
    }

    // The link state as the operator sees it.
    QTimer linkWatch;
    QString lastLink;
    bool linkSeen = false, pictureTaken = false;
    if (cl.isSet(linkLines) || cl.isSet(linkPicture) || cl.isSet(closeWhenClear)) {
        QObject::connect(&linkWatch, &QTimer::timeout, &app, [&] {
            const QString now = w->linkState();
            if (now == lastLink) return;
            lastLink = now;
            if (cl.isSet(linkLines)) say(QStringLiteral("link|") + now);
            if (!now.isEmpty() && !linkSeen) {
                linkSeen = true;
                if (cl.isSet(linkPicture) && !pictureTaken) {
                    pictureTaken = true;
                    const QString file = cl.value(linkPicture);
                    QTimer::singleShot(400, &app, [&w, file] { w->grab().save(file); });
                }
            }
            if (now.isEmpty() && linkSeen && cl.isSet(closeWhenClear))
                QTimer::singleShot(800, &app, [&w] { pressKey(w.get(), Qt::Key_F8); });
        });
        linkWatch.start(50);
    }

    // The operator: Enter once the tensile test has ended, F8 when Enter leaves the window open.
    QTimer operatorKeys;
    bool enterPressed = false;
    if (cl.isSet(o.confirm)) {
        QObject::connect(&operatorKeys, &QTimer::timeout, &app, [&] {
            if (w->isVisible()) apphost::confirmFinished(*w, enterPressed);
        });
        operatorKeys.start(300);
    }
    bool timedOut = false;
    QTimer::singleShot(cl.value(o.timeout).toInt(), &app, [&] {
        timedOut = true;
        say(QStringLiteral("timeout"));
        pressKey(w.get(), Qt::Key_F8);
    });
    // The operator leaves the window with F8 after a while.
    if (cl.isSet(closeAfter))
        QTimer::singleShot(cl.value(closeAfter).toInt(), &app, [&] { pressKey(w.get(), Qt::Key_F8); });
    QTimer::singleShot(0, &app, [] { say(QStringLiteral("opened")); });
    w->exec();
    operatorKeys.stop();
    linkWatch.stop();

    double maxPoint = 0;
    for (const CurvePoint& p : run.dxMemData.values())
        maxPoint = std::max(maxPoint, p.LoadValue);
    int yieldIdx = 0;
    bool yieldShown = false;
    if (auto* t = qobject_cast<acquisition::TensileWindow*>(w.get())) {
        yieldIdx = t->yieldIdx();
        yieldShown = t->yieldShown();
    }
    say(QStringLiteral("result maxForce=%1 maxForceText=%2 yieldForce=%3 points=%4 plotted=%5 maxPoint=%6 "
                       "yieldIdx=%7 yieldShown=%8 valid=%9 stem=%10")
            .arg(run.maxForce, 0, 'f', 6)
            .arg(FormatForce(run.maxForce).trimmed())
            .arg(run.yieldForce, 0, 'f', 6)
            .arg(run.dxMemData.rowCount())
            .arg(w->core().plotted().size())
            .arg(maxPoint, 0, 'f', 6)
            .arg(yieldIdx)
            .arg(yieldShown ? 1 : 0)
            .arg(totalvar::ExitMinimum() > run.maxForce ? 0 : 1)
            .arg(run.curveFileStem));
    w.reset();
    platform::setDialogs(nullptr);
    return timedOut ? 3 : 0;
}
