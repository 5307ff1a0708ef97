#include "TensileEval.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Indices are 32-bit; a longer list is evaluated over its first 2^31 - 1 points.
int32_t pointCount(const Tarr2& a) {
    return static_cast<int32_t>(
        std::min<size_t>(a.size(), static_cast<size_t>(std::numeric_limits<int32_t>::max())));
}

struct Pair {
    int32_t hi, lo;
};

} // namespace

int32_t GetYCloseIndex(const Tarr2& dArr, float v) {
    const int32_t n = pointCount(dArr);
    if (n == 0 || v == 0.0f) return 0;
    int32_t i = 0;
    while (i < n && !(dArr[i].v[0] >= v))
        ++i;
    if (i == n || i == 0) return 0;
    const float before = std::fabs(v - dArr[i - 1].v[0]);
    const float at = std::fabs(v - dArr[i].v[0]);
    return before > at ? i : i - 1;
}

FFe CalcFeValueNew(const Tarr2& dArr, int32_t sp, int32_t ep, int32_t maxIdx, float sfs, float sfe) {
    (void)sfs;
    (void)sfe;
    FFe r{-1, -1};
    const int32_t n = pointCount(dArr);
    ep = std::min(ep, maxIdx);
    if (!(n > 0 && sp >= 0 && ep > 0 && maxIdx > 0 && sp < n && ep < n && maxIdx < n)) return r;

    auto f = [&dArr](int32_t i) { return dArr[i].v[0]; };
    // s: 10 rising to a peak, 11 first drop, 12 first recovery, 13 further drop, 14 further recovery.
    int s = 10;
    int32_t hi = sp, dip = -1, rise = -1, q = -1, lo = -1;
    std::vector<Pair> pairs;
    // The rules run in order within one step, so a state entered by one rule is handled by the next.
    for (int32_t i = sp; i <= ep; ++i) {
        if (s == 10) {
            if (f(i) < f(hi)) {
                s = 11;
                dip = i;
            } else {
                hi = i;
            }
        }
        if (s == 11) {
            if (f(dip) < f(i)) {
                s = 12;
                rise = i;
            } else {
                lo = i;
                dip = i;
            }
        }
        if (s == 12) {
            if (f(i) < f(rise)) {
                s = 13; // a further drop restarts the valley
                lo = i;
                q = i;
            } else {
                rise = i;
                if (f(i) > f(hi) || i == ep) {
                    pairs.push_back({hi, lo});
                    s = 10;
                    hi = i;
                }
            }
        }
        if (s == 13) {
            if (f(q) < f(i)) {
                if (f(q) < f(lo)) lo = q;
                s = 14;
                rise = i;
            } else {
                q = i;
            }
        }
        if (s == 14) {
            if (f(i) < f(rise)) {
                s = 13;
                q = i;
            } else {
                rise = i;
                if (f(i) > f(hi) || i == ep) {
                    pairs.push_back({hi, lo});
                    s = 10;
                    hi = i;
                }
            }
        }
    }

    if (pairs.empty()) {
        if (hi > 0) r.FeH = hi;
        if (lo > 0) r.FeL = lo;
        return r;
    }
    // Largest drop wins; walking back from the last pair, only a strictly larger drop replaces it.
    Pair held = pairs.back();
    for (auto it = pairs.rbegin() + 1; it != pairs.rend(); ++it) {
        const float drop = f(it->hi) - f(it->lo);
        const float heldDrop = f(held.hi) - f(held.lo);
        if (drop > heldDrop) held = *it;
    }
    r.FeH = held.hi;
    r.FeL = held.lo;
    return r;
}

LssyResult EvaluateTensile(const Tarr2& points, float yieldRange1, float yieldRange2, float prevFM,
                           float prevReH, float prevReL) {
    const int32_t n = pointCount(points);
    if (n == 0) return {false, prevFM, prevReH, prevReL};

    LssyResult r{true, 0.0f, prevReH, prevReL};
    int32_t maxIdx = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (points[i].v[0] > r.fFM) { // the first of equal maxima wins
            r.fFM = points[i].v[0];
            maxIdx = i;
        }
    }

    const float low = static_cast<float>(double(r.fFM) * yieldRange1 / 100.0);
    const float high = static_cast<float>(double(r.fFM) * yieldRange2 / 100.0);
    const int32_t sp = GetYCloseIndex(points, low);
    const int32_t ep = GetYCloseIndex(points, high);
    if (sp < 0 || sp >= n || ep < 0 || ep >= n) return r;

    FFe fe = CalcFeValueNew(points, sp, ep, maxIdx, low, high);
    const float mid = static_cast<float>((double(low) + high) / 2.0);
    const float midLow = static_cast<float>((double(low) + high) / 2.0 * 0.985);
    auto force = [&points](int32_t i) { return points[i].v[0]; };
    if (!(fe.FeH >= 0 && fe.FeL >= 0 && force(fe.FeH) > force(fe.FeL))) {
        // No plausible yield region: estimate it and take the curve points nearest the estimates.
        fe.FeH = GetYCloseIndex(points, mid);
        fe.FeL = GetYCloseIndex(points, midLow);
    }
    r.fReH = (fe.FeH > 0 && fe.FeH < n) ? force(fe.FeH) : mid;
    r.fReL = (fe.FeL > 0 && fe.FeL < n) ? force(fe.FeL) : midLow;
    return r;
}
