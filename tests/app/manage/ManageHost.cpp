// The operator's road through test management in one program: it connects the test database of its
// own folder as the main window does, opens test management, chooses record type and item in the
// pickers, enters the specimen and presses F12 or F11. The acquisition window of the acquisition type
// then measures through the real driver (or the display) and closes; the test is stored. It links
// vux_dll.so like quarnel, from its own folder.
//
//   manage_host --kind 1|2 [--type JCNo] [--item PMItemNo] [--test-no T] [--sample-no S]
//               [--specimen-no N] [--age A] [--confirm-yield] [--timeout-ms MS]
//
// Lines on standard output: "box|<caption>|<text>" for every message box (answered at once),
// "acquisition opened", and at the end "result key=value ..." read back from the database (with the
// detail list's strengths and the current row's group result).
#include "AcquisitionWindow.h"
#include "DetailListModel.h"
#include "HostSupport.h"
#include "PickerDialog.h"
#include "TestDatabase.h"
#include "TestManagementWindow.h"
#include "ValueFormat.h"
#include "totalvar.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using apphost::pressKey;
using apphost::say;

namespace {
// A computed column of the detail list, row by row ("-" for an empty cell), joined by ";".
QString listColumn(const TfrmchooseItem& w, int column) {
    QStringList cells;
    for (int r = 0; r < w.adsTest->rowCount(); ++r) {
        const QString t = w.adsTest->data(w.adsTest->index(r, column)).toString();
        cells << (t.isEmpty() ? QStringLiteral("-") : t);
    }
    return cells.join(u';');
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser cl;
    const apphost::SpecimenOptions o;
    o.addTo(cl);
    const QCommandLineOption type(QStringLiteral("type"), QString(), QStringLiteral("code"),
                                  QStringLiteral("01"));
    const QCommandLineOption item(QStringLiteral("item"), QString(), QStringLiteral("code"),
                                  QStringLiteral("HNT150"));
    const QCommandLineOption age(QStringLiteral("age"), QString(), QStringLiteral("a"), QStringLiteral("28"));
    cl.addOptions({type, item, age});
    cl.process(app);

    apphost::PrintingDialogs dialogs;
    platform::setDialogs(&dialogs);
    if (!totalvar::ReadAcsParams(QCoreApplication::applicationDirPath())) return 2;
    if (!db::ConnectMainDatabase()) return 2;

    int rc = 0;
    {
        TfrmchooseItem w;
        w.show();
        w.activateWindow();
        if (!QTest::qWaitForWindowActive(&w)) return 3;

        // The operator at the other windows: a picker chooses the wanted code; the acquisition
        // window is watched, and a tensile test is confirmed with Enter once it has ended.
        QString wanted;
        bool acquisitionSeen = false, enterPressed = false, timedOut = false;
        int securedAtEnd = -1; // recovery files while the ended test waited for the operator
        QElapsedTimer sinceOpen;
        QTimer operatorTimer;
        QObject::connect(&operatorTimer, &QTimer::timeout, &app, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* p = qobject_cast<Tfrm_SelectDataForm*>(modal)) {
                for (int r = 0; r < p->shownRowCount(); ++r)
                    if (p->shownText(r, 0) == wanted)
                        p->grdList->setCurrentIndex(p->grdList->model()->index(r, 0));
                p->ChooseCurrent();
                return;
            }
            auto* a = qobject_cast<acquisition::AcquisitionWindow*>(modal);
            if (!a) return;
            if (!acquisitionSeen) {
                acquisitionSeen = true;
                sinceOpen.start();
                say(QStringLiteral("acquisition opened"));
                // Once the test has ended (a tensile test then waits for the operator's Enter) its
                // result is in its recovery file: counted after test management's own handler ran.
                QObject::connect(a, &acquisition::AcquisitionWindow::testEnded, &app, [&] {
                    if (securedAtEnd < 0) securedAtEnd = int(w.workflow().unsaved().Files().size());
                });
            }
            if (sinceOpen.elapsed() > cl.value(o.timeout).toInt()) {
                if (!timedOut) say(QStringLiteral("timeout"));
                timedOut = true;
                pressKey(a, Qt::Key_F8);
            } else if (cl.isSet(o.confirm)) {
                apphost::confirmFinished(*a, enterPressed);
            }
        });
        operatorTimer.start(100);

