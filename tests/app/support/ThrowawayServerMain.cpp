// The run's records server for CTest: "start DESCRIPTOR" makes and starts one in a temporary folder
// and writes where it is; "stop DESCRIPTOR" stops it and removes its folder.
#include "ThrowawayServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args[1] != u"start" && args[1] != u"stop")) {
        std::fprintf(stderr, "usage: quarnel_test_server start|stop DESCRIPTOR\n");
        return 2;
    }
    const QString descriptor = args[2];
    testsupport::ThrowawayServer server;
    QString error;
    if (args[1] == u"start") {
        // A server left by an earlier run that stopped half-way goes first.
        if (server.load(descriptor)) {
            server.stop();
            QDir(server.folder()).removeRecursively();
        }
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quarnel-pgtest-XXXXXX"));
        dir.setAutoRemove(false);
        if (!server.start(dir.path(), &error) || !server.save(descriptor)) {
            std::fprintf(stderr, "records server did not start: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("records server on 127.0.0.1:%d in %s\n", server.port(), qPrintable(server.folder()));
        return 0;
    }
    if (!server.load(descriptor)) {
        QFile::remove(descriptor);
        return 0;
    }
    const bool stopped = server.stop(&error);
    QDir(server.folder()).removeRecursively();
    QFile::remove(descriptor);
    if (!stopped) std::fprintf(stderr, "%s\n", qPrintable(error));
    return stopped ? 0 : 1;
}
