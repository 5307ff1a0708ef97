// Liveness on every setting: for controller x link x repeatCnt x 读写频率 x baud, vuxsim on a
// byte-paced line (over USB a fake HID device answering through vuxsim's controller model) falls
// silent until the driver reports its time-out, and answers again: the values must move again, and the
// time-out text must stand until they do. ctest runs a subset of the table; QUARNEL_LIVENESS_FULL=1
// (scripts/liveness.sh) runs all of it.
#include "FakeHidBackend.h"
#include "TestSupport.h"
#include "UsbFixture.h"
#include "core/ShareMem.h"
#include "vux_dll.h"

#include <TextCodec.h>

#include <gtest/gtest.h>
#include <cstdlib>
#include <vector>

using testsupport::SimProcess;
using testsupport::TempRuntime;
using testsupport::waitUntil;

namespace {

enum class Via { Serial = 1, Tcp = 2, Usb = 3 }; // as 连接类型 numbers them

struct Case {
    int dev; // 1 MX4, 2 press, 3 MX8
    Via via;
    int repeat;
    int interval;
    int baud; // 0 over USB
};

std::string describe(const Case& c) {
    static const char* names[] = {"", "mx4", "press", "mx8"};
    static const char* links[] = {"", " serial", " tcp", " usb"};
    std::string out = std::string(names[c.dev]) + links[int(c.via)] + " repeatCnt " + std::to_string(c.repeat) +
                      " 读写频率 " + std::to_string(c.interval);
    if (c.via != Via::Usb) out += " baud " + std::to_string(c.baud);
    return out;
}

std::vector<Case> fullTable() {
    std::vector<Case> out;
    for (int dev : {1, 2, 3})
        for (Via via : {Via::Serial, Via::Tcp, Via::Usb}) {
            if (via == Via::Tcp && dev == 2) continue; // the press has no TCP link
            if (via == Via::Usb && dev == 3) continue; // nor the MX8 a USB one
            for (int repeat : {1, 2, 3, 10})
                for (int interval : {10, 50, 150}) {
                    if (via == Via::Usb) {
                        out.push_back({dev, via, repeat, interval, 0});
                        continue;
                    }
                    for (int baud : {4800, 9600, 19200, 115200}) out.push_back({dev, via, repeat, interval, baud});
                }
        }
    return out;
}

// One row of each kind that failed before, and the corners: the slowest line at the shortest interval
// with the smallest repeatCnt (also behind a serial-to-network converter), TCP, the largest repeatCnt,
// and both controllers over USB. The USB rows go first: once a test process has started a child
// (vuxsim, through QProcess's vfork-like clone, which shares the parent's memory until the exec),
// ThreadSanitizer no longer sees the locks the main thread takes, and the USB rows' reader threads
// then look like races under locks that are held.
std::vector<Case> ciTable() {
    return {{1, Via::Usb, 1, 10, 0},        {2, Via::Usb, 2, 50, 0},        {3, Via::Serial, 1, 10, 4800},
            {1, Via::Serial, 2, 50, 9600},  {2, Via::Serial, 3, 10, 115200}, {3, Via::Tcp, 1, 150, 19200},
            {1, Via::Tcp, 10, 10, 115200},  {3, Via::Serial, 10, 50, 19200}, {3, Via::Tcp, 1, 10, 4800}};
}

QString errorText() {
    return platform::fromGbk(QByteArray(GetErrorStr()));
}

// The controller at the other end of the link, made to fall silent and to answer again: vuxsim over a
// serial or TCP link, an in-process HID device answering through vuxsim's model over USB.
class Controller {
public:
    Controller(const Case& c, const testsupport::TempRuntime& rt) : m_usb(c.via == Via::Usb) {
        if (m_usb) {
            m_fake = std::make_shared<vux::hid::FakeHidBackend>();
            vux::hid::SetHidBackendForTests(m_fake);
            m_model = std::make_unique<usbtest::ModelDevice>(c.dev == 1 ? usbtest::Controller::Mx4
                                                                         : usbtest::Controller::Press);
            m_fake->plug(usbtest::controllerSpec(),
                         [this, answer = m_model->responder()](const QByteArray& out) {
                             return m_silent ? QList<QByteArray>{} : answer(out);
                         });
            return;
        }
        static const char* devices[] = {"", "mx4", "press", "mx8"};
        QStringList args = {QStringLiteral("--device"), QString::fromLatin1(devices[c.dev]), QStringLiteral("--baud"),
                            QString::number(c.baud)};
        if (c.via == Via::Tcp)
            args << QStringLiteral("--tcp") << QStringLiteral("0");
        else
            args << QStringLiteral("--pty") << rt.path() << QStringLiteral("--com") << QStringLiteral("7");
        m_sim = std::make_unique<SimProcess>(args);
    }
    ~Controller() {
        if (m_usb) vux::hid::SetHidBackendForTests(nullptr);
    }
    bool ready() const { return m_usb || m_sim->ready(); }
    std::string output() const { return m_sim ? m_sim->output().join(u'\n').toStdString() : std::string(); }
    QString tcpPort() const { return m_sim ? m_sim->endpoint() : QString(); }
    void silent(bool on) {
        if (m_usb)
            m_silent = on;
        else
            m_sim->command(on ? QStringLiteral("silent on") : QStringLiteral("silent off"));
    }

private:
    bool m_usb;
    bool m_silent = false;
    std::unique_ptr<SimProcess> m_sim;
    std::shared_ptr<vux::hid::FakeHidBackend> m_fake;
    std::unique_ptr<usbtest::ModelDevice> m_model;
};

void runCase(const Case& c) {
    SCOPED_TRACE(describe(c));
    TempRuntime rt;
    Controller controller(c, rt);
    ASSERT_TRUE(controller.ready()) << controller.output();
    const QString conn = QStringLiteral("连接参数");
    const bool tcp = c.via == Via::Tcp;
    rt.writeSetup({{conn, QStringLiteral("设备类型"), QString::number(c.dev)},
                   {conn, QStringLiteral("连接类型"), QString::number(int(c.via))},
                   {conn, QStringLiteral("串口"), QStringLiteral("7")},
                   {conn, QStringLiteral("波特率"), QString::number(c.via == Via::Usb ? 9600 : c.baud)},
                   {conn, QStringLiteral("网口地址"), QStringLiteral("127.0.0.1")},
                   {conn, QStringLiteral("端口号"), tcp ? controller.tcpPort() : QStringLiteral("8001")},
                   {conn, QStringLiteral("读写频率"), QString::number(c.interval)},
                   {conn, QStringLiteral("repeatCnt"), QString::number(c.repeat)}});
    ASSERT_EQ(Dll_Init(), 1);
    struct Freed {
        ~Freed() { Dll_Free(); } // before the controller goes, whatever stopped the case
    } freed;
    const bool mx4 = c.dev != 2;
    const QString timeout = c.via == Via::Usb ? (mx4 ? QStringLiteral("万能机USB连接超时") : QStringLiteral("压力机USB连接超时"))
                                              : (mx4 ? QStringLiteral("万能机连接超时") : QStringLiteral("压力机连接超时"));
    const auto moving = [] {
        R_Load();
        return waitUntil([] { return IsRefresh() == 1; }, 30000);
    };
    EXPECT_TRUE(moving()) << "no value at the start: " << errorText().toStdString();
    controller.silent(true);
    ASSERT_TRUE(waitUntil([&] { return errorText() == timeout; }, 40000)) << errorText().toStdString();
    // Through the reopens of the silence the text stands, and requests still go out.
    testsupport::pump(3 * c.interval + 200);
    EXPECT_EQ(errorText(), timeout);
    controller.silent(false);
    EXPECT_TRUE(moving()) << "no value after the silence: " << errorText().toStdString();
    EXPECT_TRUE(waitUntil([] { return errorText().isEmpty(); }, 5000)) << errorText().toStdString();
}

TEST(Liveness, EverySettingAnswersAgainAfterASilence) {
    const bool full = qEnvironmentVariableIntValue("QUARNEL_LIVENESS_FULL") == 1;
    std::vector<Case> table = full ? fullTable() : ciTable();
    // QUARNEL_LIVENESS_ROWS=text: only the rows of the whole table whose description holds the text.
    const std::string only = qEnvironmentVariable("QUARNEL_LIVENESS_ROWS").toStdString();
    if (!only.empty()) {
        table.clear();
        for (const Case& c : fullTable())
            if (describe(c).find(only) != std::string::npos) table.push_back(c);
    }
    RecordProperty("cases", int(table.size()));
    for (const Case& c : table) runCase(c);
}

} // namespace
