// drvprobe: the driver test console. It loads vux_dll.so from its own folder.
#include "Dialogs.h"
#include "ProbeWindow.h"
#include "RuntimeFolder.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The driver writes its settings and log into the runtime folder: never into one someone else controls.
    const QString folder = platform::RuntimeFolder(QCoreApplication::applicationDirPath());
    if (const QString why = platform::RuntimeFolderProblem(folder); !why.isEmpty()) {
        platform::dialogs().error(nullptr, why, QStringLiteral("drvprobe"));
        return 1;
    }
    TForm2 form;
    form.show();
    return app.exec();
}
