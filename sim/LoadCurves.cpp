/*
 * Builds each specimen's curve once, in its constructor. The derived class lays out its phase
 * times from the resolved options, and build samples the noiseless force, crosshead and extension
 * on 100001 evenly spaced points. It then adds seeded noise, flattens the hold at the peak, and
 * keeps a running maximum and a loading rate. sample and peakUpTo only interpolate this table, so
 * readings are cheap and repeat exactly for the same seed. Options that fail checkOptions are
 * replaced by the kind's defaults rather than rejected.
 */
#include "LoadCurves.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vuxsim {

namespace {

// Points of the dense table; fine enough for the shortest phase at the smallest time scale.
constexpr qsizetype kTablePoints = 100001;
// Window of the loading-rate estimate, as a controller would filter it.
constexpr double kRateWindowS = 0.1;

// Mixes one 64-bit value into another; noise hashes the seed with the table index, so the same
// seed and time give the same noise with no stored state.
quint64 splitmix64(quint64 x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

bool finite(double v) {
    return std::isfinite(v);
}

} // namespace

SpecimenOptions defaultOptions(SpecimenKind kind) {
    SpecimenOptions o;
    if (kind == SpecimenKind::Cube) {
        o.peak = 450e3;
        o.rate = 12e3;
    } else {
        o.peak = 180e3;
        o.rate = 6e3;
    }
    return resolvedOptions(kind, o);
}

// The negated comparisons also catch NaN, so a NaN option falls back to its default just like 0 or
// a negative value. A cube's yield forces are forced to 0 whatever was passed.
SpecimenOptions resolvedOptions(SpecimenKind kind, const SpecimenOptions& in) {
    SpecimenOptions o = in;
    if (!(o.peak > 0)) o.peak = kind == SpecimenKind::Cube ? 450e3 : 180e3;
    if (!(o.rate > 0)) o.rate = kind == SpecimenKind::Cube ? 12e3 : 6e3;
    if (!(o.noise >= 0)) o.noise = 0.0003 * o.peak;
    if (!(o.timeScale > 0)) o.timeScale = 1;
    if (!(o.dwell >= 0)) o.dwell = 1;
    if (kind == SpecimenKind::Bar) {
        if (!(o.reH > 0)) o.reH = 0.74 * o.peak;
        if (!(o.reL > 0)) o.reL = 0.71 * o.peak;
    } else {
        o.reH = o.reL = 0;
    }
    return o;
}

QString checkOptions(SpecimenKind kind, const SpecimenOptions& in) {
    const SpecimenOptions o = resolvedOptions(kind, in);
    for (double v : {o.peak, o.rate, o.noise, o.timeScale, o.reH, o.reL, o.dwell})
        if (!finite(v)) return QStringLiteral("a number is not finite");
    if (o.dwell > 60) return QStringLiteral("dwell at the peak above 60 s");
    if (o.peak > 1e7) return QStringLiteral("peak force above 10000 kN");
    if (o.noise > 0.05 * o.peak) return QStringLiteral("noise above 5 % of the peak force");
    if (o.timeScale < 0.001 || o.timeScale > 100) return QStringLiteral("time scale outside 0.001 .. 100");
    // Duration of the elastic loading: for example, with the cube defaults 450000 / 12000 * 1
    // gives 37.5 s.
    if (o.peak / o.rate * o.timeScale > 1e5) return QStringLiteral("loading would take longer than 100000 s");
    if (kind == SpecimenKind::Bar && !(o.reL < o.reH && o.reH < o.peak))
        return QStringLiteral("the bar needs ReL < ReH < Fm");
    return {};
}

// ---- Specimen: dense table of the noisy curve ----

void Specimen::build(double duration, double breakTime, double holdStart, double holdEnd) {
    m_duration = duration;
    m_breakTime = breakTime;
    // With the cube defaults (duration about 49.63 s), each step is about 0.5 ms.
    m_dt = duration / double(kTablePoints - 1);
    m_force.resize(kTablePoints);
    m_peak.resize(kTablePoints);
    m_displacement.resize(kTablePoints);
    m_extension.resize(kTablePoints);
    m_rate.resize(kTablePoints);
    // Times at or before the start give 0, so the rate window reaching back before t = 0 treats
    // the specimen as unloaded there.
    const auto clean = [this](double t) { return t > 0 ? cleanForce(t) : 0.0; };
    double peak = -HUGE_VAL;
    for (qsizetype k = 0; k < kTablePoints; ++k) {
        const double t = double(k) * m_dt;
        const double c = clean(t);
        m_force[k] = c + noise(t);
        peak = std::max(peak, m_force[k]);
        m_peak[k] = peak;
        m_displacement[k] = float(cleanDisplacement(t));
        m_extension[k] = float(cleanExtension(t));
        // Backward difference of the noiseless force over 0.1 s, so the rate carries no noise and
        // ramps up during the first 0.1 s.
        m_rate[k] = float((c - clean(t - kRateWindowS)) / kRateWindowS);
    }
    if (holdEnd > holdStart) {
        // The top is the highest value down to a whole 10 N; noise that reached above it is cut.
        const double top = std::floor(*std::max_element(m_force.begin(), m_force.end()) / 10.0) * 10.0;
        const qsizetype a =
            std::clamp<qsizetype>(qsizetype(std::ceil(holdStart / m_dt)), 0, kTablePoints - 1);
        // b is clamped to at least a, so the held range holds at least one table point even when
        // the hold is shorter than a step.
        const qsizetype b = std::clamp<qsizetype>(qsizetype(std::floor(holdEnd / m_dt)), a, kTablePoints - 1);
        peak = -HUGE_VAL;
        for (qsizetype k = 0; k < kTablePoints; ++k) {
            if (k >= a && k <= b) {
                m_force[k] = top;
                m_rate[k] = 0;
            }
            // Capping every point, not only the held ones, keeps the running maximum from ever
            // exceeding the held value, so the peak readers see equals the top.
            m_force[k] = std::min(m_force[k], top);
            peak = std::max(peak, m_force[k]);
            m_peak[k] = peak;
        }
    }
    // Used by sample past the end of the table, where the force stays at the curve's final value
    // plus noise.
    m_endForce = clean(duration);
}

double Specimen::noise(double t) const {
    const double amp = m_options.noise;
    if (!(amp > 0) || !finite(t)) return 0;
    // Noise is keyed to the nearest table index, so it is constant within half a step and matches
    // the table's own noise at the table points; the clamp keeps llround within range.
    const double x = std::clamp(t / m_dt, -4e15, 4e15);
    const quint64 h =
        splitmix64(quint64(m_options.seed) * 0x100000001B3ull ^ quint64(qint64(std::llround(x))));
    const double u1 = double(h >> 40) / double(1ull << 24);
    const double u2 = double((h >> 16) & 0xFFFFFF) / double(1ull << 24);
    // Two 24-bit uniforms from separate bits of the hash, summed and shifted, give a triangular
    // distribution centred on 0.
    return (u1 + u2 - 1.0) * amp; // triangular in [-amp, amp]
}

qsizetype Specimen::indexAt(double t) const {
    const double x = t / m_dt;
    // Clamping to the second-to-last point keeps k + 1 valid for the interpolation in sample.
    return std::clamp<qsizetype>(qsizetype(std::floor(x)), 0, kTablePoints - 2);
}

SpecimenSample Specimen::sample(double t) const {
    SpecimenSample s;
    // Only force noise is returned before the start; displacement, extension and rate stay 0.
    if (!(t >= 0)) { // before the start, or not a number
        s.force = noise(t);
        return s;
    }
    if (t >= m_duration) {
        s.force = m_endForce + noise(t);
        s.displacement = m_displacement.back();
        s.extension = m_extension.back();
        return s;
    }
    const qsizetype k = indexAt(t);
    const double f = std::clamp(t / m_dt - double(k), 0.0, 1.0);
    const auto lerp = [f](double a, double b) { return a + (b - a) * f; };
    s.force = lerp(m_force[k], m_force[k + 1]);
    s.displacement = lerp(m_displacement[k], m_displacement[k + 1]);
    s.extension = lerp(m_extension[k], m_extension[k + 1]);
    s.rate = lerp(m_rate[k], m_rate[k + 1]);
    return s;
}

double Specimen::peakUpTo(double t) const {
    if (!(t >= 0)) return 0;
    if (t >= m_duration) return std::max(0.0, m_peak.back());
    // The interpolated sample can lie above the running peak stored at the lower table point when
    // the force is rising, so both are taken; 0 is a floor against negative noise.
    return std::max({0.0, m_peak[indexAt(t)], sample(t).force});
}

double Specimen::maxForceIn(double t0, double t1) const {
    const qsizetype a = std::clamp<qsizetype>(qsizetype(std::floor(t0 / m_dt)), 0, kTablePoints - 1);
    const qsizetype b = std::clamp<qsizetype>(qsizetype(std::ceil(t1 / m_dt)), 0, kTablePoints - 1);
    return *std::max_element(m_force.begin() + a, m_force.begin() + b + 1);
}

double Specimen::minForceIn(double t0, double t1) const {
    // The points around the ends too: every value served inside the window lies between table points.
    const qsizetype a = std::clamp<qsizetype>(qsizetype(std::floor(t0 / m_dt)), 0, kTablePoints - 1);
    // Clamping b to a keeps the range non-empty even when t1 lies before t0.
    const qsizetype b = std::clamp<qsizetype>(qsizetype(std::ceil(t1 / m_dt)), a, kTablePoints - 1);
    return *std::min_element(m_force.begin() + a, m_force.begin() + b + 1);
}

namespace {
// Invalid options are not reported here; a curve built from them falls back wholly to the kind's
// defaults.
SpecimenOptions usable(SpecimenKind kind, const SpecimenOptions& o) {
    return checkOptions(kind, o).isEmpty() ? resolvedOptions(kind, o) : defaultOptions(kind);
}
} // namespace

// ---- Concrete cube ----

ConcreteCube::ConcreteCube(const SpecimenOptions& in) : Specimen(usable(SpecimenKind::Cube, in)) {
    const SpecimenOptions& o = options();
    const double s = o.timeScale;
    m_P = o.peak;
    m_r = o.rate / s;
    m_tToe = 0.5 * s;
    // The toe ramps the rate from 0 to r, so the linear part lags by half the toe time. With the
    // defaults, t80 = 0.8 * 450000 / 12000 + 0.25 = 30.25 s.
    m_t80 = 0.8 * m_P / m_r + m_tToe / 2;
    m_w = 0.4 * m_P / m_r; // the quadratic cap over the last 20 % meets the peak with zero slope
    // With the defaults, w = 15 s and the peak comes at 45.25 s; the force there is 0.8P + r w / 2
    // = P.
    m_tPeak = m_t80 + m_w;
    m_tHoldEnd = m_tPeak + o.dwell * s;
    m_tSoft = 0.3 * s;
    m_tDrop = 0.08 * s;
    m_tTail = 3.0 * s;
    const double breakAt = m_tHoldEnd + m_tSoft + m_tDrop;
    build(breakAt + m_tTail, breakAt, m_tPeak, m_tHoldEnd);
    // The cube's truth is the held top; both yield forces are 0.
    setTruth(maxForceIn(0, duration()), 0, 0);
}

double ConcreteCube::cleanForce(double t) const {
    if (t <= 0) return 0;
    if (t < m_tToe) return m_r * t * t / (2 * m_tToe);
    if (t < m_t80) return m_r * (t - m_tToe / 2);
    if (t < m_tPeak) {
        const double u = t - m_t80;
        return 0.8 * m_P + m_r * u - m_r * u * u / (2 * m_w);
    }
    if (t < m_tHoldEnd) return m_P;
    const double tSoftEnd = m_tHoldEnd + m_tSoft;
    if (t < tSoftEnd) {
        const double v = (t - m_tHoldEnd) / m_tSoft;
        // A 4 % fall over the softening time, starting with zero slope.
        return m_P * (1 - 0.04 * v * v);
    }
    // Falls linearly from 0.96 P to 0.06 P during the drop.
    if (t < tSoftEnd + m_tDrop) return m_P * (0.96 - 0.90 * (t - tSoftEnd) / m_tDrop);
    const double tau = t - tSoftEnd - m_tDrop;
    // Starts at 0.06 P, continuing the drop, and decays towards 0.03 P.
    return m_P * (0.03 + 0.03 * std::exp(-3 * tau / m_tTail));
}

double ConcreteCube::cleanDisplacement(double t) const {
    if (t <= 0) return 0;
    if (t < m_tPeak) return 3.0 * t / m_tPeak;
    // The max with 1e-9 keeps a zero dwell from dividing by zero.
    if (t < m_tHoldEnd) return 3.0 + 0.1 * (t - m_tPeak) / std::max(m_tHoldEnd - m_tPeak, 1e-9);
    if (t < m_tHoldEnd + m_tSoft) return 3.1 + 0.4 * (t - m_tHoldEnd) / m_tSoft;
    if (t < breakTime()) return 3.5 + 0.2 * (t - m_tHoldEnd - m_tSoft) / m_tDrop;
    return 3.7;
}

QString ConcreteCube::phase(double t) const {
    if (!(t >= 0)) return QStringLiteral("idle");
    if (t < m_tPeak) return QStringLiteral("loading");
    if (t < breakTime()) return QStringLiteral("peak");
    return QStringLiteral("broken");
}

// ---- Steel bar ----

SteelBar::SteelBar(const SpecimenOptions& in) : Specimen(usable(SpecimenKind::Bar, in)) {
    const SpecimenOptions& o = options();
    const double s = o.timeScale;
    m_Fm = o.peak;
    m_reH = o.reH;
    m_reL = o.reL;
    m_r = o.rate / s;
    // Keeps the ripple well below the ReH to ReL gap. With the defaults (Fm 180 kN, ReH 133.2 kN,
    // ReL 127.8 kN) it is min(1080, 1620) = 1080 N.
    m_ripple = std::min(0.006 * m_Fm, 0.3 * (m_reH - m_reL));
    m_tToe = 0.5 * s;
    // Same half-toe lag as the cube: with the defaults, 133200 / 6000 + 0.25 = 22.45 s.
    m_tYield = m_reH / m_r + m_tToe / 2;
    m_tDropEnd = m_tYield + 0.15 * s;
    m_tPlateauEnd = m_tDropEnd + 6.0 * s;
    m_tHardEnd = m_tPlateauEnd + 14.0 * s;
    m_tHoldEnd = m_tHardEnd + o.dwell * s;
    m_tNeckEnd = m_tHoldEnd + 4.0 * s;
    m_tFractureEnd = m_tNeckEnd + 0.05 * s;
    build(m_tFractureEnd + 1.0 * s, m_tFractureEnd, m_tHardEnd, m_tHoldEnd);
    // ReH is the highest noisy force up to the end of the drop, and ReL is the lowest on the
    // plateau, so the truth includes the noise readers actually see.
    setTruth(maxForceIn(0, duration()), maxForceIn(0, m_tDropEnd), minForceIn(m_tDropEnd, m_tPlateauEnd));
}

double SteelBar::cleanForce(double t) const {
    constexpr double pi = std::numbers::pi;
    if (t <= 0) return 0;
    if (t < m_tToe) return m_r * t * t / (2 * m_tToe);
    if (t < m_tYield) return m_r * (t - m_tToe / 2);
    if (t < m_tDropEnd) {
        const double u = (t - m_tYield) / (m_tDropEnd - m_tYield);
        // Half a cosine from ReH at u = 0 down to ReL at u = 1, with zero slope at both ends.
        return m_reL + (m_reH - m_reL) * (1 + std::cos(pi * u)) / 2;
    }
    if (t < m_tPlateauEnd) {
        // Whole numbers of cycles, so the ripple is 0 where the plateau meets the drop and the hardening.
        const double tau = (t - m_tDropEnd) / (m_tPlateauEnd - m_tDropEnd);
        const double a = (1 - std::cos(2 * pi * 8 * tau)) / 2;
        const double b = (1 - std::cos(2 * pi * 19 * tau)) / 2;
        // Both terms lie in [0, 1], so the plateau stays between ReL and ReL plus the ripple.
        return m_reL + m_ripple * (0.6 * a + 0.4 * b);
    }
    if (t < m_tHardEnd) {
        const double u = (t - m_tPlateauEnd) / (m_tHardEnd - m_tPlateauEnd);
        // 2u - u² rises from ReL at slope 2 and meets Fm with zero slope at u = 1.
        return m_reL + (m_Fm - m_reL) * (2 * u - u * u);
    }
    if (t < m_tHoldEnd) return m_Fm;
    if (t < m_tNeckEnd) {
        const double v = (t - m_tHoldEnd) / (m_tNeckEnd - m_tHoldEnd);
        return m_Fm * (1 - 0.18 * v * v);
    }
    // Falls linearly from 0.82 Fm, where necking ended, to 0.
    if (t < m_tFractureEnd) return 0.82 * m_Fm * (1 - (t - m_tNeckEnd) / (m_tFractureEnd - m_tNeckEnd));
    return 0;
}

double SteelBar::cleanDisplacement(double t) const {
    if (t <= 0) return 0;
    // Elastic part: the crosshead follows the force and reaches 4 mm at ReH.
    if (t < m_tYield) return 4.0 * cleanForce(t) / m_reH;
    if (t < m_tPlateauEnd) return 4.0 + 3.5 * (t - m_tYield) / (m_tPlateauEnd - m_tYield);
    if (t < m_tHardEnd) return 7.5 + 22.0 * (t - m_tPlateauEnd) / (m_tHardEnd - m_tPlateauEnd);
    if (t < m_tNeckEnd) return 29.5 + 5.0 * (t - m_tHardEnd) / (m_tNeckEnd - m_tHardEnd);
    return 34.5;
}

double SteelBar::cleanExtension(double t) const {
    if (t <= 0) return 0;
    if (t < m_tYield) return 0.11 * cleanForce(t) / m_reH;
    if (t < m_tPlateauEnd) return 0.11 + 0.89 * (t - m_tYield) / (m_tPlateauEnd - m_tYield);
    if (t < m_tHardEnd) return 1.0 + 5.5 * (t - m_tPlateauEnd) / (m_tHardEnd - m_tPlateauEnd);
    if (t < m_tNeckEnd) return 6.5 + 1.5 * (t - m_tHardEnd) / (m_tNeckEnd - m_tHardEnd);
    return 8.0;
}

QString SteelBar::phase(double t) const {
    if (!(t >= 0)) return QStringLiteral("idle");
    if (t < m_tYield) return QStringLiteral("loading");
    if (t < m_tPlateauEnd) return QStringLiteral("yield");
    if (t < m_tHardEnd) return QStringLiteral("hardening");
    // The dwell at Fm also falls into this phase, since it lies between the end of hardening and
    // the fracture.
    if (t < m_tFractureEnd) return QStringLiteral("necking");
    return QStringLiteral("broken");
}

std::unique_ptr<Specimen> makeSpecimen(SpecimenKind kind, const SpecimenOptions& o) {
    if (kind == SpecimenKind::Cube) return std::make_unique<ConcreteCube>(o);
    // Any kind other than Cube builds a bar.
    return std::make_unique<SteelBar>(o);
}

} // namespace vuxsim
