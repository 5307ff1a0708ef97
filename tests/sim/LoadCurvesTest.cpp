#include "LoadCurves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace vuxsim;

namespace {

SpecimenOptions fast(double noise = -1, quint32 seed = 1) {
    SpecimenOptions o;
    o.timeScale = 0.1;
    o.noise = noise;
    o.seed = seed;
    return o;
}

// Highest and lowest force served between t0 and t1, scanned finely.
std::pair<double, double> range(const Specimen& s, double t0, double t1, double step = 1e-4) {
    double hi = -1e300, lo = 1e300;
    for (double t = t0; t <= t1; t += step) {
        const double f = s.sample(t).force;
        hi = std::max(hi, f);
        lo = std::min(lo, f);
    }
    return {hi, lo};
}

} // namespace

TEST(SteelBar, YieldsThenHardensThenBreaks) {
    const SteelBar bar(fast());
    const double fm = bar.options().peak;
    EXPECT_GT(bar.trueReH(), bar.trueReL());
    EXPECT_GT(bar.trueFm(), bar.trueReH());
    // Near the defaults: ReH 0.74 Fm, ReL 0.71 Fm, within the noise.
    const double noise = bar.options().noise;
    EXPECT_NEAR(bar.trueFm(), fm, noise);
    EXPECT_NEAR(bar.trueReH(), 0.74 * fm, noise);
    EXPECT_NEAR(bar.trueReL(), 0.71 * fm, noise);

    // The drop after the upper yield point is sudden: right after it the force is on the plateau.
    EXPECT_LT(bar.sample(bar.yieldTime() + 0.02).force, bar.trueReL() + 0.01 * fm);
    // The plateau ripples above ReL, and stays well below ReH.
    const auto [plateauHi, plateauLo] = range(bar, bar.yieldTime() + 0.02, bar.plateauEnd());
    EXPECT_GE(plateauLo, bar.trueReL() - 1e-6);
    EXPECT_LT(plateauHi, bar.trueReH());
    EXPECT_GT(plateauHi - plateauLo, 0.002 * fm);
    // Fm at the end of hardening; necking then brings the force down before fracture.
    EXPECT_NEAR(bar.sample(bar.fmTime()).force, fm, 2 * noise);
    EXPECT_LT(bar.sample(bar.breakTime() - 0.06).force, 0.9 * fm);
    // Fracture to ~0.
    EXPECT_TRUE(bar.broken(bar.breakTime()));
    EXPECT_FALSE(bar.broken(bar.breakTime() - 0.01));
    EXPECT_LT(std::fabs(bar.sample(bar.breakTime() + 0.01).force), 2 * noise);
    EXPECT_LT(std::fabs(bar.sample(bar.duration() + 5).force), 2 * noise);
    EXPECT_EQ(bar.phase(bar.breakTime() + 0.01), "broken");
}

TEST(SteelBar, TrueValuesAreWhatTheCurveServes) {
    const SteelBar bar(fast());
    const double hi = range(bar, 0, bar.duration(), 2e-5).first;
    EXPECT_LE(hi, bar.trueFm() + 1e-9);
    EXPECT_GT(hi, bar.trueFm() - 2 * bar.options().noise);
    EXPECT_LE(range(bar, bar.yieldTime() - 0.1, bar.plateauEnd(), 2e-5).first, bar.trueReH() + 1e-9);
    // ReL is the lowest force of the plateau, after the drop.
    EXPECT_GE(range(bar, bar.yieldTime() + 0.02, bar.plateauEnd(), 2e-5).second, bar.trueReL() - 1e-9);
    // The peak hold follows the served force from the start and ends at Fm.
    double last = 0;
    for (double t = 0; t < bar.duration() + 1; t += 0.01) {
        const double p = bar.peakUpTo(t);
        EXPECT_GE(p, last);
        EXPECT_GE(p, bar.sample(t).force - 1e-9);
        last = p;
    }
    EXPECT_DOUBLE_EQ(bar.peakUpTo(bar.duration() + 1), bar.trueFm());
    EXPECT_EQ(bar.peakUpTo(-1), 0);
}

TEST(SteelBar, DisplacementAndExtensionOnlyGrow) {
    const SteelBar bar(fast());
    SpecimenSample prev = bar.sample(0);
    for (double t = 0.001; t < bar.duration() + 1; t += 0.001) {
        const SpecimenSample s = bar.sample(t);
        ASSERT_GE(s.displacement, prev.displacement - 1e-9) << t;
        ASSERT_GE(s.extension, prev.extension - 1e-9) << t;
        prev = s;
    }
    EXPECT_GT(prev.displacement, 20);
    EXPECT_GT(prev.extension, 5);
}

TEST(SteelBar, OptionsShapeTheCurve) {
    SpecimenOptions o = fast(0);
    o.peak = 250e3;
    o.reH = 200e3;
    o.reL = 190e3;
    o.rate = 10e3;
    const SteelBar bar(o);
    EXPECT_NEAR(bar.trueFm(), 250e3, 1);
    EXPECT_NEAR(bar.trueReH(), 200e3, 1);
    EXPECT_NEAR(bar.trueReL(), 190e3, 1);
    // Elastic loading at rate / time scale, after the short toe.
    const double t = bar.yieldTime() / 2;
    EXPECT_NEAR(bar.sample(t).rate, 10e3 / 0.1, 1);
    EXPECT_NEAR(bar.yieldTime(), 200e3 / 100e3 + 0.025, 1e-9);
    // Ten times the time scale, ten times the durations.
    o.timeScale = 1;
    EXPECT_NEAR(SteelBar(o).duration(), 10 * bar.duration(), 1e-6);
}

