#pragma once
// The digital force display: sends one line per sample with its own millisecond counter, the load in kN,
// the crosshead position and the extension in mm.
#include "DeviceModel.h"

#include "DisplayFrame.h"

namespace vuxsim {

class DisplayModel {
public:
    explicit DisplayModel(std::shared_ptr<const Specimen> specimen) : m_run(std::move(specimen)) {}

    SpecimenRun& run() { return m_run; }
    const SpecimenRun& run() const { return m_run; }
    // The counter reads `counter` at time now and counts on from there (power on: 0).
    void setCounter(double now, quint32 counter);
    // Display switched off and on: the counter starts again from 0.
    void resetCounter(double now) { setCounter(now, 0); }
    quint32 counter(double now) const;
    display::Sample sample(double now) const;
    QByteArray line(double now) const { return display::encodeFrame(sample(now)); }
    // Spoils the checksum of a line.
    static QByteArray corrupt(QByteArray line);

private:
    SpecimenRun m_run;
    double m_origin = 0;
    quint32 m_counterAtOrigin = 0;
};

} // namespace vuxsim
