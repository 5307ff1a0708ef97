// The system backend (hidapi and udev) as far as a machine without HID devices allows, the report
// descriptor parser it relies on, and the device names of the messages.
#include "UsbFixture.h"

#include "links/hid/HidCtl.h"
#include "links/hid/ReportDescriptor.h"
#include "MonitorWindow.h"
#include "vux_dll.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QRandomGenerator>

using namespace vux;
using namespace vux::hid;
using testsupport::waitUntil;

namespace {

// Turns the hex text into bytes and hands the parser a pointer and an exact length, so the parser
// sees no terminator or spare bytes.
ReportLengths parse(const QByteArray& hex) {
    const QByteArray d = QByteArray::fromHex(hex);
    return ParseReportDescriptor(reinterpret_cast<const uint8_t*>(d.constData()), size_t(d.size()));
}

TEST(ReportDescriptor, LengthsIncludeTheReportIdByte) {
    struct Case {
        const char* name;
        const char* hex;
        bool numbered;
        int input, output, feature;
        // Defaults to true; only the truncated cases set it false, which the parser reports when
        // the bytes end inside an item.
        bool complete = true;
    };
    const Case cases[] = {
        // Vendor page, 64 bytes each way, no report ids: the controllers' own layout.
        {"vendor 64/64", "0600FF0901A101090215002600FF7508954081020903954091 02C0", false, 65, 65, 0},
        {"numbered: longest output report wins", "0600FF0901A10185017508950809019102850295200901910285039510090181 02C0", true,
         17, 33, 0},
        {"push and pop", "75089504A4951081 02B49102", false, 17, 5, 0},
        {"bits round up to bytes", "75019505810275039501810 1", false, 2, 0, 0},
        {"long item skipped", "FE0210AABB7508950291 02", false, 0, 3, 0},
        {"feature reports", "75089510B102", false, 0, 0, 17},
        {"huge sizes are capped", "77FFFFFFFF97FFFFFFFF9102", false, 0, kMaxReportLength, 0},
        {"truncated item", "750895", false, 0, 0, 0, false},
        {"truncated long item", "FE05", false, 0, 0, 0, false},
        {"empty", "", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Some case strings hold spaces between hex digits, so they are stripped before parsing;
        // fromHex would otherwise still accept them, but stripping keeps the input unambiguous.
        const ReportLengths r = parse(QByteArray(c.hex).replace(' ', ""));
        EXPECT_EQ(r.numbered, c.numbered);
        EXPECT_EQ(r.input, c.input);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.feature, c.feature);
        EXPECT_EQ(r.complete, c.complete);
    }
}

TEST(ReportDescriptor, RandomBytesNeverReadPastTheEnd) {
    // A fixed seed makes the 5000 inputs the same on every run, so a failure can be reproduced.
    QRandomGenerator rng(7);
    for (int i = 0; i < 5000; ++i) {
        // An exact-size heap copy, so a read past the end shows under the sanitizers.
        std::vector<uint8_t> d(size_t(rng.bounded(0, 80)));
        for (uint8_t& b : d) b = uint8_t(rng.bounded(256));
        const ReportLengths r = ParseReportDescriptor(d.data(), d.size());
        // Whatever the bytes, the reported lengths stay within kMaxReportLength, the same cap the
        // "huge sizes are capped" case expects.
        EXPECT_LE(r.output, kMaxReportLength);
        EXPECT_LE(r.input, kMaxReportLength);
    }
}

TEST(HidNames, DeviceNameAndDevText) {
    HidDeviceInfo d;
    d.vendorId = 0x0483;
    d.productId = 0x5750;
    EXPECT_EQ(DeviceName(d), QStringLiteral("Device VID=0483 PID=5750"));
    // DevText appends the vendor and product ids in decimal: 0x0483 is 1155 and 0x5750 is 22352.
    // With no strings set, the name fields stay empty after their labels.
    EXPECT_EQ(DevText(d), QStringLiteral("Device VID=0483 PID=5750Vid:1155,PID:22352,ProductName:,SerialNumber:,VendorName:"));
    d.productName = QStringLiteral(" Press ");
    d.serialNumber = QStringLiteral("SN7 ");
    d.vendorName = QStringLiteral(" Lab");
    EXPECT_EQ(DeviceName(d), QStringLiteral(" Press  (Serial=SN7 ). VID:1155 and PID:22352"));
    // DevText trims the surrounding spaces of each string field, while DeviceName keeps them as
    // they are, as " Press  (Serial=SN7 )" shows.
    EXPECT_EQ(DevText(d), QStringLiteral(" Press  (Serial=SN7 ). VID:1155 and PID:22352Vid:1155,PID:22352,ProductName:Press,"
                                         "SerialNumber:SN7,VendorName:Lab"));
    // The mask keeps the low 16 bits, 0xABCDE becoming 0xBCDE. With no product name, DeviceName
    // falls back to the four hex digits.
    d.vendorId = 0xABCDE & 0xFFFF;
    d.serialNumber.clear();
    d.productName.clear();
    EXPECT_EQ(DeviceName(d), QStringLiteral("Device VID=BCDE PID=5750"));
}

// The kernel's hidraw nodes on the buses hidapi serves (USB, Bluetooth, I2C, SPI), read from sysfs
// apart from hidapi and udev.
QStringList kernelHidrawNodes() {
    QStringList out;
    const QDir classDir(QStringLiteral("/sys/class/hidraw"));
    for (const QString& name : classDir.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
        QFile uevent(classDir.filePath(name) + QStringLiteral("/device/uevent"));
        if (!uevent.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : uevent.readAll().split('\n')) {
            if (!line.startsWith("HID_ID=")) continue;
            bool ok = false;
            // "HID_ID=" is seven characters, so mid(7, 4) takes the four hex digits that follow:
            // "HID_ID=0003:…" gives bus 3. A line that does not parse is skipped.
            const uint bus = line.mid(7, 4).toUInt(&ok, 16);
            if (ok && (bus == 0x03 || bus == 0x05 || bus == 0x18 || bus == 0x1C))
                out << QStringLiteral("/dev/") + name;
        }
    }
    // The result is sorted so it can be compared with the backend's paths, which are sorted the
    // same way.
    out.sort();
    return out;
}

TEST(HidSystem, EnumeratesWhatTheKernelLists) {
    const std::shared_ptr<HidBackend> backend = SystemHidBackend();
    const QList<HidDeviceInfo> devices = backend->enumerate();
    QStringList paths;
    for (const HidDeviceInfo& d : devices) {
        paths << d.path;
        EXPECT_GE(d.outputReportLength, 0);
        EXPECT_LE(d.outputReportLength, kMaxReportLength);
    }
    paths.sort();
    EXPECT_EQ(paths, kernelHidrawNodes()); // each node once, whatever its collections
    int error = 0;
    // A path with no node behind it must give a null device and a nonzero error code rather than
    // throw.
    EXPECT_EQ(backend->open(QStringLiteral("/dev/hidraw-quarnel-none"), &error), nullptr);
    EXPECT_NE(error, 0);

    // The controller on the real backend: its first scan, its monitor (when the system has one), its end.
    HidCtl ctl(nullptr, backend);
    // The controller scans in the background, so the test waits for the first scan to finish
    // before shutting down; on timeout the assertion fails.
    ASSERT_TRUE(waitUntil([&] { return !ctl.ScanPending(); }));
    ctl.Shutdown();
    EXPECT_TRUE(ctl.IsShutDown());
}

TEST(HidScan, EveryDeviceOnceWithItsIndexAndNoneBeyond) {
    auto fake = std::make_shared<FakeHidBackend>();
    const int controller = fake->plug(usbtest::controllerSpec(QStringLiteral("A1")));
    FakeHidSpec reader;
    reader.vendorId = 0x1234;
    reader.productId = 0x5678;
    reader.productName = QStringLiteral("Barcode Reader");
    fake->plug(reader);
    // The fake backend holds the two plugged devices in plug order, so their enumeration indices
    // are 0 and 1.
    HidCtl ctl(nullptr, fake);
    ASSERT_TRUE(waitUntil([&] { return !ctl.ScanPending(); }));

    QStringList seen;
    ctl.Enumerate([&](const HidDeviceInfo& d, int index) {
        seen << QString::number(index) + u':' + DeviceName(d);
        return true;
    });
    EXPECT_EQ(seen, QStringList({QStringLiteral("0:USB HID Controller (Serial=A1). VID:1155 and PID:22352"),
                                 QStringLiteral("1:Barcode Reader")}));
    // CheckOutByIndex uses the same numbering as Enumerate; indices past the end and negative ones
    // give null.
    const std::unique_ptr<HidDevice> second = ctl.CheckOutByIndex(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->info().productName, QStringLiteral("Barcode Reader"));
    EXPECT_EQ(ctl.CheckOutByIndex(2), nullptr);
    EXPECT_EQ(ctl.CheckOutByIndex(-1), nullptr);

    // The callback ends the scan; a pulled device is gone from the next one.
    int calls = 0;
    // The callback returns false on its first call, which ends the enumeration after one device.
    ctl.Enumerate([&](const HidDeviceInfo&, int) { return ++calls < 1; });
    EXPECT_EQ(calls, 1);
    fake->pull(controller);
    seen.clear();
    ctl.Enumerate([&](const HidDeviceInfo& d, int index) {
        seen << QString::number(index) + u':' + DeviceName(d);
        return true;
    });
    EXPECT_EQ(seen, QStringList({QStringLiteral("0:Barcode Reader")}));
    // After the pull, the reader moves to index 0 and index 1 no longer names a device.
    EXPECT_EQ(ctl.CheckOutByIndex(1), nullptr);

    ctl.Shutdown();
    calls = 0;
    // After Shutdown the callback is never called and no device can be checked out.
    ctl.Enumerate([&](const HidDeviceInfo&, int) { return ++calls > 0; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ctl.CheckOutByIndex(0), nullptr);
}

TEST(HidSystem, TheDriverStartsOverUsbOnTheSystemBackend) {
    // A null backend leaves the driver on the system backend, the hidapi and udev one, rather than
    // a fake.
    SetHidBackendForTests(nullptr);
    testsupport::TempRuntime rt;
    rt.writeSetup({{QStringLiteral("连接参数"), QStringLiteral("设备类型"), QStringLiteral("2")},
                   {QStringLiteral("连接参数"), QStringLiteral("连接类型"), QStringLiteral("3")},
                   {QStringLiteral("运行模式"), QStringLiteral("IsShow"), QStringLiteral("1")}});
    ASSERT_EQ(Dll_Init(), 1);
    LinkSession* s = LinkSession::current();
    ASSERT_TRUE(waitUntil([&] { return !s->Usb()->Ctl()->ScanPending(); }));
    // One "设备：" line per hidraw node of the machine; polling waits for the controller.
    auto* list = testsupport::monitorControl<QListWidget>("HistoryListBox");
    int listed = 0;
    for (int i = 0; i < list->count(); ++i)
        listed += list->item(i)->text().startsWith(QStringLiteral("设备：")) ? 1 : 0;
    EXPECT_EQ(qsizetype(listed), kernelHidrawNodes().size());
    // The listed devices, the kernel's hidraw nodes and the session's device list must all agree
    // in count.
    EXPECT_EQ(size_t(listed), s->Usb()->Devices().size());
    EXPECT_EQ(s->PollTimer()->objectName(), QStringLiteral("TM_YLJ"));
    // The poll timer runs even when no controller has been found yet, so polling begins once one
    // appears.
    EXPECT_TRUE(s->PollTimer()->isActive());
    EXPECT_EQ(Dll_Free(), 1);
}

} // namespace
