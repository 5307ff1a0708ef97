// The pieces of the acquisition windows that are plain functions: the yield search, the axis
// arithmetic, the curve file names and the number texts of the curve file.
#include "CurveFiles.h"
#include "AppFiles.h"
#include "CurvePointTable.h"
#include "SampleCore.h"

#include <gtest/gtest.h>
#include <limits>

using namespace acquisition;

namespace {

QList<double> steps(double from, double to, double step) {
    QList<double> out;
    for (double v = from; v <= to + 1e-9; v += step)
        out.append(v);
    return out;
}

TEST(YieldSearch, Sequences) {
    const struct {
        const char* name;
        QList<double> L;
        bool found;
        int index;
        double force;
    } cases[] = {
        // A dip after 100: the oldest of the window is the yield point, five points back.
        {"dip",
         QList<double>{5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 99, 98, 99, 100, 110, 120, 130, 125, 80},
         true, 10, 100},
        // A flat top: the third newest value is not below the oldest.
        {"flat", QList<double>{5} << steps(10, 90, 10) << QList<double>{100, 100, 100, 100, 100, 110, 120},
         false, 0, 0},
        // Falling from the peak only: the peak itself.
        {"peak", steps(10, 130, 10) << QList<double>{125, 120, 115, 110, 60}, true, 12, 130},
        // Never stops rising.
        {"rising", steps(3, 300, 3), false, 0, 0},
        // Found within the first ten indexes: the index where it was found, not five back.
        {"early", QList<double>{50, 60, 70, 60, 50, 40, 30, 20}, true, 7, 70},
        {"empty", {}, false, 0, 0},
        // The boundaries, worked by hand. The window at step i holds L[i-1] (w0) .. L[i-5] (w4); from
        // the start s on, L[s] also stands in as L[s-1].
        // Found at i = 10 (the last step that keeps its own index); the newest value equals the
        // oldest, which still counts.
        {"found at 10", QList<double>{30, 40, 60, 80, 100, 120, 118, 116, 118, 120, 130, 140}, true, 10, 120},
        // Found at i = 11 (the first step that reports five back); w3 and w1 equal the oldest.
        {"found at 11", QList<double>{50, 60, 80, 100, 110, 115, 125, 125, 120, 125, 124, 140, 150}, true, 6, 125},
        // A dip at 39.9, just below 20 % of 200: never a candidate; the peak's fall is.
        {"dip below 20 %",
         QList<double>{20, 30, 39.9, 39, 38, 39, 39.9, 60, 100, 140, 180, 200, 195, 190, 185, 180, 170}, true, 11,
         200},
        // The same dip at exactly 20 % (40): the search starts on it and finds it.
        {"dip at 20 %", QList<double>{20, 30, 40, 38, 36, 38, 40, 60, 100, 140, 180, 200, 195, 190, 185, 180, 170},
         true, 6, 40},
    };
    for (const auto& c : cases) {
        const YieldPoint y = FindYieldPoint(c.L);
        EXPECT_EQ(y.found, c.found) << c.name;
        if (!c.found) continue;
        EXPECT_EQ(y.index, c.index) << c.name;
        EXPECT_EQ(y.force, c.force) << c.name;
    }
}

TEST(YieldSearch, LowPointsBeforeTwentyPercentAreNeverCandidates) {
    // A dip at 10 (below 20 % of the peak 200) is skipped; the search starts at 40.
    const QList<double> L = {10, 12, 9, 8, 9, 7, 40, 80, 120, 160, 200, 190, 185, 180, 170, 165};
    const YieldPoint y = FindYieldPoint(L);
    ASSERT_TRUE(y.found);
    EXPECT_EQ(y.force, 200);
    EXPECT_EQ(y.index, 10);
}

TEST(AxisArithmetic, HalvesToEvenAndNoZeroStep) {
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    EXPECT_EQ(RoundHalfEven(3.5), 4);
    EXPECT_EQ(RoundHalfEven(120.0), 120);
    EXPECT_EQ(RoundHalfEven(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(AxisIncrement(120), 24);
    EXPECT_EQ(AxisIncrement(62.5), 12); // 12.5 to even
    EXPECT_EQ(AxisIncrement(2), 1);     // would round to 0
    EXPECT_EQ(AxisIncrement(0), 1);
    EXPECT_EQ(Format62(3.14159), QStringLiteral("  3.14"));
    EXPECT_EQ(Format62(-12.5), QStringLiteral("-12.50"));
}

TEST(CurveFileName, OperatorTextsStayInsideTheFolder) {
    EXPECT_EQ(appfiles::SafeFileNamePart(QStringLiteral("20260102-2026/118-7-1")),
              QStringLiteral("20260102-2026_118-7-1"));
    EXPECT_EQ(appfiles::SafeFileNamePart(QStringLiteral("20260102-../x-1-1")), QStringLiteral("20260102-.._x-1-1"));
    EXPECT_EQ(appfiles::SafeFileNamePart(QStringLiteral("a") + QChar(0) + QStringLiteral("b")), QStringLiteral("a_b"));
    EXPECT_EQ(appfiles::SafeFileNamePart(QStringLiteral("20260102-样品-1-1")), QStringLiteral("20260102-样品-1-1"));
    EXPECT_EQ(MomentStem(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))), QStringLiteral("20260304-050607"));
}

TEST(CurveFileName, LongNamesAreShortenedToFitAndStayApart) {
    const QString ext = QStringLiteral(".bmp");
    // A name that fits is kept; one byte more is shortened.
    const QString fits = QStringLiteral("a").repeated(251);
    EXPECT_EQ(appfiles::FitFileName(fits, ext), fits);
    const QString over = fits + u'b';
    const QString cut = appfiles::FitFileName(over, ext);
    EXPECT_LE((cut + ext).toUtf8().size(), 255);
    EXPECT_TRUE(cut.contains(u'~'));
    // Two 100-character texts of three bytes each: 600 bytes, cut at a character, a digest of the whole.
    const QString a = QStringLiteral("20260304-") + QString(100, QChar(u'检')) + u'-' + QString(100, QChar(u'样')) +
                      QStringLiteral("-1");
    const QString b = QString(a).replace(a.size() - 1, 1, u'2');
    const QString fa = appfiles::CurveFileName(a), fb = appfiles::CurveFileName(b);
    EXPECT_LE((fa + ext).toUtf8().size(), 255);
    EXPECT_GE((fa + ext).toUtf8().size(), 250);
    EXPECT_NE(fa, fb);
    EXPECT_TRUE(fa.startsWith(QStringLiteral("20260304-检检")));
    EXPECT_EQ(QString::fromUtf8(fa.toUtf8()), fa); // whole characters only
    EXPECT_EQ(fa, appfiles::CurveFileName(a));     // the writer and the lookup meet
    // Four-byte characters are not split either.
    const QString wide = QString(80, QChar(u'x')) + QString::fromUtf8("\U0001F600").repeated(60);
    const QString fw = appfiles::FitFileName(wide, ext);
    EXPECT_LE((fw + ext).toUtf8().size(), 255);
    EXPECT_FALSE(fw.at(fw.indexOf(u'~') - 1).isHighSurrogate());
    // The folder rule comes first: "/" cannot make a long name leave its folder.
    EXPECT_FALSE(appfiles::CurveFileName(QStringLiteral("../") + a).contains(u'/'));
}

TEST(CurveText, FixedDecimalsRoundHalfAwayFromZero) {
    const struct {
        double v;
        int decimals;
        const char* text;
    } cases[] = {
        {0.2, 2, "0.20"},       {1.225, 2, "1.23"},
        {1.235, 2, "1.24"},     {0.125, 2, "0.13"},
        {99.995, 2, "100.00"},  {123.4, 2, "123.40"},
        {0, 2, "0.00"},         {-0.001, 2, "0.00"},
        {-1.225, 2, "-1.23"},   {0.005, 2, "0.01"},
        {0.004, 2, "0.00"},     {2.5, 0, "3"},
        {-0.5, 0, "-1"},        {0.4, 0, "0"},
        {1234.5678, 0, "1235"}, {1e20, 0, "100000000000000000000"},
        {1005.0, 2, "1005.00"}, {12.345, 2, "12.35"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFixed(c.v, c.decimals), QLatin1String(c.text)) << c.v;
}

TEST(CurveText, HeaderTabsAndLineEnds) {
    CurvePointTable t;
    t.append(0.0, 1.235, -0.5, 2.5);
    t.append(0.2, 12.35); // driver windows: no position, no extension
    t.append(1.005, 300.0, 3.7, 0.0);
    EXPECT_EQ(CurveText(t), QByteArray("PlayTime\tLoadValue\tPositionValue\tExtendValue\r\n"
                                       "0.00\t1.24\t-1\t3\r\n"
                                       "0.20\t12.35\t\t\r\n"
                                       "1.01\t300.00\t4\t0\r\n"));
    EXPECT_EQ(CurveText(CurvePointTable()),
              QByteArray("PlayTime\tLoadValue\tPositionValue\tExtendValue\r\n"));
}

} // namespace
