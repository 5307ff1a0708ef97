/*
 * Tests the tensile-curve evaluation. GetYCloseIndex finds the index near a force where a curve
 * first reaches it, with 0 when it is never reached. CalcFeValueNew scans an index range for a
 * yield pair: a peak before a drop, and the bottom of that drop. It returns the two indices, with
 * -1 where none is found. EvaluateTensile takes the maximum force as Fm and searches between y1 %
 * and y2 % of Fm. When nothing qualifies it falls back to estimates. Helpers build curves from
 * force lists.
 */
#include "TensileEval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>

namespace {

// Points 50 ms apart with the given forces.
Tarr2 curve(std::initializer_list<float> forces) {
    Tarr2 pts;
    // Only curve gives its points times, starting at 0.2 s. climb and add leave the time at 0,
    // which these tests never read.
    float t = 0.2f;
    for (float f : forces) {
        pts.push_back({{f, t}});
        t += 0.05f;
    }
    return pts;
}

// Appends a straight climb from the last force (exclusive) to `to` (inclusive) in steps of `step`.
void climb(Tarr2& pts, float to, float step) {
    // The climb starts from the last force already in the list. That way, after a yield region,
    // the curve climbs again from that region's last force.
    float f = pts.empty() ? 0.0f : pts.back().v[0];
    while (f + step <= to) {
        f += step;
        pts.push_back({{f, 0.0f}});
    }
}

void add(Tarr2& pts, std::initializer_list<float> forces) {
    for (float f : forces)
        pts.push_back({{f, 0.0f}});
}

TEST(GetYCloseIndex, Cases) {
    // The first point at or above v is compared with the point before it, and the nearer one wins,
    // with ties going to the earlier. For v = 15: index 2 (20) and index 1 (10) are both 5 away,
    // so the result is 1. For v = 25: index 2 (20) is as near as 30, but only index 4 (30) reaches
    // 25, and its predecessor (5) is 20 away, so the result is 4.
    const Tarr2 rise = curve({0, 10, 20, 5, 30});
    const struct {
        const char* what;
        Tarr2 pts;
        float v;
        int32_t expected;
    } cases[] = {
        {"empty list", {}, 5, 0},
        {"v = 0", rise, 0, 0},
        {"never reached", rise, 31, 0},
        {"first point already reaches v", rise, -4, 0},
        {"halfway: the earlier point", rise, 15, 1},
        {"closer to the later point", rise, 16, 2},
        {"closer to the earlier point", rise, 14, 1},
        {"exactly on a point", rise, 20, 2},
        {"first reach counts, not the nearest", rise, 25, 4},
        {"nan never reaches", rise, std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetYCloseIndex(c.pts, c.v), c.expected) << c.what;
}

struct FeCase {
    const char* what;
    Tarr2 pts;
    int32_t sp, ep, maxIdx;
    FFe expected;
};

void checkFe(const FeCase& c) {
    // The two limit forces are passed as 0. The LimitForcesDoNotMatter test shows they do not
    // change the result.
    const FFe r = CalcFeValueNew(c.pts, c.sp, c.ep, c.maxIdx, 0.0f, 0.0f);
    EXPECT_EQ(r.FeH, c.expected.FeH) << c.what;
    EXPECT_EQ(r.FeL, c.expected.FeL) << c.what;
}

TEST(CalcFeValueNew, RejectsBadRanges) {
    // The list has 4 points, so index 4 is already out of range. ep is cut to maxIdx first, which
    // is why maxIdx 0 fails like ep 0.
    const Tarr2 pts = curve({0, 300, 250, 400});
    const FeCase cases[] = {
        {"empty list", {}, 0, 3, 3, {-1, -1}},
        {"sp below 0", pts, -1, 3, 3, {-1, -1}},
        {"ep 0", pts, 0, 0, 3, {-1, -1}},
        {"maxIdx 0 cuts ep to 0", pts, 0, 3, 0, {-1, -1}},
        {"sp past the end", pts, 4, 3, 3, {-1, -1}},
        {"ep past the end", pts, 0, 4, 9, {-1, -1}},
        {"maxIdx past the end", pts, 0, 3, 4, {-1, -1}},
        {"negative ep", pts, 0, -7, 3, {-1, -1}},
    };
    for (const auto& c : cases)
        checkFe(c);
}

// In "one drop" the peak 300 at index 3 falls to 250 and then 240. It recovers past 300 at 320, so
// the pair is (3, 5). When the range ends before the force climbs back above the peak, the pair is
// still taken at the range end. After a first drop, later bottoms replace the first one, with the
// lowest of them kept. A later pair wins only with an equal or larger drop.
TEST(CalcFeValueNew, Scan) {
    // clang-format off
    const FeCase cases[] = {
        {"monotonic: peak only",
         curve({0, 100, 200, 300, 400}), 0, 4, 4, {4, -1}},
        {"one drop",
         curve({0, 100, 200, 300, 250, 240, 260, 320, 400}), 0, 8, 8, {3, 5}},
        {"one point after the dip already above the peak: recorded in the same step",
         curve({0, 300, 250, 350, 340, 400}), 0, 5, 5, {1, 2}},
        {"second bottom higher than the first: the second one",
         curve({0, 100, 300, 250, 200, 260, 230, 280, 320, 400}), 0, 9, 9, {2, 6}},
        {"second drop over several points: its lowest",
         curve({0, 300, 200, 260, 240, 225, 230, 280, 320}), 0, 8, 8, {1, 5}},
        {"third drop lower than the second",
         curve({0, 300, 200, 260, 230, 280, 220, 270, 350}), 0, 8, 8, {1, 6}},
        {"third drop higher than the second",
         curve({0, 300, 200, 260, 230, 280, 240, 270, 350}), 0, 8, 8, {1, 4}},
        {"equal drops: the later pair",
         curve({0, 300, 250, 310, 260, 400}), 0, 5, 5, {3, 4}},
        {"larger earlier drop wins",
         curve({0, 300, 200, 310, 260, 400}), 0, 5, 5, {1, 2}},
        {"largest drop in the middle",
         curve({0, 300, 280, 310, 250, 320, 300, 400}), 0, 7, 7, {3, 4}},
        {"flat peak and flat bottom: the later points",
         curve({0, 300, 300, 250, 250, 300, 310}), 0, 6, 6, {2, 4}},
        {"recovery under way at the end of the range",
         curve({0, 100, 300, 250, 260, 400}), 0, 4, 5, {2, 3}},
        {"further recovery under way at the end",
         curve({0, 300, 250, 280, 240, 260, 400}), 0, 5, 6, {1, 4}},
        {"range ends inside the first drop",
         curve({0, 100, 300, 250, 400}), 0, 3, 4, {2, 3}},
        {"range ends inside a further drop",
         curve({0, 300, 250, 280, 240, 400}), 0, 4, 5, {1, 4}},
        {"ep cut to maxIdx: a later drop is not seen",
         curve({0, 100, 300, 250, 400}), 0, 4, 2, {2, -1}},
        {"scan starts at sp",
         curve({500, 100, 200, 300, 250, 400}), 2, 5, 5, {3, 4}},
        {"index 0 is never a peak or valley without a pair",
         curve({300, 250, 240}), 0, 2, 2, {-1, 2}},
        {"a pair may start at index 0",
         curve({300, 250, 260, 400}), 0, 3, 3, {0, 1}},
    };
    // clang-format on
    for (const auto& c : cases) checkFe(c);
}

TEST(CalcFeValueNew, LimitForcesDoNotMatter) {
    // The same curve gives (3, 4) whether the limits are 0, negative or far above every force.
    const Tarr2 pts = curve({0, 300, 250, 310, 260, 400});
    for (float lim : {0.0f, -5.0f, 1e9f}) {
        const FFe r = CalcFeValueNew(pts, 0, 5, 5, lim, lim);
        EXPECT_EQ(r.FeH, 3);
        EXPECT_EQ(r.FeL, 4);
    }
}

// A bar pulled to 1000 N in 5 N steps, with the given yield region inserted at `at`, then broken.
Tarr2 bar(float at, std::initializer_list<float> yield) {
    // From 0 the bar climbs in 5 N steps to `at`, then takes the yield forces. It climbs again
    // from the last of those forces up to 1000 N, then falls to 600 and 100.
    Tarr2 pts = curve({0});
    climb(pts, at, 5);
    add(pts, yield);
    climb(pts, 1000, 5);
    add(pts, {600, 100});
    return pts;
}

TEST(EvaluateTensile, NoPointsChangesNothing) {
    // Without points, the three input values come back as they are and changed stays false.
    const LssyResult r = EvaluateTensile({}, 50, 90, 12.5f, -1, 7);
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.fFM, 12.5f);
    EXPECT_EQ(r.fReH, -1.0f);
    EXPECT_EQ(r.fReL, 7.0f);
}

TEST(EvaluateTensile, MonotonicCurveFallsBackToSeventyPercent) {
    Tarr2 pts = curve({0});
    climb(pts, 1000, 5);
    add(pts, {300});
    // Without a drop the estimates are 70 % of Fm, 700 N, and 0.985 of that, 689.5 N. Each is
    // taken at the nearest point: 689.5 lies between 685 and 690, and 690 is the closer one.
    const LssyResult r = EvaluateTensile(pts, 50, 90, -1, -1, -1);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.fFM, 1000.0f);
    EXPECT_EQ(r.fReH, 700.0f); // nearest point to 70 % of Fm
    EXPECT_EQ(r.fReL, 690.0f); // nearest point to 689.5 N; 690 is closer than 685
}

