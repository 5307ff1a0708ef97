/*
 * Checks the press model's 11-byte frames against the concrete cube it crushes. Each frame has an
 * A5 start byte, the channel at index 4, a big-endian signed value at indexes 6 to 9 and a 5A end
 * mark. The tests cover force, peak and rate in units of 10 N, unknown channels, a frame without
 * its end mark, cutting a byte stream into frames and spoiling an answer.
 */
#include "PressModel.h"
#include "SimTestUtil.h"

#include <gtest/gtest.h>

using namespace vuxsim;
using simtest::hex;

namespace {

// Reads bytes 6 to 9 as a big-endian two's-complement value, so FF FF FF FE gives -2.
qint32 valueOf(const QByteArray& f) {
    return qint32((quint32(quint8(f[6])) << 24) | (quint32(quint8(f[7])) << 16) |
                  (quint32(quint8(f[8])) << 8) | quint32(quint8(f[9])));
}

} // namespace

TEST(PressModel, Frames) {
    EXPECT_EQ(PressModel::request(0), hex("A5 00 00 00 00 04 00 00 00 00 5A"));
    EXPECT_EQ(PressModel::request(2), hex("A5 00 00 00 02 04 00 00 00 00 5A"));
    EXPECT_EQ(PressModel::request(1), hex("A5 00 00 00 01 04 00 00 00 00 5A"));
    // The driver stores v x 10: 12345 is 123450 N.
    EXPECT_EQ(PressModel::frame(0, 12345), hex("A5 00 00 00 00 04 00 00 30 39 5A"));
    EXPECT_EQ(PressModel::frame(0, -2), hex("A5 00 00 00 00 04 FF FF FF FE 5A"));
    // tens divides by ten and rounds to nearest, halves away from zero: 123454 gives 12345, -15
    // (-1.5) gives -2, and 1e12 is clamped to the largest qint32.
    EXPECT_EQ(PressModel::tens(123454), 12345);
    EXPECT_EQ(PressModel::tens(-15), -2);
    EXPECT_EQ(PressModel::tens(1e12), 2147483647);
}

TEST(PressModel, ValuesInUnitsOfTenNewtons) {
    SpecimenOptions o;
    o.timeScale = 0.1;
    const auto cube = std::make_shared<ConcreteCube>(o);
    PressModel m(cube);
    // The model starts at time 50, so asking at 50 + t reads the cube t seconds into its test; the
    // loop runs a second past the cube's duration so the answers after the break are checked too.
    m.run().start(50);
    qint32 lastPeak = 0;
    for (double t = 0.5; t < cube->duration() + 1; t += 0.25) {
        const SpecimenSample s = cube->sample(t);
        const QByteArray force = m.answer(PressModel::request(PressModel::Force), 50 + t);
        const QByteArray peak = m.answer(PressModel::request(PressModel::MaxForce), 50 + t);
        const QByteArray rate = m.answer(PressModel::request(PressModel::Rate), 50 + t);
        ASSERT_EQ(force.size(), 11);
        EXPECT_EQ(force.left(6), hex("A5 00 00 00 00 04"));
        EXPECT_EQ(quint8(force[10]), 0x5A);
        EXPECT_EQ(quint8(peak[4]), 1);
        EXPECT_EQ(quint8(rate[4]), 2);
        // A tolerance of 5 N is half a unit of 10 N, the most that rounding to tens can lose.
        EXPECT_NEAR(valueOf(force) * 10.0, s.force, 5.0);
        EXPECT_NEAR(valueOf(rate) * 10.0, s.rate, 5.0);
        // Maximum force since the specimen's start: never falls, not even after the break.
        EXPECT_GE(valueOf(peak), lastPeak);
        EXPECT_GE(valueOf(peak) * 10.0, s.force - 5.0);
        lastPeak = valueOf(peak);
    }
    EXPECT_NEAR(lastPeak * 10.0, cube->trueFm(), 5.0);
    // An unknown channel answers 0; a frame without its end mark none.
    EXPECT_EQ(m.answer(PressModel::request(7), 51), PressModel::frame(7, 0));
    EXPECT_TRUE(m.answer(hex("A5 00 00 00 00 04 00 00 00 00 00"), 51).isEmpty());
}

TEST(PressModel, FramingOnA5AndEndMark) {
    PressModel m(std::make_shared<ConcreteCube>());
    const QByteArray req = PressModel::request(0);
    // Leading junk, a stray A5 that begins no valid frame, one whole request and the first five
    // bytes of a second.
    QByteArray buf = hex("00 5A A5 01") + req + req.left(5);
    QList<QByteArray> frames;
    // Cuts until one consumes nothing; cuts that are not frames only discard bytes, and the
    // unfinished tail stays in the buffer.
    for (;;) {
        const FrameCut c = m.cut(buf);
        if (c.consume == 0) break;
        if (c.frame) frames.append(buf.left(c.consume));
        buf.remove(0, c.consume);
    }
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[0], req);
    EXPECT_EQ(buf, req.left(5));
    // The spoilt answer of the misbehaviour loses its end mark, which is all the driver checks.
    const QByteArray bad = m.corrupt(PressModel::frame(0, 5));
    EXPECT_EQ(bad.left(10), PressModel::frame(0, 5).left(10));
    EXPECT_NE(quint8(bad[10]), 0x5A);
}
