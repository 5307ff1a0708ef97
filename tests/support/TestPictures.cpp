/*
 * Builds a picture file's path in the configured picture folder, creating that folder first.
 */
#include "TestPictures.h"

#include <QDir>

namespace testsupport {

QString picturePath(const QString& fileName) {
    const QString folder = QStringLiteral(QUARNEL_TEST_PICTURES);
    QDir().mkpath(folder);
    return folder + u'/' + fileName;
}

} // namespace testsupport
