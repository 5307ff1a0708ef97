/*
 * Derives the display's 32-bit millisecond counter from an origin time and the count set there,
 * builds display samples from the specimen run, and spoils a line's checksum.
 */
#include "DisplayModel.h"

#include <algorithm>
#include <cmath>

namespace vuxsim {

void DisplayModel::setCounter(double now, quint32 counter) {
    m_origin = now;
    m_counterAtOrigin = counter;
}

quint32 DisplayModel::counter(double now) const {
    const double ms = std::floor((now - m_origin) * 1000.0);
    // Whole milliseconds since the origin, never negative, reduced modulo 2^32; a non-finite time
    // counts as 0. Example: a count of 4294967000 plus 500 ms reads 204.
    const qint64 elapsed = std::isfinite(ms) ? qint64(std::fmod(std::max(ms, 0.0), 4294967296.0)) : 0;
    return quint32(m_counterAtOrigin + quint64(elapsed)); // a 32-bit counter wraps
}

display::Sample DisplayModel::sample(double now) const {
    const SpecimenSample s = m_run.sample(now);
    return display::Sample{counter(now), float(s.force / 1000.0), float(s.displacement), float(s.extension)};
}

QByteArray DisplayModel::corrupt(QByteArray line) {
    const qsizetype star = line.lastIndexOf('*');
    if (star >= 0 && star + 1 < line.size()) line[star + 1] = line[star + 1] == '0' ? '1' : '0';
    return line;
}

} // namespace vuxsim
