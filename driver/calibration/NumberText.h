#pragma once
// Number texts of the calibration values.
#include <QString>

namespace vux {

// The shortest text that reads back as the same single-precision value, always with "." and never an
// exponent below 1e15 ("1000", "1.46", "1201800"); exponent form outside that range; "NAN", "INF", "-INF".
QString GeneralFloatText(float v);

} // namespace vux
