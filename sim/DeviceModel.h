#pragma once
// What every simulated controller shares: a specimen on the machine, started at a time the caller gives,
// and a request/answer interface over raw bytes.
#include "LoadCurves.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>

namespace vuxsim {

// A specimen on the machine. Times are seconds on the caller's clock.
class SpecimenRun {
public:
    explicit SpecimenRun(std::shared_ptr<const Specimen> specimen);
    void start(double now);
    // Back to idle: the next start puts a new specimen on the machine.
    void reset() { m_started = false; }
    bool started() const { return m_started; }
    // Seconds since the start; before it a negative time that still moves, so the idle noise does.
    double time(double now) const;
    SpecimenSample sample(double now) const { return m_specimen->sample(time(now)); }
    double peak(double now) const { return m_specimen->peakUpTo(time(now)); }
    bool broken(double now) const { return m_started && m_specimen->broken(time(now)); }
    const Specimen& specimen() const { return *m_specimen; }
    // One line: "fm=<N> reh=<N> rel=<N> state=<phase> t=<s> force=<N>".
    QString status(double now) const;

private:
    std::shared_ptr<const Specimen> m_specimen;
    double m_start = 0;
    bool m_started = false;
};

// How the head of a receive buffer splits: consume > 0 bytes, which are a request when frame is set, else
// junk to skip; consume == 0 means a request has begun and more bytes are needed.
struct FrameCut {
    qsizetype consume = 0;
    bool frame = false;
};

class DeviceModel {
public:
    explicit DeviceModel(std::shared_ptr<const Specimen> specimen) : m_run(std::move(specimen)) {}
    virtual ~DeviceModel() = default;

    SpecimenRun& run() { return m_run; }
    const SpecimenRun& run() const { return m_run; }

    virtual FrameCut cut(QByteArrayView buf) const = 0;
    // Answer to one whole request at time now; empty when the controller would stay quiet.
    virtual QByteArray answer(QByteArrayView request, double now) = 0;
    // The same answer with a broken checksum (or end mark where the protocol has no checksum).
    virtual QByteArray corrupt(QByteArray answer) const = 0;
    // First byte of a frame; junk bytes of the misbehaviours avoid it.
    virtual char startByte() const = 0;
    // A request that reads the force, for answers sent without being asked; empty when there is none.
    virtual QByteArray forceRequest() const { return {}; }
    virtual QString status(double now) const { return m_run.status(now); }

    // Called when the controller is told to zero its force (a test is about to begin).
    std::function<void()> onZeroed;

protected:
    SpecimenRun m_run;
};

// Byte helpers of the frames.
quint8 sum8(QByteArrayView bytes);
quint16 modbusCrc(QByteArrayView bytes);
void putFloatLE(QByteArray& out, float v);
void putFloatBE(QByteArray& out, float v);
float floatLE(QByteArrayView four);
float floatBE(QByteArrayView four);
inline quint8 byteAt(QByteArrayView b, qsizetype i) {
    return quint8(b[i]);
}
QByteArray bytesOf(std::initializer_list<quint8> bytes);

} // namespace vuxsim
