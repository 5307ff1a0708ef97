/*
 * Tests the display's line format and stream handling. encodeFrame and decodeLine must round-trip
 * one sample per checksummed line, clamping values that cannot be written. FrameParser must pull
 * samples out of a byte stream fed in pieces of any size and count each kind of damage it drops.
 * SampleTimeline must turn the display's 32-bit millisecond counter into int times that always
 * increase.
 */
#include "DisplayFrame.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using display::decodeLine;
using display::encodeFrame;
using display::FrameParser;
using display::Sample;
using display::SampleTimeline;

namespace {

// Wraps a body as a full line. The checksum is written as two uppercase hex digits: a checksum of
// 10 gives "a", which is padded to "0a" and becomes "0A".
QByteArray withChecksum(const QByteArray& body) {
    return '$' + body + '*' +
           QByteArray::number(display::frameChecksum(body), 16).rightJustified(2, '0').toUpper() + "\r\n";
}

// Cuts the stream into slices of size piece, with a shorter last slice: 10 bytes in pieces of 3
// are fed as 3, 3, 3 and 1.
QList<Sample> feedInPieces(FrameParser& p, const QByteArray& stream, int piece) {
    QList<Sample> out;
    for (qsizetype i = 0; i < stream.size(); i += piece)
        out += p.feed(QByteArrayView(stream).sliced(i, qMin<qsizetype>(piece, stream.size() - i)));
    return out;
}

} // namespace

TEST(DisplayFrame, WorkedExampleOfTheDocument) {
    const QByteArray line = encodeFrame({123456, 12.345f, -0.5f, 1.25f});
    EXPECT_EQ(line, QByteArray("$QD,123456,12.345,-0.500,1.250*23\r\n"));
    const auto s = decodeLine(line);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ms, 123456u);
    EXPECT_FLOAT_EQ(s->load, 12.345f);
    EXPECT_FLOAT_EQ(s->position, -0.5f);
    EXPECT_FLOAT_EQ(s->extension, 1.25f);
}

TEST(DisplayFrame, EncodeDecodeRoundTripsAndClamps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Sample in;
        Sample out;
    } cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{4294967295u, 999.999f, -0.001f, 12.0f}, {4294967295u, 999.999f, -0.001f, 12.0f}},
        {{7, -0.0f, 0.0004f, -0.0004f}, {7, 0, 0, 0}},
        {{8, 1e9f, -1e9f, 9999999.0f}, {8, 9999999.999f, -9999999.999f, 9999999.0f}},
        {{9, nan, inf, -inf}, {9, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const QByteArray line = encodeFrame(c.in);
        SCOPED_TRACE(line.toStdString());
        EXPECT_LE(line.size(), display::kMaxLineBytes);
        EXPECT_FALSE(line.contains("-0.000"));
        const auto s = decodeLine(line);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->ms, c.out.ms);
        EXPECT_FLOAT_EQ(s->load, c.out.load);
        EXPECT_FLOAT_EQ(s->position, c.out.position);
        EXPECT_FLOAT_EQ(s->extension, c.out.extension);
    }
}

