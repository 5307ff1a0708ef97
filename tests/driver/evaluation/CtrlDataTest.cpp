/*
 * Checks BuildCtrlData, which turns a CtrlDataInput into compact GBK-encoded JSON text. The table
 * test covers device types 1 to 3: each has its own rule for "not read yet", its own diameter
 * check, and its own set of keys. Other device types must give null bytes. Values are cut, not
 * rounded, to two places. The text is GBK without escapes or whitespace. Helpers decode that text
 * back into a QVariantMap so it can be compared with maps built by fail and success.
 */
#include "CtrlData.h"
#include "TextCodec.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <limits>

namespace {

// A parse error is reported together with the raw bytes in hex. A document that is not an object
// yields an empty map, so the later comparison also fails.
QVariantMap decode(const QByteArray& gbk) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(platform::fromGbk(gbk).toUtf8(), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << gbk.toHex().constData();
    EXPECT_TRUE(doc.isObject());
    return doc.object().toVariantMap();
}

QVariantMap fail(const char* reason) {
    return {{"results", QStringLiteral("失败")}, {"reason", QString::fromUtf8(reason)}};
}

QVariantMap success(const char* feh, const char* fel, const char* fm, const char* reh, const char* rel,
                    const char* rm) {
    return {{"results", QStringLiteral("成功")},
            {"FeH", feh},
            {"FeL", fel},
            {"Fm", fm},
            {"ReH", reh},
            {"ReL", rel},
            {"Rm", rm}};
}

// The defaults describe results that are ready: ReadFM is false, the MX8 has evaluated, and it is
// not recording. Only the argument a case needs differs from these defaults.
CtrlDataInput input(int devType, float x, bool readFM = false, bool evaluated = true,
                    bool recording = false) {
    CtrlDataInput in;
    in.DevType = devType;
    in.ReadFM = readFM;
    in.x = x;
    in.fFM = 155432.5f;
    in.fReH = 98765.4f;
    in.fReL = 87654.3f;
    in.mx8Evaluated = evaluated;
    in.mx8Recording = recording;
    return in;
}

TEST(CtrlData, Table) {
    // The expected strings fit the force divided by π·x²/4 and then cut to two places. For x = 20
    // the area is 314.159. 155432.5 / 314.159 = 494.757 gives "494.75", not "494.76". The Fe
    // values are the forces divided by 1000: 98765.4 gives "98.76".
    const QVariantMap ok20 = success("98.76", "87.65", "155.43", "314.38", "279.01", "494.75");
    // The NaN case expects a diameter failure. A bare x <= 0 comparison would let NaN through,
    // since NaN fails every comparison.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        CtrlDataInput in;
        QVariantMap expected;
    } cases[] = {
        {"1: results not read yet", input(1, 20, true), fail("读取未完成")},
        {"1: not read beats a bad diameter", input(1, 0, true), fail("读取未完成")},
        {"1: x = 0", input(1, 0), fail("直径异常")},
        {"1: x < 0", input(1, -20), fail("直径异常")},
        {"1: x not a number", input(1, nan), fail("直径异常")},
        {"1: results", input(1, 20), ok20},
        {"1: other diameter", input(1, 16),
         success("98.76", "87.65", "155.43", "491.21", "435.95", "773.05")},
        {"2: Fm only", input(2, 20), {{"results", QStringLiteral("成功")}, {"Fm", "155.43"}}},
        {"2: diameter and ReadFM do not matter",
         input(2, -1, true),
         {{"results", QStringLiteral("成功")}, {"Fm", "155.43"}}},
        {"3: evaluated", input(3, 20), ok20},
        {"3: recording", input(3, 20, false, true, true), fail("读取未完成")},
        {"3: no evaluation since StartTest", input(3, 20, false, false, false), fail("读取未完成")},
        {"3: not finished beats a bad diameter", input(3, 0, false, false, false), fail("读取未完成")},
        {"3: x = 0", input(3, 0), fail("直径异常")},
        {"3: x < 0", input(3, -0.5f), fail("直径异常")},
        {"3: ReadFM is not its flag", input(3, 20, true), ok20},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = BuildCtrlData(c.in);
        // ASSERT ends the whole test at the first empty result, so later cases do not run.
        ASSERT_FALSE(bytes.isEmpty()) << c.what;
        EXPECT_EQ(decode(bytes), c.expected) << c.what << ": " << platform::fromGbk(bytes).toStdString();
    }
}

TEST(CtrlData, OtherDevicesGiveNoText) {
    // The result must be null, not merely empty, for device types outside 1 to 3.
    for (int dev : {0, 4, -1, 1000})
        EXPECT_TRUE(BuildCtrlData(input(dev, 20)).isNull()) << dev;
}

TEST(CtrlData, ValuesAreCutNotRounded) {
    const struct {
        float fFM, fReH, fReL;
        const char *fm, *feh, *fel, *rm, *reh, *rel;
    } cases[] = {
        {155432.5f, -1, -1, "155.43", "0.00", "0.00", "494.75", "0.00", "0.00"},    // -1: never "-0.00"
        {155439.9f, 0, 0.001f, "155.43", "0.00", "0.00", "494.78", "0.00", "0.00"}, // 155.4399 cut
        {0, -15543.25f, -98765.4f, "0.00", "-15.54", "-98.76", "0.00", "-49.47", "-314.38"}, // cut toward 0
    };
    // The -1 forces cut to "0.00" and never to "-0.00". -15543.25 gives -15.54325, which is cut
    // toward zero to "-15.54".
    for (const auto& c : cases) {
        CtrlDataInput in = input(1, 20);
        in.fFM = c.fFM;
        in.fReH = c.fReH;
        in.fReL = c.fReL;
        const QVariantMap m = decode(BuildCtrlData(in));
        EXPECT_EQ(m.value("Fm").toString(), c.fm);
        EXPECT_EQ(m.value("FeH").toString(), c.feh);
        EXPECT_EQ(m.value("FeL").toString(), c.fel);
        EXPECT_EQ(m.value("Rm").toString(), c.rm);
        EXPECT_EQ(m.value("ReH").toString(), c.reh);
        EXPECT_EQ(m.value("ReL").toString(), c.rel);
    }
}

TEST(CtrlData, CompactGbkText) {
    const QByteArray bytes = BuildCtrlData(input(2, 20));
    // "成功" in GBK, written as is rather than escaped.
    EXPECT_TRUE(bytes.contains(QByteArray("\xB3\xC9\xB9\xA6")));
    EXPECT_FALSE(bytes.contains(QStringLiteral("成功").toUtf8()));
    EXPECT_FALSE(bytes.contains("\\u"));
    EXPECT_FALSE(bytes.contains(' '));
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains('\0'));
    // "Fm" comes before "results" here, so the keys are written in sorted order.
    EXPECT_EQ(platform::fromGbk(bytes), QStringLiteral("{\"Fm\":\"155.43\",\"results\":\"成功\"}"))
        << bytes.toHex().constData();
    const QByteArray failBytes = BuildCtrlData(input(1, 0));
    EXPECT_TRUE(failBytes.contains(platform::toGbk(QStringLiteral("直径异常"))));
}

} // namespace
