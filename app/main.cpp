// The operator's program: the main window, then the message loop until it closes.
#include "AppDialogs.h"
#include "MainWindow.h"
#include "TestDatabase.h"
#include "WindowFonts.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallFontSubstitutes();
    QApplication::setApplicationName(kAppTitle);
    QApplication::setApplicationDisplayName(kAppTitle);
    AppDialogs dialogs(platform::dialogs());
    platform::setDialogs(&dialogs);
    int rc = 0;
    {
        TfrmMain w(QCoreApplication::applicationDirPath());
        w.show();
        rc = app.exec();
    }
    db::CloseAllDatabases();
    platform::setDialogs(nullptr);
    return rc;
}
