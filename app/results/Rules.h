#pragma once
// The evaluation rules of the lab's standards: the strength of one specimen from its stored force
// and the nominal dimensions of its item, and the result of a sample's group of specimens. Nothing
// here reads or writes a database; RuleTable.h reads the rules, SampleResults.h the stored forces.
//
// Every figure is computed exactly (ExactNumber.h) and rounded once, half to even, at its end.
#include "ExactNumber.h"

#include <QList>
#include <QString>
#include <optional>

namespace results {

enum class RuleKind {
    None,
    ConcreteCube,      // f = F / A (× 0.95 for 100 mm, × 1.05 for 200 mm), 0.1 MPa; 3, middle value rule
    ConcreteFlexural,  // f = F·l / (b·h²), 0.01 MPa; 3, as the cube
    MortarCube,        // f = 1.35 · F / A, 0.1 MPa; 3, as the cube
    CementCompressive, // R = F / A (40 × 40), 0.1 MPa; 6 halves, 10 % of the mean
    CementFlexural,    // R = 1.5 · F · L / b³, 0.1 MPa; 3 prisms, 10 % of the mean
    SteelBar,          // ReL = FeL / S0, Rm = Fm / S0, S0 = π d² / 4; 1 or 5 MPa; each bar on its own
};

// The code stored in the rule table ("CUBE", ...) and back; an unknown code is None.
QString RuleKindCode(RuleKind kind);
RuleKind RuleKindFromCode(const QString& code);
// What the item is, as the report names the rule ("混凝土立方体抗压强度", ...).
QString RuleName(RuleKind kind);
// Every kind but None, in the order the rule window offers them.
QList<RuleKind> RuleKinds();

// The rule of one item, with its nominal dimensions in mm as the rule table holds them:
//   cube, mortar, cement compressive: length × width is the loaded face;
//   concrete flexural: width b, height h, span l (length is the prism's, not used);
//   cement flexural: width b, span L;
//   steel: length is the nominal diameter d.
struct ItemRule {
    QString PMItemNo;
    RuleKind kind = RuleKind::None;
    std::optional<double> length, width, height, span;
    int roundStep = 1; // steel: 1 or 5 MPa
    bool seismic = false;
    std::optional<double> yieldCharacteristic; // steel: ReL,k in MPa, for the seismic ratio
};

// Digits kept of a stored number before the arithmetic: forces (kN) to 0.000001, dimensions (mm) to
// 0.0001. Every number the program stores has fewer; more come only from other programs' rows.
inline constexpr int kForceDecimals = 6;
inline constexpr int kDimensionDecimals = 4;

// A figure of the result: rounded value and text, or no result and why.
struct Figure {
    bool ok = false;
    Exact exact;   // before rounding
    Rounded shown; // the figure
    QString reason;
    // The figure's text, or "无有效结果：" + the reason (or the reason itself for "无效").
    QString text() const;
    static Figure none(const QString& why);
};

inline const QString kNoResultText = QStringLiteral("无有效结果");
inline const QString kInvalidText = QStringLiteral("无效");

// One specimen's stored forces, kN.
struct SpecimenForces {
    int experimentNo = 0;
    std::optional<double> maxForce;   // MaxDot
    std::optional<double> yieldForce; // DownYieldDot
};

struct SpecimenResult {
    int experimentNo = 0;
    Figure strength; // the specimen's strength; steel: Rm
    // Steel only.
    Figure yieldStrength; // ReL
    Figure ratioRmReL, ratioReLk;
    std::optional<bool> seismicMet; // set when the item is seismic and both ratios could be judged
    // The text of the detail list's "强度(MPa)" column.
    QString text(RuleKind kind) const;
};

struct GroupResult {
    Figure value;  // the sample's figure (not for steel)
    QString basis; // which branch of the rule gave it
    QString text(RuleKind kind) const;
};

struct SampleEvaluation {
    RuleKind kind = RuleKind::None;
    QList<SpecimenResult> specimens;
    GroupResult group;
};

// The specimen's strength under rule (a rule of kind None gives no result).
SpecimenResult EvaluateSpecimen(const ItemRule& rule, const SpecimenForces& forces);
// Every specimen and the group of a sample (its specimens 1..n, in any order).
SampleEvaluation EvaluateSample(const ItemRule& rule, const QList<SpecimenForces>& specimens);

// The group rules on exact specimen values; decimals of the rounding step.
// Three specimens: the mean; the middle value when the largest or the smallest differs from it by
// more than 15 % of it; no result when both do.
GroupResult MiddleValueRule(const QList<Exact>& values, RoundingStep step);
// Six halves: the mean; one beyond 10 % of it: the mean of the other five, unless one of those is
// beyond 10 % of theirs; two or more beyond: no result.
GroupResult CementCompressiveRule(const QList<Exact>& values, RoundingStep step);
// Three prisms: the mean; one beyond 10 % of it: the mean of the other two; two: the remaining one.
GroupResult CementFlexuralRule(const QList<Exact>& values, RoundingStep step);

// S0 = π d² / 4 to four significant digits, as the bar standard's table of nominal areas gives it
// (16 mm: 201.1 mm², 20 mm: 314.2 mm², 10 mm: 78.54 mm²); not valid for d <= 0.
Exact SteelNominalArea(const Exact& diameter);

} // namespace results
