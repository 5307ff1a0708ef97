#pragma once
// The recorder of the MX8 path (TM_savedata): samples force and displacement every tick while a test
// runs, writes one row per tick into ExpResult.mdb, ends the test at the specimen's break and evaluates
// it, and carries out the zeroing request of ToClear.
#include <QString>
#include <cstdint>

namespace vux {

// The recorder's step, row number and time base are in DriverState.
constexpr double kTimeBase = 0.2;

// ExpResult.mdb next to the host program.
QString ExpResultPath();

// The check when the link opens (DevType 3): opens the database; writes I1001 (missing) or I1002 (cannot
// be opened, or no DataList) and returns false when it cannot record.
bool OpenExpResult();

// One tick of TM_savedata.
void SaveDataTick();
// Ends the running test and evaluates its rows; T1001 when the evaluation fails.
void StopExpIng();
// The evaluation of the recorded rows (fFM, fReH, fReL); false when the rows could not be read.
bool Calc_LSSY_BaseParamValue();

// The refusal text of a zeroing at or above force calibration point 2.
QString ZeroRefusalText(float forceKn, float point2Kn);

} // namespace vux
