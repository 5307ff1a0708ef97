/*
 * Builds the harness for the driver's USB path: a fake HID backend installed for each test, a
 * setup file written before Dll_Init, and simulated controllers whose models answer each output
 * report. ModelDevice hands the command bytes of an output report, with a time from its own clock,
 * to a vuxsim model and returns the answer as a data report. start writes the setup rows,
 * initialises the driver and waits for the first scan. The accessors then reach the current
 * window, session, USB link and poll timer through their static current pointers, and the readers
 * parse the monitor's history list, LogInfo.ini and vuxsetup.ini afresh on each call. SetUp must
 * run before start, and TearDown frees the driver before it removes the backend.
 */
#include "UsbFixture.h"

#include "core/ShareMem.h"
#include "core/Status.h"
#include "links/hid/HidCtl.h"
#include "MonitorWindow.h"
#include "vux_dll.h"

#include <DeviceModel.h>
#include <IniFile.h>
#include <Mx4Model.h>
#include <PressModel.h>
#include <LoadCurves.h>

#include <QListWidget>

using namespace vux;

namespace usbtest {

// The length byte is the payload size cut to 8 bits. Padding is only added, never trimmed, so an
// oversized report keeps its full length. For example, kind 0x12 with a 9-byte payload and size 64
// gives 12 09, the 9 bytes, then 53 zeros.
QByteArray report(quint8 kind, const QByteArray& payload, int size) {
    QByteArray r;
    r.append(char(kind)).append(char(quint8(payload.size()))).append(payload);
    if (r.size() < size) r.append(size - r.size(), '\0');
    return r;
}

QByteArray dataReport(const QByteArray& payload, int size) { return report(0x12, payload, size); }

QByteArray mx4Frame(quint8 code, float value) { return vuxsim::Mx4Model::frame(code, value); }
QByteArray pressFrame(quint8 channel, qint32 value) { return vuxsim::PressModel::frame(channel, value); }

ModelDevice::ModelDevice(Controller c) {
    // The second argument to makeSpecimen is an empty parameter set.
    const auto kind = c == Controller::Mx4 ? vuxsim::SpecimenKind::Bar : vuxsim::SpecimenKind::Cube;
    std::shared_ptr<const vuxsim::Specimen> specimen = vuxsim::makeSpecimen(kind, {});
    if (c == Controller::Mx4)
        m_model = std::make_shared<vuxsim::Mx4Model>(specimen);
    else
        m_model = std::make_shared<vuxsim::PressModel>(specimen);
    // Answer times passed by the responder are seconds since m_clock started. Because the run is
    // started at -5.0, the model is already under way when the first request arrives.
    m_model->run().start(-5.0);
    m_clock.start();
}

ModelDevice::~ModelDevice() = default;

hid::FakeHidBackend::Responder ModelDevice::responder() {
    // The lambda captures this, so the ModelDevice must outlive every call the fake backend makes
    // to it.
    return [this](const QByteArray& out) -> QList<QByteArray> {
        // The device gets channel, count, command bytes.
        if (out.size() < 2) return {};
        // The count byte is bounded by the bytes that actually follow it. A count of 9 in a
        // 65-byte report takes 9 bytes; a count of 200 in a 10-byte report takes only 8.
        const int n = qMin(int(quint8(out[1])), int(out.size()) - 2);
        const QByteArray answer = m_model->answer(out.mid(2, n), double(m_clock.elapsed()) / 1000.0);
        // A command the model does not answer yields no input report and leaves m_answered
        // unchanged.
        if (answer.isEmpty()) return {};
        ++m_answered;
        return {dataReport(answer)};
    };
}

// Vendor and product id keep FakeHidSpec's defaults, and the tests expect these to be the ids the
// driver announces as the controller.
hid::FakeHidSpec controllerSpec(const QString& serial, int outputLength) {
    hid::FakeHidSpec s;
    s.productName = QStringLiteral("USB HID Controller");
    s.serialNumber = serial;
    s.vendorName = QStringLiteral("Lab Instruments");
    // The default of 65 is the size of the first write checked in the arrival test.
    s.outputReportLength = outputLength;
    return s;
}

void UsbFixture::SetUp() {
    fake = std::make_shared<hid::FakeHidBackend>();
    // This must happen before Dll_Init so that the driver's HID controller enumerates the fake
    // backend.
    hid::SetHidBackendForTests(fake);
}

void UsbFixture::TearDown() {
    // The driver is freed while the fake backend is still installed, so its readers stop against
    // the backend they opened.
    Dll_Free();
    hid::SetHidBackendForTests(nullptr);
}

bool UsbFixture::start(Controller c, const QList<QStringList>& extra) {
    const QString conn = QStringLiteral("连接参数"), mode = QStringLiteral("运行模式");
    // Each row is section, key, value. Device type 1 selects MX4 and 2 selects the press.
    QList<QStringList> entries = {
        {conn, QStringLiteral("设备类型"), c == Controller::Mx4 ? QStringLiteral("1") : QStringLiteral("2")},
        {conn, QStringLiteral("连接类型"), QStringLiteral("3")},
        {conn, QStringLiteral("读写频率"), QStringLiteral("10")},
        {mode, QStringLiteral("IsShow"), QStringLiteral("1")},
    };
    // Extra rows come after the defaults. The serial-link test relies on its later connection-type
    // row taking effect.
    entries += extra;
    rt.writeSetup(entries);
    // Dll_Init reports success as 1.
    if (Dll_Init() != 1) return false;
    // Waiting for the pending scan to end means that devices plugged before start are already
    // enumerated when start returns.
    return testsupport::waitUntil([this] { return usb() && !usb()->Ctl()->ScanPending(); });
}

TFrm_dll* UsbFixture::win() const { return TFrm_dll::current(); }
LinkSession* UsbFixture::session() const { return LinkSession::current(); }
// Both this accessor and pollTimer return null when there is no session, for example after
// Dll_Free.
hid::UsbLink* UsbFixture::usb() const { return session() ? session()->Usb() : nullptr; }
QTimer* UsbFixture::pollTimer() const { return session() ? session()->PollTimer() : nullptr; }

QStringList UsbFixture::history() const {
    QStringList out;
    const auto* list = testsupport::monitorControl<QListWidget>("HistoryListBox");
    // The list widget is only found while the monitor window exists, so otherwise the history is
    // empty.
    if (!list) return out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

bool UsbFixture::historyHas(const QString& line) const { return history().contains(line); }

QList<QPair<QString, QString>> UsbFixture::log() const {
    const platform::IniFile ini(rt.file(QStringLiteral("LogInfo.ini")));
    QList<QPair<QString, QString>> out;
    for (const QString& k : ini.readSectionKeys(QStringLiteral("Log")))
        out.append({k, ini.readString(QStringLiteral("Log"), k)});
    return out;
}

bool UsbFixture::logHasValue(const QString& value) const {
    for (const auto& [k, v] : log())
        if (v == value) return true;
    return false;
}

QString UsbFixture::status(const QString& key) const {
    return platform::IniFile(rt.file(QStringLiteral("vuxsetup.ini"))).readString(QStringLiteral("连接状态"), key);
}

QString UsbFixture::errorStr() const { return ErrorStrText(); }

bool UsbFixture::waitForPolling(int timeoutMs) {
    // The wait ends once at least four answers have been counted and the force read exceeds 1000.
    return testsupport::waitUntil([] { return State().CntRev >= 4 && R_Load() > 1000.0f; }, timeoutMs);
}

int UsbFixture::plugController(const hid::FakeHidSpec& desc, hid::FakeHidBackend::Responder r) {
    const int n = fake->plug(desc, std::move(r));
    // The wait matches the plugged serial, not just any device. Its result is ignored, so on a
    // timeout the index is still returned and later assertions fail instead.
    testsupport::waitUntil([this, desc] {
        return usb() && usb()->CurrentDevice() && usb()->CurrentDevice()->info().serialNumber == desc.serialNumber;
    });
    return n;
}

} // namespace usbtest
