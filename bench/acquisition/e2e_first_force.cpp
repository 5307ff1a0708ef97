// From opening TgetdateForm_ok to the first force of the controller: the window is created (Dll_Init,
// the link opened, TR_Load started) and shown, and the time is taken at the first tick whose R_Load is
// not 0. Runs in a runtime folder of its own next to vux_dll.so and its vuxsetup.ini; run-first-force.sh
// sets that up with vuxsim on a pseudo-terminal. Prints one line per opening and a summary.
//
//   e2e_first_force [REPEATS]
#include "CompressionWindow.h"
#include "DriverApi.h"
#include "SampleSources.h"

#include "Dialogs.h"
#include "TestRun.h"
#include "totalvar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Answers every box Ok and prints its text.
class PrintingDialogs : public platform::ScriptedDialogs {
public:
    QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon, const QString&, const QString& text,
                                        QMessageBox::StandardButtons) override {
        std::printf("box: %s\n", qPrintable(text));
        return QMessageBox::Ok;
    }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    PrintingDialogs dialogs;
    platform::setDialogs(&dialogs);
    totalvar::ReadAcsParams(QCoreApplication::applicationDirPath());
    totalvar::acsType = 1;
    std::vector<double> ms;
    for (int k = 0; k < repeats; ++k) {
        QElapsedTimer t;
        t.start();
        double first = -1;
        {
            TestRun run;
            run.testKind = 1;
            acquisition::TgetdateForm_ok w(run);
            w.show();
            QEventLoop loop;
            QObject::connect(w.driverSource()->timer(), &QTimer::timeout, &loop, [&] {
                if (first < 0 && acquisition::driverApi().R_Load() != 0) {
                    first = double(t.nsecsElapsed()) / 1e6;
                    loop.quit();
                }
            });
            QTimer::singleShot(15000, &loop, &QEventLoop::quit);
            loop.exec();
            w.close();
        }
        std::printf("opening %d: first force after %.1f ms\n", k + 1, first);
        if (first >= 0) ms.push_back(first);
        // The driver names its state block after the second it starts in.
        QEventLoop pause;
        QTimer::singleShot(1100, &pause, &QEventLoop::quit);
        pause.exec();
    }
    if (ms.empty()) return 1;
    std::sort(ms.begin(), ms.end());
    std::printf("first_force_ms median=%.1f min=%.1f max=%.1f n=%zu\n", ms[ms.size() / 2], ms.front(),
                ms.back(), ms.size());
    platform::setDialogs(nullptr);
    return 0;
}
