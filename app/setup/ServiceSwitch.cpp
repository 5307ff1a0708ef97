/*
 * Detects the technician's service switch among the program arguments and shows or hides the
 * calibration button to match.
 */
#include "ServiceSwitch.h"

#include <QAbstractButton>

bool HasServiceSwitch(const QStringList& arguments) {
    return arguments.indexOf(QStringLiteral("--service"), 1) >= 1;
}

void OfferCalibrationButton(QAbstractButton* button, const QStringList& arguments) {
    const bool on = HasServiceSwitch(arguments);
    button->setVisible(on);
    button->setEnabled(on);
}
