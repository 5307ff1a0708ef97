// A second program that maps the driver's state block for a given second, as a driver started by
// another program in that same second would. Prints what it found, marks its own block, and keeps it
// mapped until its input ends.
//   driver_block_peer yyyy-MM-ddThh:mm:ss
#include "core/ShareMem.h"

#include <QDateTime>
#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(argv[1]), Qt::ISODate);
    const QString name = vux::BlockName(at);
    const vux::MapResult map = vux::MapBlock(name);
    if (!map.ok) return 1;
    std::printf("TestState=%d name=%s\n", vux::pUIShareMem->TestState, name.toUtf8().constData());
    std::fflush(stdout);
    vux::pUIShareMem->TestState = vux::kStateEnded;
    char line[16];
    while (std::fgets(line, sizeof line, stdin)) {
    }
    vux::UnmapBlock();
    return 0;
}
