// Input reports as they come off the cable, good and bad, through the reader thread, the queue and
// the controllers' USB handlers: each is used, counted or dropped, never read past its end.
#include "UsbFixture.h"

#include "core/ShareMem.h"
#include "links/hid/HidCtl.h"
#include "MonitorWindow.h"
#include "vux_dll.h"

using namespace vux;
using namespace usbtest;
using testsupport::waitUntil;

namespace {

// This value is not one any case produces, so a field that was not written can be told from one
// that was.
constexpr float kUntouched = -7.0f;

// force, posi and extn are only compared when used is true; otherwise the check expects
// kUntouched, so the 0 in dropped cases is never read.
struct ReportCase {
    const char* name;
    QByteArray report;  // as hidapi hands it over (no report id byte)
    int revDelta;       // CntRev
    int dataDelta;      // Cnt12
    bool used;          // a value was taken: force (and, read-all, displacement and extension)
    float force, posi = kUntouched, extn = kUntouched;
};

// r is taken by value, so the caller's array stays as it was. index must lie inside r.
QByteArray withByte(QByteArray r, int index, quint8 value) {
    r[index] = char(value);
    return r;
}

struct Group {
    const char* name;
    Controller controller;
    bool readAll;
    QList<ReportCase> cases;
};

QList<Group> groups() {
    const QByteArray force = mx4Frame(0x01, 1234.5f);
    // Three 9-byte frames with codes 1, 2 and 4 make a 27-byte combined answer. The expected force
    // 12500, position 2.5 and extension 0.1 are 12.5 × 1000, 2500 / 1000 and 100 / 1000.
    const QByteArray combined = mx4Frame(0x01, 12.5f) + mx4Frame(0x02, 2500.0f) + mx4Frame(0x04, 100.0f);
    const QByteArray press = pressFrame(0, 12345);
    // A 65-byte report is dropped without even being counted. The other bad reports are counted
    // but give no value. In the press group, 12345 is expected as 123450, and index 10 holds the
    // frame's end mark.
    return {
        {"Mx4PerChannel", Controller::Mx4, false,
         {
             {"a 64-byte data report", dataReport(force), 1, 1, true, 1234.5f},
             {"65 data bytes: too long", dataReport(force, 65), 0, 0, false, 0},
             {"one byte", QByteArray(1, char(0x12)), 1, 1, false, 0},
             {"payload length past the report", withByte(report(0x12, force, 11), 1, 40), 1, 1, false, 0},
             {"payload shorter than a frame", report(0x12, force.left(5)), 1, 1, false, 0},
             {"wrong checksum", dataReport(withByte(force, 8, quint8(force[8]) + 1)), 1, 1, false, 0},
             {"unknown kind", report(0x33, force), 1, 0, false, 0},
         }},
        {"Mx4ReadAll", Controller::Mx4, true,
         {
             {"combined answer", dataReport(combined), 1, 1, true, 12500.0f, 2.5f, 0.1f},
             {"combined answer of 26 bytes", dataReport(combined.left(26)), 1, 1, false, 0},
             {"third frame with a wrong checksum", dataReport(withByte(combined, 26, quint8(combined[26]) ^ 1)), 1, 1, false, 0},
             {"frames out of order", dataReport(combined.mid(9, 9) + combined.left(9) + combined.mid(18)), 1, 1, false, 0},
             {"combined length past the report", report(0x12, combined).left(20), 1, 1, false, 0},
         }},
        {"Press", Controller::Press, false,
         {
             {"a data report", dataReport(press), 1, 1, true, 123450.0f},
             {"65 data bytes: too long", dataReport(press, 65), 0, 0, false, 0},
             {"payload length past the report", withByte(report(0x12, press, 13), 1, 30), 1, 1, false, 0},
             {"frame cut by the report's end", report(0x12, press).left(10), 1, 1, false, 0},
             {"no end mark", dataReport(withByte(press, 10, 0x5B)), 1, 1, false, 0},
             {"payload shorter than a frame", report(0x12, press.left(10)), 1, 1, false, 0},
         }},
    };
}

class UsbReports : public UsbFixture, public ::testing::WithParamInterface<int> {};

TEST_P(UsbReports, EachReportIsUsedOrDropped) {
    // groups() is rebuilt on each call, and the test parameter indexes into it.
    const Group g = groups()[GetParam()];
    ASSERT_TRUE(start(g.controller, {{QStringLiteral("运行模式"), QStringLiteral("是否读取全部数据"),
                                      g.readAll ? QStringLiteral("yes") : QStringLiteral("no")}}));
    const int dev = plugController(controllerSpec());
    // Stopping the timer means only injected reports arrive.
    pollTimer()->stop();
    ASSERT_TRUE(waitUntil([&] { return usb()->CurrentDevice() && usb()->CurrentDevice()->Reading(); }));

    for (const ReportCase& c : g.cases) {
        SCOPED_TRACE(c.name);
        State().StoreForce(kUntouched);
        State().fPosi = State().fExtn = kUntouched;
        // PollCmd is 0 in read-all mode and 1 otherwise.
        pUIShareMem->PollCmd = g.readAll ? 0 : 1;
        const int rev = State().CntRev, data = State().Cnt12, status = State().Cnt99;
        const qsizetype lines = history().size();
        fake->inject(dev, c.report);
        // A status report behind it: once it is counted, the report before it has been handled.
        fake->inject(dev, report(0x02, {}));
        ASSERT_TRUE(waitUntil([&] { return State().Cnt99 == status + 1; }));
        // The +1 is the status report that follows each case.
        EXPECT_EQ(State().CntRev, rev + c.revDelta + 1);
        EXPECT_EQ(State().Cnt12, data + c.dataDelta);
        EXPECT_EQ(R_Load(), c.used ? c.force : kUntouched);
        EXPECT_EQ(State().fPosi, c.used ? c.posi : kUntouched);
        EXPECT_EQ(State().fExtn, c.used ? c.extn : kUntouched);
        // Only a report that was used (and the status report) is shown.
        EXPECT_EQ(history().size(), lines + (c.used ? 2 : 1));
    }
}

// The range 0 to 3 must match the three groups.
INSTANTIATE_TEST_SUITE_P(Kinds, UsbReports, ::testing::Range(0, 3),
                         [](const auto& i) { return std::string(groups()[i.param].name); });

class UsbAcknowledgement : public UsbFixture {};

TEST_F(UsbAcknowledgement, SwitchesTheChannelAndFreesTheNextRequest) {
    ASSERT_TRUE(start(Controller::Mx4));
    const int dev = plugController(controllerSpec());
    pollTimer()->stop();
    ASSERT_TRUE(waitUntil([&] { return usb()->CurrentDevice()->Reading(); }));
    // The channel is set to 1 and the send state to blocked, so the switch and release can be
    // observed.
    pUIShareMem->UsbChannel = 1;
    pUIShareMem->CanSend = 0;
    pUIShareMem->NoReplyTicks = 9;
    fake->inject(dev, QByteArray(1, char(0x11))); // no length byte at all
    ASSERT_TRUE(waitUntil([] { return pUIShareMem->UsbChannel == 2; }));
    EXPECT_EQ(pUIShareMem->CanSend, 1);
    EXPECT_EQ(pUIShareMem->NoReplyTicks, 0);
    // The report id 00 comes first, then the single byte 11, with no length byte.
    EXPECT_EQ(history().last(), QStringLiteral("接收<-- 00 11 "));
}

} // namespace