TEST(DisplayFrame, DecodeLineAcceptsOnlyWellFormedLines) {
    struct Case {
        QByteArray line;
        bool good;
    } cases[] = {
        {withChecksum("QD,1,2.000,3.000,4.000"), true},
        {withChecksum("QD,1,-2.000,-3.000,-4.000"), true},
        {withChecksum("QD,1,2.000,3.000,4.000").replace("\r\n", "\n"), true}, // bare line feed
        {QByteArray("$QD,123456,12.345,-0.500,1.250*23\r\n"), true},
        {QByteArray("$QD,123456,12.345,-0.500,1.250*24\r\n"), false}, // checksum
        {QByteArray("$QD,123456,12.345,-0.500,1.251*23\r\n"), false}, // one byte changed
        {QByteArray("$QD,123456,12.345,-0.500,1.250*2\r\n"), false},
        {QByteArray("$QD,123456,12.345,-0.500,1.250*2G\r\n"), false},
        {QByteArray("$QD,123456,12.345,-0.500,1.250*23 \r\n"), false},
        {QByteArray("$QD,123456,12.345,-0.500,1.250\r\n"), false}, // no checksum
        {QByteArray("$QD,123456,12.345,-0.500,1.250*23"), false},  // no line end
        {withChecksum("QD,1,2.000,3.000"), false},                 // field count
        {withChecksum("QD,1,2.000,3.000,4.000,5.000"), false},
        {withChecksum("QX,1,2.000,3.000,4.000"), false}, // tag
        {withChecksum("QD,,2.000,3.000,4.000"), false},
        {withChecksum("QD,4294967296,2.000,3.000,4.000"), false}, // counter beyond 32 bits
        {withChecksum("QD,-1,2.000,3.000,4.000"), false},
        {withChecksum("QD,1,2.00,3.000,4.000"), false}, // two decimals
        {withChecksum("QD,1,2,3.000,4.000"), false},
        {withChecksum("QD,1,.000,3.000,4.000"), false},
        {withChecksum("QD,1,+2.000,3.000,4.000"), false},
        {withChecksum("QD,1,2.0e0,3.000,4.000"), false},
        {withChecksum("QD,1,2,000,3.000,4.000"), false},
        {withChecksum("QD,1,12345678.000,3.000,4.000"), false}, // eight integer digits
        {withChecksum("QD,1,2.000,3.000,4.00\x01"), false},
        {QByteArray("$*00\r\n"), false},
        {QByteArray("\n"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(decodeLine(c.line).has_value(), c.good);
    }
}

TEST(DisplayFrame, ParserKeepsGoodFramesAroundDamage) {
    const QByteArray g1 = encodeFrame({100, 1.0f, 0.1f, 0.01f});
    const QByteArray g2 = encodeFrame({200, 2.0f, 0.2f, 0.02f});
    const QByteArray g3 = encodeFrame({300, 3.0f, 0.3f, 0.03f});
    const QByteArray g4 = encodeFrame({400, 4.0f, 0.4f, 0.04f});
    const QByteArray g5 = encodeFrame({500, 5.0f, 0.5f, 0.05f});
    QByteArray badSum = encodeFrame({999, 9.0f, 9.0f, 9.0f});
    // badSum.size() - 3 is the last checksum digit, just before "\r\n". Swapping it between '0'
    // and '1' always changes it, so this line fails only on its checksum.
    badSum[badSum.size() - 3] = badSum[badSum.size() - 3] == '0' ? '1' : '0';
    const QByteArray stream = QByteArray("\0\xff", 2) + " garbage\r\n" + g1 + "$QD,150,1.5" // half line
                              + g2 + "$" + QByteArray(200, 'A') + "\r\n\n**"         // too long, then junk
                              + g3 + badSum + g4 + "QD,450,4.500,0.000,0.000*00\r\n" // no '$'
                              + g5.left(20);

    // Each piece size must give the same result, so the parser must carry a half line from one
    // feed to the next.
    for (int piece : {1, 2, 3, 7, 64, int(stream.size())}) {
        SCOPED_TRACE(piece);
        FrameParser p;
        QList<Sample> got = feedInPieces(p, stream, piece);
        got += p.feed(g5.mid(20)); // the tail of the split frame
        ASSERT_EQ(got.size(), 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(got[i].ms, quint32(100 * (i + 1)));
            EXPECT_FLOAT_EQ(got[i].load, float(i + 1));
        }
        const auto& c = p.counters();
        EXPECT_EQ(c.frames, 5u);
        // The three dropped lines are these: the half line cut short by g2's '$', the 200-byte
        // run, and badSum. The text without a '$', the "**" and the leading garbage are counted
        // only as skipped bytes.
        EXPECT_EQ(c.cutShort, 1u);
        EXPECT_EQ(c.tooLong, 1u);
        EXPECT_EQ(c.badChecksum, 1u);
        EXPECT_EQ(c.badFormat, 0u);
        EXPECT_EQ(p.droppedLines(), 3u);
        EXPECT_GT(c.skippedBytes, 0u);
    }
}

TEST(DisplayFrame, LineLengthLimitIsExact) {
    // A line of exactly the limit is examined (and here refused as malformed); one byte more is
    // dropped unread, and so is everything after it up to the next '$'.
    FrameParser p;
    // One '$', kMaxLineBytes - 3 bytes and "\r\n" make exactly kMaxLineBytes bytes.
    const QByteArray atLimit = '$' + QByteArray(display::kMaxLineBytes - 3, 'A') + "\r\n";
    ASSERT_EQ(atLimit.size(), display::kMaxLineBytes);
    EXPECT_TRUE(p.feed(atLimit).isEmpty());
    EXPECT_EQ(p.counters().badFormat, 1u);
    EXPECT_EQ(p.counters().tooLong, 0u);

    const QByteArray overLimit = '$' + QByteArray(display::kMaxLineBytes - 2, 'A') + "\r\n";
    const QByteArray good = encodeFrame({1, 1.0f, 0, 0});
    // good.mid(1) is skipped along with the overlong line because it has no '$'; the second, whole
    // copy is the only frame decoded.
    const auto got = p.feed(overLimit + good.mid(1) + good); // the first copy lacks its '$'
    EXPECT_EQ(p.counters().tooLong, 1u);
    EXPECT_EQ(got.size(), 1);
    EXPECT_EQ(p.counters().frames, 1u);
}

TEST(DisplayFrame, ParserResetForgetsHalfLine) {
    FrameParser p;
    const QByteArray g = encodeFrame({42, 4.2f, 0, 0});
    EXPECT_TRUE(p.feed(g.left(10)).isEmpty());
    p.reset();
    // After reset the parser has forgotten the first ten bytes; the tail has no '$' of its own, so
    // it is skipped and gives no sample.
    EXPECT_TRUE(p.feed(g.mid(10)).isEmpty());
    EXPECT_EQ(p.feed(g).size(), 1);
}

TEST(DisplayFrame, TimelineIncreasesStrictlyAcrossCounterJumps) {
    SampleTimeline tl;
    const quint32 wrap = 0xFFFFFFF0u;
    struct Step {
        quint32 counter;
        int time;
    } steps[] = {
        {5000, 1000},                             // first sample: the time base
        {5100, 1100},    {5200, 1200}, {0, 1300}, // display switched off and on: one interval (100) later
        {50, 1350},      {50, 1400}, // a repeated counter counts as a new base too (interval now 50)
        {2000050, 1450},             // a leap of over ten minutes: new base
        {2000150, 1550}, {wrap, 1650}, {0x10, 1750}, // the counter wrapped
        {0x20, 1766},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.counter);
        const auto t = tl.timeFor(s.counter);
        ASSERT_TRUE(t);
        EXPECT_EQ(*t, s.time);
    }
    tl.reset();
    // After reset the first counter becomes the time base again, at 1000, whatever its value.
    EXPECT_EQ(tl.timeFor(0), 1000);
}

TEST(DisplayFrame, TimelineStopsBeforeLeavingTheIntRange) {
    SampleTimeline tl;
    quint32 counter = 0;
    std::optional<int> t = tl.timeFor(counter);
    // Ten-minute steps reach the end of the int range after about 3600 of them.
    int last = *t;
    int steps = 0;
    // Each counter step is the largest step still counted as a plain advance. The loop stops when
    // timeFor gives up, or after 10000 steps.
    while (t && steps < 10000) {
        counter += quint32(SampleTimeline::kMaxStepMs);
        t = tl.timeFor(counter);
        if (t) {
            EXPECT_GT(*t, last);
            last = *t;
        }
        ++steps;
    }
    EXPECT_FALSE(t);
    // The last time given lies within one step of the int maximum, so the timeline gave up only
    // when one more step would have gone past it.
    EXPECT_GT(last, std::numeric_limits<int>::max() - int(SampleTimeline::kMaxStepMs));
}
