#pragma once
// The driver in conversation with a simulated controller, at the DriverHost seam: the driver's own
// poll ticks send the requests, vuxsim's model of the controller answers them, and each answer reaches
// the common receive loop as a plan says: whole, or cut into pieces with noise before it and pauses
// between the pieces. After each answer what the driver made of it is recorded, so two ways of
// delivering the same conversation can be compared. Header only: the property test and the fuzz
// target of the same shape both include it.
#include "core/DriverHost.h"
#include "core/DriverState.h"
#include "core/ShareMem.h"
#include "protocols/Protocol.h"
#include "protocols/Scanner.h"

#include <Clock.h>
#include <DeviceModel.h>
#include <LoadCurves.h>
#include <Mx4Model.h>
#include <Mx8Model.h>
#include <PressModel.h>

#include <QByteArray>
#include <QList>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace convo {

// How one answer arrives: noise before it, then its bytes in pieces (sizes adding up to the answer;
// empty: whole), the clock moving on by the pause before each piece.
struct Delivery {
    QByteArray noise;
    QList<int> pieces;
    QList<int> pausesMs;
};

// What the driver holds after an answer.
struct Snapshot {
    float load = 0, posi = 0, extn = 0, speed = 0, fm = 0;
    int pollCmd = 0, nextPollCmd = 0, canSend = 0;
    quint64 regs = 0; // a digest of the MX8's register image
    bool operator==(const Snapshot& o) const {
        return std::memcmp(&load, &o.load, sizeof(float) * 5) == 0 && pollCmd == o.pollCmd &&
               nextPollCmd == o.nextPollCmd && canSend == o.canSend && regs == o.regs;
    }
};

using Planner = std::function<Delivery(int exchange, const QByteArray& answer)>;

// The first byte an answer of the controller begins with: noise never holds it, so it cannot make a
// frame of its own with the answer behind it (which no receiver could tell from a real one).
inline char startByte(int devType) {
    return devType == 1 ? char(0xFD) : devType == 2 ? char(0xA5) : char(0x01);
}

class Host : public vux::DriverHost {
public:
    QByteArray lastWrite;
    bool Write(const QByteArray& bytes) override {
        lastWrite = bytes;
        return true;
    }
    void SendUsb(const vux::Command&) override {}
    void AddToHistory(const QString&) override {}
    bool HistoryWanted() const override { return false; }
    bool ChargeChecked() const override { return true; }
    void SetStateText(const QString&) override {}
    void CloseLink() override {}
};

inline Snapshot snapshot(const vux::DriverState& st, const vux::TUIShareMem& b) {
    Snapshot s;
    const int idx = st.LoadBufIdx == 1 || st.LoadBufIdx == 2 ? 3 - st.LoadBufIdx : 1;
    s.load = st.fLoadBuf[idx];
    s.posi = st.fPosi;
    s.extn = st.fExtn;
    s.speed = st.fLoadSpeed;
    s.fm = st.fFM;
    s.pollCmd = b.PollCmd;
    s.nextPollCmd = b.NextPollCmd;
    s.canSend = b.CanSend;
    quint64 h = 1469598103934665603ull;
    for (float v : st.fRegs) {
        quint32 u;
        std::memcpy(&u, &v, 4);
        h = (h ^ u) * 1099511628211ull;
    }
    s.regs = h;
    return s;
}

// Runs `exchanges` request/answer rounds with the controller of devType (1 MX4, 2 press, 3 MX8, the
// MX8 beginning with its start-up reads) over a serial line, each answer delivered as planned.
inline std::vector<Snapshot> Run(int devType, int exchanges, const Planner& plan, bool readAll = false) {
    using namespace vux;
    static TUIShareMem block;
    std::memset(&block, 0, sizeof block);
    pUIShareMem = &block;
    State() = DriverState{};
    platform::ManualClock clock;
    platform::setClock(&clock);
    TUIShareMem& b = block;
    b.DevType = devType;
    b.LinkType = 1;
    b.BaudRate = 9600;
    b.RWInterval = 150;
    b.TimeoutTicks = 1 << 20;
    b.CanSend = 1;
    b.ReadAll = readAll && devType == 1;
    b.UseExtn = 1;
    b.PollCmd = b.ReadAll ? 0 : 1;
    b.NextPollCmd = b.ReadAll ? 0 : 2;
    b.LastCmd = kLastCmdRef;
    b.slFuncList = kFuncListRef;
    b.ErrorStr = kErrorStrRef;
    const ProtocolDescriptor* p = ProtocolFor(devType);
    if (devType == 3) State().slFuncList = p->startup();

    // The specimen's curve never changes once built, and building its dense table is most of a run's
    // time (under the fuzzer's instrumentation, a third of a second): one serves every conversation.
    static const std::shared_ptr<const vuxsim::Specimen> specimen = [] {
        vuxsim::SpecimenOptions o;
        o.timeScale = 0.05;
        return std::make_shared<const vuxsim::SteelBar>(o);
    }();
    std::unique_ptr<vuxsim::DeviceModel> model;
    if (devType == 1) model = std::make_unique<vuxsim::Mx4Model>(specimen);
    if (devType == 2) model = std::make_unique<vuxsim::PressModel>(specimen);
    if (devType == 3) model = std::make_unique<vuxsim::Mx8Model>(specimen);
    model->run().start(0);

    Host host;
    std::vector<Snapshot> out;
    for (int k = 0; k < exchanges; ++k) {
        host.lastWrite.clear();
        TickSpec tick;
        for (int t = 0; t < 8 && host.lastWrite.isEmpty(); ++t) {
            if (!PollTickSpec(b, &tick)) break;
            SuperviseTick(host, State(), tick);
            clock.advance(b.RWInterval);
        }
        if (host.lastWrite.isEmpty()) break;
        const QByteArray answer = model->answer(host.lastWrite, 0.1 * k);
        const Delivery d = plan(k, answer);
        auto feed = [&](const QByteArray& bytes) {
            ReceiveStream(host, State(), *p, reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(), false);
        };
        if (!d.noise.isEmpty()) feed(d.noise);
        if (d.pieces.isEmpty()) {
            feed(answer);
        } else {
            qsizetype at = 0;
            for (qsizetype i = 0; i < d.pieces.size() && at < answer.size(); ++i) {
                if (i < d.pausesMs.size()) clock.advance(d.pausesMs[i]);
                const qsizetype n = qMin<qsizetype>(d.pieces[i], answer.size() - at);
                feed(answer.mid(at, n));
                at += n;
            }
            if (at < answer.size()) feed(answer.mid(at));
        }
        out.push_back(snapshot(State(), b));
    }
    platform::setClock(nullptr);
    pUIShareMem = nullptr;
    return out;
}

} // namespace convo
