/*
 * Records MX8 tests into the test-point database, one step per timer tick. SaveDataTick acts on
 * the block's TestState. recordTick moves through SaveStep: it waits for the curve start, writes
 * an origin row, records one row per tick and watches for the break. zeroTick turns a tare request
 * into queued write requests. A break calls StopExpIng, which evaluates the stored rows into fFM,
 * fReH and fReL. All progress lives in State(), and PrevTestState, stored at the end of a tick, is
 * how a fresh run is told from a continuing one.
 */
#include "Recorder.h"

#include "TestPointStore.h"

#include "../DriverRuntime.h"
#include "../calibration/NumberText.h"
#include "../core/Controllers.h"
#include "../core/ShareMem.h"
#include "../core/Status.h"
#include "../codecs/HexText.h"

#include <Calibration.h>
#include <Clock.h>
#include <TensileEval.h>

#include <exception>

namespace vux {

namespace {

const QString kMissingText = QStringLiteral("当前目录中未找到ExpResult.mdb文件");
const QString kOpenFailText = QStringLiteral("打开ExpResult.mdb文件失败。");
const QString kEvalFailText = QStringLiteral("计算试验后数据失败。");
const QString kSaveFailText = QStringLiteral("保存试验点数据失败。");

// Every failure is recorded twice: as a coded error state and as the current error string.
void report(const QString& code, const QString& text) {
    WriteErrorState(code, text);
    SetErrorStr(text);
}

// The database's own words go to the monitor, for whoever looks into the failure.
void tellMonitor(const QString& detail) {
    if (!detail.isEmpty()) ToHistory(detail);
}

// Writes a DLL_LSSY row with time, position and load, and every other column zero. A failure
// raises T1002 and returns false, so the caller keeps the same row number for the next try.
bool savePoint(int dataNo, double t, double posi, double load) {
    QString why;
    if (SaveTestPoint(kLssySampleId, dataNo, t, posi, load, 0, 0, 0, 0, 0, 0, 0, &why)) return true;
    report(QStringLiteral("T1002"), kSaveFailText);
    tellMonitor(QStringLiteral("ExpResult.mdb: ") + why);
    return false;
}

// Three decimals, as the time is stored.
double roundedSeconds(double s) {
    // Goes through text so the value equals its three-decimal rendering, e.g. 1.23456 becomes
    // 1.235.
    return QString::number(s, 'f', 3).toDouble();
}

void recordTick(TUIShareMem& b) {
    if (State().PrevTestState != kStateRunning) {
        // A new test: the rows of the last one go.
        QString why;
        if (!ClearTestPoints(&why)) {
            report(QStringLiteral("T1002"), kSaveFailText);
            tellMonitor(QStringLiteral("ExpResult.mdb: ") + why);
        }
        State().PointNo = 1;
        // -1 lets the first sampled force become the maximum.
        State().fReL = State().fReH = State().fFM = -1;
        State().SaveStep = 1;
    }
    const float F = CalcLoad(State().fRegs, State().fRegs[kRegRawLoad]);
    const float P = CalcPosi(State().fRegs, State().fRegs[kRegRawPosi]);
    if (F > State().fFM) State().fFM = F;
    if (State().SaveStep == 1) State().SaveStep = 2;
    // Row 0, at time kTimeBase with zero position and load, marks the curve's origin; the clock
    // for later rows starts here.
    if (State().SaveStep == 2 && F > float(b.CurveStart)) {
        savePoint(0, kTimeBase, 0, 0);
        State().TimeBase = kTimeBase;
        State().SaveStep = 3;
        State().StartTick = platform::clock().tickMs();
    }
    if (State().SaveStep >= 3) {
        // Seconds since the origin plus the time base, e.g. 1500 ms gives 1.7.
        const double t = roundedSeconds(double(platform::clock().tickMs() - State().StartTick) / 1000.0 + State().TimeBase);
        if (State().SaveStep == 3 && F > float(b.JudgeStartForce)) State().SaveStep = 4;
        // Break test: with BreakPercent 30 and fFM 1000, any force under 700, or under EndForce,
        // ends the test.
        if (State().SaveStep == 4 && (F < float(b.EndForce) || F < (1.0f - b.BreakPercent / 100.0f) * State().fFM)) {
            // The specimen has failed: the test ends here, without a row for this tick.
            State().SaveStep = 0;
            b.TestState = kStateIdle;
            StopExpIng();
            return;
        }
        if (savePoint(State().PointNo, t, P, F)) ++State().PointNo;
    }
    State().PrevTestState = b.TestState;
}

void zeroTick(TUIShareMem& b) {
    // Idle comes first, so one tare request is carried out in a single tick.
    b.TestState = kStateIdle;
    CommandList& queue = State().slFuncList;
    const float forceKn = CalcLoad(State().fRegs, State().fRegs[kRegRawLoad]) / 1000.0f;
    const float point2 = State().fRegs[kRegLoadValue + 2];
    // Zeroing at or above force calibration point 2 (in kN) is refused with T1003.
    if (forceKn >= point2) {
        report(QStringLiteral("T1003"), ZeroRefusalText(forceKn, point2));
    } else {
        // The current raw force becomes the zero point of the force table.
        State().fRegs[kRegLoadCode + 1] = State().fRegs[kRegRawLoad];
        queue << Command(WriteFloatRequest(102, State().fRegs[kRegRawLoad]));
    }
    // The displacement is zeroed either way: code of point 1 and the raw reading.
    queue << Command(WriteFloatRequest(224, 0.0f)) << Command(WriteFloatRequest(20, 0.0f));
    // The image follows at once, so the next answer converts with the new zero.
    State().fRegs[kRegPosiCode + 1] = 0;
    State().fRegs[kRegRawPosi] = State().fRegs[kRegPosiCode + 1];
    b.slFuncList = kFuncListRef;
}

} // namespace

QString ExpResultPath() {
    return HostDir() + QStringLiteral("ExpResult.mdb");
}

bool OpenExpResult() {
    QString why;
    // Missing gives I1001 alone; any other failure gives I1002 with the database's message.
    switch (OpenTestPointStore(ExpResultPath(), &why)) {
    case StoreOpen::Ok:
        return true;
    case StoreOpen::Missing:
        report(QStringLiteral("I1001"), kMissingText);
        return false;
    case StoreOpen::Failed:
        report(QStringLiteral("I1002"), kOpenFailText);
        tellMonitor(QStringLiteral("ExpResult.mdb: ") + why);
        return false;
    }
    return false;
}

QString ZeroRefusalText(float forceKn, float point2Kn) {
    return QStringLiteral("无效的力值清零操作！原因：当前力值(") + QString::number(double(forceKn), 'f', 2) +
           QStringLiteral(" kN)大于第2力值标定设定值(") + GeneralFloatText(point2Kn) +
           QStringLiteral(" kN)。");
}

bool Calc_LSSY_BaseParamValue() {
    const auto points = ReadLssyPoints();
    if (!points) return false;
    const TUIShareMem* b = pUIShareMem;
    const float range1 = b ? b->YieldRange1 : 50.0f;
    const float range2 = b ? b->YieldRange2 : 90.0f;
    const LssyResult r = EvaluateTensile(*points, range1, range2, State().fFM, State().fReH, State().fReL);
    // Results are stored only when the evaluation reports a change, and only then is Mx8Evaluated
    // set.
    if (r.changed) {
        State().fFM = r.fFM;
        State().fReH = r.fReH;
        State().fReL = r.fReL;
        State().Mx8Evaluated = true;
    }
    return true;
}

void StopExpIng() {
    if (pUIShareMem) pUIShareMem->TestState = kStateIdle;
    // SaveStep 0 stops recording before the evaluation runs; a thrown exception is reported as
    // T1001, like a false result.
    State().SaveStep = 0;
    bool ok = false;
    try {
        ok = Calc_LSSY_BaseParamValue();
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) report(QStringLiteral("T1001"), kEvalFailText);
}

void SaveDataTick() {
    TUIShareMem* b = pUIShareMem;
    // Works only with the block present and the MX8 device selected. PrevTestState is stored on
    // the non-running paths too, so the next running tick starts a new test.
    if (!b || b->DevType != int(Device::Mx8)) return;
    if (b->TestState == kStateRunning) {
        recordTick(*b);
        return;
    }
    if (b->TestState == kStateEnded) {
        // Ended by the host: the rows stay, nothing is evaluated.
        State().SaveStep = 0;
        b->TestState = kStateIdle;
    } else if (b->TestState == kStateTare) {
        zeroTick(*b);
    }
    State().PrevTestState = b->TestState;
}

} // namespace vux
