#pragma once
// Where force samples come from: the digital display (display::DisplayReader, acquisition type 0) or
// the driver library polled every 200 ms (acquisition type 1). The acquisition windows use the two
// directly; AcquisitionForceSource wraps them for a window that only shows the live force.
#include "LiveForceSource.h"

#include <QObject>
#include <QString>

class QTimer;

namespace display {
class DisplayReader;
}

namespace acquisition {

// The driver library as a sample source: Dll_Init and Dll_Free around the 200 ms poll timer
// `TR_Load`. Calls that need a running driver (every call after a failed Dll_Init or after the
// driver was freed) are skipped, so the library only sees its own calling order.
class DriverPoll : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 200;

    explicit DriverPoll(QObject* parent = nullptr);
    ~DriverPoll() override; // frees a driver that is still running

    // Dll_Init; after a successful start, SetReadSpeed(1) when readSpeed is set.
    bool init(bool readSpeed);
    bool running() const { return m_running; }
    QTimer* timer() const { return TR_Load; }

    void startPolling(); // TR_Load on (only while the driver runs)
    void startTest();    // ToClear, then StartTest
    void endAndFree();   // TR_Load off, EndTest, Dll_Free
    void free();         // TR_Load off, Dll_Free

    // R_Load in kN and R_loadSpeed in kN/s, as read now.
    double loadKn() const;
    double speedKn() const;
    // IsRefresh: a force arrived since the last loadKn() (false while the driver is not running).
    bool refreshed() const;
    // GetErrorStr: the driver's last error (empty while the driver is not running).
    QString errorText() const;
    // How long the driver waits for an answer before it counts the link lost, as its settings file
    // (vuxsetup.ini in folder) makes it: repeatCnt × 6 ticks and two more, of 读写频率 ms each.
    static qint64 DriverTimeoutMs(const QString& folder);

private:
    QTimer* TR_Load;
    bool m_running = false;
};

// Text of the message box shown when Dll_Init fails, and its caption.
inline const QString kDriverInitFailedText = QStringLiteral("初始化失败");
inline const QString kDriverInitFailedCaption = QStringLiteral("提示");

// The live force of the configured acquisition type (totalvar::acsType), for a window that shows it
// without measuring a test (the channel calibration dialog): display samples as they arrive, or the
// driver's force every 200 ms. It shows no message of its own: a source that cannot run says why
// through stopped(). A reading that is no number is dropped.
class AcquisitionForceSource : public LiveForceSource {
    Q_OBJECT
public:
    explicit AcquisitionForceSource(QObject* parent = nullptr);
    ~AcquisitionForceSource() override;

    // Opens the display port (Com<n> of appDir) or starts the driver. A source that cannot run emits
    // stopped(reason) before start returns. A running source is stopped first.
    void start() override;
    // Closes the port or frees the driver; no signal follows.
    void stop() override;
    bool running() const override;

private:
    display::DisplayReader* m_reader = nullptr;
    DriverPoll* m_driver = nullptr;
};

} // namespace acquisition
