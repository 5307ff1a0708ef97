/*
 * Tests the Mx4 device model by sending it request frames built with `Mx4Model::request` and
 * decoding its 9-byte answers. The requests cover single readings, a combined read, zeroing, yield
 * values with their ready flags, and the raw and unknown codes. Time works in two layers:
 * `run().start(t0)` sets the start, and each `answer(request, now)` reads the specimen at `now -
 * t0`. That is why the expected values come from `specimen->sample` at the elapsed time. Framing
 * is checked separately through `cut`, which reports how many bytes to consume and whether they
 * form a frame.
 */
#include "Mx4Model.h"
#include "SimTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vuxsim;
using simtest::hex;

namespace {

// A fast, noisy steel bar: time scale 0.1 shortens every phase, and noise 20 keeps readings from
// being exact round values.
std::shared_ptr<Specimen> bar() {
    SpecimenOptions o;
    o.timeScale = 0.1;
    o.noise = 20;
    return std::make_shared<SteelBar>(o);
}

// Bytes 4..7 hold the value low byte first: byte 7 is shifted in first and ends most significant.
// For example, 00 00 80 3F gives 0x3F800000, which is 1.0f. `memcpy` moves the bits into the
// float.
float valueOf(const QByteArray& frame) {
    float v;
    quint32 u = 0;
    for (int i = 7; i >= 4; --i)
        u = (u << 8) | quint8(frame[i]);
    std::memcpy(&v, &u, 4);
    return v;
}

// Every answer frame: FD 07 <code> 00 .. sum.
void expectFrame(const QByteArray& f, quint8 code) {
    ASSERT_EQ(f.size(), 9);
    EXPECT_EQ(quint8(f[0]), 0xFD);
    EXPECT_EQ(quint8(f[1]), 0x07);
    EXPECT_EQ(quint8(f[2]), code);
    EXPECT_EQ(quint8(f[3]), 0x00);
    // The checksum is the low byte of the sum of bytes 0..7. For example, FD + 07 + 01 = 0x105
    // gives 05, as in the request texts below.
    unsigned sum = 0;
    for (int i = 0; i < 8; ++i)
        sum += quint8(f[i]);
    EXPECT_EQ(quint8(f[8]), sum & 0xFF);
}

} // namespace

