// drvprobe: the driver test console. It loads vux_dll.so from its own folder.
#include "ProbeWindow.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TForm2 form;
    form.show();
    return app.exec();
}
