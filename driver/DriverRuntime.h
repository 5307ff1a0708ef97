#pragma once
// Start and stop of the driver, behind the exports.
#include <QString>

namespace vux {

bool DriverInit();
bool DriverFree();
bool DriverRunning();
void DriverSetDebug(bool on);
void DriverShowSettings();
const char* CtrlDataText(float diameter);
// The location marker of the last start or stop step (for the failure records).
QString DriverMarker();

} // namespace vux
