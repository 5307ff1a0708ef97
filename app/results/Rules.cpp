/*
 * Computes one specimen's strength from its stored forces and its item's rule, and the result of a
 * sample's group, all in Exact arithmetic that Make rounds once at the end. EvaluateSample calls
 * EvaluateSpecimen for each specimen. Then, except for kind None and for steel, it checks the
 * specimen count, gathers the unrounded strengths and hands them to one of the three group rules.
 * kKinds is the one table behind the kind codes, the names and the order the rule window offers.
 * Steel bars are judged one by one, and their group carries only a basis text with the seismic
 * summary.
 */
#include "Rules.h"

#include <algorithm>
#include <cmath>

namespace results {

namespace {

struct KindSpec {
    RuleKind kind;
    const char* code;
    const char* name;
};

// RuleKinds returns the kinds in this order. None has no entry, so code and name lookups for None
// return an empty string.
const KindSpec kKinds[] = {
    {RuleKind::ConcreteCube, "CUBE", "混凝土立方体抗压强度"},
    {RuleKind::ConcreteFlexural, "FLEX", "混凝土抗折强度"},
    {RuleKind::MortarCube, "MORTAR", "砂浆立方体抗压强度"},
    {RuleKind::CementCompressive, "CEMC", "水泥胶砂抗压强度"},
    {RuleKind::CementFlexural, "CEMF", "水泥胶砂抗折强度"},
    {RuleKind::SteelBar, "STEEL", "钢筋拉伸（下屈服强度、抗拉强度）"},
};

// kTenth is the step for the 0.1 MPa figures and kHundredth the step for the 0.01 MPa figures,
// matching the kind comments in Rules.h.
constexpr RoundingStep kTenth{1, 1};
constexpr RoundingStep kHundredth{1, 2};

// A value that is not valid Exact gives no result with a reason instead of a number; the unrounded
// value is kept in exact so group rules round only once.
Figure Make(const Exact& x, RoundingStep step) {
    if (!x.valid()) return Figure::none(QStringLiteral("数值超出范围"));
    Figure f;
    f.ok = true;
    f.exact = x;
    f.shown = RoundHalfEven(x, step);
    return f;
}

// The reason is kInvalidText, which Figure::text shows as it is, without the no-result prefix that
// other reasons get.
Figure Invalid() {
    Figure f;
    f.reason = kInvalidText;
    return f;
}

// A stored force in N, or why there is none.
std::optional<Exact> ForceN(const std::optional<double>& kN, const QString& what, QString& why) {
    if (!kN) {
        why = QStringLiteral("没有") + what;
        return std::nullopt;
    }
    // Zero or negative forces are refused. The ×1000 turns kN into N, so N/mm² gives MPa; for
    // example, 675.0 kN becomes 675000 N.
    const std::optional<Exact> f = Exact::fromStored(*kN, kForceDecimals);
    if (!f || f->sign() <= 0) {
        why = what + QStringLiteral("不是大于零的数");
        return std::nullopt;
    }
    return *f * Exact::whole(1000);
}

// A nominal dimension of the rule, or why it cannot be used.
std::optional<Exact> Dimension(const std::optional<double>& mm, const char* what, QString& why) {
    const std::optional<Exact> d = mm ? Exact::fromStored(*mm, kDimensionDecimals) : std::nullopt;
    if (!d || d->sign() <= 0) {
        // Only the first missing dimension sets why, so the message names the first one checked,
        // in call order.
        if (why.isEmpty()) why = QStringLiteral("规则的%1缺失或为零").arg(QString::fromUtf8(what));
        return std::nullopt;
    }
    return d;
}

Exact Mean(const QList<Exact>& values) {
    Exact sum;
    for (const Exact& v : values)
        sum = sum + v;
    // Callers pass 3 or 6 values, or the 5 or 2 left after dropping outliers, so the divisor is
    // never zero.
    return sum / Exact::whole(values.size());
}

// |x - reference| > reference × percent / 100
bool Beyond(const Exact& x, const Exact& reference, int percent) {
    // For example, x = 41, reference = 35, percent = 15: |6| > 5.25, so x is beyond. A difference
    // exactly at the limit is not beyond.
    return (x - reference).abs() > reference * Exact::ratio(percent, 100);
}

GroupResult Group(Figure value, const QString& basis) {
    GroupResult g;
    g.value = std::move(value);
    g.basis = basis;
    return g;
}

GroupResult WrongCount(qsizetype wanted, qsizetype have) {
    return Group(Figure::none(QStringLiteral("需要%1个试块，现有%2个").arg(wanted).arg(have)), QString());
}

int ExpectedCount(RuleKind kind) {
    switch (kind) {
    case RuleKind::ConcreteCube:
    case RuleKind::ConcreteFlexural:
    case RuleKind::MortarCube:
    case RuleKind::CementFlexural:
        return 3;
    case RuleKind::CementCompressive:
        return 6;
    // Steel and None give 0; EvaluateSample handles both before it uses the count.
    default:
        return 0;
    }
}

} // namespace

QString RuleKindCode(RuleKind kind) {
    for (const KindSpec& k : kKinds)
        if (k.kind == kind) return QString::fromLatin1(k.code);
    return QString();
}

RuleKind RuleKindFromCode(const QString& code) {
    for (const KindSpec& k : kKinds)
        if (code.trimmed().compare(QLatin1String(k.code), Qt::CaseInsensitive) == 0) return k.kind;
    return RuleKind::None;
}

QString RuleName(RuleKind kind) {
    for (const KindSpec& k : kKinds)
        if (k.kind == kind) return QString::fromUtf8(k.name);
    return QString();
}

QList<RuleKind> RuleKinds() {
    QList<RuleKind> all;
    for (const KindSpec& k : kKinds)
        all << k.kind;
    return all;
}

Figure Figure::none(const QString& why) {
    Figure f;
    f.reason = why;
    return f;
}

QString Figure::text() const {
    if (ok) return shown.text;
    if (reason == kInvalidText) return kInvalidText;
    return reason.isEmpty() ? kNoResultText : kNoResultText + QStringLiteral("：") + reason;
}

QString SpecimenResult::text(RuleKind kind) const {
    if (kind == RuleKind::None) return QString();
    if (kind != RuleKind::SteelBar) return strength.text();
    return QStringLiteral("ReL %1  Rm %2").arg(yieldStrength.text(), strength.text());
}

QString GroupResult::text(RuleKind kind) const {
    if (kind == RuleKind::None) return QString();
    // A steel group never has a value, so its text is the basis, which holds the seismic summary.
    if (kind == RuleKind::SteelBar) return basis;
    return value.text();
}

Exact SteelNominalArea(const Exact& diameter) {
    if (!diameter.valid() || diameter.sign() <= 0) return Exact::notValid(); // not valid
    // Computed in long double rather than Exact because π is not exact; the result is then cut to
    // four significant digits.
    const long double d = static_cast<long double>(diameter.toDouble());
    const long double area = 3.14159265358979323846264338327950288L * d * d / 4.0L;
    // Four significant digits: area = mantissa × 10^exponent with 1000 <= mantissa <= 9999.
    int exponent = int(std::floor(std::log10(area))) - 3;
    // For d = 16: area is 201.0619…, floor(log10) is 2, so exponent is -1, mantissa is
    // llround(2010.619) = 2011, and the result is 2011 / 10 = 201.1.
    long long mantissa = std::llround(area / std::pow(10.0L, exponent));
    // Rounding can reach 10000. For example, area 9999.7 gives exponent 0 and mantissa 10000; this
    // makes it 1000 with exponent 1, so the result is 10000.
    if (mantissa >= 10000) {
        mantissa = (mantissa + 5) / 10;
        ++exponent;
    }
    // Limits the scale loop below to at most 12 multiplications or divisions by ten.
    if (exponent > 12 || exponent < -12) return Exact::notValid();
    Exact scale = Exact::whole(1);
    for (int i = 0; i < std::abs(exponent); ++i)
        scale = scale * Exact::whole(10);
    return exponent >= 0 ? Exact::whole(mantissa) * scale : Exact::whole(mantissa) / scale;
}

SpecimenResult EvaluateSpecimen(const ItemRule& rule, const SpecimenForces& forces) {
    SpecimenResult r;
    r.experimentNo = forces.experimentNo;
    // For kind None, only strength gets a reason; yieldStrength keeps its default, not ok and with
    // no reason.
    if (rule.kind == RuleKind::None) {
        r.strength = Figure::none(QStringLiteral("检测项目没有评定规则"));
        return r;
    }
    QString why;
    const std::optional<Exact> F = ForceN(forces.maxForce, QStringLiteral("最大力值"), why);
    if (!F) {
        r.strength = Figure::none(why);
        // A missing or non-positive maximum force gives steel the same reason on both Rm and ReL.
        if (rule.kind == RuleKind::SteelBar) r.yieldStrength = Figure::none(why);
        return r;
    }
    switch (rule.kind) {
    case RuleKind::ConcreteCube: {
        const auto L = Dimension(rule.length, "长度", why);
        const auto W = Dimension(rule.width, "宽度", why);
        // break leaves the switch and reaches the fallback at the end, which reports why.
        if (!L || !W) break;
        // The size factor of the standard's cubes; any other size has none.
        Exact factor;
        // Only square faces of 100, 150 or 200 mm pass; for example, 150 × 100 goes to the else
        // branch and gives no result.
        if (*L == *W && *L == Exact::whole(150))
            factor = Exact::whole(1);
        else if (*L == *W && *L == Exact::whole(100))
            factor = Exact::ratio(95, 100);
        else if (*L == *W && *L == Exact::whole(200))
            factor = Exact::ratio(105, 100);
        else {
            why = QStringLiteral("立方体边长应为100、150或200 mm");
            break;
        }
        // For example, F = 675000 N on 150 × 150 gives 675000 / 22500 × 1 = 30.0 MPa.
        r.strength = Make(*F / (*L * *W) * factor, kTenth);
        return r;
    }
    case RuleKind::ConcreteFlexural: {
        const auto b = Dimension(rule.width, "宽度", why);
        const auto h = Dimension(rule.height, "高度", why);
        const auto l = Dimension(rule.span, "跨距", why);
        if (!b || !h || !l) break;
        // For example, F = 30000 N, l = 450, b = h = 150 gives 13500000 / 3375000 = 4.00 MPa.
        r.strength = Make(*F * *l / (*b * *h * *h), kHundredth);
        return r;
    }
    case RuleKind::MortarCube: {
        const auto L = Dimension(rule.length, "长度", why);
        const auto W = Dimension(rule.width, "宽度", why);
        if (!L || !W) break;
        r.strength = Make(Exact::ratio(135, 100) * *F / (*L * *W), kTenth);
        return r;
    }
    case RuleKind::CementCompressive: {
        const auto L = Dimension(rule.length, "长度", why);
        const auto W = Dimension(rule.width, "宽度", why);
        if (!L || !W) break;
        // For example, F = 64000 N on 40 × 40 gives 64000 / 1600 = 40.0 MPa.
        r.strength = Make(*F / (*L * *W), kTenth);
        return r;
    }
    case RuleKind::CementFlexural: {
        const auto b = Dimension(rule.width, "宽度", why);
        const auto L = Dimension(rule.span, "跨距", why);
        if (!b || !L) break;
        // For example, F = 2000 N, L = 100, b = 40 gives 1.5 × 200000 / 64000 = 4.6875, shown as
        // 4.7 MPa.
        r.strength = Make(Exact::ratio(3, 2) * *F * *L / (*b * *b * *b), kTenth);
        return r;
    }
    case RuleKind::SteelBar: {
        const auto d = Dimension(rule.length, "公称直径", why);
        if (!d) {
            // Rm gets the same reason through the fallback after the break.
            r.yieldStrength = Figure::none(why);
            break;
        }
        const Exact S0 = SteelNominalArea(*d);
        // A rounding step other than 5 becomes 1, with no decimals.
        const RoundingStep step{rule.roundStep == 5 ? 5 : 1, 0};
        r.strength = Make(*F / S0, step);
        QString yieldWhy;
        // A missing yield force affects only ReL and the ratios; Rm is still given.
        const std::optional<Exact> FeL = ForceN(forces.yieldForce, QStringLiteral("下屈服力值"), yieldWhy);
        r.yieldStrength = FeL ? Make(*FeL / S0, step) : Figure::none(yieldWhy);
        if (rule.seismic) {
            // Each ratio is a figure of its own: exact, rounded once to 0.01, judged as shown.
            r.ratioRmReL = FeL ? Make(*F / *FeL, kHundredth) : Figure::none(yieldWhy);
            const std::optional<double> k = rule.yieldCharacteristic;
            if (!FeL) {
                r.ratioReLk = Figure::none(yieldWhy);
            } else if (!k || !(*k > 0)) {
                r.ratioReLk = Figure::none(QStringLiteral("规则没有屈服强度特征值"));
            } else {
                const std::optional<Exact> ReLk = Exact::fromStored(*k, kDimensionDecimals);
                r.ratioReLk = ReLk && ReLk->sign() > 0
                                  ? Make(*FeL / S0 / *ReLk, kHundredth)
                                  : Figure::none(QStringLiteral("规则没有屈服强度特征值"));
            }
            // Judged on the rounded figures. For example, an exact Rm/ReL of 1.246 shows as 1.25
            // and passes; a ratio that could not be computed leaves seismicMet unset.
            if (r.ratioRmReL.ok && r.ratioReLk.ok)
                r.seismicMet = r.ratioRmReL.shown.value >= Exact::ratio(125, 100) &&
                               r.ratioReLk.shown.value <= Exact::ratio(130, 100);
        }
        return r;
    }
    case RuleKind::None:
        break;
    }
    // The fallback for every break, with a generic reason when no dimension check set why.
    r.strength = Figure::none(why.isEmpty() ? QStringLiteral("规则不完整") : why);
    return r;
}

GroupResult MiddleValueRule(const QList<Exact>& values, RoundingStep step) {
    if (values.size() != 3) return WrongCount(3, values.size());
    QList<Exact> sorted = values;
    // Only the copy is sorted; Mean uses the original values, and order does not change a mean.
    std::sort(sorted.begin(), sorted.end(), [](const Exact& a, const Exact& b) { return a < b; });
    const Exact &low = sorted[0], &middle = sorted[1], &high = sorted[2];
    // For example, 30.0, 35.0, 41.0: 15% of 35 is 5.25; the high value differs by 6, so it is out,
    // and the low value differs by 5, so it is not; the result is the middle value, 35.0.
    const bool highOut = Beyond(high, middle, 15);
    const bool lowOut = Beyond(low, middle, 15);
    if (highOut && lowOut)
        return Group(Invalid(), QStringLiteral("最大值和最小值与中间值的差均超过中间值的15%，结果无效"));
    if (highOut)
        return Group(Make(middle, step), QStringLiteral("最大值与中间值的差超过中间值的15%，取中间值"));
    if (lowOut)
        return Group(Make(middle, step), QStringLiteral("最小值与中间值的差超过中间值的15%，取中间值"));
    return Group(Make(Mean(values), step), QStringLiteral("三个值与中间值的差均不超过中间值的15%，取平均值"));
}

GroupResult CementCompressiveRule(const QList<Exact>& values, RoundingStep step) {
    if (values.size() != 6) return WrongCount(6, values.size());
    // For example, mean 40: values outside 36 to 44 are beyond it. If exactly one is beyond, the
    // other five are checked again against their own mean.
    const Exact mean = Mean(values);
    QList<Exact> rest;
    for (const Exact& v : values)
        if (!Beyond(v, mean, 10)) rest << v;
    const qsizetype out = values.size() - rest.size();
    if (out == 0) return Group(Make(mean, step), QStringLiteral("六个值均不超过平均值的±10%，取平均值"));
    if (out >= 2) return Group(Invalid(), QStringLiteral("%1个值超出平均值的±10%，结果无效").arg(out));
    const Exact mean5 = Mean(rest);
    for (const Exact& v : rest)
        if (Beyond(v, mean5, 10))
            return Group(
                Invalid(),
                QStringLiteral("剔除超出平均值±10%的一个值后，其余五个中仍有超出其平均值±10%的值，结果无效"));
    return Group(Make(mean5, step), QStringLiteral("剔除超出平均值±10%的一个值，取其余五个的平均值"));
}

GroupResult CementFlexuralRule(const QList<Exact>& values, RoundingStep step) {
    if (values.size() != 3) return WrongCount(3, values.size());
    const Exact mean = Mean(values);
    QList<Exact> within;
    // All three values are judged against the mean of all three; only case 2 averages the values
    // that remain.
    for (const Exact& v : values)
        if (!Beyond(v, mean, 10)) within << v;
    switch (within.size()) {
    case 3:
        return Group(Make(mean, step), QStringLiteral("三个值均不超过平均值的±10%，取平均值"));
    case 2:
        return Group(Make(Mean(within), step),
                     QStringLiteral("剔除超出平均值±10%的一个值，取其余两个的平均值"));
    case 1:
        return Group(Make(within[0], step), QStringLiteral("两个值超出平均值的±10%，取剩余一个值"));
    default:
        return Group(Invalid(), QStringLiteral("三个值均超出平均值的±10%，结果无效"));
    }
}

SampleEvaluation EvaluateSample(const ItemRule& rule, const QList<SpecimenForces>& specimens) {
    SampleEvaluation e;
    e.kind = rule.kind;
    // Every specimen is evaluated in the order given, even when the group then gives no result.
    for (const SpecimenForces& s : specimens)
        e.specimens << EvaluateSpecimen(rule, s);
    if (rule.kind == RuleKind::None) {
        e.group = Group(Figure::none(QStringLiteral("检测项目没有评定规则")), QString());
        return e;
    }
    if (rule.kind == RuleKind::SteelBar) {
        QString basis = QStringLiteral("逐根评定");
        if (rule.seismic) {
            QStringList failed, unknown;
            for (const SpecimenResult& s : e.specimens) {
                // unknown collects bars whose seismicMet is unset, and failed collects those
                // judged false. A failure is reported before any unknown bars, and an empty sample
                // gets its own message.
                if (!s.seismicMet)
                    unknown << QString::number(s.experimentNo);
                else if (!*s.seismicMet)
                    failed << QString::number(s.experimentNo);
            }
            if (e.specimens.isEmpty())
                basis += QStringLiteral("；抗震要求：没有试块");
            else if (!failed.isEmpty())
                basis += QStringLiteral("；抗震要求：试块%1不满足").arg(failed.join(u'、'));
            else if (!unknown.isEmpty())
                basis += QStringLiteral("；抗震要求：试块%1无法判定").arg(unknown.join(u'、'));
            else
                basis += QStringLiteral("；抗震要求：满足");
        }
        e.group = Group(Figure::none(QStringLiteral("钢筋逐根评定")), basis);
        return e;
    }
    const int wanted = ExpectedCount(rule.kind);
    // The count is checked before any strength, so a wrong count is reported even when the
    // strengths are missing.
    if (specimens.size() != wanted) {
        e.group = WrongCount(wanted, specimens.size());
        return e;
    }
    QList<Exact> values;
    for (const SpecimenResult& s : e.specimens) {
        // The first specimen without a strength stops the group, and its number is prefixed to its
        // reason.
        if (!s.strength.ok) {
            e.group =
                Group(Figure::none(QStringLiteral("试块%1%2").arg(s.experimentNo).arg(s.strength.reason)),
                      QString());
            return e;
        }
        values << s.strength.exact;
    }
    // Concrete flexural groups round to 0.01 like their specimens; every other kind here rounds to
    // 0.1.
    const RoundingStep step = rule.kind == RuleKind::ConcreteFlexural ? kHundredth : kTenth;
    switch (rule.kind) {
    case RuleKind::CementCompressive:
        e.group = CementCompressiveRule(values, step);
        break;
    case RuleKind::CementFlexural:
        e.group = CementFlexuralRule(values, step);
        break;
    // Reached by ConcreteCube, ConcreteFlexural and MortarCube.
    default:
        e.group = MiddleValueRule(values, step);
        break;
    }
    return e;
}

} // namespace results
