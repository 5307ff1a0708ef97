#pragma once
// One running simulator: the device model, its endpoint (pseudo-terminal or TCP), the misbehaviours and
// the technician's commands.
#include "DisplayModel.h"
#include "PtyPort.h"
#include "Responder.h"
#include "SimOptions.h"
#include "TcpPort.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

namespace vuxsim {

class SimHost : public QObject {
    Q_OBJECT
public:
    explicit SimHost(const SimOptions& options, QObject* parent = nullptr);
    ~SimHost() override;

    // Brings the endpoint up.
    bool open(QString* error);
    // "ready <link path>" or "ready <port>".
    QString readyText() const;
    // One command line; the reply line ("" for an empty line).
    QString command(const QString& line);
    double now() const { return double(m_clock.nsecsElapsed()) / 1e9; }

    DeviceModel* model() { return m_model.get(); }
    DisplayModel* display() { return m_display.get(); }
    PtyPort* pty() { return m_pty; }
    TcpListener* tcp() { return m_tcp; }
    Behaviour& behaviour() { return m_behaviour; }

signals:
    void quitRequested();

private:
    void attach(Line* line);
    void start();
    // The port was opened or the machine zeroed: with --start-after the specimen starts that long
    // after it (a new one when the last has broken; one under way goes on).
    void machineTakenIntoUse();
    QString endpointText() const;

    SimOptions m_options;
    QElapsedTimer m_clock;
    Behaviour m_behaviour;
    std::unique_ptr<DeviceModel> m_model;
    std::unique_ptr<DisplayModel> m_display;
    PtyPort* m_pty = nullptr;
    TcpListener* m_tcp = nullptr;
    DisplayFeeder* m_feeder = nullptr;
    QTimer m_startTimer;
    QTimer m_pushTimer;
};

} // namespace vuxsim
