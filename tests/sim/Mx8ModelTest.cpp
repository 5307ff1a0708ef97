#include "Mx8Model.h"
#include "SimTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vuxsim;
using simtest::hex;

namespace {

// The driver's conversion of a raw code through a table, in single precision step by step: the slope
// first, then times (x - C[i]), then V[i] added; points from 3 on count only with value and code set.
float convert(const float* V, const float* C, float x, float k) {
    for (int i = 0; i < 14; ++i) {
        const bool nextUsed = i + 2 < 15 && C[i + 2] != 0 && V[i + 2] != 0;
        if (x >= C[i + 1] && nextUsed) continue;
        if (C[i + 1] - C[i] != 0) {
            const float slope = (V[i + 1] - V[i]) * k / (C[i + 1] - C[i]);
            const float d = (x - C[i]) * slope;
            return V[i] * k + d;
        }
    }
    return 0;
}

quint16 crcOf(const QByteArray& b) {
    return modbusCrc(b);
}

// Floats of a read answer (most significant byte first).
QList<float> floatsOf(const QByteArray& answer) {
    QList<float> out;
    const int n = quint8(answer[2]);
    for (int i = 0; i + 4 <= n; i += 4)
        out.append(floatBE(QByteArrayView(answer).sliced(3 + i, 4)));
    return out;
}

// Everything the driver reads of a table, through the protocol.
struct Tables {
    float fv[15], fc[15], dv[15], dc[15], ev[15], ec[15];
};

Tables readTables(Mx8Model& m, double now) {
    Tables t{};
    const auto take = [&](int reg, float* values, float* codes) {
        const QList<float> f = floatsOf(m.answer(Mx8Model::readRequest(quint16(reg), 60), now));
        for (int j = 0; j < 15; ++j) {
            values[j] = f[j];
            codes[j] = f[15 + j];
        }
    };
    take(72, t.fv, t.fc);
    take(194, t.dv, t.dc);
    take(438, t.ev, t.ec);
    return t;
}

struct Raw {
    float force, displacement, extension;
};

Raw poll(Mx8Model& m, double now) {
    const QList<float> f = floatsOf(m.answer(Mx8Model::readRequest(10, 30), now));
    return {f[3], f[5], f[7]}; // floats 8, 10, 12 of the image
}

std::shared_ptr<Specimen> bar() {
    SpecimenOptions o;
    o.timeScale = 0.1;
    o.noise = 20;
    return std::make_shared<SteelBar>(o);
}

} // namespace

TEST(Mx8Model, LocalConversionMatchesTheWorkedExample) {
    const float V[15] = {0, 10, 50}, C[15] = {1000, 11000, 51000};
    EXPECT_FLOAT_EQ(convert(V, C, 6000, 1000), 5000);
    EXPECT_FLOAT_EQ(convert(V, C, 31000, 1000), 30000);
    EXPECT_FLOAT_EQ(convert(V, C, 61000, 1000), 60000);
    EXPECT_FLOAT_EQ(convert(V, C, 0, 1000), -1000);
    EXPECT_FLOAT_EQ(convert(V, C, 11000, 1000), 10000); // on the following segment
    // The inverse walks the same segments.
    CalibrationTable t;
    std::copy(V, V + 15, t.value.begin());
    std::copy(C, C + 15, t.code.begin());
    for (double f : {-1000.0, 0.0, 5000.0, 10000.0, 30000.0, 60000.0})
        EXPECT_NEAR(convert(V, C, float(calibrationCode(t, f, 1000)), 1000), f, 1e-2) << f;
}

TEST(Mx8Model, RequestsAndCrc) {
    EXPECT_EQ(Mx8Model::readRequest(10, 30), hex("01 03 00 0A 00 1E E5 C0"));
    EXPECT_EQ(crcOf(hex("01 03 00 0A 00 1E")), 0xC0E5);
    const QByteArray w = Mx8Model::writeFloatRequest(170, 600);
    EXPECT_EQ(w.left(11), hex("01 10 00 AA 00 02 04 44 16 00 00"));
    EXPECT_EQ(crcOf(w), 0); // the CRC of a frame with its CRC appended is 0
}

TEST(Mx8Model, ReadAnswerOfThePollBlock) {
    Mx8Model m(bar());
    const QByteArray a = m.answer(Mx8Model::readRequest(10, 30), 1);
    ASSERT_EQ(a.size(), 65);
    EXPECT_EQ(a.left(3), hex("01 03 3C"));
    EXPECT_EQ(crcOf(a), 0);
    // Odd start registers are served too, a register at a time.
    const QByteArray b = m.answer(Mx8Model::readRequest(171, 1), 1);
    EXPECT_EQ(b.left(3), hex("01 03 02"));
    EXPECT_EQ(b.mid(3, 2), QByteArray(2, 0)); // low half of 600.0f
}

TEST(Mx8Model, ImageLooksLikeAController) {
    Mx8Model m(bar());
    EXPECT_EQ(m.floatAt(Mx8Model::SystemMaxForce), 600);
    EXPECT_EQ(m.floatAt(Mx8Model::MotorProtectionAd), 1250000);
    const struct {
        int values, codes, used;
    } tables[] = {{35, 50, 6}, {96, 111, 5}, {218, 233, 5}, {279, 294, 5}};
    for (const auto& t : tables) {
        for (int j = 1; j <= 15; ++j) {
            const bool set = m.floatAt(t.codes + j) != 0 && m.floatAt(t.values + j) != 0;
            EXPECT_EQ(set, j > 1 && j <= t.used) << t.values << " point " << j;
            if (j > 1 && j <= t.used) {
                EXPECT_GT(m.floatAt(t.codes + j), m.floatAt(t.codes + j - 1));
            }
        }
    }
}

