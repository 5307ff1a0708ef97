/*
 * Supplies live force readings from one of two sources chosen by totalvar::acsType: the driver
 * library, polled by DriverPoll's timer, or the digital display through a DisplayReader.
 * DriverPoll keeps in m_running whether Dll_Init succeeded and checks it before every later driver
 * call, so its stop and free calls can be repeated without effect. AcquisitionForceSource holds at
 * most one of the two sources at a time. It passes each finite reading on as forceChanged and
 * reports a failed start or a lost port through stopped(). Its start always tears down the
 * previous source first.
 */
#include "SampleSources.h"

#include "DisplayReader.h"
#include "DriverApi.h"
#include "IniFile.h"
#include "TextCodec.h"
#include "totalvar.h"

#include <QTimer>
#include <cmath>

namespace acquisition {

// The timer is a child of this object, so it is deleted with it, and it does not run until
// startPolling.
DriverPoll::DriverPoll(QObject* parent) : QObject(parent), TR_Load(new QTimer(this)) {
    TR_Load->setObjectName(QStringLiteral("TR_Load"));
    TR_Load->setInterval(kIntervalMs);
}

DriverPoll::~DriverPoll() {
    // Only a driver that still runs is freed, so a poll that is destroyed releases the library
    // even without an earlier free().
    if (m_running) free();
}

bool DriverPoll::init(bool readSpeed) {
    if (m_running) return true;
    // A nonzero Dll_Init result counts as success. A second init while running returns true
    // without calling the library again.
    m_running = driverApi().Dll_Init() != 0;
    if (m_running && readSpeed) driverApi().SetReadSpeed(1);
    return m_running;
}

// Does nothing after a failed init, so the timer never reads a driver that did not start.
void DriverPoll::startPolling() {
    if (m_running) TR_Load->start();
}

void DriverPoll::startTest() {
    if (!m_running) return;
    driverApi().ToClear();
    driverApi().StartTest();
}

void DriverPoll::endAndFree() {
    // The timer stops before the running check, so polling ends even when the driver never
    // started; EndTest always comes before Dll_Free.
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
    // The driver's integer is divided by 1000: a raw 12500 gives 12.5 kN.
    return double(driverApi().R_Load()) / 1000.0;
}

double DriverPoll::speedKn() const {
    return double(driverApi().R_loadSpeed()) / 1000.0;
}

qint64 DriverPoll::DriverTimeoutMs(const QString& folder) {
    const platform::IniFile ini(totalvar::WithTrailingSlash(folder) + QStringLiteral("vuxsetup.ini"));
    const QString section = QStringLiteral("连接参数");
    // Both settings are clamped before use: the read interval to 10 .. 60000 ms (default 150) and
    // the repeat count to 0 .. 100000 (default 10).
    const qint64 interval = qBound(qint64(10), qint64(ini.readInteger(section, QStringLiteral("读写频率"), 150)),
                                   qint64(60000));
    const qint64 repeat = qBound(qint64(0), qint64(ini.readInteger(section, QStringLiteral("repeatCnt"), 10)),
                                 qint64(100000));
    // With the defaults, (10 × 6 + 2) × 150 = 9300 ms; the largest clamped values give about
    // 3.6e10 ms, well inside qint64.
    return (repeat * 6 + 2) * interval;
}

bool DriverPoll::refreshed() const {
    return m_running && driverApi().IsRefresh() != 0;
}

QString DriverPoll::errorText() const {
    if (!m_running) return QString();
    // A stopped driver is not asked at all, and a null pointer from GetErrorStr also gives an
    // empty text.
    const char* text = driverApi().GetErrorStr();
    // The driver's text is short; a runaway one is cut rather than read without end.
    return text ? platform::fromGbk(QByteArray(text, qsizetype(qstrnlen(text, 1024)))).trimmed() : QString();
}

// ---- AcquisitionForceSource ----

AcquisitionForceSource::AcquisitionForceSource(QObject* parent) : LiveForceSource(parent) {}

AcquisitionForceSource::~AcquisitionForceSource() {
    stop();
}

void AcquisitionForceSource::start() {
    stop();
    // Every acquisition type other than 1 uses the display.
    if (totalvar::acsType == 1) {
        m_driver = new DriverPoll(this);
        // The handler is connected before init, so polling begins with it already in place; a load
        // that is not finite is dropped.
        connect(m_driver->timer(), &QTimer::timeout, this, [this] {
            const double f = m_driver->loadKn();
            if (std::isfinite(f)) emit forceChanged(f);
        });
        // When init fails, the half-made poll is deleted later and stopped() is emitted before
        // start returns, so nothing is left running.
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
    // Only the load argument of a sample is used.
    connect(m_reader, &display::DisplayReader::sampleArrived, this, [this](int, float load, float, float) {
        if (std::isfinite(load)) emit forceChanged(load);
    });
    // A lost port tears the source down first, so running() is already false when stopped()
    // arrives.
    connect(m_reader, &display::DisplayReader::portLost, this, [this](const QString& reason) {
        stop();
        emit stopped(reason);
    });
    // No box here: the dialog that shows the force says why there is none.
    const auto opened = m_reader->open(totalvar::serialPort, totalvar::appDir, nullptr, true);
    if (opened != display::DisplayReader::OpenResult::Open) {
        // A bad port number is explained by the reader's text alone. Any other failure puts the
        // general unusable-port text in front of it.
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
        // Disconnecting first keeps a late sample or portLost from reaching the lambdas of a
        // source that has been torn down.
        m_reader->disconnect(this);
        m_reader->close();
        m_reader->deleteLater();
        m_reader = nullptr;
    }
}

bool AcquisitionForceSource::running() const {
    // True while either source is live. A driver whose init failed has already been deleted, so it
    // never counts.
    return (m_driver && m_driver->running()) || (m_reader && m_reader->portOpen());
}

} // namespace acquisition
