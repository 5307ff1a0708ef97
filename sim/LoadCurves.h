#pragma once
// Specimen curves for the simulated machines: deterministic (seeded) force, crosshead and extensometer
// readings as functions of the time since the specimen's start.
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

namespace vuxsim {

struct SpecimenSample {
    double force = 0;        // N
    double displacement = 0; // mm, crosshead
    double extension = 0;    // mm, extensometer
    double rate = 0;         // N/s, loading rate
};

enum class SpecimenKind { Cube, Bar };

struct SpecimenOptions {
    double peak = 0;      // N: peak of the cube, Fm of the bar; 0 takes the kind's default
    double rate = 0;      // N/s while loading elastically; 0 takes the kind's default
    double noise = -1;    // N, amplitude of the force noise; below 0 takes 0.03 % of the peak
    quint32 seed = 1;     // same seed, same curve
    double timeScale = 1; // every duration of the curve is multiplied by this
    double reH = 0;       // bar, N; 0 takes 0.74 of the peak
    double reL = 0;       // bar, N; 0 takes 0.71 of the peak
    double dwell = -1;    // s at time scale 1 that the peak is held before the fall; below 0 takes 1
};

// Defaults of a kind: cube 450 kN at 12 kN/s, bar Fm 180 kN at 6 kN/s (about 45 s each at time scale 1).
SpecimenOptions defaultOptions(SpecimenKind kind);
// Options with every unset value replaced by its default.
SpecimenOptions resolvedOptions(SpecimenKind kind, const SpecimenOptions& o);
// Empty when the options make a usable curve, else what is wrong with them.
QString checkOptions(SpecimenKind kind, const SpecimenOptions& o);

class Specimen {
public:
    virtual ~Specimen() = default;
    Specimen(const Specimen&) = delete;
    Specimen& operator=(const Specimen&) = delete;

    virtual SpecimenKind kind() const = 0;
    // Reading at t seconds after the start; before the start (t < 0) the machine idles at ~0 N.
    SpecimenSample sample(double t) const;
    // Highest force from the start up to t (0 before the start), as a controller's peak hold sees it.
    double peakUpTo(double t) const;
    // What the curve really did, from its dense table: Fm, upper and lower yield force (0 for a cube).
    double trueFm() const { return m_fm; }
    double trueReH() const { return m_reH; }
    double trueReL() const { return m_reL; }
    // The force has fallen (specimen broken) from this time on.
    double breakTime() const { return m_breakTime; }
    bool broken(double t) const { return t >= m_breakTime; }
    // Nothing changes after this time.
    double duration() const { return m_duration; }
    const SpecimenOptions& options() const { return m_options; }
    // "idle", "loading", "yield", "hardening", "necking", "peak", "broken".
    virtual QString phase(double t) const = 0;

protected:
    explicit Specimen(const SpecimenOptions& resolved) : m_options(resolved) {}
    // The noiseless curve; called while the table is built.
    virtual double cleanForce(double t) const = 0;
    virtual double cleanDisplacement(double t) const = 0;
    virtual double cleanExtension(double t) const = 0;
    // Samples the curve densely over [0, duration]; call from the derived constructor. Over
    // [holdStart, holdEnd] the force is held exactly at the curve's highest value taken down to a whole
    // 10 N (what every controller serves without rounding), so every reader sees the same peak.
    void build(double duration, double breakTime, double holdStart = 0, double holdEnd = 0);
    double maxForceIn(double t0, double t1) const;
    double minForceIn(double t0, double t1) const;
    void setTruth(double fm, double reH, double reL) {
        m_fm = fm;
        m_reH = reH;
        m_reL = reL;
    }

private:
    double noise(double t) const;
    qsizetype indexAt(double t) const;

    SpecimenOptions m_options;
    double m_duration = 0;
    double m_breakTime = 0;
    double m_dt = 1;
    double m_endForce = 0;
    std::vector<double> m_force; // with noise
    std::vector<double> m_peak;  // running maximum of m_force
    std::vector<float> m_displacement;
    std::vector<float> m_extension;
    std::vector<float> m_rate;
    double m_fm = 0, m_reH = 0, m_reL = 0;
};

// Concrete cube in compression: loading at the set rate, curving over from 80 % of the peak, a short
// softening after the peak, a sudden break to a small residual force.
class ConcreteCube : public Specimen {
public:
    explicit ConcreteCube(const SpecimenOptions& o = {});
    SpecimenKind kind() const override { return SpecimenKind::Cube; }
    QString phase(double t) const override;
    double peakTime() const { return m_tPeak; }

protected:
    double cleanForce(double t) const override;
    double cleanDisplacement(double t) const override;
    double cleanExtension(double) const override { return 0; }

private:
    double m_P, m_r, m_tToe, m_t80, m_w, m_tPeak, m_tHoldEnd, m_tSoft, m_tDrop, m_tTail;
};

// Steel bar in tension: elastic rise to the upper yield force ReH, a sudden drop onto a plateau rippling
// above ReL, strain hardening to Fm, necking, fracture to ~0.
class SteelBar : public Specimen {
public:
    explicit SteelBar(const SpecimenOptions& o = {});
    SpecimenKind kind() const override { return SpecimenKind::Bar; }
    QString phase(double t) const override;
    double yieldTime() const { return m_tYield; }
    double plateauEnd() const { return m_tPlateauEnd; }
    double fmTime() const { return m_tHardEnd; }

protected:
    double cleanForce(double t) const override;
    double cleanDisplacement(double t) const override;
    double cleanExtension(double t) const override;

private:
    double m_Fm, m_reH, m_reL, m_r, m_ripple;
    double m_tToe, m_tYield, m_tDropEnd, m_tPlateauEnd, m_tHardEnd, m_tHoldEnd, m_tNeckEnd, m_tFractureEnd;
};

std::unique_ptr<Specimen> makeSpecimen(SpecimenKind kind, const SpecimenOptions& o);

} // namespace vuxsim
