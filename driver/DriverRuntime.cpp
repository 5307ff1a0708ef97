#include "DriverRuntime.h"

#include "core/Settings.h"
#include "core/ShareMem.h"
#include "core/Status.h"
#include "evaluation/CtrlData.h"
#include "protocols/press/PressProtocol.h"
#include "ut_BD.h"
#include "ut_SetParam.h"
#include "ut_dll.h"

#include <Clock.h>

#include <QApplication>
#include <QPointer>

namespace vux {

bool Mx8Evaluated = false;

namespace {
bool g_running = false;
QString g_marker;
QPointer<TFrm_dll> g_window;

class InitFailure : public std::exception {
public:
    explicit InitFailure(QString m) : msg(std::move(m)) {}
    QString msg;
};

void releaseStarted() {
    if (g_window) {
        g_window->StopAll();
        g_window->deleteLater();
    }
    g_window = nullptr;
    texts().slFuncList.clear();
    UnmapBlock();
    CloseLog();
}
} // namespace

QString DriverMarker() { return g_marker; }
bool DriverRunning() { return g_running; }

bool DriverInit() {
    // A second start without a stop restarts the driver.
    if (g_running) DriverFree();
    // The window of an earlier run is inert; it goes now that nothing refers to it.
    if (g_window) {
        g_window->deleteLater();
        g_window = nullptr;
    }
    try {
        g_marker = QStringLiteral("Start Open Map.");
        const MapResult map = MapBlock(BlockName(platform::clock().now()));
        g_marker = QStringLiteral("Create MapHandle:%1").arg(map.handle);
        if (!map.ok) throw InitFailure(map.message);
        g_marker = QStringLiteral("Get Map View.");
        TUIShareMem& b = *pUIShareMem;

        g_marker = QStringLiteral("Read Test Setup Params.");
        OpenLog();
        if (!map.reused) texts().LastCmd.clear();
        b.LastCmd = kLastCmdRef;
        b.ErrorStr = kErrorStrRef;
        QString error;
        if (!ReadSettings(b, 6, &error)) throw InitFailure(error);
        ReadStartOnlySettings(b);

        WriteErrorState(QString(), QString());
        WriteStatus(platform::stampMs(platform::clock().now()), QStringLiteral("Dll_Init"));
        CntSend = CntRev = Cnt01 = Cnt12 = Cnt99 = 0;
        ReadExtnAndReadAll(b);
        b.ReadFM = 0;
        b.ReadSpeed = 0;

        fPosi = fExtn = fLoadSpeed = fFM = 0;
        fReL = fReH = -1;
        // The previous specimen's last force must not be read as this one's first.
        fLoadBuf[1] = fLoadBuf[2] = 0;
        LoadBufIdx = 1;
        texts().slFuncList.clear();
        b.slFuncList = kFuncListRef;

        const bool combined = b.DevType == 1 && b.ReadAll;
        b.PollCmd = combined ? 0 : 1;
        b.NextPollCmd = combined ? 0 : 2;
        b.NoReplyTicks = 0;
        b.CanSend = 1;
        b.ClearReq = 0;
        bRefresh = 1;
        RxPos = 0;
        press::Reset();
        Mx8Evaluated = false;

        g_marker = QStringLiteral("Frm_dll Create.");
        g_window = new TFrm_dll();
        g_running = true;

        g_marker = QStringLiteral("Frm_dll Show.");
        // Cleared before the link opens, so a failed open stays readable through GetErrorStr.
        SetErrorStr(QString());
        g_window->PlaceOnStart();
        g_window->InitialLinkControl();

        g_marker = QStringLiteral("Open Timer.");
        if (b.DevType != 3) g_window->TM_savedata->stop();
        g_marker = QStringLiteral("End Init.");
        return true;
    } catch (const InitFailure& f) {
        WriteErrorState(QStringLiteral("初始化失败：") + f.msg + QStringLiteral("Locate：") + g_marker,
                        QStringLiteral("连接失败"));
        SetErrorStr(f.msg);
    } catch (const std::exception& e) {
        const QString msg = QString::fromLocal8Bit(e.what());
        WriteErrorState(QStringLiteral("初始化失败：") + msg + QStringLiteral("Locate：") + g_marker,
                        QStringLiteral("连接失败"));
        SetErrorStr(msg);
    }
    // Everything the start created goes, so a later start can succeed.
    releaseStarted();
    g_running = false;
    return false;
}

bool DriverFree() {
    bool result = false;
    try {
        g_marker = QStringLiteral("Close Comm and Socket.");
        WriteStatus(platform::stampMs(platform::clock().now()), QStringLiteral("Dll_Free"));
        if (g_window) g_window->StopAll();
        texts().slFuncList.clear();
        g_marker = QStringLiteral("UnMap");
        UnmapBlock();
        result = true;
        CloseLog();
        g_marker = QStringLiteral("End.");
    } catch (const std::exception& e) {
        WriteStatus(QStringLiteral("错误代码_") + platform::stampMs(platform::clock().now()),
                    QStringLiteral("Dll_close异常：") + QString::fromLocal8Bit(e.what()) +
                        QStringLiteral("_Locate：") + g_marker);
    }
    g_running = false;
    return result;
}

void DriverSetDebug(bool on) {
    if (g_running && g_window) g_window->SetDebugMode(on);
}

void DriverShowSettings() {
    if (!QApplication::instance()) return;
    TFrm_setParam dlg(g_running ? g_window.data() : nullptr);
    QObject::connect(&dlg, &TFrm_setParam::calibrationRequested, &dlg,
                     [&dlg] { RunCalibrationWindow(g_running ? g_window.data() : nullptr, &dlg); });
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
    in.fFM = fFM;
    in.fReH = fReH;
    in.fReL = fReL;
    in.mx8Evaluated = Mx8Evaluated;
    in.mx8Recording = b->TestState == kStateRunning;
    text = BuildCtrlData(in);
    return text.isEmpty() ? nullptr : text.constData();
}

} // namespace vux