// Pins the exact request bytes. For example, code E0 gives FD + 07 + E0 = 0x1E4, so the checksum
// is E4.
TEST(Mx4Model, RequestTextsCarryTheirChecksums) {
    const struct {
        quint8 code;
        const char* text;
    } cases[] = {
        {0x01, "FD 07 01 00 00 00 00 00 05"}, {0x02, "FD 07 02 00 00 00 00 00 06"},
        {0x04, "FD 07 04 00 00 00 00 00 08"}, {0x06, "FD 07 06 00 00 00 00 00 0A"},
        {0x08, "FD 07 08 00 00 00 00 00 0C"}, {0x10, "FD 07 10 00 00 00 00 00 14"},
        {0x20, "FD 07 20 00 00 00 00 00 24"}, {0xE0, "FD 07 E0 00 00 00 00 00 E4"},
        {0xD0, "FD 07 D0 00 00 00 00 00 D4"}, {0xE2, "FD 07 E2 00 00 00 00 00 E6"},
        {0xD2, "FD 07 D2 00 00 00 00 00 D6"}, {0x05, "FD 07 05 00 00 00 00 00 09"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mx4Model::request(c.code), hex(c.text)) << c.text;
    // The combined read has 08 in byte 1 and code 00, so FD + 08 = 0x105 gives checksum 05.
    EXPECT_EQ(Mx4Model::combinedRequest(), hex("FD 08 00 00 00 00 00 00 05"));
}

TEST(Mx4Model, ReadingsInTheDriversUnits) {
    const auto specimen = bar();
    Mx4Model m(specimen);
    m.run().start(100.0);
    // Started at 100, so `now` 101.2 reads the specimen at 1.2 s.
    const double now = 101.2;
    const SpecimenSample s = specimen->sample(1.2);
    const struct {
        quint8 code;
        double want;
    } cases[] = {
        {Mx4Model::Force, s.force},                      // N
        {Mx4Model::Displacement, s.displacement * 1000}, // µm
        {Mx4Model::Extension, s.extension * 1000},       // µm
        {Mx4Model::Rate, s.rate},                        // N/s
        {Mx4Model::MaxForce, specimen->peakUpTo(1.2)},   // N
    };
    for (const auto& c : cases) {
        const QByteArray a = m.answer(Mx4Model::request(c.code), now);
        expectFrame(a, c.code);
        EXPECT_FLOAT_EQ(valueOf(a), float(c.want)) << int(c.code);
    }
    // Confirms 1.2 s lies well into loading, so the force comparisons above are not trivially near
    // zero.
    EXPECT_GT(s.force, 10e3);

    // The combined read: three frames back to back, the force in kN.
    const QByteArray all = m.answer(Mx4Model::combinedRequest(), now);
    // Three 9-byte frames make 27 bytes; force, displacement and extension come in that order.
    ASSERT_EQ(all.size(), 27);
    expectFrame(all.mid(0, 9), 0x01);
    expectFrame(all.mid(9, 9), 0x02);
    expectFrame(all.mid(18, 9), 0x04);
    // The combined read gives force in kN, while the single force read gives N.
    EXPECT_FLOAT_EQ(valueOf(all.mid(0, 9)), float(s.force / 1000));
    EXPECT_FLOAT_EQ(valueOf(all.mid(9, 9)), float(s.displacement * 1000));
    EXPECT_FLOAT_EQ(valueOf(all.mid(18, 9)), float(s.extension * 1000));
}

TEST(Mx4Model, WrongChecksumGetsNoAnswer) {
    Mx4Model m(bar());
    QByteArray req = Mx4Model::request(Mx4Model::Force);
    // Raising the checksum by one spoils the frame. `cut` then drops just the FD start byte, so a
    // real frame starting inside can still be found.
    req[8] = char(quint8(req[8]) + 1);
    EXPECT_TRUE(m.answer(req, 1).isEmpty());
    EXPECT_TRUE(m.answer(Mx4Model::request(Mx4Model::Force).left(8), 1).isEmpty());
    // FD 08 with code 01 has a matching sum (0x106 gives 06), yet only code 00 is a combined read,
    // so no answer comes back.
    EXPECT_TRUE(m.answer(hex("FD0801000000000006"), 1).isEmpty()); // combined read of something else
    EXPECT_EQ(m.cut(req).consume, 1);
    EXPECT_FALSE(m.cut(req).frame);
}

TEST(Mx4Model, FramingResynchronisesOnFD) {
    Mx4Model m(bar());
    const QByteArray good = Mx4Model::request(Mx4Model::Force);
    QByteArray bad = good;
    bad[8] = 0;
    // The stream mixes junk, a lone FD, a frame with a zeroed checksum, another junk byte, one
    // good frame and four bytes of a begun frame. The loop stops when `cut` returns 0.
    const QByteArray stream = hex("0011FD") + bad + hex("AA") + good + good.left(4);
    QList<QByteArray> frames;
    QByteArray buf = stream;
    for (;;) {
        const FrameCut c = m.cut(buf);
        if (c.consume == 0) break;
        if (c.frame) frames.append(buf.left(c.consume));
        buf.remove(0, c.consume);
    }
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0], good);
    EXPECT_EQ(buf, good.left(4)); // a begun frame waits for the rest
    // With no FD among them, all the bytes are junk and are consumed at once.
    EXPECT_EQ(m.cut(hex("123456")).consume, 3);
}

TEST(Mx4Model, ZeroingStepsThenForceAndDisplacementReadZero) {
    const auto specimen = bar();
    Mx4Model m(specimen);
    m.run().start(0);
    const double t = 0.8;
    // Zero1 and Zero2 each answer 0 but leave the force reading unchanged. Only Zero3 applies the
    // zero.
    for (quint8 step : {Mx4Model::Zero1, Mx4Model::Zero2}) {
        const QByteArray a = m.answer(Mx4Model::request(step), t);
        expectFrame(a, step);
        EXPECT_EQ(valueOf(a), 0.0f);
        EXPECT_FLOAT_EQ(valueOf(m.answer(Mx4Model::request(Mx4Model::Force), t)),
                        float(specimen->sample(t).force));
    }
    expectFrame(m.answer(Mx4Model::request(Mx4Model::Zero3), t), Mx4Model::Zero3);
    EXPECT_EQ(valueOf(m.answer(Mx4Model::request(Mx4Model::Force), t)), 0.0f);
    EXPECT_EQ(valueOf(m.answer(Mx4Model::request(Mx4Model::Displacement), t)), 0.0f);
    // From there on the readings are taken against the new zero; the extension is not zeroed.
    const double later = 1.5;
    // After Zero3 at t, force and displacement read as differences from their values at t.
    // Displacement is still given in µm.
    EXPECT_FLOAT_EQ(valueOf(m.answer(Mx4Model::request(Mx4Model::Force), later)),
                    float(specimen->sample(later).force - specimen->sample(t).force));
    EXPECT_FLOAT_EQ(valueOf(m.answer(Mx4Model::request(Mx4Model::Displacement), later)),
                    float((specimen->sample(later).displacement - specimen->sample(t).displacement) * 1000));
    EXPECT_FLOAT_EQ(valueOf(m.answer(Mx4Model::request(Mx4Model::Extension), later)),
                    float(specimen->sample(later).extension * 1000));

    // Zeroed at rest, the machine tares to 0 N: the specimen's peak is served as it is.
    Mx4Model idle(specimen);
    // Zeroing at -3, before the start, gives an exactly zero offset here. So the peak read later
    // must equal `trueFm` exactly, noise notwithstanding.
    idle.answer(Mx4Model::request(Mx4Model::Zero3), -3);
    idle.run().start(0);
    const double peakAt = specimen->duration();
    EXPECT_EQ(valueOf(idle.answer(Mx4Model::request(Mx4Model::MaxForce), peakAt)), float(specimen->trueFm()));
}

