#include "SerialNames.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

QString serialPortPath(int n, const QString& folder) {
    const QString local = QDir(folder).filePath(QStringLiteral("Com%1").arg(n));
    const QFileInfo fi(local);
    if (fi.exists() || fi.isSymLink()) {
        // Open the target itself: a dangling link gives the link path, whose open then fails cleanly.
        const QString target = fi.canonicalFilePath();
        return target.isEmpty() ? fi.absoluteFilePath() : target;
    }
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

} // namespace platform
