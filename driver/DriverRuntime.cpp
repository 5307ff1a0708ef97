#include "DriverRuntime.h"

#include "core/Settings.h"
#include "core/ShareMem.h"
#include "core/Status.h"
#include "evaluation/CtrlData.h"
#include "CalibrationWindow.h"
#include "SettingsDialog.h"
#include "LinkSession.h"
#include "MonitorWindow.h"

#include <Clock.h>
#include <IniFile.h>

#include <QApplication>
#include <QPointer>
#include <algorithm>
#include <iterator>

namespace vux {

namespace {
// What the exports reach: the running driver's state, its session (links, polling, recorder), its
// monitor window and the step markers. Nothing else of the driver is process-wide but the state block.
struct Runtime {
    DriverState state;
    bool running = false;
    QString marker;
    QPointer<LinkSession> session;
    QPointer<TFrm_dll> window;
};
Runtime& runtime() {
    static Runtime r;
    return r;
}

class InitFailure : public std::exception {
public:
    explicit InitFailure(QString m) : msg(std::move(m)) {}
    QString msg;
};

// The session and window of an earlier run are inert; they go now that nothing refers to them.
void dropInert() {
    if (runtime().window) runtime().window->deleteLater();
    if (runtime().session) runtime().session->deleteLater();
    runtime().window = nullptr;
    runtime().session = nullptr;
}

void stopSessionAndWindow() {
    if (runtime().session) runtime().session->StopAll();
    if (runtime().window) runtime().window->StopAll();
}

void releaseStarted() {
    stopSessionAndWindow();
    dropInert();
    State().slFuncList.clear();
    UnmapBlock();
    CloseLog();
}
} // namespace

QString DriverMarker() { return runtime().marker; }
bool DriverRunning() { return runtime().running; }
DriverState& State() { return runtime().state; }

bool DriverInit() {
    // A second start without a stop restarts the driver.
    if (runtime().running) DriverFree();
    dropInert();
    try {
        runtime().marker = QStringLiteral("Start Open Map.");
        const MapResult map = MapBlock(BlockName(platform::clock().now()));
        runtime().marker = QStringLiteral("Create MapHandle:%1").arg(map.handle);
        if (!map.ok) throw InitFailure(map.message);
        runtime().marker = QStringLiteral("Get Map View.");
        TUIShareMem& b = *pUIShareMem;

        runtime().marker = QStringLiteral("Read Test Setup Params.");
        OpenLog();
        {
            // A start begins from a fresh state: it holds no force of the previous specimen, so that
            // specimen's last force cannot be read as this one's first. The register image stays while
            // the library is loaded (the calibration tables are read again when the link opens).
            DriverState fresh;
            std::copy(std::begin(State().fRegs), std::end(State().fRegs), std::begin(fresh.fRegs));
            fresh.ErrorStr = State().ErrorStr;
            State() = std::move(fresh);
        }
        b.LastCmd = kLastCmdRef;
        b.ErrorStr = kErrorStrRef;
        QString error;
        // One parse of vuxsetup.ini serves every key the start reads.
        const platform::IniFile setup(SetupIniPath());
        if (!ReadSettings(setup, b, kStartRepeatFactor, &error)) throw InitFailure(error);
        ReadStartOnlySettings(setup, b);
        ReadExtnAndReadAll(setup, b);

        WriteStartStatus(QStringLiteral("Dll_Init"));
        b.ReadFM = 0;
        b.ReadSpeed = 0;
        b.slFuncList = kFuncListRef;

        const bool combined = b.DevType == int(Device::Mx4) && b.ReadAll;
        b.PollCmd = combined ? 0 : 1;
        b.NextPollCmd = combined ? 0 : 2;
        b.NoReplyTicks = 0;
        b.CanSend = 1;
        b.ClearReq = 0;
        State().bRefresh = 1;

        runtime().marker = QStringLiteral("Frm_dll Create.");
        runtime().session = new LinkSession(State());
        runtime().window = new TFrm_dll(runtime().session);
        runtime().running = true;

        runtime().marker = QStringLiteral("Frm_dll Show.");
        // Cleared before the link opens, so a failed open stays readable through GetErrorStr.
        SetErrorStr(QString());
        runtime().window->PlaceOnStart();
        runtime().session->InitialLinkControl();

        runtime().marker = QStringLiteral("End Init.");
        return true;
    } catch (const InitFailure& f) {
        WriteErrorState(QStringLiteral("初始化失败：") + f.msg + QStringLiteral("Locate：") + runtime().marker,
                        QStringLiteral("连接失败"));
        SetErrorStr(f.msg);
    } catch (const std::exception& e) {
        const QString msg = QString::fromLocal8Bit(e.what());
        WriteErrorState(QStringLiteral("初始化失败：") + msg + QStringLiteral("Locate：") + runtime().marker,
                        QStringLiteral("连接失败"));
        SetErrorStr(msg);
    }
    // Everything the start created goes, so a later start can succeed.
    releaseStarted();
    runtime().running = false;
    return false;
}

bool DriverFree() {
    bool result = false;
    try {
        runtime().marker = QStringLiteral("Close Comm and Socket.");
        WriteStartStatus(QStringLiteral("Dll_Free"));
        stopSessionAndWindow();
        State().slFuncList.clear();
        runtime().marker = QStringLiteral("UnMap");
        UnmapBlock();
        result = true;
        CloseLog();
        runtime().marker = QStringLiteral("End.");
    } catch (const std::exception& e) {
        WriteStatus(kErrorCodeKey, QStringLiteral("Dll_close异常：") + QString::fromLocal8Bit(e.what()) +
                                       QStringLiteral("_Locate：") + runtime().marker);
    }
    runtime().running = false;
    return result;
}

void DriverSetDebug(bool on) {
    if (runtime().running && runtime().window) runtime().window->SetDebugMode(on);
}

void DriverShowSettings() {
    if (!QApplication::instance()) return;
    LinkSession* session = runtime().running ? runtime().session.data() : nullptr;
    TFrm_setParam dlg(session);
    QObject::connect(&dlg, &TFrm_setParam::calibrationRequested, &dlg,
                     [&dlg] { RunCalibrationWindow(runtime().running ? runtime().session.data() : nullptr, &dlg); });
    dlg.exec();
}

const char* CtrlDataText(float diameter) {
    static QByteArray text;
    const TUIShareMem* b = pUIShareMem;
    if (!b) return nullptr;
    CtrlDataInput in;
    in.DevType = b->DevType;
    in.ReadFM = b->ReadFM != 0;
    in.x = diameter;
    in.fFM = State().fFM;
    in.fReH = State().fReH;
    in.fReL = State().fReL;
    in.mx8Evaluated = State().Mx8Evaluated;
    in.mx8Recording = b->TestState == kStateRunning;
    text = BuildCtrlData(in);
    return text.isEmpty() ? nullptr : text.constData();
}

} // namespace vux