TEST(Mx4Model, YieldForcesReadyOnlyAfterTheBreak) {
    const auto specimen = bar();
    Mx4Model m(specimen);
    // Before `start` the ready flag in byte 4 is 00.
    EXPECT_EQ(quint8(m.answer(Mx4Model::request(Mx4Model::LowerReady), 5)[4]), 0x00); // not started
    m.run().start(10);
    const double before = 10 + specimen->breakTime() - 0.05;
    const double after = 10 + specimen->breakTime() + 0.05;
    for (quint8 ready : {Mx4Model::LowerReady, Mx4Model::UpperReady}) {
        const QByteArray no = m.answer(Mx4Model::request(ready), before);
        expectFrame(no, ready);
        EXPECT_EQ(no.mid(4, 4), hex("00000000"));
        const QByteArray yes = m.answer(Mx4Model::request(ready), after);
        expectFrame(yes, ready);
        // Ready reads as 55 in byte 4 with the other value bytes 0. Not ready reads as all four
        // bytes 0.
        EXPECT_EQ(yes.mid(4, 4), hex("55000000"));
    }
    // Before the break the yield value reads 0, not a partial result.
    EXPECT_EQ(valueOf(m.answer(Mx4Model::request(Mx4Model::LowerYield), before)), 0.0f);
    EXPECT_FLOAT_EQ(valueOf(m.answer(Mx4Model::request(Mx4Model::LowerYield), after)),
                    float(specimen->trueReL()));
    EXPECT_FLOAT_EQ(valueOf(m.answer(Mx4Model::request(Mx4Model::UpperYield), after)),
                    float(specimen->trueReH()));
    EXPECT_FLOAT_EQ(valueOf(m.answer(Mx4Model::request(Mx4Model::MaxForce), after + 10)),
                    float(specimen->trueFm()));
    expectFrame(m.answer(Mx4Model::request(Mx4Model::LowerYield), after), 0xE2);

    // A cube has no yield: ready after its break, with 0.
    SpecimenOptions o;
    // Time scale 0.01 makes the cube break well before t = 100.
    o.timeScale = 0.01;
    Mx4Model cube(std::make_shared<ConcreteCube>(o));
    cube.run().start(0);
    EXPECT_EQ(quint8(cube.answer(Mx4Model::request(Mx4Model::LowerReady), 100)[4]), 0x55);
    EXPECT_EQ(valueOf(cube.answer(Mx4Model::request(Mx4Model::LowerYield), 100)), 0.0f);
}

TEST(Mx4Model, OtherCommands) {
    SpecimenOptions o;
    o.noise = 0;
    o.timeScale = 0.1;
    const auto specimen = std::make_shared<SteelBar>(o);
    Mx4Model m(specimen);
    m.run().start(0);
    // Raw code: four nibbles of the force in units of 10 N.
    const QByteArray raw = m.answer(Mx4Model::request(0x11), 1.0);
    expectFrame(raw, 0x11);
    // The four bytes are nibbles, lowest first. For example, 0B 0E 07 01 gives 11 + 14·16 + 7·256
    // + 1·4096 = 6123, so about 61230 N.
    const int code = quint8(raw[4]) + 16 * quint8(raw[5]) + 256 * quint8(raw[6]) + 4096 * quint8(raw[7]);
    EXPECT_NEAR(code, specimen->sample(1.0).force / 10, 0.5);
    for (int i = 4; i < 8; ++i)
        EXPECT_LT(quint8(raw[i]), 16);
    // Unknown commands are echoed with 0.
    const QByteArray echo = m.answer(Mx4Model::request(0x33), 1.0);
    expectFrame(echo, 0x33);
    EXPECT_EQ(valueOf(echo), 0.0f);
    // A bad checksum of the misbehaviour really is bad.
    const QByteArray good = m.answer(Mx4Model::request(Mx4Model::Force), 1.0);
    // `corrupt` keeps the first 8 bytes and changes only the checksum byte.
    const QByteArray spoilt = m.corrupt(good);
    EXPECT_EQ(spoilt.left(8), good.left(8));
    EXPECT_NE(spoilt[8], good[8]);
}