TEST(Mx8Model, RawCodesConvertBackToTheSpecimen) {
    const auto specimen = bar();
    Mx8Model m(specimen);
    m.run().start(0);
    const Tables t = readTables(m, 0);
    for (double time = 0; time < specimen->duration() + 0.5; time += 0.05) {
        const Raw raw = poll(m, time);
        const SpecimenSample s = specimen->sample(time);
        ASSERT_NEAR(convert(t.fv, t.fc, raw.force, 1000), s.force, 1.0) << time;
        ASSERT_NEAR(convert(t.dv, t.dc, raw.displacement, 1), s.displacement, 1e-3) << time;
        ASSERT_NEAR(convert(t.ev, t.ec, raw.extension, 1), s.extension, 1e-3) << time;
        EXPECT_EQ(raw.force, std::round(raw.force)); // counts are whole
    }
}

TEST(Mx8Model, WritesAreApplied) {
    const auto specimen = bar();
    Mx8Model m(specimen);
    m.run().start(0);

    // Settings are stored and read back.
    const QByteArray w = Mx8Model::writeFloatRequest(170, 750);
    QByteArray echo = w.left(6);
    Mx8Model::appendCrc(echo);
    EXPECT_EQ(m.answer(w, 0.1), echo);
    EXPECT_EQ(m.answer(w, 0.1).size(), 8);
    EXPECT_EQ(m.floatAt(Mx8Model::SystemMaxForce), 750);
    EXPECT_EQ(floatsOf(m.answer(Mx8Model::readRequest(170, 2), 0.1)).value(0), 750);
    m.answer(Mx8Model::writeFloatRequest(190, 900000), 0.1);
    EXPECT_EQ(m.floatAt(Mx8Model::MotorProtectionAd), 900000);

    // Force zero: the code of force point 1 becomes the current raw code.
    const double t1 = 0.1, t2 = 0.3;
    const double f1 = specimen->sample(t1).force, f2 = specimen->sample(t2).force;
    ASSERT_GT(f1, 1000);
    ASSERT_LT(f2, 20000); // both on the first segment, below point 2
    m.answer(Mx8Model::writeFloatRequest(102, poll(m, t1).force), t1);
    Tables t = readTables(m, t1);
    EXPECT_NEAR(convert(t.fv, t.fc, poll(m, t1).force, 1000), 0, 1.0);
    // The first segment now runs from the new zero to point 2 (20 kN).
    EXPECT_NEAR(convert(t.fv, t.fc, poll(m, t2).force, 1000), (f2 - f1) * 20000 / (20000 - f1), 2.0);

    // Displacement zero: point 1's code and the raw displacement set to 0.
    const double d1 = specimen->sample(0.5).displacement, d2 = specimen->sample(2.0).displacement;
    ASSERT_GT(d1, 0.1);
    m.answer(Mx8Model::writeFloatRequest(224, 0), 0.5);
    m.answer(Mx8Model::writeFloatRequest(20, 0), 0.5);
    t = readTables(m, 0.5);
    EXPECT_EQ(poll(m, 0.5).displacement, 0);
    EXPECT_NEAR(convert(t.dv, t.dc, poll(m, 2.0).displacement, 1), d2 - d1, 1e-3);
}

TEST(Mx8Model, ExceptionsAndBadFrames) {
    Mx8Model m(bar());
    const auto exc = [](quint8 fn, quint8 code) {
        QByteArray e = hex("01");
        e.append(char(fn | 0x80)).append(char(code));
        Mx8Model::appendCrc(e);
        return e;
    };
    EXPECT_EQ(m.answer(Mx8Model::readRequest(689, 2), 1), exc(0x03, 0x02)); // beyond the image
    EXPECT_EQ(m.answer(Mx8Model::readRequest(682, 6), 1).size(), 5 + 12);   // the last registers
    EXPECT_EQ(m.answer(Mx8Model::readRequest(0, 0), 1), exc(0x03, 0x03));
    EXPECT_EQ(m.answer(Mx8Model::readRequest(0, 126), 1), exc(0x03, 0x03));
    EXPECT_EQ(m.answer(Mx8Model::writeFloatRequest(689, 1), 1), exc(0x10, 0x02));
    QByteArray f6 = hex("01 06 00 0A 00 01");
    Mx8Model::appendCrc(f6);
    EXPECT_EQ(m.answer(f6, 1), exc(0x06, 0x01));
    EXPECT_EQ(exc(0x03, 0x02).left(3), hex("01 83 02"));

    // Wrong CRC: no answer, and the framer moves on by one byte.
    QByteArray bad = Mx8Model::readRequest(10, 30);
    bad[7] = char(quint8(bad[7]) ^ 1);
    EXPECT_TRUE(m.answer(bad, 1).isEmpty());
    EXPECT_EQ(m.cut(bad).consume, 1);
    EXPECT_FALSE(m.cut(bad).frame);
    // Another station is not us.
    EXPECT_EQ(m.cut(hex("02 03 00 0A")).consume, 4);
    // A write frame is as long as its byte count says; a count no request can have is junk.
    const QByteArray w = Mx8Model::writeFloatRequest(170, 1);
    EXPECT_EQ(m.cut(w).consume, 13);
    EXPECT_TRUE(m.cut(w).frame);
    EXPECT_EQ(m.cut(w.left(12)).consume, 0);
    EXPECT_EQ(m.cut(hex("01 10 00 00 00 7D FA")).consume, 1);
    // The spoilt answer of the misbehaviour fails its CRC.
    EXPECT_NE(crcOf(m.corrupt(m.answer(Mx8Model::readRequest(10, 2), 1))), 0);
}