TEST(ConcreteCube, CurvesOverThenBreaksAfterItsPeak) {
    const ConcreteCube cube(fast());
    const double p = cube.options().peak;
    EXPECT_NEAR(cube.trueFm(), p, cube.options().noise);
    EXPECT_EQ(cube.trueReH(), 0);
    EXPECT_EQ(cube.trueReL(), 0);
    // Loading at the set rate, slowing down near the peak.
    const double rateMid = cube.sample(cube.peakTime() * 0.4).rate;
    EXPECT_NEAR(rateMid, 12e3 / 0.1, 1);
    EXPECT_LT(cube.sample(cube.peakTime() - 0.2).rate, 0.5 * rateMid);
    // The break comes after the peak and falls to a small residual force.
    EXPECT_GT(cube.breakTime(), cube.peakTime());
    EXPECT_FALSE(cube.broken(cube.peakTime()));
    EXPECT_GT(cube.sample(cube.breakTime() - 0.01).force, 0.2 * p);
    const double residual = cube.sample(cube.breakTime() + 0.05).force;
    EXPECT_GT(residual, 0.01 * p);
    EXPECT_LT(residual, 0.1 * p);
    EXPECT_LT(cube.sample(cube.duration() + 10).force, 0.05 * p);
    EXPECT_EQ(cube.phase(-1), "idle");
    EXPECT_EQ(cube.phase(1), "loading");
}

TEST(Specimen, SeedAndNoise) {
    const SteelBar a(fast(50, 7)), b(fast(50, 7)), c(fast(50, 8)), quiet(fast(0));
    int differ = 0;
    for (double t = -2; t < a.duration(); t += 0.137) {
        EXPECT_EQ(a.sample(t).force, b.sample(t).force);
        if (a.sample(t).force != c.sample(t).force) ++differ;
    }
    EXPECT_GT(differ, 10);
    // Idle before the start: noise around 0 within its amplitude, nothing without noise.
    bool moved = false;
    for (double t = -5; t < 0; t += 0.05) {
        EXPECT_LE(std::fabs(a.sample(t).force), 50);
        moved = moved || a.sample(t).force != 0;
        EXPECT_EQ(quiet.sample(t).force, 0);
        EXPECT_EQ(a.sample(t).displacement, 0);
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(a.sample(std::nan("")).force, a.sample(std::nan("")).force);
}

TEST(Specimen, CheckOptions) {
    struct Case {
        SpecimenKind kind;
        SpecimenOptions o;
        bool ok;
    };
    const auto with = [](auto change) {
        SpecimenOptions o;
        change(o);
        return o;
    };
    const Case cases[] = {
        {SpecimenKind::Bar, {}, true},
        {SpecimenKind::Cube, {}, true},
        {SpecimenKind::Bar, with([](auto& o) { o.reH = 100e3, o.reL = 120e3; }), false},
        {SpecimenKind::Bar, with([](auto& o) { o.reH = 190e3; }), false}, // above the default Fm
        {SpecimenKind::Cube, with([](auto& o) { o.reH = 190e3; }), true}, // a cube has no yield
        {SpecimenKind::Cube, with([](auto& o) { o.timeScale = 1000; }), false},
        {SpecimenKind::Cube, with([](auto& o) { o.noise = 1e5; }), false},
        {SpecimenKind::Cube, with([](auto& o) { o.peak = 2e7; }), false},
        {SpecimenKind::Cube, with([](auto& o) { o.rate = 1e-3; }), false},
        {SpecimenKind::Bar, with([](auto& o) { o.peak = std::nan(""); }), true}, // not set: the default
        {SpecimenKind::Bar, with([](auto& o) { o.rate = HUGE_VAL; }), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkOptions(c.kind, c.o).isEmpty(), c.ok) << checkOptions(c.kind, c.o).toStdString();
    // Unusable options give the defaults, never a broken curve.
    const SteelBar bar(with([](auto& o) { o.reH = 100e3, o.reL = 120e3; }));
    EXPECT_GT(bar.trueReH(), bar.trueReL());
}

namespace {

// The peak is held at the true Fm, a whole 10 N, for the dwell; nothing anywhere is higher.
TEST(Specimen, PeakIsHeldForTheDwell) {
    struct Case {
        const char* name;
        SpecimenKind kind;
        double dwell, timeScale;
    };
    const Case cases[] = {
        {"cube, default dwell", SpecimenKind::Cube, -1, 0.1},
        {"bar, default dwell", SpecimenKind::Bar, -1, 0.1},
        {"cube, half a second at full time", SpecimenKind::Cube, 0.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpecimenOptions o;
        o.timeScale = c.timeScale;
        o.dwell = c.dwell;
        o.peak = 61234; // not a whole 10 N
        o.reH = 0.74 * o.peak;
        o.reL = 0.71 * o.peak;
        const auto s = makeSpecimen(c.kind, o);
        const double fm = s->trueFm();
        EXPECT_EQ(std::fmod(fm, 10.0), 0.0);
        EXPECT_NEAR(fm, o.peak, 10 + s->options().noise);
        // How long the force stays exactly at Fm.
        const double step = 1e-3 * c.timeScale;
        double held = 0, hi = -1e300;
        for (double t = 0; t < s->duration(); t += step) {
            const double f = s->sample(t).force;
            hi = std::max(hi, f);
            if (f == fm) held += step;
        }
        EXPECT_EQ(hi, fm);
        const double dwell = (c.dwell < 0 ? 1.0 : c.dwell) * c.timeScale;
        EXPECT_NEAR(held, dwell, 3 * step + dwell * 0.01);
        EXPECT_EQ(s->peakUpTo(s->duration()), fm);
    }
    SpecimenOptions bad;
    bad.dwell = 61;
    EXPECT_FALSE(checkOptions(SpecimenKind::Cube, bad).isEmpty());
}

} // namespace