        wanted = cl.value(type);
        QTest::mouseClick(w.RzButtonEdit3->button(), Qt::LeftButton);
        wanted = cl.value(item);
        QTest::mouseClick(w.RzButtonEdit2->button(), Qt::LeftButton);
        w.activateWindow();
        if (!QTest::qWaitForWindowActive(&w)) return 3;
        w.TestNo->setText(cl.value(o.testNo));
        w.No->setText(cl.value(o.sampleNo));
        w.ExperimentNo->setValue(cl.value(o.specimenNo).toInt());
        w.Age_Int->setText(cl.value(age));
        QTest::keyClick(w.windowHandle(),
                        cl.value(o.kind) == QStringLiteral("2") ? Qt::Key_F11 : Qt::Key_F12);
        operatorTimer.stop();

        // What test management stored, read back.
        QSqlQuery q(db::Database(db::kMainConnection));
        q.exec(QStringLiteral(
            "select n.MaxDot, n.DownYieldDot, n.encryption, (select count(*) from OriginalData o "
            "where o.TestMain_Id=n.TestMain_Id and o.ExperimentNo=n.ExperimentNo), "
            "(select max(LoadValue) from OriginalData o where o.TestMain_Id=n.TestMain_Id and "
            "o.ExperimentNo=n.ExperimentNo), (select count(*) from TestNo) from TestNo n "
            "order by n.Id desc limit 1"));
        const bool stored = q.next();
        const TestRun* run = w.currentRun();
        const QString maxDot = stored ? db::MaxDotText(q.value(0).toDouble()) : QString();
        say(QStringLiteral(
                "result stored=%1 maxDot=%2 downYieldDot=%3 digestOk=%4 points=%5 maxPoint=%6 "
                "specimens=%7 buffer=%8 maxForce=%9 yieldForce=%10 listRows=%11 listRow=%12 boxes=%13 "
                "acquisition=%14 timeout=%15 strengths=%16 group=%17 waiting=%18 securedAtEnd=%19")
                .arg(stored ? 1 : 0)
                .arg(maxDot)
                .arg(stored && !q.value(1).isNull() ? db::MaxDotText(q.value(1).toDouble())
                                                    : QStringLiteral("-"))
                .arg(stored && q.value(2).toString() == Sha512Digest(maxDot) ? 1 : 0)
                .arg(stored ? q.value(3).toInt() : 0)
                .arg(stored ? db::MaxDotText(q.value(4).toDouble()) : QString())
                .arg(stored ? q.value(5).toInt() : 0)
                .arg(run ? run->dxMemData.rowCount() : 0)
                .arg(run ? run->maxForce : 0.0, 0, 'f', 6)
                .arg(run ? run->yieldForce : 0.0, 0, 'f', 6)
                .arg(w.adsTest->rowCount())
                .arg(w.currentRow())
                .arg(dialogs.boxes)
                .arg(acquisitionSeen ? 1 : 0)
                .arg(timedOut ? 1 : 0)
                .arg(listColumn(w, DetailListModel::ColStrength))
                .arg(w.currentRow() >= 0 ? w.adsTest->data(w.adsTest->index(w.currentRow(),
                                                                            DetailListModel::ColGroupResult))
                                               .toString()
                                         : QString())
                .arg(w.workflow().unsaved().Count())
                .arg(securedAtEnd));
        rc = stored ? 0 : 1;
    }
    db::CloseAllDatabases();
    platform::setDialogs(nullptr);
    return rc;
}
