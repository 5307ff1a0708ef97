// Costs inside the running driver: one monitor line with IsLog = 1 as LogInfo.ini grows, one line into
// the shown monitor's history as the list grows, and one recorder tick that writes a row into ExpResult.mdb. Both go through Dll_Init on a runtime folder of
// their own with a link cell that opens no port, so nothing but the measured step runs.
#include "BenchSupport.h"

#include "core/Status.h"
#include "recording/Recorder.h"
#include "MonitorWindow.h"
#include "vux_dll.h"

#include <Calibration.h>

#include <QApplication>
#include <QListWidget>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace vux;

namespace {

struct Runtime {
    QTemporaryDir dir;
    explicit Runtime(const QByteArray& setup) {
        SetModuleDirOverride(dir.path());
        SetHostDirOverride(dir.path());
        write("vuxsetup.ini", setup);
    }
    ~Runtime() {
        Dll_Free();
        SetModuleDirOverride(QString());
        SetHostDirOverride(QString());
    }
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    void write(const char* name, const QByteArray& content) const {
        QFile f(file(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
    }
};

QByteArray logWithLines(int n) {
    QByteArray text = "[Log]\n";
    text.reserve(n * 64);
    for (int i = 1; i <= n; ++i)
        text += "(" + QByteArray::number(i) + ")2026/1/2 3:04:05=" +
                QStringLiteral("接收————> FD0701000000C84489").toUtf8() + "\n";
    return text;
}

// The press over TCP opens no link; IsLog = 1 sends every monitor line to LogInfo.ini.
void BM_MonitorLine(benchmark::State& state) {
    const int lines = int(state.range(0));
    Runtime rt("[连接参数]\n设备类型=2\n连接类型=2\n[运行模式]\nIsLog=1\n");
    const QByteArray log = logWithLines(lines);
    rt.write("LogInfo.ini", log);
    if (!Dll_Init() || !TFrm_dll::current()) {
        state.SkipWithError("Dll_Init failed");
        return;
    }
    TFrm_dll* w = TFrm_dll::current();
    const QString line = QStringLiteral("发送——> FD 07 01 00 00 00 00 00 05_0");
    int added = 0;
    for (auto _ : state) {
        w->AddToHistory(line);
        // Keep the log at its size: a small log would otherwise grow noticeably during the run.
        if (++added >= 10 && lines < 10000) {
            state.PauseTiming();
            Dll_Free();
            rt.write("LogInfo.ini", log);
            Dll_Init();
            w = TFrm_dll::current();
            added = 0;
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("lines");
}
BENCHMARK(BM_MonitorLine)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// With the monitor shown (SetDebug) a line also goes into the history list, which holds up to
// TFrm_dll::kHistoryLimit lines; IsLog = 0 here, so only the list's own cost is measured.
void BM_MonitorLineShown(benchmark::State& state) {
    const int lines = int(state.range(0));
    Runtime rt("[连接参数]\n设备类型=2\n连接类型=2\n[运行模式]\nIsLog=0\n");
    if (!Dll_Init() || !TFrm_dll::current()) {
        state.SkipWithError("Dll_Init failed");
        return;
    }
    SetDebug(1);
    TFrm_dll* w = TFrm_dll::current();
    auto* list = w->findChild<QListWidget*>(QStringLiteral("HistoryListBox"));
    const QString line = QStringLiteral("发送——> FD 07 01 00 00 00 00 00 05_0");
    for (int i = 0; i < lines; ++i) list->addItem(line);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        w->AddToHistory(line);
        // Back to the size asked for, outside the measured time.
        state.PauseTiming();
        while (list->count() > lines) delete list->takeItem(0);
        state.ResumeTiming();
    }
    SetDebug(0);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("lines");
}
BENCHMARK(BM_MonitorLineShown)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The MX8 without a link still checks and opens ExpResult.mdb; a running test at a steady force past
// the start-judging force writes one row per tick.
void BM_RecorderTick(benchmark::State& state) {
    Runtime rt("[连接参数]\n设备类型=3\n连接类型=3\n");
    QFile::copy(QStringLiteral(QUARNEL_RUNTIME_DIR "/ExpResult.mdb"), rt.file("ExpResult.mdb"));
    if (!Dll_Init() || !QFile::exists(rt.file("ExpResult.mdb"))) {
        state.SkipWithError("Dll_Init failed or ExpResult.mdb missing");
        return;
    }
    benchsupport::FillCalibration();
    State().fRegs[kRegRawLoad] = 2000.0f; // 10 kN
    State().fRegs[kRegRawPosi] = 800.0f;
    StartTest();
    SaveDataTick(); // the first tick of a test clears the table
    SaveDataTick();
    for (auto _ : state) SaveDataTick();
    if (pUIShareMem->TestState != kStateRunning) state.SkipWithError("the test ended");
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("rows");
}
BENCHMARK(BM_RecorderTick)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
