#pragma once
// The live force of the current channel, for a window that shows it without measuring a test (the
// channel calibration dialog): started when the window opens, stopped when it closes. The window knows
// nothing of where the force comes from (driver poll or display reader).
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
