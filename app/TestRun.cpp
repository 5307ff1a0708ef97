/*
 * Gives the forces of a test as stored, rounded through FormatForce, and resets the measurement
 * for a new test.
 */
#include "TestRun.h"

#include "ValueFormat.h"

double TestRun::MaxDot() const {
    return StoredForce(maxForce);
}

std::optional<double> TestRun::DownYieldDot() const {
    if (!tensile() || !(yieldForce > 0)) return std::nullopt;
    return StoredForce(yieldForce);
}

void TestRun::clearMeasurement() {
    maxForce = 0;
    yieldForce = 0;
    dxMemData.clear();
}
