// The USB link end to end: the exports, the hidden window and the HID controller against in-process
// devices that answer through the controller models.
#include "UsbFixture.h"

#include "core/ShareMem.h"
#include "core/Status.h"
#include "links/hid/HidCtl.h"
#include "MonitorWindow.h"
#include "vux_dll.h"

#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace vux;
using namespace usbtest;
using testsupport::pump;
using testsupport::waitUntil;

namespace {

// This is the C library's text for the errno code, decoded from the local 8-bit encoding, as it
// appears after the driver's error prefixes.
QString sysMessage(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// This is the name the driver shows for controllerSpec() with its default serial 0001.
const QString kControllerName = QStringLiteral("USB HID Controller (Serial=0001). VID:1155 and PID:22352");

class UsbLink : public UsbFixture {};

// The suite is run once per controller type, through the instantiation below.
class UsbArrival : public UsbFixture, public ::testing::WithParamInterface<Controller> {};

TEST_P(UsbArrival, ArrivalStartsPollingAndLiveValuesArrive) {
    const Controller c = GetParam();
    ASSERT_TRUE(start(c));
    // Nothing is plugged at the first scan, so this test covers a device arriving after start.
    EXPECT_EQ(usb()->CurrentDevice(), nullptr);
    ModelDevice model(c);
    const hid::FakeHidSpec desc = controllerSpec();
    // The device is plugged directly rather than through plugController, and waitForPolling covers
    // the wait for it.
    const int dev = fake->plug(desc, model.responder());
    ASSERT_TRUE(waitForPolling());

    // The arrival event and the scan's device listing each add their own history line.
    EXPECT_TRUE(historyHas(QStringLiteral("Arrival of ") + kControllerName));
    EXPECT_TRUE(historyHas(QStringLiteral("设备：") + kControllerName));
    hid::HidDeviceInfo info = usb()->CurrentDevice()->info();
    EXPECT_TRUE(logHasValue(QStringLiteral("插上USB设备：") + hid::DevText(info)));
    EXPECT_TRUE(logHasValue(QStringLiteral("设备：") + kControllerName + QStringLiteral("Vid:1155,PID:22352")));
    QTimer* poll = pollTimer();
    // The poll timer's object name depends on the controller type.
    EXPECT_EQ(poll->objectName(), c == Controller::Mx4 ? QStringLiteral("TM_WNJ") : QStringLiteral("TM_YLJ"));
    EXPECT_TRUE(poll->isActive());
    EXPECT_TRUE(usb()->CurrentDevice()->Reading());

    // The first request: report id 0, channel 1, the byte count and the poll frame of the controller.
    const QList<QByteArray> writes = fake->writes(dev);
    ASSERT_FALSE(writes.isEmpty());
    const QByteArray first = writes.first();
    // The write is padded to the output report length of 65 bytes.
    ASSERT_EQ(first.size(), 65);
    const QByteArray frame = c == Controller::Mx4 ? testsupport::hex(QStringLiteral("FD 07 01 00 00 00 00 00 05"))
                                                  : testsupport::hex(QStringLiteral("A5 00 00 00 00 04 00 00 00 00 5A"));
    // The report id is 0, the channel is 1, and the frame length follows. The MX4 frame is 9
    // bytes, so the prefix is 00 01 09, followed by 65-3-9 = 53 zeros.
    EXPECT_EQ(first.left(3), QByteArray::fromHex("0001") + char(frame.size()));
    EXPECT_EQ(first.mid(3, frame.size()), frame);
    EXPECT_EQ(first.mid(3 + frame.size()), QByteArray(65 - 3 - frame.size(), '\0'));
    // Answers are shown as they came, report id first.
    const QStringList h = history();
    // Received lines start with the report id 00, then the data report kind 12.
    EXPECT_TRUE(std::any_of(h.begin(), h.end(), [](const QString& l) { return l.startsWith(QStringLiteral("接收<-- 00 12 ")); }));
    EXPECT_GT(State().CntSend, 0);
    // The monitor's send field mirrors CntSend.
    EXPECT_EQ(testsupport::monitorControl<QLineEdit>("Et_Send")->text(), QString::number(State().CntSend));
}

INSTANTIATE_TEST_SUITE_P(Controllers, UsbArrival, ::testing::Values(Controller::Mx4, Controller::Press),
                         [](const auto& i) { return i.param == Controller::Mx4 ? "Mx4" : "Press"; });

TEST_F(UsbLink, RemovalStopsBothPollTimersAndANewArrivalResumes) {
    ASSERT_TRUE(start(Controller::Mx4));
    ModelDevice model(Controller::Mx4);
    const int dev = plugController(controllerSpec(), model.responder());
    ASSERT_TRUE(waitForPolling());
    const hid::HidDeviceInfo info = usb()->CurrentDevice()->info();

    // A state removal must reset: both timers running, channel 2, an answer outstanding.
    pollTimer()->start();
    pUIShareMem->UsbChannel = 2;
    pUIShareMem->CanSend = 0;
    pUIShareMem->NoReplyTicks = 33;
    // The device is pulled first, so the following send meets a missing device and its write
    // fails.
    fake->pull(dev);
    // A request on its way while the device goes: the write fails and says why.
    session()->Send_USB_Data(Command::FromText(QStringLiteral("FD 07 01 00 00 00 00 00 05")));
    const QString gone = QStringLiteral("WRITE ERROR: ") + sysMessage(ENODEV) + QStringLiteral(" (13)");
    // The same text goes to the last history line and to the error string.
    EXPECT_EQ(history().last(), gone);
    EXPECT_EQ(errorStr(), gone);
    // The timer stops later, when the removal is handled, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return !pollTimer()->isActive(); }));
    EXPECT_EQ(pUIShareMem->UsbChannel, 1);
    EXPECT_EQ(pUIShareMem->CanSend, 1);
    EXPECT_EQ(pUIShareMem->NoReplyTicks, 0);
    EXPECT_EQ(usb()->CurrentDevice(), nullptr);
    EXPECT_TRUE(usb()->Devices().empty());
    EXPECT_TRUE(historyHas(QStringLiteral("Removal of ") + kControllerName));
    EXPECT_TRUE(logHasValue(QStringLiteral("拔出USB设备：") + hid::DevText(info)));
    // For 100 ms of event pumping after removal, nothing is sent.
    const int sent = State().CntSend;
    pump(100);
    EXPECT_EQ(State().CntSend, sent);

    // Plugged in again: the scan finds it and polling resumes.
    const int again = fake->plug(controllerSpec(), model.responder());
    // More than three new sends after the removal shows that the poll timer has restarted.
    ASSERT_TRUE(waitUntil([&] { return State().CntSend > sent + 3; }));
    EXPECT_TRUE(pollTimer()->isActive());
    // The return value is dropped before the wait on IsRefresh below.
    R_Load();
    EXPECT_TRUE(waitUntil([] { return IsRefresh() == 1; }));
    // The writes go to the new device index, not to the pulled one.
    EXPECT_FALSE(fake->writes(again).isEmpty());
}

TEST_F(UsbLink, OtherIdsAreNotAnnouncedButTheScanListsThem) {
    ASSERT_TRUE(start(Controller::Mx4));
    hid::FakeHidSpec other;
    other.vendorId = 0x1234;
    other.productId = 0x5678;
    other.productName = QStringLiteral("Barcode Reader");
    // The device is plugged with no responder, since the driver is not expected to write to it.
    fake->plug(other);
    ASSERT_TRUE(waitUntil([&] { return historyHas(QStringLiteral("设备：Barcode Reader")); }));
    // A device with foreign ids gets no arrival line.
    for (const QString& line : history()) EXPECT_FALSE(line.startsWith(QStringLiteral("Arrival of"))) << line.toStdString();
    // The ids appear in decimal after the name: 0x1234 is 4660 and 0x5678 is 22136.
    EXPECT_TRUE(logHasValue(QStringLiteral("设备：Barcode ReaderVid:4660,PID:22136")));
    for (const auto& [key, value] : log()) EXPECT_FALSE(value.startsWith(QStringLiteral("插上USB设备"))) << value.toStdString();
    EXPECT_EQ(usb()->CurrentDevice(), nullptr);
    ASSERT_EQ(usb()->Devices().size(), 1u);
    // The foreign device is listed but is neither the current device nor being read.
    EXPECT_FALSE(usb()->Devices().front()->Reading());

    // Without a product name the ids name the device.
    hid::FakeHidSpec bare;
    bare.vendorId = 0x0a12;
    bare.productId = 0x0001;
    fake->plug(bare);
    // Without a product name, the ids are shown as four uppercase hex digits, so 0x0a12 becomes
    // 0A12.
    EXPECT_TRUE(waitUntil([&] { return historyHas(QStringLiteral("设备：Device VID=0A12 PID=0001")); }));
}

TEST_F(UsbLink, TheFirstOfTwoMatchingDevicesIsUsed) {
    // Both devices are plugged before start, so the first scan enumerates them together.
    const int a = fake->plug(controllerSpec(QStringLiteral("A1")));
    const int b = fake->plug(controllerSpec(QStringLiteral("B2")));
    ASSERT_TRUE(start(Controller::Mx4));
    ASSERT_TRUE(waitUntil([&] { return usb()->CurrentDevice() && !fake->writes(a).isEmpty(); }));
    EXPECT_EQ(usb()->CurrentDevice()->info().serialNumber, QStringLiteral("A1"));
    EXPECT_TRUE(usb()->CurrentDevice()->Reading());
    ASSERT_EQ(usb()->Devices().size(), 2u);
    // The second matching device is listed but not read.
    EXPECT_FALSE(usb()->Devices()[1]->Reading());
    pump(50);
    // 50 ms of pumping with polling active still leaves B2 without a single write.
    EXPECT_TRUE(fake->writes(b).isEmpty());
    // Both were announced at the first scan, in enumeration order.
    const QStringList h = history();
    const qsizetype ia = h.indexOf(QStringLiteral("设备：USB HID Controller (Serial=A1). VID:1155 and PID:22352"));
    const qsizetype ib = h.indexOf(QStringLiteral("设备：USB HID Controller (Serial=B2). VID:1155 and PID:22352"));
    ASSERT_GE(ia, 0);
    // The B2 line must come after A1, matching the order in which they were plugged.
    EXPECT_GT(ib, ia);
}

TEST_F(UsbLink, ADeviceWithoutAccessGetsNoHandlerAndTheTimeOutFollows) {
    ModelDevice model(Controller::Mx4);
    hid::FakeHidSpec desc = controllerSpec();
    // With readWrite false, the device is found but gets no report handler, and its writes fail.
    desc.readWrite = false;
    const int dev = fake->plug(desc, model.responder());
    // repeatCnt 1: the time-out after 6 ticks without an answer.
    ASSERT_TRUE(start(Controller::Mx4, {{QStringLiteral("连接参数"), QStringLiteral("repeatCnt"), QStringLiteral("1")}}));
    ASSERT_TRUE(waitUntil([&] { return usb()->CurrentDevice() != nullptr; }));
    // Without a report handler, no reader thread is started.
    EXPECT_FALSE(usb()->CurrentDevice()->HasReportHandler());
    EXPECT_FALSE(usb()->CurrentDevice()->Reading());

    // sawChannel2 is latched across checks, since UsbChannel can change again before the time-out
    // text appears. Both conditions must be met.
    bool sawChannel2 = false;
    ASSERT_TRUE(waitUntil([&] {
        sawChannel2 = sawChannel2 || pUIShareMem->UsbChannel == 2;
        return sawChannel2 && errorStr() == QStringLiteral("万能机USB连接超时");
    }));
    EXPECT_EQ(status(QStringLiteral("错误代码")), QStringLiteral("万能机USB连接超时"));
    // The failed write is logged with EACCES's text and the suffix shown.
    EXPECT_TRUE(historyHas(QStringLiteral("WRITE ERROR: ") + sysMessage(EACCES) + QStringLiteral(" (D)")));
    // Nothing it sends is read.
    fake->inject(dev, dataReport(mx4Frame(0x01, 1234.5f)));
    pump(100);
    EXPECT_EQ(State().CntRev, 0);
    EXPECT_EQ(model.answered(), 0);
}

TEST_F(UsbLink, OutputReportLayout) {
    // Report length 20: 17 command bytes fit.
    ASSERT_TRUE(start(Controller::Mx4));
    // A report length of 20 leaves room for the report id, channel, count and 17 command bytes.
    const int dev = plugController(controllerSpec(QStringLiteral("0001"), 20));
    ASSERT_NE(usb()->CurrentDevice(), nullptr);
    // The timer is stopped so that the only write in each case comes from Send_USB_Data.
    pollTimer()->stop();
    struct Case {
        const char* text;
        bool charge;
        int channel; // UsbChannel before the send
        QByteArray bytes; // after report id and channel
    };
    const QByteArray long20 = QByteArray::fromHex("0102030405060708090A0B0C0D0E0F1011121314");
    // "ABC" parses to AB C0, so an odd trailing digit gets a zero nibble. Surrounding blanks are
    // ignored. Twenty bytes send count 20 but only 17 bytes. With charge unchecked, 11 bytes go
    // out on channel 2 with 6 zeros of padding.
    const Case cases[] = {
        {"ABC", true, 1, QByteArray::fromHex("02ABC0") + QByteArray(15, '\0')},
        {" FD 07 01 00 00 00 00 00 05 ", true, 2, QByteArray::fromHex("09FD0701000000000005") + QByteArray(8, '\0')},
        {"0102030405060708090A0B0C0D0E0F1011121314", true, 1, char(20) + long20.left(17)},
        {"A5 00 00 00 00 04 00 00 00 00 5A", false, 1, QByteArray::fromHex("0BA50000000004000000005A") + QByteArray(6, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Writes are cleared for each case, so exactly one write per send can be checked.
        fake->clearWrites(dev);
        testsupport::monitorControl<QCheckBox>("CB_Charge")->setChecked(c.charge);
        pUIShareMem->UsbChannel = c.channel;
        const int sent = State().CntSend, ones = State().Cnt01;
        session()->Send_USB_Data(Command::FromText(QString::fromLatin1(c.text)));
        const QList<QByteArray> writes = fake->writes(dev);
        ASSERT_EQ(writes.size(), 1);
        const QByteArray r = writes.first();
        ASSERT_EQ(r.size(), 20);
        // With charge checked, the preset channel is used; otherwise channel 2 is forced, and
        // UsbChannel is left at 2.
        const int channel = c.charge ? c.channel : 2;
        EXPECT_EQ(r.left(2), QByteArray::fromHex("00") + char(channel));
        EXPECT_EQ(r.mid(2), c.bytes);
        // LastCmd keeps the text as given, blanks included.
        EXPECT_EQ(State().LastCmd.text(), QString::fromLatin1(c.text));
        EXPECT_EQ(pUIShareMem->UsbChannel, channel);
        EXPECT_EQ(State().CntSend, sent + 1);
        // Cnt01 counts only sends on channel 1.
        EXPECT_EQ(State().Cnt01, ones + (channel == 1 ? 1 : 0));
        EXPECT_EQ(testsupport::monitorControl<QLineEdit>("Et_01")->text(), QString::number(State().Cnt01));
        // The monitor shows the report from byte 1 on, at most 14 bytes.
        QString line = QStringLiteral("发送--> ");
        // Byte 0, the report id, is not shown. Each shown byte is two uppercase hex digits
        // followed by a blank.
        for (int k = 1; k <= 14; ++k) line += QString::asprintf("%.2X ", unsigned(quint8(r[k])));
        EXPECT_EQ(history().last(), line);
    }
}

TEST_F(UsbLink, AnInvalidCommandTextSendsNothingAndIsLogged) {
    ASSERT_TRUE(start(Controller::Mx4));
    const int dev = plugController(controllerSpec());
    pollTimer()->stop();
    fake->clearWrites(dev);
    // The G is not a hex digit, so the text parses to no command and nothing is written.
    session()->Send_USB_Data(Command::FromText(QStringLiteral("FD 0G 01")));
    EXPECT_TRUE(fake->writes(dev).isEmpty());
    // The expected text is the device's arrival entry, built the same way as the driver's log
    // value.
    const QString value = QStringLiteral("插上USB设备：") + hid::DevText(usb()->CurrentDevice()->info());
    EXPECT_EQ(errorStr(), value);
    const auto entries = log();
    ASSERT_FALSE(entries.isEmpty());
    // The key's trailing blank does not survive the INI file.
    EXPECT_TRUE(entries.last().first.endsWith(QStringLiteral("HidCtlArrival Error:")));
    EXPECT_EQ(entries.last().second, value);
}

TEST_F(UsbLink, SendWithoutADeviceChangesNothing) {
    ASSERT_TRUE(start(Controller::Mx4));
    pollTimer()->stop();
    ASSERT_EQ(usb()->CurrentDevice(), nullptr);
    // LastCmd is preset, so any overwrite by the send would show.
    State().LastCmd = Command::FromText(QStringLiteral("FD 07 02 00 00 00 00 00 06"));
    pUIShareMem->UsbChannel = 1;
    testsupport::monitorControl<QCheckBox>("CB_Charge")->setChecked(false);
    const QStringList before = history();
    session()->Send_USB_Data(Command::FromText(QStringLiteral("FD 07 01 00 00 00 00 00 05")));
    // Without a device, the command, channel, send count and history all stay as they were.
    EXPECT_EQ(State().LastCmd.text(), QStringLiteral("FD 07 02 00 00 00 00 00 06"));
    EXPECT_EQ(pUIShareMem->UsbChannel, 1);
    EXPECT_EQ(State().CntSend, 0);
    EXPECT_EQ(history(), before);
}

TEST_F(UsbLink, AFailedWriteIsRecordedAndPollingGoesOn) {
    // A long time-out, so its text does not replace the write error's before it is read.
    ASSERT_TRUE(start(Controller::Mx4, {{QStringLiteral("连接参数"), QStringLiteral("repeatCnt"), QStringLiteral("100")}}));
    ModelDevice model(Controller::Mx4);
    const int dev = plugController(controllerSpec(), model.responder());
    ASSERT_TRUE(waitForPolling());
    // Every write to the device fails with EIO until failWrites is called again with 0.
    fake->failWrites(dev, EIO);
    const QString line = QStringLiteral("WRITE ERROR: ") + sysMessage(EIO) + QStringLiteral(" (5)");
    ASSERT_TRUE(waitUntil([&] { return historyHas(line); }));
    // The failure is also stored in vuxsetup.ini, together with a failed connection state.
    EXPECT_EQ(status(QStringLiteral("错误代码")), line);
    EXPECT_EQ(status(QStringLiteral("状态")), QStringLiteral("连接失败"));
    EXPECT_EQ(errorStr(), line);
    EXPECT_TRUE(pollTimer()->isActive());
    // The device takes requests again: the timer has kept supervising and polling goes on.
    const int received = State().CntRev;
    // An error code of 0 lets writes succeed again.
    fake->failWrites(dev, 0);
    EXPECT_TRUE(waitUntil([&] { return State().CntRev > received + 3; }));
}

TEST_F(UsbLink, AFailedReadIsReported) {
    ASSERT_TRUE(start(Controller::Mx4));
    const int dev = plugController(controllerSpec());
    // The wait is for the reader thread, because failRead acts on its next read.
    ASSERT_TRUE(waitUntil([&] { return usb()->CurrentDevice()->Reading(); }));
    pollTimer()->stop(); // no time-out text in between
    fake->failRead(dev, EIO);
    const QString line = QStringLiteral("READ ERROR: ") + sysMessage(EIO) + QStringLiteral(" (5)");
    ASSERT_TRUE(waitUntil([&] { return historyHas(line); }));
    // A failed read is reported through the device-change path, not under a read prefix.
    const QString value = QStringLiteral("USB设备发生变化：") + hid::DevText(usb()->CurrentDevice()->info());
    EXPECT_EQ(errorStr(), value);
    bool logged = false;
    // Only the end of the key is matched, because keys carry a prefix before the handler name.
    for (const auto& [key, v] : log()) logged = logged || (key.endsWith(QStringLiteral("HidCtlDeviceChange Error:")) && v == value);
    EXPECT_TRUE(logged);
}

TEST_F(UsbLink, NumberedReportsKeepTheirId) {
    ASSERT_TRUE(start(Controller::Mx4));
    hid::FakeHidSpec desc = controllerSpec();
    // With numbered reports, injected data carries the report id as its first byte.
    desc.numberedReports = true;
    const int dev = plugController(desc);
    pollTimer()->stop();
    ASSERT_TRUE(waitUntil([&] { return usb()->CurrentDevice()->Reading(); }));
    // A device with numbered reports sends its id first; the handler gets it as the report id.
    fake->inject(dev, char(0x05) + dataReport(mx4Frame(0x01, 777.5f), 20));
    // The exact comparison holds because 777.5 is exactly representable as a float.
    ASSERT_TRUE(waitUntil([] { return R_Load() == 777.5f; }));
    const QStringList h = history();
    // The history line shows id 05, kind 12, and 09 as the 9-byte length of an MX4 frame.
    EXPECT_TRUE(std::any_of(h.begin(), h.end(),
                            [](const QString& l) { return l.startsWith(QStringLiteral("接收<-- 05 12 09 FD 07 01 ")); }));
    // A report that is only its id has no data: counted, nothing else.
    const int rev = State().CntRev;
    fake->inject(dev, QByteArray(1, char(0x05)));
    // This second report is a status report with an empty payload, padded to 4 bytes.
    fake->inject(dev, char(0x05) + report(0x02, {}, 4));
    // Cnt99 reaches 1 only through this test's status report, since polling was stopped before any
    // arrived.
    ASSERT_TRUE(waitUntil([] { return State().Cnt99 == 1; }));
    EXPECT_EQ(State().CntRev, rev + 2);
}

TEST_F(UsbLink, DllFreeStopsEveryReaderAndLateEventsAreDropped) {
    ASSERT_TRUE(start(Controller::Mx4));
    ModelDevice model(Controller::Mx4);
    const int dev = plugController(controllerSpec(), model.responder());
    ASSERT_TRUE(waitForPolling());
    EXPECT_GE(fake->openHandles(dev), 1);
    // A QPointer becomes null if the old session is deleted, which the last check allows for.
    QPointer<LinkSession> old = session();

    // Dll_Free reports success as 1.
    ASSERT_EQ(Dll_Free(), 1);
    // Every reader has stopped and every node is closed before the block went.
    EXPECT_EQ(fake->openHandles(dev), 0);
    EXPECT_EQ(fake->closedWhileReading(), 0);
    EXPECT_TRUE(old->Usb()->Ctl()->IsShutDown());
    const float last = R_Load();
    const int rev = State().CntRev;
    // None of the events that follow may reach the old session: the load, the receive count and
    // the old device list all stay unchanged.
    fake->inject(dev, dataReport(mx4Frame(0x01, 99.0f)));
    fake->pull(dev);
    // Serial 0002 is plugged while the driver is freed, so only the next start can find it.
    fake->plug(controllerSpec(QStringLiteral("0002")), model.responder());
    pump(150);
    EXPECT_EQ(R_Load(), last);
    EXPECT_EQ(State().CntRev, rev);
    EXPECT_TRUE(old->Usb()->Devices().empty());

    // A new start works with a window of its own; the old one stays inert.
    ASSERT_TRUE(start(Controller::Mx4));
    // A second start creates a new session rather than reusing the old one.
    EXPECT_NE(session(), old.data());
    ASSERT_TRUE(waitForPolling());
    EXPECT_EQ(usb()->CurrentDevice()->info().serialNumber, QStringLiteral("0002"));
    EXPECT_TRUE(!old || old->Usb()->Devices().empty());
}

TEST_F(UsbLink, ASerialLinkLeavesItsPollingAlone) {
    // The controller on a serial port (which does not open here), its USB cable plugged in as well.
    rt.writeFile(QStringLiteral("Com1"), QByteArray());
    const int dev = fake->plug(controllerSpec());
    // These rows come after the defaults and switch the connection to the serial port.
    ASSERT_TRUE(start(Controller::Mx4, {{QStringLiteral("连接参数"), QStringLiteral("连接类型"), QStringLiteral("1")},
                                        {QStringLiteral("连接参数"), QStringLiteral("串口"), QStringLiteral("1")}}));
    ASSERT_TRUE(waitUntil([&] { return usb()->CurrentDevice() != nullptr; }));
    // Shown and logged as always, but no USB polling is started and nothing is written.
    EXPECT_TRUE(historyHas(QStringLiteral("Arrival of ") + kControllerName));
    EXPECT_TRUE(logHasValue(QStringLiteral("插上USB设备：") + hid::DevText(usb()->CurrentDevice()->info())));
    // Arrival is shown and logged, but the poll timer stays stopped.
    EXPECT_FALSE(pollTimer()->isActive());
    // NoReplyTicks is preset to 5; on a serial link, a USB removal leaves it as it was.
    pUIShareMem->NoReplyTicks = 5;
    fake->pull(dev);
    ASSERT_TRUE(waitUntil([&] { return usb()->CurrentDevice() == nullptr && usb()->Devices().empty(); }));
    EXPECT_EQ(pUIShareMem->NoReplyTicks, 5);
    EXPECT_TRUE(fake->writes(dev).isEmpty());
}

} // namespace
