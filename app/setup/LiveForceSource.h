#pragma once
// The live force of the current channel, as the calibration dialog needs it: started when the dialog
// opens, stopped when it closes. The application's sample sources (the driver poll or the display
// reader, whichever acsType names) stand behind it; the dialog knows nothing of either.
#include <QObject>
#include <QString>

class LiveForceSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts reading. A source that cannot run says so through stopped(), at once or later.
    virtual void start() = 0;
    // Stops reading; no signal follows.
    virtual void stop() = 0;
    virtual bool running() const = 0;

signals:
    // A new reading of the channel's force, in kN.
    void forceChanged(double kN);
    // The source does not run (did not start, or was lost); reason is a text for the operator.
    void stopped(const QString& reason);
};
