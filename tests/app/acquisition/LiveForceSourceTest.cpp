// The live force on its own, for a window that shows it without measuring: the driver polled every
// 200 ms or the display's samples; a source that cannot run says why instead of showing a box.
#include "AcqFixture.h"
#include "DisplayFrame.h"
#include "SampleSources.h"
#include "totalvar.h"

#include <QFile>
#include <limits>

using namespace acquisition;
using namespace acqtest;

namespace {

class LiveForce : public AcqTest {
protected:
    AcquisitionForceSource source;
    QList<double> forces;
    QStringList reasons;
    void SetUp() override {
        AcqTest::SetUp();
        QObject::connect(&source, &AcquisitionForceSource::forceChanged, [this](double kN) { forces << kN; });
        QObject::connect(&source, &AcquisitionForceSource::stopped,
                         [this](const QString& r) { reasons << r; });
    }
};

TEST_F(LiveForce, FromTheDriver) {
    totalvar::acsType = 1;
    FakeDriver::load = std::numeric_limits<float>::quiet_NaN(); // dropped
    source.start();
    EXPECT_TRUE(source.running());
    EXPECT_EQ(FakeDriver::calls, QStringList({QStringLiteral("Dll_Init")}));
    ASSERT_TRUE(waitUntil([] { return FakeDriver::reads >= 2; }));
    EXPECT_TRUE(forces.isEmpty());
    FakeDriver::load = 12345;
    ASSERT_TRUE(waitUntil([&] { return !forces.isEmpty(); }));
    EXPECT_DOUBLE_EQ(forces.first(), 12.345);
    source.stop();
    source.stop();
    EXPECT_FALSE(source.running());
    EXPECT_EQ(FakeDriver::calls, QStringList({QStringLiteral("Dll_Init"), QStringLiteral("Dll_Free")}));

    FakeDriver::initResult = false;
    source.start();
    EXPECT_FALSE(source.running());
    EXPECT_EQ(reasons, QStringList({QStringLiteral("初始化失败")}));
    source.stop(); // nothing to free
    EXPECT_EQ(FakeDriver::calls.count(QStringLiteral("Dll_Free")), 1);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(LiveForce, FromTheDisplay) {
    totalvar::acsType = 0;
    totalvar::serialPort = QStringLiteral("COMX");
    source.start();
    EXPECT_EQ(reasons, QStringList({QStringLiteral("“X”不是有效的整数值")}));
    EXPECT_TRUE(dialogs.boxes.isEmpty()); // said by the dialog that shows the force, not in a box

    totalvar::serialPort = QStringLiteral("COM1");
    QFile::link(QStringLiteral("/nonexistent/tty"), dir() + QStringLiteral("Com1")); // no port behind Com1
    source.start();
    ASSERT_EQ(reasons.size(), 2);
    EXPECT_TRUE(reasons[1].startsWith(QStringLiteral("此串口不能使用！"))) << reasons[1].toStdString();
    EXPECT_FALSE(source.running());

    auto port = std::make_unique<LinkedPty>(dir(), 1);
    source.start();
    ASSERT_TRUE(source.running());
    port->write(display::encodeFrame({100, 4.5f, 0, 0}));
    ASSERT_TRUE(waitUntil([&] { return !forces.isEmpty(); }));
    EXPECT_DOUBLE_EQ(forces.first(), 4.5);
    port.reset(); // the cable is pulled
    ASSERT_TRUE(waitUntil([&] { return reasons.size() == 3; }));
    EXPECT_TRUE(reasons[2].contains(QStringLiteral("串口已断开"))) << reasons[2].toStdString();
    EXPECT_FALSE(source.running());
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

} // namespace
