#pragma once
#include <QString>

namespace platform {

// Serial port "Com" + n: the file Com<n> in the given folder when it exists (a link to a tty or a
// pseudo-terminal), else /dev/ttyS<n-1>. Returns a path that QSerialPort can open.
QString serialPortPath(int n, const QString& folder);

} // namespace platform
