#pragma once
// The application's end-to-end tests: a host program linked to vux_dll.so like quarnel, copied with the
// library into a runtime folder of its own; vuxsim on a pseudo-terminal in that folder (Com7) as the
// press, the MX4 controller or the digital display; the host run to its end and its "result" line read.
#include "TestSupport.h"

#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace e2e {

// The specimens most tests load: a 60 kN concrete cube at 12 kN/s, and a 60 kN steel bar at 12 kN/s
// whose time runs at 0.6 (yield and break come sooner).
inline const QString kCube = QStringLiteral("--specimen cube --peak 60 --rate 12");
inline const QString kBar = QStringLiteral("--specimen bar --peak 60 --rate 12 --time-scale 0.6");

// What a host printed: its lines, the key=value pairs of its "result" line, its exit code.
struct HostResult {
    QStringList lines;
    QMap<QString, QString> values;
    int exitCode = -1;
    QString text(const char* key) const { return values.value(QLatin1String(key)); }
    double value(const char* key) const { return text(key).toDouble(); }
    std::string log() const { return lines.join(u'\n').toStdString(); }
};

// The simulator's true values of the specimen, kN; -1 where it did not say.
struct SimTruth {
    double fm = -1, reh = -1, rel = -1;
};

class HostTest : public ::testing::Test {
protected:
    // host: the host program as built; hostTimeoutMs: how long a run may take before it is ended.
    HostTest(const char* host, int hostTimeoutMs);
    void SetUp() override;

    QString dir() const { return m_dir.path() + u'/'; }
    // Files of the build's runtime folder into the test's, e.g. "db/Press1.mdb".
    void copyFromRuntime(const QStringList& files);
    // The machine on Com7: "press" or "mx4" through the driver, or "display" read by the window itself.
    // Writes Acsparm.sys (its acquisition type, the display's port, pictures and curve texts into
    // data/) and, for a controller, vuxsetup.ini; then starts vuxsim as it with simArgs (the specimen).
    void startMachine(const char* device, const QString& simArgs);
    // Runs the host with args (separated by blanks) in the folder, offscreen, until it ends; onLine
    // sees each line of its output as it comes.
    HostResult runHost(const QString& args, const std::function<void(const QString&)>& onLine = {});
    // The simulator's true values, asked now.
    SimTruth truth();

    std::unique_ptr<testsupport::SimProcess> m_sim;

private:
    QString m_host;
    int m_hostTimeoutMs;
    QTemporaryDir m_dir;
};

} // namespace e2e
