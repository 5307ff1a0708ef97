// The live force on its own (for a window that shows it without measuring): the driver polled every
// 200 ms or the display's samples, opened with the acquisition windows' messages.
#include "AcqFixture.h"
#include "DisplayFrame.h"
#include "SampleSources.h"
#include "totalvar.h"

#include <QFile>
#include <limits>

using namespace acquisition;
using namespace acqtest;

namespace {

class LiveForce : public AcqTest {};

TEST_F(LiveForce, FromTheDriver) {
    totalvar::acsType = 1;
    LiveForceSource source;
    QList<double> forces;
    QObject::connect(&source, &LiveForceSource::forceArrived, [&](double kN) { forces << kN; });
    FakeDriver::load = std::numeric_limits<float>::quiet_NaN(); // dropped
    ASSERT_TRUE(source.start());
    EXPECT_TRUE(source.running());
    EXPECT_EQ(FakeDriver::calls, QStringList({QStringLiteral("Dll_Init")}));
    ASSERT_TRUE(waitFor([] { return FakeDriver::reads >= 2; }));
    EXPECT_TRUE(forces.isEmpty());
    FakeDriver::load = 12345;
    ASSERT_TRUE(waitFor([&] { return !forces.isEmpty(); }));
    EXPECT_DOUBLE_EQ(forces.first(), 12.345);
    source.stop();
    source.stop();
    EXPECT_FALSE(source.running());
    EXPECT_EQ(FakeDriver::calls, QStringList({QStringLiteral("Dll_Init"), QStringLiteral("Dll_Free")}));

    FakeDriver::initResult = false;
    EXPECT_FALSE(source.start());
    EXPECT_EQ(dialogs.boxTexts(), QStringList({QStringLiteral("初始化失败")}));
    EXPECT_EQ(dialogs.boxes[0].caption, QStringLiteral("提示"));
    source.stop(); // nothing to free
    EXPECT_EQ(FakeDriver::calls.count(QStringLiteral("Dll_Free")), 1);
}

TEST_F(LiveForce, FromTheDisplay) {
    totalvar::acsType = 0;
    LiveForceSource source;
    QFile::link(QStringLiteral("/nonexistent/tty"), dir() + QStringLiteral("Com1")); // no port behind Com1
    EXPECT_FALSE(source.start());
    EXPECT_EQ(dialogs.boxTexts(), QStringList({QStringLiteral("此串口不能使用！")}));

    PtyPort port(dir(), 1);
    QList<double> forces;
    QObject::connect(&source, &LiveForceSource::forceArrived, [&](double kN) { forces << kN; });
    ASSERT_TRUE(source.start());
    port.write(display::encodeFrame({100, 4.5f, 0, 0}));
    ASSERT_TRUE(waitFor([&] { return !forces.isEmpty(); }));
    EXPECT_DOUBLE_EQ(forces.first(), 4.5);
    source.stop();
    EXPECT_FALSE(source.running());
}

} // namespace
