// The lab's rules as tables of cases. Every expected figure is worked by hand in the comment beside
// it (forces in kN, areas in mm², strengths in MPa = N/mm²); none is computed by the code under test.
#include "Rules.h"

#include <gtest/gtest.h>

using namespace results;

namespace {

ItemRule Rule(RuleKind kind, std::optional<double> length, std::optional<double> width,
              std::optional<double> height = std::nullopt, std::optional<double> span = std::nullopt) {
    ItemRule r;
    r.PMItemNo = QStringLiteral("X");
    r.kind = kind;
    r.length = length;
    r.width = width;
    r.height = height;
    r.span = span;
    return r;
}

const ItemRule kCube150 = Rule(RuleKind::ConcreteCube, 150, 150, 150);
const ItemRule kCube100 = Rule(RuleKind::ConcreteCube, 100, 100, 100);
const ItemRule kCube200 = Rule(RuleKind::ConcreteCube, 200, 200, 200);
const ItemRule kPrism = Rule(RuleKind::ConcreteFlexural, 550, 150, 150, 450);
const ItemRule kMortar = Rule(RuleKind::MortarCube, 70.7, 70.7, 70.7);
const ItemRule kCementC = Rule(RuleKind::CementCompressive, 40, 40, 40);
const ItemRule kCementF = Rule(RuleKind::CementFlexural, 160, 40, 40, 100);

ItemRule Steel(double d, int step = 1, bool seismic = false, std::optional<double> ReLk = 400) {
    ItemRule r = Rule(RuleKind::SteelBar, d, std::nullopt);
    r.roundStep = step;
    r.seismic = seismic;
    r.yieldCharacteristic = ReLk;
    return r;
}

QList<SpecimenForces> Forces(std::initializer_list<std::optional<double>> maxForces) {
    QList<SpecimenForces> list;
    int n = 0;
    for (const auto& f : maxForces)
        list << SpecimenForces{++n, f, std::nullopt};
    return list;
}

QStringList SpecimenTexts(const SampleEvaluation& e) {
    QStringList out;
    for (const SpecimenResult& s : e.specimens)
        out << s.text(e.kind);
    return out;
}

struct GroupCase {
    const char* name;
    ItemRule rule;
    std::initializer_list<std::optional<double>> forces;
    QStringList specimens; // each specimen's figure
    QString group;         // the sample's figure
    const char* basis;     // a piece of the basis text: which branch gave it
};

void Check(const GroupCase& c) {
    SCOPED_TRACE(c.name);
    const SampleEvaluation e = EvaluateSample(c.rule, Forces(c.forces));
    if (!c.specimens.isEmpty()) {
        EXPECT_EQ(SpecimenTexts(e), c.specimens);
    }
    EXPECT_EQ(e.group.text(e.kind), c.group);
    EXPECT_TRUE(e.group.basis.contains(QString::fromUtf8(c.basis))) << e.group.basis.toStdString();
}

} // namespace

// ---- Exact decimals and the rounding of the final figure ----

