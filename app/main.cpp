// The operator's program: the main window, then the message loop until it closes. The commands for
// scheduled jobs (--backup, --export-numbers, --export-dates, --verify, --report, --store-unsaved) run
// first, without a display; an argument that is neither one of them nor a window option prints the
// usage and opens nothing.
#include "AppDialogs.h"
#include "MainWindow.h"
#include "RecordsCommand.h"
#include "RuntimeFolder.h"
#include "TestDatabase.h"
#include "WindowFonts.h"

#include <QApplication>

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (const int rc = records::RunRecordsCommand(args); rc >= 0) return rc;
    // Decided before any window or display is asked for.
    if (const int rc = records::CheckWindowArguments(args); rc >= 0) return rc;

    QApplication app(argc, argv);
    InstallQtTranslations(app);
    InstallFontSubstitutes();
    QApplication::setApplicationName(kAppTitle);
    QApplication::setApplicationDisplayName(kAppTitle);
    AppDialogs dialogs(platform::dialogs());
    platform::setDialogs(&dialogs);
    const QString folder = platform::RuntimeFolder(QCoreApplication::applicationDirPath());
    if (const QString why = platform::RuntimeFolderProblem(folder); !why.isEmpty()) {
        dialogs.error(nullptr, why, kAppTitle);
        platform::setDialogs(nullptr);
        return 1;
    }
    int rc = 0;
    {
        TfrmMain w(folder);
        w.show();
        rc = app.exec();
    }
    db::CloseAllDatabases();
    platform::setDialogs(nullptr);
    return rc;
}