TEST(EvaluateTensile, YieldRegions) {
    const struct {
        const char* what;
        Tarr2 pts;
        float reH, reL;
    } cases[] = {
        {"one drop", bar(700, {650, 660, 720}), 700, 650},
        {"two drops, second bottom higher", bar(700, {600, 680, 640, 710}), 700, 640},
        {"two drops, second bottom lower", bar(700, {650, 680, 600, 710}), 700, 600},
        {"equal drops: the later pair", bar(700, {650, 720, 670, 740}), 720, 670},
        {"larger drop wins", bar(700, {600, 720, 670, 740}), 700, 600},
    };
    for (const auto& c : cases) {
        // With 50 and 90 the pair is searched between 500 N and 900 N.
        const LssyResult r = EvaluateTensile(c.pts, 50, 90, -1, -1, -1);
        EXPECT_EQ(r.fFM, 1000.0f) << c.what;
        EXPECT_EQ(r.fReH, c.reH) << c.what;
        EXPECT_EQ(r.fReL, c.reL) << c.what;
    }
}

TEST(EvaluateTensile, RecoveryCutOffByTheUpperLimit) {
    // The point nearest 90 % of Fm is 895, still below the peak of 899: the pair is taken at the range end.
    Tarr2 pts = curve({0});
    climb(pts, 885, 5);
    add(pts, {899, 880, 895, 990});
    climb(pts, 1000, 5);
    add(pts, {100});
    // The first point at or above 900 N is 990, and its predecessor 895 is nearer. So the range
    // ends at 895, still below the peak of 899.
    const LssyResult r = EvaluateTensile(pts, 50, 90, -1, -1, -1);
    EXPECT_EQ(r.fReH, 899.0f);
    EXPECT_EQ(r.fReL, 880.0f);
}