TEST(RulesExactNumber, RoundsHalvesToEvenAndEverythingElseToNearest) {
    struct Case {
        const char* value;
        RoundingStep step;
        const char* shown;
    } cases[] = {
        {"452.5", {1, 0}, "452"},                            // 5 followed by nothing: to the even 452
        {"453.5", {1, 0}, "454"},                            // ... to the even 454
        {"452.51", {1, 0}, "453"},                           // above the half
        {"452.49", {1, 0}, "452"}, {"452.5", {5, 0}, "450"}, // 452.5 / 5 = 90.5 -> 90 (even) -> 450
        {"457.5", {5, 0}, "460"},                            // 457.5 / 5 = 91.5 -> 92 (even) -> 460
        {"452.6", {5, 0}, "455"},                            // 90.52 -> 91 -> 455
        {"40.05", {1, 1}, "40.0"},                           // 400.5 tenths -> 400
        {"40.15", {1, 1}, "40.2"},                           // 401.5 tenths -> 402
        {"3.45", {1, 1}, "3.4"},   {"5.005", {1, 2}, "5.00"}, {"5.015", {1, 2}, "5.02"},
        {"0.04", {1, 1}, "0.0"},   {"-2.5", {1, 0}, "-2"}, // halves of negative figures go to the even one as
                                                           // well
        {"-3.5", {1, 0}, "-4"},    {"-0.26", {1, 1}, "-0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto x = Exact::fromDecimalText(QString::fromLatin1(c.value), 6);
        ASSERT_TRUE(x);
        EXPECT_EQ(RoundHalfEven(*x, c.step).text, QString::fromLatin1(c.shown));
    }
}

TEST(RulesExactNumber, StoredNumbersAreTheDecimalsTheyShow) {
    // 4.2 has no binary form; read as the text the list shows, it is 42/10 exactly.
    EXPECT_EQ(*Exact::fromStored(4.2, 6), Exact::ratio(42, 10));
    EXPECT_EQ(*Exact::fromStored(0.1, 6) + *Exact::fromStored(0.2, 6), Exact::ratio(3, 10));
    EXPECT_EQ(*Exact::fromDecimalText(u"0.05", 6), Exact::ratio(5, 100));
    EXPECT_EQ(*Exact::fromDecimalText(u"1e-05", 6), Exact::ratio(1, 100000));
    EXPECT_EQ(*Exact::fromDecimalText(u"1.5E2", 6), Exact::whole(150));
    // Digits beyond the precision kept are rounded half to even: 1.2345675 -> 1.234568 (7 odd).
    EXPECT_EQ(*Exact::fromDecimalText(u"1.2345675", 6), Exact::ratio(1234568, 1000000));
    EXPECT_EQ(*Exact::fromDecimalText(u"1.2345665", 6), Exact::ratio(1234566, 1000000));
    for (const char* bad : {"", "abc", "1.2.3", "1e", "--1", "1e999", "12345678901234567890123456789012"})
        EXPECT_FALSE(Exact::fromDecimalText(QString::fromLatin1(bad), 6)) << bad;
    EXPECT_FALSE(Exact::fromStored(std::nan(""), 6));
}

TEST(RulesExactNumber, ComparesExactlyAndReportsOverflowInsteadOfWrapping) {
    // 690/600 = 1.15 exactly: equal, not more.
    const Exact ratio = Exact::whole(690) / Exact::whole(600);
    EXPECT_EQ(ratio, Exact::ratio(115, 100));
    EXPECT_FALSE(ratio > Exact::ratio(115, 100));
    EXPECT_FALSE((Exact::whole(1) / Exact::whole(0)).valid());
    const Exact big = Exact::whole(1000000000000000000LL);
    EXPECT_TRUE((big * big).valid());
    EXPECT_FALSE((big * big * big).valid());
    EXPECT_TRUE(RoundHalfEven(big * big * big, {1, 0}).text.isEmpty());
}

// ---- The specimen's figure ----

TEST(Rules, SpecimenStrengthOfEachKind) {
    struct Case {
        const char* name;
        ItemRule rule;
        double force;
        const char* shown;
    } cases[] = {
        // f = F / A: 675.0 kN / (150 × 150) = 675000 / 22500 = 30.0
        {"cube 150", kCube150, 675.0, "30.0"},
        // 100 mm cube × 0.95: 320000 / 10000 = 32.0; × 0.95 = 30.4
        {"cube 100", kCube100, 320.0, "30.4"},
        // 200 mm cube × 1.05: 1200000 / 40000 = 30.0; × 1.05 = 31.5
        {"cube 200", kCube200, 1200.0, "31.5"},
        // 100 mm: 300500 / 10000 = 30.05; × 0.95 = 28.5475 -> 28.5 (factor before the one rounding)
        {"cube 100 factor before rounding", kCube100, 300.5, "28.5"},
        // f = F·l / (b·h²) = 37540 × 450 / (150 × 150²) = 16893000 / 3375000 = 5.00533 -> 5.01
        {"flexural prism", kPrism, 37.54, "5.01"},
        // 36000 × 450 / 3375000 = 4.8 -> 4.80 (two decimals)
        {"flexural prism, 0.01", kPrism, 36.0, "4.80"},
        // f = 1.35 · F / A = 1.35 × 85000 / (70.7 × 70.7) = 114750 / 4998.49 = 22.9569 -> 23.0
        {"mortar 1.35", kMortar, 85.0, "23.0"},
        // R = F / 1600: 64080 / 1600 = 40.05 -> 40.0 (a half: 0 is even)
        {"cement compressive half down", kCementC, 64.08, "40.0"},
        // 64240 / 1600 = 40.15 -> 40.2 (a half: 1 is odd). In binary 40.15 is 40.1499…: it would go down.
        {"cement compressive half up", kCementC, 64.24, "40.2"},
        // R = 1.5 · F · L / b³ = 1.5 × 1472 × 100 / 40³ = 220800 / 64000 = 3.45 -> 3.4 (4 even).
        // In binary 3.45 is 3.4500000000000002: half up and half even on it both give 3.5.
        {"cement flexural half", kCementF, 1.472, "3.4"},
        // 1.5 × 4200 × 100 / 64000 = 9.84375 -> 9.8 (4.2 kN read as the decimal it is stored as)
        {"cement flexural 4.2 kN", kCementF, 4.2, "9.8"},
        // 1.5 × 1600 × 100 / 64000 = 3.75 -> 3.8 (7 odd)
        {"cement flexural half up", kCementF, 1.6, "3.8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpecimenResult r = EvaluateSpecimen(c.rule, SpecimenForces{1, c.force, std::nullopt});
        EXPECT_TRUE(r.strength.ok) << r.strength.reason.toStdString();
        EXPECT_EQ(r.text(c.rule.kind), QString::fromUtf8(c.shown));
    }
}

TEST(Rules, SteelNominalAreaIsTheTablesFourDigits) {
    // π d² / 4 to four significant digits:
    // 16: 201.06 -> 201.1; 20: 314.16 -> 314.2; 10: 78.540 -> 78.54; 6: 28.274 -> 28.27;
    // 25: 490.87 -> 490.9; 40: 1256.6 -> 1257.
    EXPECT_EQ(SteelNominalArea(Exact::whole(16)), Exact::ratio(2011, 10));
    EXPECT_EQ(SteelNominalArea(Exact::whole(20)), Exact::ratio(3142, 10));
    EXPECT_EQ(SteelNominalArea(Exact::whole(10)), Exact::ratio(7854, 100));
    EXPECT_EQ(SteelNominalArea(Exact::whole(6)), Exact::ratio(2827, 100));
    EXPECT_EQ(SteelNominalArea(Exact::whole(25)), Exact::ratio(4909, 10));
    EXPECT_EQ(SteelNominalArea(Exact::whole(40)), Exact::whole(1257));
    EXPECT_FALSE(SteelNominalArea(Exact()).valid());
}

TEST(Rules, SteelStrengthsRoundedTo1Or5MPa) {
    struct Case {
        const char* name;
        ItemRule rule;
        double FeL, Fm;
        const char* shown;
    } cases[] = {
        // d 20: S0 = 314.2. ReL = 142100 / 314.2 = 452.26 -> 452; Rm = 190600 / 314.2 = 606.62 -> 607
        {"1 MPa", Steel(20), 142.1, 190.6, "ReL 452  Rm 607"},
        // 5 MPa: 452.26 / 5 = 90.45 -> 90 -> 450; 606.62 / 5 = 121.32 -> 121 -> 605
        {"5 MPa", Steel(20, 5), 142.1, 190.6, "ReL 450  Rm 605"},
        // d 16: S0 = 201.1. ReL = 91000 / 201.1 = 452.51 -> 453 (just above the half);
        // Rm = 122000 / 201.1 = 606.66 -> 607
        {"16 mm", Steel(16), 91.0, 122.0, "ReL 453  Rm 607"},
        // d 16, 5 MPa: 452.51 / 5 = 90.502 -> 91 -> 455; 606.66 / 5 = 121.33 -> 121 -> 605
        {"16 mm 5 MPa", Steel(16, 5), 91.0, 122.0, "ReL 455  Rm 605"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpecimenResult r = EvaluateSpecimen(c.rule, SpecimenForces{1, c.Fm, c.FeL});
        EXPECT_EQ(r.text(RuleKind::SteelBar), QString::fromUtf8(c.shown));
        EXPECT_FALSE(r.seismicMet.has_value());
    }
}

TEST(Rules, SteelSeismicRatios) {
    struct Case {
        const char* name;
        double FeL, Fm;
        std::optional<double> ReLk;
        const char *RmReL, *ReLk_ratio;
        std::optional<bool> met;
    } cases[] = {
        // Rm/ReL = Fm/FeL = 190.6 / 142.1 = 1.3413 -> 1.34 >= 1.25; ReL/ReLk = 452.26 / 400 = 1.1306 -> 1.13
        {"met", 142.1, 190.6, 400, "1.34", "1.13", true},
        // 175.0 / 142.1 = 1.2315 -> 1.23 < 1.25
        {"strength ratio low", 142.1, 175.0, 400, "1.23", "1.13", false},
        // 125.0 / 100.0 = 1.25 exactly: met; ReL = 100000 / 314.2 = 318.27; / 400 = 0.7957 -> 0.80
        {"ratio exactly 1.25", 100.0, 125.0, 400, "1.25", "0.80", true},
        // 124.5 / 100.0 = 1.245 -> 1.24 (a half: 4 even): judged as shown, not met
        {"ratio half rounds down", 100.0, 124.5, 400, "1.24", "0.80", false},
        // ReL = 163400 / 314.2 = 520.05; / 400 = 1.3001 -> 1.30 <= 1.30: met; 212.5 / 163.4 = 1.3005 -> 1.30
        {"yield ratio at the limit", 163.4, 212.5, 400, "1.30", "1.30", true},
        // ReL = 165000 / 314.2 = 525.14; / 400 = 1.3129 -> 1.31 > 1.30; 215.0 / 165.0 = 1.3030 -> 1.30
        {"yield ratio over", 165.0, 215.0, 400, "1.30", "1.31", false},
        // No characteristic yield strength: the second ratio cannot be judged.
        {"no ReLk", 142.1, 190.6, std::nullopt, "1.34", "无有效结果：规则没有屈服强度特征值", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpecimenResult r = EvaluateSpecimen(Steel(20, 1, true, c.ReLk), SpecimenForces{1, c.Fm, c.FeL});
        EXPECT_EQ(r.ratioRmReL.text(), QString::fromUtf8(c.RmReL));
        EXPECT_EQ(r.ratioReLk.text(), QString::fromUtf8(c.ReLk_ratio));
        EXPECT_EQ(r.seismicMet, c.met);
    }
    // The sample's line names the bars that fail.
    const SampleEvaluation e = EvaluateSample(
        Steel(20, 1, true), {SpecimenForces{1, 190.6, 142.1}, SpecimenForces{2, 175.0, 142.1}});
    EXPECT_EQ(e.group.text(RuleKind::SteelBar), QStringLiteral("逐根评定；抗震要求：试块2不满足"));
    const SampleEvaluation ok = EvaluateSample(Steel(20, 1, true), {SpecimenForces{1, 190.6, 142.1}});
    EXPECT_EQ(ok.group.text(RuleKind::SteelBar), QStringLiteral("逐根评定；抗震要求：满足"));
    EXPECT_EQ(EvaluateSample(Steel(20), {SpecimenForces{1, 190.6, 142.1}}).group.text(RuleKind::SteelBar),
              QStringLiteral("逐根评定"));
}

// ---- The group of a sample ----

TEST(Rules, ConcreteCubeGroup) {
    const GroupCase cases[] = {
        // 675.0, 697.5, 720.0 over 22500: 30.0, 31.0, 32.0; middle 31.0, 15 % = 4.65: all within;
        // mean (30 + 31 + 32) / 3 = 31.0
        {"all within", kCube150, {675.0, 697.5, 720.0}, {"30.0", "31.0", "32.0"}, "31.0", "取平均值"},
        // 600.0, 630.0, 730.0: 26.667, 28.0, 32.444; 15 % of 28.0 = 4.2; 32.444 − 28 = 4.444 > 4.2
        // (largest out), 28 − 26.667 = 1.333: the middle value 28.0 (the mean would be 29.0)
        {"largest out", kCube150, {600.0, 630.0, 730.0}, {"26.7", "28.0", "32.4"}, "28.0", "最大值"},
        // 520.0, 630.0, 660.0: 23.111, 28.0, 29.333; 28 − 23.111 = 4.889 > 4.2: the middle value
        {"smallest out", kCube150, {660.0, 520.0, 630.0}, {"29.3", "23.1", "28.0"}, "28.0", "最小值"},
        // 520.0, 630.0, 730.0: both beyond 4.2
        {"both out", kCube150, {520.0, 630.0, 730.0}, {"23.1", "28.0", "32.4"}, "无效", "均超过"},
        // 560.0, 600.0, 690.0: (690 − 600) / 600 = 0.15 exactly: within; mean 1850 / 3 / 22.5 = 27.41
        {"exactly 15 % above", kCube150, {560.0, 600.0, 690.0}, {}, "27.4", "取平均值"},
        // 690.1: 90.1 / 600 > 0.15: out, the middle value 600 / 22.5 = 26.67 -> 26.7
        {"just over 15 % above", kCube150, {560.0, 600.0, 690.1}, {}, "26.7", "最大值"},
        // 510.0, 600.0, 620.0: (600 − 510) / 600 = 0.15: within; mean 1730 / 3 / 22.5 = 25.63
        {"exactly 15 % below", kCube150, {510.0, 600.0, 620.0}, {}, "25.6", "取平均值"},
        {"just over 15 % below", kCube150, {509.9, 600.0, 620.0}, {}, "26.7", "最小值"},
        // 100 mm: 300.0, 320.0, 340.0 over 10000: 30, 32, 34; × 0.95: 28.5, 30.4, 32.3; mean 30.4
        {"100 mm cubes", kCube100, {300.0, 320.0, 340.0}, {"28.5", "30.4", "32.3"}, "30.4", "取平均值"},
        // 200 mm: 1200.0, 1240.0, 1280.0 over 40000: 30, 31, 32; × 1.05: 31.5, 32.55, 33.6; mean 32.55
        // -> 32.6 (a half: 5 odd); the specimen 32.55 -> 32.6 too
        {"200 mm cubes", kCube200, {1200.0, 1240.0, 1280.0}, {"31.5", "32.6", "33.6"}, "32.6", "取平均值"},
    };
    for (const GroupCase& c : cases)
        Check(c);
}

TEST(Rules, FlexuralPrismAndMortarGroupsFollowTheCube) {
    const GroupCase cases[] = {
        // F / 7500 (450 / (150 × 150²) per N): 4.8, 5.00533, 5.06667; middle 5.00533; within;
        // mean 111540 / 3 / 7500 = 4.95733 -> 4.96 (0.01)
        {"prism within", kPrism, {36.0, 37.54, 38.0}, {"4.80", "5.01", "5.07"}, "4.96", "取平均值"},
        // 30.0, 37.54, 38.0: 4.0, 5.00533, 5.06667; 5.00533 − 4 = 1.005 > 0.75: the middle value 5.01
        {"prism smallest out", kPrism, {30.0, 37.54, 38.0}, {}, "5.01", "最小值"},
        // 1.35 · F / 4998.49: 22.957, 24.307, 25.793; 15 % of 24.307 = 3.646: within;
        // mean 1.35 × 270500 / 3 / 4998.49 = 24.352 -> 24.4
        {"mortar within", kMortar, {85.0, 90.0, 95.5}, {"23.0", "24.3", "25.8"}, "24.4", "取平均值"},
        // 70.0, 90.0, 95.5: 18.906, 24.307, 25.793; 24.307 − 18.906 = 5.40 > 3.646: the middle 24.3
        {"mortar smallest out", kMortar, {70.0, 90.0, 95.5}, {}, "24.3", "最小值"},
    };
    for (const GroupCase& c : cases)
        Check(c);
}

TEST(Rules, CementCompressiveSixHalves) {
    const GroupCase cases[] = {
        // R = F / 1.6: 40.05, 40.15, 41.0, 41.5, 42.0, 42.5; mean 395.52 / 6 / 1.6 = 41.2;
        // 10 % = 4.12: none beyond
        {"none out",
         kCementC,
         {64.08, 64.24, 65.6, 66.4, 67.2, 68.0},
         {"40.0", "40.2", "41.0", "41.5", "42.0", "42.5"},
         "41.2",
         "取平均值"},
        // 40.0, 41.0, 40.5, 41.5, 41.0, 50.0: mean 254 / 6 = 42.333, 10 % = 4.233; 50 is 7.67 beyond;
        // the other five: mean 204 / 5 = 40.8, 10 % = 4.08, all within: 40.8
        {"one out", kCementC, {64.0, 65.6, 64.8, 66.4, 65.6, 80.0}, {}, "40.8", "其余五个"},
        // 40, 40, 40, 40, 46, 60: mean 266 / 6 = 44.333, 10 % = 4.433: only 60 beyond (40 is 4.333);
        // the five: mean 206 / 5 = 41.2, 10 % = 4.12; 46 is 4.8 beyond: no result
        {"one out then another", kCementC, {64.0, 64.0, 64.0, 64.0, 73.6, 96.0}, {}, "无效", "仍有"},
        // 30, 40, 40, 40, 40, 52: mean 242 / 6 = 40.333, 10 % = 4.033: 30 and 52 beyond
        {"two out", kCementC, {48.0, 64.0, 64.0, 64.0, 64.0, 83.2}, {}, "无效", "2个值"},
        // 44, 36, 40, 40, 40, 40: mean 40; 44 and 36 differ by exactly 10 %: within, the mean 40.0
        {"exactly 10 %", kCementC, {70.4, 57.6, 64.0, 64.0, 64.0, 64.0}, {}, "40.0", "取平均值"},
    };
    for (const GroupCase& c : cases)
        Check(c);
}

TEST(Rules, CementFlexuralThreePrisms) {
    const GroupCase cases[] = {
        // R = 1.5 · F · 100 / 40³ = F × 0.00234375 (N): 6.796875, 7.03125, 7.265625; mean 7.03125;
        // 10 % = 0.703: none beyond: 7.0
        {"none out", kCementF, {2.9, 3.0, 3.1}, {"6.8", "7.0", "7.3"}, "7.0", "取平均值"},
        // 7.03125, 7.03125, 8.203125: mean 7.421875, 10 % = 0.742; 8.203125 is 0.781 beyond (10.5 %),
        // the others 0.391: the mean of the two, 7.03125 -> 7.0
        {"one out by 10.5 %", kCementF, {3.0, 3.0, 3.5}, {}, "7.0", "其余两个"},
        // 5.625, 7.03125, 7.265625: mean 6.640625, 10 % = 0.664; 5.625 is 1.016 beyond;
        // the other two: (7.03125 + 7.265625) / 2 = 7.1484 -> 7.1
        {"one out", kCementF, {2.4, 3.0, 3.1}, {}, "7.1", "其余两个"},
        // 4.6875, 7.5, 9.375: mean 7.1875, 10 % = 0.719; 4.6875 and 9.375 beyond: the remaining 7.5
        {"two out", kCementF, {2.0, 3.2, 4.0}, {}, "7.5", "剩余一个"},
        // 2.34375, 5.859375, 14.0625: mean 7.421875; every one beyond 0.742: no result
        {"three out", kCementF, {1.0, 2.5, 6.0}, {}, "无效", "均超出"},
    };
    for (const GroupCase& c : cases)
        Check(c);
}

// ---- What cannot give a result says why, and never divides by zero ----

TEST(Rules, BadInputGivesNoResultWithItsReason) {
    ItemRule zeroWidth = kCube150;
    zeroWidth.width = 0;
    ItemRule noLength = kCube150;
    noLength.length.reset();
    ItemRule noSpan = kCementF;
    noSpan.span = 0;
    ItemRule noDiameter = Steel(20);
    noDiameter.length = 0;
    const GroupCase cases[] = {
        {"specimen without force",
         kCube150,
         {std::nullopt, 697.5, 720.0},
         {"无有效结果：没有最大力值", "31.0", "32.0"},
         "无有效结果：试块1没有最大力值",
         ""},
        {"zero force", kCube150, {0.0, 697.5, 720.0}, {}, "无有效结果：试块1最大力值不是大于零的数", ""},
        {"negative force", kCube150, {-5.0, 697.5, 720.0}, {}, "无有效结果：试块1最大力值不是大于零的数", ""},
        {"zero width", zeroWidth, {675.0, 697.5, 720.0}, {}, "无有效结果：试块1规则的宽度缺失或为零", ""},
        {"missing length", noLength, {675.0, 697.5, 720.0}, {}, "无有效结果：试块1规则的长度缺失或为零", ""},
        {"no span", noSpan, {2.9, 3.0, 3.1}, {}, "无有效结果：试块1规则的跨距缺失或为零", ""},
        {"cube not of the standard's sizes",
         Rule(RuleKind::ConcreteCube, 120, 120),
         {300.0, 310.0, 320.0},
         {},
         "无有效结果：试块1立方体边长应为100、150或200 mm",
         ""},
        {"one specimen", kCube150, {675.0}, {"30.0"}, "无有效结果：需要3个试块，现有1个", ""},
        {"two specimens", kCube150, {675.0, 697.5}, {}, "无有效结果：需要3个试块，现有2个", ""},
        {"four specimens",
         kCube150,
         {675.0, 697.5, 720.0, 700.0},
         {},
         "无有效结果：需要3个试块，现有4个",
         ""},
        {"seven specimens",
         kCube150,
         {675.0, 697.5, 720.0, 700.0, 690.0, 680.0, 710.0},
         {},
         "无有效结果：需要3个试块，现有7个",
         ""},
        {"seven halves",
         kCementC,
         {64.0, 64.0, 64.0, 64.0, 64.0, 64.0, 64.0},
         {},
         "无有效结果：需要6个试块，现有7个",
         ""},
        {"four prisms", kCementF, {3.0, 3.0, 3.0, 3.0}, {}, "无有效结果：需要3个试块，现有4个", ""},
        {"no rule", ItemRule{}, {675.0, 697.5, 720.0}, {"", "", ""}, "", ""},
    };
    for (const GroupCase& c : cases)
        Check(c);

    // A bar without a yield force has its Rm, no ReL and no seismic verdict.
    const SpecimenResult bar = EvaluateSpecimen(Steel(20, 1, true), SpecimenForces{1, 190.6, std::nullopt});
    EXPECT_EQ(bar.text(RuleKind::SteelBar), QStringLiteral("ReL 无有效结果：没有下屈服力值  Rm 607"));
    EXPECT_FALSE(bar.seismicMet.has_value());
    const SampleEvaluation bars =
        EvaluateSample(Steel(20, 1, true), {SpecimenForces{1, 190.6, std::nullopt}});
    EXPECT_EQ(bars.group.text(RuleKind::SteelBar), QStringLiteral("逐根评定；抗震要求：试块1无法判定"));
    EXPECT_EQ(
        EvaluateSpecimen(noDiameter, SpecimenForces{1, 190.6, 142.1}).text(RuleKind::SteelBar),
        QStringLiteral("ReL 无有效结果：规则的公称直径缺失或为零  Rm 无有效结果：规则的公称直径缺失或为零"));
    // A force far beyond any machine: no result, no wrapped number.
    const SpecimenResult huge = EvaluateSpecimen(kCube150, SpecimenForces{1, 1e300, std::nullopt});
    EXPECT_FALSE(huge.strength.ok);
}

TEST(Rules, KindCodesRoundTrip) {
    for (const RuleKind k : RuleKinds()) {
        EXPECT_EQ(RuleKindFromCode(RuleKindCode(k)), k);
        EXPECT_FALSE(RuleName(k).isEmpty());
    }
    EXPECT_EQ(RuleKindFromCode(QStringLiteral("cube")), RuleKind::ConcreteCube);
    EXPECT_EQ(RuleKindFromCode(QStringLiteral("nonsense")), RuleKind::None);
}
