#pragma once
// Where window tests leave their pictures for a person to look at: build/test-pictures/.
#include <QString>

namespace testsupport {

// The path of a picture file in the build's picture folder, which is made if missing.
QString picturePath(const QString& fileName);

} // namespace testsupport