TEST(EvaluateTensile, YieldRangeLimitsTheSearch) {
    // A drop at 95 % of Fm lies above the default upper limit of 90 %.
    const Tarr2 pts = bar(950, {900, 960});
    // The estimates fit the midpoint of the two percentages. (50 + 90) / 2 = 70 % gives 700 N, and
    // (80 + 90) / 2 = 85 % gives 850 N. 850 × 0.985 = 837.25, and its nearest point is 835.
    LssyResult r = EvaluateTensile(pts, 50, 90, -1, -1, -1);
    EXPECT_EQ(r.fReH, 700.0f);
    EXPECT_EQ(r.fReL, 690.0f);
    r = EvaluateTensile(pts, 50, 98, -1, -1, -1);
    EXPECT_EQ(r.fReH, 950.0f);
    EXPECT_EQ(r.fReL, 900.0f);
    // Lower limit above the drop.
    r = EvaluateTensile(bar(700, {650, 720}), 80, 90, -1, -1, -1);
    EXPECT_EQ(r.fReH, 850.0f);
    EXPECT_EQ(r.fReL, 835.0f); // nearest to 837.25
}

TEST(EvaluateTensile, FixedEstimatesWhenNoPointQualifies) {
    // Fm on the first point: every nearest index is 0, which never counts as a yield point.
    LssyResult r = EvaluateTensile(curve({1000, 900, 950}), 50, 90, -1, -1, -1);
    EXPECT_EQ(r.fFM, 1000.0f);
    EXPECT_EQ(r.fReH, 700.0f);
    EXPECT_EQ(r.fReL, 689.5f);
    // A yield pair whose peak is point 0: the peak gives way to the estimate, the valley stands.
    r = EvaluateTensile(curve({600, 550, 560, 1000, 100}), 50, 90, -1, -1, -1);
    EXPECT_EQ(r.fReH, 700.0f);
    EXPECT_EQ(r.fReL, 550.0f);
    // No force above 0.
    r = EvaluateTensile(curve({-5, -3, 0}), 50, 90, 77, 66, 55);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.fFM, 0.0f);
    EXPECT_EQ(r.fReH, 0.0f);
    EXPECT_EQ(r.fReL, 0.0f);
}

TEST(EvaluateTensile, OddInputsStayInBounds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Tarr2 pts = curve({0, nan, 300, 250, nan, 400, 100});
    // NaN forces and percentages that are negative, above 100 or NaN must still give Fm 400, with
    // changed set.
    for (float y1 : {50.0f, -10.0f, 0.0f, 150.0f, nan}) {
        for (float y2 : {90.0f, 0.0f, 500.0f, nan}) {
            const LssyResult r = EvaluateTensile(pts, y1, y2, -1, -1, -1);
            EXPECT_TRUE(r.changed);
            EXPECT_EQ(r.fFM, 400.0f);
        }
    }
    const LssyResult one = EvaluateTensile(curve({123}), 50, 90, -1, -1, -1);
    EXPECT_EQ(one.fFM, 123.0f);
    // FLOAT_EQ allows the last few bits to differ, since the products are float.
    EXPECT_FLOAT_EQ(one.fReH, 123.0f * 0.7f);
    EXPECT_FLOAT_EQ(one.fReL, 123.0f * 0.7f * 0.985f);
}

} // namespace
