#include "RuntimeFolder.h"

#include <QDir>

namespace platform {

QString RuntimeFolder(const QString& ownFolder) {
    const QString named = qEnvironmentVariable(kDataDirVariable);
    QString dir = named.isEmpty() ? ownFolder : QDir::cleanPath(QDir(named).absolutePath());
    if (!dir.endsWith(u'/')) dir += u'/';
    return dir;
}

} // namespace platform
