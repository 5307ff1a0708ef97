// Reports pouring in on reader threads while the poll timers tick, the exports are called and the
// device comes and goes; the driver stops in the middle of it. Run under ThreadSanitizer too.
#include "UsbFixture.h"

#include "core/ShareMem.h"
#include "links/hid/HidCtl.h"
#include "MonitorWindow.h"
#include "vux_dll.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <thread>

using namespace vux;
using namespace usbtest;

namespace {

class UsbStress : public UsbFixture {};

TEST_F(UsbStress, ReportsOnReaderThreadsWhileTimersTickAndExportsAreCalled) {
    // The monitor starts hidden; SetDebug shows it now and then below.
    ASSERT_TRUE(start(Controller::Mx4, {{QStringLiteral("运行模式"), QStringLiteral("IsShow"), QStringLiteral("0")}}));
    ModelDevice model(Controller::Mx4);
    std::atomic<int> dev{plugController(controllerSpec(QStringLiteral("S0")), model.responder())};
    ASSERT_TRUE(usb()->CurrentDevice());
    // What is stressed is the hand-over between the threads, not the monitor's list: its lines are
    // switched off, while SetDebug still shows and hides the window below.
    testsupport::monitorControl<QCheckBox>("CB_Show")->setChecked(false);

    std::atomic<bool> stop{false};
    std::atomic<int> injected{0};
    auto injector = [&](quint8 code) {
        int i = 0;
        while (!stop.load()) {
            const int d = dev.load();
            fake->inject(d, dataReport(mx4Frame(code, float(1000 + (i++ % 500)))));
            fake->inject(d, report(0x02, {}));
            fake->inject(d, QByteArray(1, char(0x11)));
            injected += 3;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::thread forces(injector, quint8(0x01)), positions(injector, quint8(0x02));

    int replugs = 0;
    for (int i = 0; i < 600; ++i) {
        R_Load();
        R_Posi();
        R_Extn();
        R_loadSpeed();
        R_FM();
        R_ReH();
        R_ReL();
        IsRefresh();
        GetErrorStr();
        SetReadSpeed(i % 3 == 0);
        if (i % 40 == 0) ToClear();
        if (i % 90 == 0) StartTest();
        if (i % 90 == 45) EndTest();
        if (i % 150 == 75) SetDebug(0);
        if (i % 150 == 0) SetDebug(1);
        if (i % 120 == 119) {
            // Readers stop and start again while the injectors keep going.
            fake->pull(dev.load());
            dev = fake->plug(controllerSpec(QStringLiteral("S%1").arg(++replugs)), model.responder());
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    const int received = State().CntRev;

    // The driver stops with reports still arriving.
    ASSERT_EQ(Dll_Free(), 1);
    const int afterStop = State().CntRev;
    testsupport::pump(50);
    stop = true;
    forces.join();
    positions.join();

    EXPECT_GT(injected.load(), 0);
    EXPECT_GT(received, 100);
    EXPECT_GT(model.answered(), 0);
    EXPECT_EQ(State().CntRev, afterStop);
    EXPECT_EQ(fake->closedWhileReading(), 0);
    EXPECT_EQ(replugs, 5);
}

} // namespace
