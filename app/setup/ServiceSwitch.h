#pragma once
// The technician's switch "quarnel --service": it offers the main window's "校准标定" button, which
// stays hidden and disabled for the operator.
#include <QStringList>

class QAbstractButton;

// The switch is among the program's arguments (the first, the program itself, is not looked at).
bool HasServiceSwitch(const QStringList& arguments);
// Shows and enables the button with the switch; hides and disables it without.
void OfferCalibrationButton(QAbstractButton* button, const QStringList& arguments);
