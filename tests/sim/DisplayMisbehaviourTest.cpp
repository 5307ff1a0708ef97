/*
 * Checks the display simulator's text line and millisecond counter, and the answer shaper that
 * deliberately misbehaves. The first test builds a $QD line from a concrete cube's sample, then
 * checks its fields, its XOR checksum, and that decodeLine accepts it but rejects a corrupted
 * copy. The second test checks how the counter resets, is set and wraps at 32 bits. The third test
 * passes one MX4 force answer through shapeAnswer under each misbehaviour, then checks random
 * draws against their bounds and repeatability from a seed.
 */
#include "DisplayModel.h"
#include "Misbehaviour.h"
#include "Mx4Model.h"
#include "SimTestUtil.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace vuxsim;

TEST(DisplayModel, LineCarriesTheSampleInKilonewtons) {
    SpecimenOptions o;
    o.timeScale = 0.1;
    o.noise = 0;
    const auto cube = std::make_shared<ConcreteCube>(o);
    DisplayModel d(cube);
    d.resetCounter(10.0);
    d.run().start(12.0);
    // The counter runs from the reset at 10 s, so 13.5 gives 3500 ms. The sample is taken 1.5 s
    // into the run started at 12 s, with force shown divided by 1000.
    const QByteArray line = d.line(13.5);
    static const QRegularExpression form(
        R"(^\$QD,(\d+),(-?\d+\.\d{3}),(-?\d+\.\d{3}),(-?\d+\.\d{3})\*([0-9A-F]{2})\r\n$)");
    const auto match = form.match(QString::fromLatin1(line));
    ASSERT_TRUE(match.hasMatch()) << line.constData();
    EXPECT_EQ(match.captured(1), "3500");
    EXPECT_NEAR(match.captured(2).toDouble(), cube->sample(1.5).force / 1000, 0.0005);
    EXPECT_NEAR(match.captured(3).toDouble(), cube->sample(1.5).displacement, 0.0005);
    // Checksum: XOR of every byte strictly between '$' and '*'.
    quint8 x = 0;
    // mid(1, indexOf('*') - 1) starts after '$' and stops just before '*'.
    for (char c : line.mid(1, line.indexOf('*') - 1))
        x ^= quint8(c);
    EXPECT_EQ(match.captured(5).toUInt(nullptr, 16), x);
    const auto decoded = display::decodeLine(line);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->ms, 3500u);
    // Any corruption must make decodeLine refuse the line.
    EXPECT_FALSE(display::decodeLine(DisplayModel::corrupt(line)).has_value());
}

TEST(DisplayModel, CounterResetsAndWraps) {
    DisplayModel d(std::make_shared<ConcreteCube>());
    d.resetCounter(0);
    // Milliseconds since the last reset: 2.0 s after a reset at 0 gives 2000.
    EXPECT_EQ(d.counter(2.0), 2000u);
    d.resetCounter(2.0); // switched off and on
    EXPECT_EQ(d.counter(2.25), 250u);
    // setCounter pins the value at a given time, and the counter counts on from there.
    d.setCounter(5.0, 0xFFFFFF00u);
    EXPECT_EQ(d.counter(5.0), 0xFFFFFF00u);
    EXPECT_EQ(d.counter(5.5), 244u); // wrapped: 0xFFFFFF00 + 500 - 2^32
    EXPECT_EQ(d.sample(5.5).ms, d.counter(5.5));
}

TEST(Misbehaviour, ShapesOfAnAnswer) {
    const QByteArray answer = Mx4Model::frame(Mx4Model::Force, 1234.5f);
    Mx4Model model(std::make_shared<SteelBar>());
    const auto corrupt = [&](QByteArray a) { return model.corrupt(std::move(a)); };
    QRandomGenerator rng(3);
    // 0xFD is given as the byte the junk must never contain; the answer itself begins with it.
    const auto shape = [&](Misbehaviour m) { return shapeAnswer(answer, m, rng, corrupt, char(0xFD)); };

    // Nothing set: one write, at once, unchanged.
    auto chunks = shape({});
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunks[0].bytes, answer);
    EXPECT_EQ(chunks[0].delayMs, 0);

    EXPECT_TRUE(shape({.drop = 1}).isEmpty());
    EXPECT_TRUE(shape({.silent = true}).isEmpty());
    // An empty answer gives no writes even with no misbehaviour.
    EXPECT_TRUE(shapeAnswer({}, {}, rng, corrupt, 0).isEmpty());

    chunks = shape({.badChecksum = 1});
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunks[0].bytes, model.corrupt(answer));

    // Repeated because junk length, split points and cut length are drawn at random.
    for (int i = 0; i < 50; ++i) {
        chunks = shape({.garbage = 1, .delayMs = 40});
        ASSERT_EQ(chunks.size(), 1);
        const QByteArray b = chunks[0].bytes;
        EXPECT_TRUE(b.endsWith(answer));
        const QByteArray junk = b.left(b.size() - answer.size());
        EXPECT_GE(junk.size(), 1);
        EXPECT_LE(junk.size(), 8);
        EXPECT_FALSE(junk.contains(char(0xFD)));
        EXPECT_EQ(chunks[0].delayMs, 40);

        chunks = shape({.split = 1, .delayMs = 7});
        ASSERT_GE(chunks.size(), 2);
        ASSERT_LE(chunks.size(), kMaxSplitPieces);
        QByteArray joined;
        for (qsizetype k = 0; k < chunks.size(); ++k) {
            EXPECT_FALSE(chunks[k].bytes.isEmpty());
            joined += chunks[k].bytes;
            if (k == 0)
                EXPECT_EQ(chunks[k].delayMs, 7); // the turnaround before the first piece
            else
                EXPECT_LE(chunks[k].delayMs, kSplitPauseMs);
        }
        EXPECT_EQ(joined, answer);

        chunks = shape({.half = 1});
        ASSERT_EQ(chunks.size(), 1);
        EXPECT_LT(chunks[0].bytes.size(), answer.size());
        EXPECT_TRUE(answer.startsWith(chunks[0].bytes));
    }

    // Probabilities between: some of each, drawn from the seed.
    int dropped = 0;
    // About 100 drops are expected from 400 tries at 0.25; the bounds allow for spread.
    for (int i = 0; i < 400; ++i)
        dropped += shape({.drop = 0.25}).isEmpty();
    EXPECT_GT(dropped, 50);
    EXPECT_LT(dropped, 150);
    // Generators with the same seed must give the same shapes, so shaping draws only from the
    // generator.
    QRandomGenerator a(9), b(9);
    for (int i = 0; i < 20; ++i) {
        const Misbehaviour m{.garbage = 0.5, .split = 0.5};
        const auto x = shapeAnswer(answer, m, a, corrupt, 0), y = shapeAnswer(answer, m, b, corrupt, 0);
        ASSERT_EQ(x.size(), y.size());
        for (qsizetype k = 0; k < x.size(); ++k)
            EXPECT_EQ(x[k].bytes, y[k].bytes);
    }
}
