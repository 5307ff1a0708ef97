#pragma once
// Evaluation of a recorded MX8 tensile test: maximum force and the upper and lower yield forces.
#include <cstdint>
#include <vector>

// One recorded point: v[0] force (N), v[1] time (s).
struct TArr {
    float v[2];
};
using Tarr2 = std::vector<TArr>;

// Indices of the upper (FeH) and lower (FeL) yield points; -1 when not found.
struct FFe {
    int32_t FeH, FeL;
};

// Index of the point closest to force v where the curve first reaches it; a tie goes to the earlier
// point. 0 for an empty list, v = 0, a curve that never reaches v, or one that starts at or above v.
int32_t GetYCloseIndex(const Tarr2& dArr, float v);

// Yield points within sp..ep (ep is cut to maxIdx). The scan records a (peak, valley) pair each time the
// force climbs back above the peak before a drop; the pair with the largest drop wins, the later one
// among equal drops. sfs and sfe are the limit forces that produced sp and ep.
FFe CalcFeValueNew(const Tarr2& dArr, int32_t sp, int32_t ep, int32_t maxIdx, float sfs, float sfe);

struct LssyResult {
    bool changed; // false: no points, the previous values stand
    float fFM, fReH, fReL;
};

// The calculation after a test: points in recording order, yield range limits in per cent of Fm.
// An empty list changes nothing.
LssyResult EvaluateTensile(const Tarr2& points, float yieldRange1, float yieldRange2, float prevFM,
                           float prevReH, float prevReL);
