#include "Calibration.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

struct Point {
    float value, code;
};

using Regs = std::array<float, kRegCount>;

void setTable(Regs& r, int valueBase, int codeBase, const std::vector<Point>& pts) {
    for (size_t j = 0; j < pts.size(); ++j) {
        r[valueBase + 1 + j] = pts[j].value;
        r[codeBase + 1 + j] = pts[j].code;
    }
}

void setLoad(Regs& r, const std::vector<Point>& pts) {
    setTable(r, kRegLoadValue, kRegLoadCode, pts);
}

// Force points (0 kN, 1000), (10 kN, 11000), (50 kN, 51000), point 4 unused.
const std::vector<Point> kExample = {{0, 1000}, {10, 11000}, {50, 51000}};

TEST(Calibration, WorkedExampleOnEveryChannel) {
    struct Channel {
        const char* name;
        float (*fn)(const float*, float);
        int valueBase, codeBase;
        float scale;
    };
    const Channel channels[] = {{"load", CalcLoad, kRegLoadValue, kRegLoadCode, 1000},
                                {"posi", CalcPosi, kRegPosiValue, kRegPosiCode, 1},
                                {"extn1", CalcExtn1, kRegExtn1Value, kRegExtn1Code, 1},
                                {"extn2", CalcExtn2, kRegExtn2Value, kRegExtn2Code, 1}};
    const struct {
        float code, value; // value in table units
    } cases[] = {{6000, 5}, {31000, 30}, {61000, 60}, {0, -1}, {11000, 10}, {1000, 0}};
    for (const auto& ch : channels) {
        Regs r{};
        setTable(r, ch.valueBase, ch.codeBase, kExample);
        for (const auto& c : cases) {
            // Force is exact; in mm the slope 40/40000 is not a binary fraction, so 60 comes out 60.000004.
            const float got = ch.fn(r.data(), c.code);
            if (ch.scale == 1000)
                EXPECT_EQ(got, c.value * ch.scale) << ch.name << " code " << c.code;
            else
                EXPECT_FLOAT_EQ(got, c.value) << ch.name << " code " << c.code;
        }
        // Each channel reads only its own table.
        for (const auto& other : channels) {
            if (other.fn != ch.fn) {
                EXPECT_EQ(other.fn(r.data(), 31000), 0.0f) << ch.name << "->" << other.name;
            }
        }
    }
}

TEST(Calibration, EmptyTablesAndNullImageGiveZero) {
    Regs r{};
    for (float code : {0.0f, 1.0f, -5000.0f, 1e9f}) {
        EXPECT_EQ(CalcLoad(r.data(), code), 0.0f);
        EXPECT_EQ(CalcPosi(r.data(), code), 0.0f);
        EXPECT_EQ(CalcExtn1(r.data(), code), 0.0f);
        EXPECT_EQ(CalcExtn2(r.data(), code), 0.0f);
    }
    EXPECT_EQ(CalcLoad(nullptr, 1000), 0.0f);
    EXPECT_EQ(CalcExtn2(nullptr, 1000), 0.0f);
}

TEST(Calibration, SinglePrecisionSlopeFirst) {
    // 0.1 kN at code 3: the slope 100/3 is rounded before it is multiplied, which lands one step below
    // both the double-precision result and the multiply-first order (333.33334).
    Regs r{};
    setLoad(r, {{0, 0}, {0.1f, 3}});
    EXPECT_EQ(CalcLoad(r.data(), 10), 0x1.4d5554p+8f);
    EXPECT_EQ(CalcLoad(r.data(), 5000), 0x1.458554p+17f);
}

TEST(Calibration, CodeOnAPointGoesToTheNextSegment) {
    // At code 13 the first segment gives 7100.0005 (rounded slope), the second exactly 7.1 kN * 1000.
    Regs r{};
    setLoad(r, {{0, 0}, {7.1f, 13}, {20, 100}});
    EXPECT_EQ(CalcLoad(r.data(), 13), 7.1f * 1000.0f);
    // With point 3 unused the code stays on the first segment.
    setLoad(r, {{0, 0}, {7.1f, 13}, {0, 0}});
    EXPECT_EQ(CalcLoad(r.data(), 13), 0x1.bbc002p+12f);
}

TEST(Calibration, ZeroWidthSegmentIsPassedOver) {
    // Points 1 and 2 on one code: the conversion uses the segment from point 2 to point 3.
    Regs r{};
    setLoad(r, {{0, 1000}, {10, 1000}, {20, 3000}});
    EXPECT_EQ(CalcLoad(r.data(), 500), 7500.0f);
    EXPECT_EQ(CalcLoad(r.data(), 1000), 10000.0f);
    EXPECT_EQ(CalcLoad(r.data(), 5000), 30000.0f);
    // A zero-width segment inside the table.
    setLoad(r, {{0, 1000}, {10, 11000}, {20, 11000}, {50, 41000}});
    EXPECT_EQ(CalcLoad(r.data(), 11000), 20000.0f);
    EXPECT_EQ(CalcLoad(r.data(), 26000), 35000.0f);
    EXPECT_EQ(CalcLoad(r.data(), 6000), 5000.0f);
    // Points 1 and 2 on one code and nothing after them: still no division by zero.
    setLoad(r, {{5, 1000}, {10, 1000}});
    for (float code : {0.0f, 1000.0f, 5000.0f})
        EXPECT_TRUE(std::isfinite(CalcLoad(r.data(), code)));
}

TEST(Calibration, UnusedPointsEndTheTable) {
    // Point 4 is unused when its value or its code is 0; everything after it is ignored.
    const struct {
        Point p4;
        float expected; // at code 81000
    } cases[] = {
        {{80, 81000}, 80000}, // used: on segment 3-4
        {{0, 81000}, 80000},  // value 0: extrapolated on segment 2-3 (slope 1)
        {{80, 0}, 80000},     // code 0: likewise
    };
    for (const auto& c : cases) {
        Regs r{};
        setLoad(r, {{0, 1000}, {10, 11000}, {50, 51000}, c.p4, {200, 91000}});
        EXPECT_EQ(CalcLoad(r.data(), 81000), c.expected);
        // Point 5 would bend the curve above 81000 if it were reached.
        const float beyond = CalcLoad(r.data(), 91000);
        const bool used = c.p4.value != 0 && c.p4.code != 0;
        EXPECT_EQ(beyond, used ? 200000.0f : 90000.0f);
    }
    // Points 1 and 2 count even when zero: a zero point at code 0, value 0.
    Regs r{};
    setLoad(r, {{0, 0}, {10, 1000}});
    EXPECT_EQ(CalcLoad(r.data(), 500), 5000.0f);
    EXPECT_EQ(CalcLoad(r.data(), -500), -5000.0f);
}

TEST(Calibration, FullTableExtrapolatesOnTheLastSegment) {
    Regs r{};
    std::vector<Point> pts;
    for (int j = 1; j <= kCalPointCount; ++j)
        pts.push_back({float(j * j), float(j * 100)});
    setTable(r, kRegPosiValue, kRegPosiCode, pts);
    EXPECT_EQ(CalcPosi(r.data(), 150), 2.5f);    // segment 1-2
    EXPECT_EQ(CalcPosi(r.data(), 1450), 210.5f); // segment 14-15: 196 + 50 * 29/100
    EXPECT_EQ(CalcPosi(r.data(), 1600), 254.0f); // beyond point 15
    EXPECT_EQ(CalcPosi(r.data(), 700), 49.0f);   // exactly on point 7
}

} // namespace
