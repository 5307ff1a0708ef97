// The recovery file of a test waiting to be stored: the reader of its bytes. The first byte chooses:
// 0 hands the rest to the reader as a file; anything else takes the rest as the JSON part and wraps it
// in a header and a digest of its own, so the checks behind the digest are reached too. A file that
// reads back must hold values in their ranges and be written again to the same test.
#include <RecoveryFile.h>

#include <QCryptographicHash>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {
// The application's code needs none of the driver's fuzz support: its own invariant check.
void Check(bool cond, const char* what) {
    if (cond) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QByteArray bytes = rest;
    if (data[0] != 0)
        bytes = QByteArrayLiteral("QUARNEL-UNSAVED-TEST 1\n") +
                QCryptographicHash::hash(rest, QCryptographicHash::Sha256).toHex() + '\n' + rest;
    TestRun run;
    QString reason;
    const recovery::DecodeResult r = recovery::Decode(bytes, run, &reason);
    if (r != recovery::DecodeResult::Ok) {
        Check(!reason.isEmpty(), "a refused file says why");
        return 0;
    }
    Check(run.sample.Id >= 1, "sample id");
    Check(run.ExperimentNo >= 1 && run.ExperimentNo <= 100, "specimen number");
    Check(run.testKind == 1 || run.testKind == 2, "test kind");
    Check(!run.sample.TestNo.trimmed().isEmpty() && run.sample.TestNo.toUcs4().size() <= 100, "test number");
    Check(!run.sample.No.trimmed().isEmpty() && run.sample.No.toUcs4().size() <= 100, "sample number");
    Check(std::isfinite(run.maxForce) && std::isfinite(run.yieldForce), "forces finite");
    Check(run.ended.isValid(), "end of the test");
    Check(run.dxMemData.rowCount() <= recovery::kMaxPoints, "points bounded");
    for (const CurvePoint& p : run.dxMemData.values())
        Check(std::isfinite(p.PlayTime) && std::isfinite(p.LoadValue), "points finite");
    TestRun again;
    Check(recovery::Decode(recovery::Encode(run), again) == recovery::DecodeResult::Ok, "written again, it reads");
    Check(again.sample.TestNo == run.sample.TestNo && again.maxForce == run.maxForce &&
              again.dxMemData.rowCount() == run.dxMemData.rowCount() && again.ended == run.ended,
          "the same test");
    return 0;
}
