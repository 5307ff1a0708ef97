#include "SampleSources.h"

#include "DisplayReader.h"
#include "DriverApi.h"
#include "totalvar.h"

#include <QTimer>
#include <cmath>

namespace acquisition {

DriverPoll::DriverPoll(QObject* parent) : QObject(parent), TR_Load(new QTimer(this)) {
    TR_Load->setObjectName(QStringLiteral("TR_Load"));
    TR_Load->setInterval(kIntervalMs);
}

DriverPoll::~DriverPoll() {
    if (m_running) free();
}

bool DriverPoll::init(bool readSpeed) {
    if (m_running) return true;
    m_running = driverApi().Dll_Init() != 0;
    if (m_running && readSpeed) driverApi().SetReadSpeed(1);
    return m_running;
}

void DriverPoll::startPolling() {
    if (m_running) TR_Load->start();
}

void DriverPoll::startTest() {
    if (!m_running) return;
    driverApi().ToClear();
    driverApi().StartTest();
}

void DriverPoll::endAndFree() {
    TR_Load->stop();
    if (!m_running) return;
    driverApi().EndTest();
    driverApi().Dll_Free();
    m_running = false;
}

void DriverPoll::free() {
    TR_Load->stop();
    if (!m_running) return;
    driverApi().Dll_Free();
    m_running = false;
}

double DriverPoll::loadKn() const {
    return double(driverApi().R_Load()) / 1000.0;
}

double DriverPoll::speedKn() const {
    return double(driverApi().R_loadSpeed()) / 1000.0;
}

// ---- AcquisitionForceSource ----

AcquisitionForceSource::AcquisitionForceSource(QObject* parent) : LiveForceSource(parent) {}

AcquisitionForceSource::~AcquisitionForceSource() {
    stop();
}

void AcquisitionForceSource::start() {
    stop();
    if (totalvar::acsType == 1) {
        m_driver = new DriverPoll(this);
        connect(m_driver->timer(), &QTimer::timeout, this, [this] {
            const double f = m_driver->loadKn();
            if (std::isfinite(f)) emit forceChanged(f);
        });
        if (!m_driver->init(false)) {
            m_driver->deleteLater();
            m_driver = nullptr;
            emit stopped(kDriverInitFailedText);
            return;
        }
        m_driver->startPolling();
        return;
    }
    m_reader = new display::DisplayReader(this);
    connect(m_reader, &display::DisplayReader::sampleArrived, this, [this](int, float load, float, float) {
        if (std::isfinite(load)) emit forceChanged(load);
    });
    connect(m_reader, &display::DisplayReader::portLost, this, [this](const QString& reason) {
        stop();
        emit stopped(reason);
    });
    // No box here: the dialog that shows the force says why there is none.
    const auto opened = m_reader->open(totalvar::serialPort, totalvar::appDir, nullptr, true);
    if (opened != display::DisplayReader::OpenResult::Open) {
        const QString reason = opened == display::DisplayReader::OpenResult::BadPortNumber
                                   ? m_reader->errorText()
                                   : (display::kPortUnusableText + u' ' + m_reader->errorText()).trimmed();
        stop();
        emit stopped(reason);
    }
}

void AcquisitionForceSource::stop() {
    // Either may be stopped from inside its own signal: delete it once that has returned.
    if (m_driver) {
        m_driver->free();
        m_driver->deleteLater();
        m_driver = nullptr;
    }
    if (m_reader) {
        m_reader->disconnect(this);
        m_reader->close();
        m_reader->deleteLater();
        m_reader = nullptr;
    }
}

bool AcquisitionForceSource::running() const {
    return (m_driver && m_driver->running()) || (m_reader && m_reader->portOpen());
}

} // namespace acquisition
