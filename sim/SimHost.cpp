/*
 * Builds one simulated device from the parsed options and connects it to its endpoint, its timers
 * and the technician's text commands. The constructor creates a DeviceModel for mx4, press or mx8,
 * which a Responder answers line by line, or a DisplayModel that a DisplayFeeder streams. open()
 * brings up a TCP listener or a pseudo-terminal and attaches each line to the feeder or to a new
 * Responder. Opening the port or zeroing the machine calls machineTakenIntoUse, which arms the
 * delayed start. Responders and the feeder share m_behaviour by pointer, and its now callback
 * reads this host's clock.
 */
#include "SimHost.h"

#include "Mx4Model.h"
#include "Mx8Model.h"
#include "PressModel.h"

namespace vuxsim {

// The clock starts first because now() is read later in this constructor (resetCounter) and by the
// behaviour's callback.
SimHost::SimHost(const SimOptions& options, QObject* parent) : QObject(parent), m_options(options) {
    m_clock.start();
    m_behaviour.misbehaviour = options.misbehaviour;
    // The faults draw from their own stream, so the curve of a seed stays the same with or without them.
    m_behaviour.rng.seed(options.specimenOptions.seed ^ 0x5EEDu);
    m_behaviour.paceBaud = options.paceBaud();
    m_behaviour.noiseRate = options.noiseRate;
    // The callback captures this, so it must not be called after the host is gone.
    m_behaviour.now = [this] { return now(); };

    // Whichever model is built shares this one specimen curve.
    std::shared_ptr<const Specimen> specimen = makeSpecimen(options.specimen, options.specimenOptions);
    switch (options.device) {
    case Device::Mx4:
        m_model = std::make_unique<Mx4Model>(specimen);
        break;
    case Device::Press:
        m_model = std::make_unique<PressModel>(specimen);
        break;
    case Device::Mx8:
        m_model = std::make_unique<Mx8Model>(specimen);
        break;
    case Device::Display:
        m_display = std::make_unique<DisplayModel>(specimen);
        m_display->resetCounter(now());
        // With a display there is no model; lines are handed to this feeder instead of to
        // Responders.
        m_feeder = new DisplayFeeder(m_display.get(), &m_behaviour, options.periodMs, this);
        break;
    }

    // Only the request-answering models report zeroing; a display run is started only by the port
    // opening or by commands.
    if (m_model) m_model->onZeroed = [this] { machineTakenIntoUse(); };
    m_startTimer.setSingleShot(true);
    connect(&m_startTimer, &QTimer::timeout, this, &SimHost::start);
    connect(&m_pushTimer, &QTimer::timeout, this, [this] {
        // findChildren searches recursively, so it reaches every Responder parented anywhere below
        // the host, including those under lines.
        const QList<Responder*> responders = findChildren<Responder*>();
        for (Responder* r : responders)
            r->push();
    });
}

SimHost::~SimHost() {
    // Lines and their responders go before the models they point at.
    delete m_feeder;
    delete m_pty;
    delete m_tcp;
}

bool SimHost::open(QString* error) {
    // tcpPort is at least 0 only for TCP; parseOptions allows either TCP or a pseudo-terminal,
    // never both.
    if (m_options.tcpPort >= 0) {
        m_tcp = new TcpListener(this);
        connect(m_tcp, &TcpListener::newLine, this, [this](TcpLine* line) {
            attach(line);
            // Each accepted connection counts as a program taking the machine into use, like the
            // pty's peerOpened.
            machineTakenIntoUse();
        });
        if (!m_tcp->listen(quint16(m_options.tcpPort), error)) return false;
    } else {
        m_pty = new PtyPort(this);
        m_pty->setBaud(m_options.lineBaud());
        connect(m_pty, &PtyPort::peerOpened, this, &SimHost::machineTakenIntoUse);
        if (!m_pty->open(m_options.ptyDir, m_options.com, error)) return false;
        attach(m_pty);
    }
    // parseOptions leaves pushMs at 0 unless --push was given for mx4 or press.
    if (m_options.pushMs > 0) m_pushTimer.start(m_options.pushMs);
    return true;
}

void SimHost::attach(Line* line) {
    if (m_feeder)
        m_feeder->addLine(line);
    else
        new Responder(line, m_model.get(), &m_behaviour);
}

void SimHost::start() {
    // Stopping the single-shot timer makes a manual "start" cancel a delayed start that is still
    // pending.
    m_startTimer.stop();
    if (m_model) m_model->run().start(now());
    if (m_display) m_display->run().start(now());
}

void SimHost::machineTakenIntoUse() {
    // A negative startAfter means the specimen waits for the "start" command.
    if (m_options.startAfter < 0) return;
    SpecimenRun& run = m_model ? m_model->run() : m_display->run();
    // A specimen that is running and unbroken goes on; a broken one or one never started is reset
    // and re-armed.
    if (run.started() && !run.broken(now())) return;
    run.reset();
    // Seconds become milliseconds, e.g. 2.5 gives 2500; restarting the timer replaces any earlier
    // pending start.
    m_startTimer.start(int(m_options.startAfter * 1000));
}

QString SimHost::endpointText() const {
    if (m_tcp) return QString::number(m_tcp->port());
    if (m_pty) return m_pty->linkPath();
    return {};
}

QString SimHost::readyText() const {
    return QStringLiteral("ready ") + endpointText();
}

QString SimHost::command(const QString& line) {
    const QStringList words = line.simplified().split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) return {};
    const QString cmd = words[0].toLower();
    const QString arg = words.size() > 1 ? words[1].toLower() : QString();
    // The reply echoes the normalised command, e.g. "  Silent   ON" gives "ok silent on".
    const QString ok = QStringLiteral("ok ") + words.join(' ').toLower();
    if ((cmd == "vanish" || cmd == "return") && !m_pty && !m_tcp)
        return QStringLiteral("error: no port is open");
    if (cmd == "start" && words.size() == 1) {
        start();
        return ok;
    }
    if (cmd == "status" && words.size() == 1)
        return m_model ? m_model->status(now()) : m_display->run().status(now());
    if (cmd == "silent" && words.size() == 2 && (arg == "on" || arg == "off")) {
        m_behaviour.misbehaviour.silent = arg == "on";
        return ok;
    }
    if (cmd == "vanish" && words.size() == 1) {
        if (m_pty) m_pty->vanish();
        if (m_tcp) m_tcp->vanish();
        return ok;
    }
    if (cmd == "return" && words.size() == 1) {
        QString error;
        const bool back = m_pty ? m_pty->comeBack(&error) : m_tcp->comeBack(&error);
        if (!back) return QStringLiteral("error: %1").arg(error);
        // For TCP the reply carries the port, which stays the one first bound even when --tcp 0
        // was given.
        return ok + ' ' + endpointText();
    }
    if (cmd == "garbage" && words.size() == 1) {
        if (m_feeder) m_feeder->sendJunk();
        const QList<Responder*> responders = findChildren<Responder*>();
        for (Responder* r : responders)
            r->sendJunk();
        return ok;
    }
    if (cmd == "reset" && words.size() == 1) {
        if (!m_display) return QStringLiteral("error: reset is for the display");
        m_display->resetCounter(now());
        return ok;
    }
    if (cmd == "quit" && words.size() == 1) {
        // main connects this with a queued connection, so the "ok quit" reply is printed before
        // the loop ends.
        emit quitRequested();
        return ok;
    }
    // Only the first 40 characters of the bad line are echoed.
    return QStringLiteral(
               "error: unknown command \"%1\" (start, status, silent on|off, vanish, return, garbage, "
               "reset, quit)")
        .arg(line.simplified().left(40));
}

} // namespace vuxsim
