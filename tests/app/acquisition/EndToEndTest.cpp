// The four acquisition windows end to end: acq_host (linked to vux_dll.so like quarnel) and a copy of
// the library in a runtime folder of their own, vuxsim on a pseudo-terminal in that folder as the
// press, the MX4 controller or the digital display, real specimens loaded to their break.
#include "EndToEndFixture.h"
#include "TestPictures.h"

#include <ValueFormat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using e2e::HostResult;
using e2e::kBar;
using e2e::kCube;

namespace {

class EndToEnd : public e2e::HostTest {
protected:
    EndToEnd() : HostTest(ACQ_HOST, 150000) {}

    // Runs the host to its end, which must be a good one. The specimen starts a while after the window
    // is open, as the operator starts the machine: the window zeroes the MX4 when it opens, and that
    // takes a few answers.
    HostResult measure(const QString& args, const std::function<void()>& whileLoading = {}) {
        bool started = false;
        const HostResult r = runHost(args, [&](const QString& line) {
            if (started || line != QLatin1String("opened")) return;
            started = true;
            QTimer::singleShot(2500, [this, whileLoading] {
                m_sim->command(QStringLiteral("start"));
                if (whileLoading) whileLoading();
            });
        });
        EXPECT_EQ(r.exitCode, 0) << r.log();
        return r;
    }
    // The peak the window kept, in the text form test management stores it in, is the simulator's peak
    // to those decimals: the specimen holds its peak for a moment before it falls, longer than the
    // window's sample interval (200 ms, the display's 100 ms). The driver windows store every tick, so
    // the largest stored point is that text too.
    void expectPeak(const HostResult& r, double fm, bool everyTickStored) {
        ASSERT_FALSE(r.values.isEmpty()) << r.log();
        const double stored = r.value("maxForceText");
        std::printf("peak: window %.3f kN (stored %s), simulator %.3f kN; yield %s kN\n", r.value("maxForce"),
                    qPrintable(r.text("maxForceText")), fm, qPrintable(r.text("yieldForce")));
        EXPECT_EQ(r.text("maxForceText"), FormatForce(fm).trimmed());
        if (everyTickStored) {
            EXPECT_EQ(stored, r.value("maxPoint"));
        }
        EXPECT_EQ(r.text("valid"), QStringLiteral("1"));
    }
    // The yield point lies between the lower and the upper yield force of the bar.
    void expectYield(const HostResult& r, const e2e::SimTruth& t) {
        EXPECT_EQ(r.text("yieldShown"), QStringLiteral("1")) << r.log();
        EXPECT_GE(r.value("yieldForce"), t.rel - 0.1);
        EXPECT_LE(r.value("yieldForce"), t.reh + 0.1);
    }
    void expectFiles(const HostResult& r) {
        const QString stem = dir() + QStringLiteral("data/") + r.text("stem");
        QFile text(stem + QStringLiteral(".txt"));
        ASSERT_TRUE(text.open(QIODevice::ReadOnly)) << stem.toStdString();
        const QList<QByteArray> lines = text.readAll().split('\n');
        EXPECT_EQ(lines.size() - 2, r.value("points")); // header and the empty text after the last CR LF
        EXPECT_TRUE(QFile::exists(stem + QStringLiteral(".bmp")));
    }
};

TEST_F(EndToEnd, PressCubeThroughTheDriverClosesAtTheBreak) {
    startMachine("press", kCube);
    const HostResult r = measure(QStringLiteral("--kind 1"));
    expectPeak(r, truth().fm, true);
    EXPECT_GT(r.value("points"), 20);
    expectFiles(r);
    EXPECT_TRUE(r.lines.filter(QStringLiteral("box|")).isEmpty()) << r.log();
}

TEST_F(EndToEnd, LinkLostMidTestKeepsThePoints) {
    startMachine("press", QStringLiteral("--specimen cube --peak 300 --rate 10"));
    // Two seconds into the loading the port goes away; the operator leaves the window with F8.
    const HostResult r = measure(QStringLiteral("--kind 1 --close-after-ms 8000"), [this] {
        QTimer::singleShot(2000, [this] { m_sim->command(QStringLiteral("vanish")); });
    });
    ASSERT_FALSE(r.values.isEmpty()) << r.log();
    EXPECT_GT(r.value("maxForce"), 5.0); // loaded before the link went
    EXPECT_EQ(r.value("maxPoint"), r.value("maxForceText"));
    EXPECT_GE(r.value("points"), 25); // five a second while the window was open
    expectFiles(r);
}

TEST_F(EndToEnd, ASilentControllerIsShownWithinTheDriversTimeOutAndClearedWhenItAnswers) {
    startMachine("press", kCube);
    // vuxsetup.ini of the fixture: 读写频率 50 ms, repeatCnt 10 by default: the driver's time-out is
    // 62 ticks, 3.1 s.
    const qint64 driverTimeOutMs = 62 * 50;
    QElapsedTimer sinceSilent;
    qint64 shownAfterMs = -1;
    const QString picture = testsupport::picturePath(QStringLiteral("acquisition-silent-controller.png"));
    const HostResult r = runHost(QStringLiteral("--kind 1 --link-lines --close-when-link-clears --timeout-ms 60000 "
                                                "--picture-when-link ") +
                                     picture,
                                 [&](const QString& line) {
                                     if (line == QLatin1String("opened")) {
                                         QTimer::singleShot(1500, [&] {
                                             m_sim->command(QStringLiteral("silent on"));
                                             sinceSilent.start();
                                         });
                                     } else if (line.startsWith(QStringLiteral("link|")) && line.size() > 5 &&
                                                shownAfterMs < 0) {
                                         shownAfterMs = sinceSilent.elapsed();
                                         QTimer::singleShot(1500, [&] { m_sim->command(QStringLiteral("silent off")); });
                                     }
                                 });
    ASSERT_EQ(r.exitCode, 0) << r.log();
    std::printf("silent for %lld ms before the window said so (driver time-out %lld ms)\n", shownAfterMs,
                driverTimeOutMs);
    const QStringList links = r.lines.filter(QStringLiteral("link|"));
    ASSERT_GE(links.size(), 2) << r.log();
    // The driver's own word for the silence where it has one, else the window's; it stays, then is
    // cleared once values flow again.
    EXPECT_TRUE(links[0] == QStringLiteral("link|压力机连接超时") || links[0] == QStringLiteral("link|控制器无响应"))
        << r.log();
    EXPECT_EQ(links[1], QStringLiteral("link|")) << r.log();
    // The window waits as long as the driver (from the last answer, a poll before the silence), plus
    // one of its ticks and the delays of a loaded machine.
    EXPECT_GE(shownAfterMs, driverTimeOutMs - 400);
    EXPECT_LE(shownAfterMs, driverTimeOutMs + 2000);
    EXPECT_TRUE(QImage(picture).width() > 0);
    std::printf("picture: %s\n", qPrintable(picture));
}

TEST_F(EndToEnd, APortThatDoesNotExistIsShownWithTheDriversText) {
    startMachine("press", kCube);
    // No controller on the port: the link file points nowhere.
    ASSERT_TRUE(QFile::remove(dir() + QStringLiteral("Com7")));
    ASSERT_TRUE(QFile::link(dir() + QStringLiteral("no-such-tty"), dir() + QStringLiteral("Com7")));
    const HostResult r = runHost(QStringLiteral("--kind 1 --link-lines --close-after-ms 3000"));
    ASSERT_EQ(r.exitCode, 0) << r.log();
    const QStringList links = r.lines.filter(QStringLiteral("link|"));
    ASSERT_FALSE(links.isEmpty()) << r.log();
    EXPECT_TRUE(links[0].contains(QStringLiteral("Com7"))) << links[0].toStdString();
    EXPECT_EQ(r.value("points") > 0, true);
}

TEST_F(EndToEnd, Mx4BarThroughTheDriverFindsTheYieldPoint) {
    startMachine("mx4", kBar);
    const HostResult r = measure(QStringLiteral("--kind 2 --confirm-yield"));
    const e2e::SimTruth t = truth();
    expectPeak(r, t.fm, true);
    EXPECT_GE(r.value("plotted"), 50);
    EXPECT_GT(r.value("yieldIdx"), 0);
    expectYield(r, t);
    expectFiles(r);
}

TEST_F(EndToEnd, DisplayCubeClosesAtTheBreak) {
    startMachine("display", kCube + QStringLiteral(" --garbage 0.05 --half 0.02"));
    const HostResult r = measure(QStringLiteral("--kind 1"));
    expectPeak(r, truth().fm, false);
    expectFiles(r);
}

TEST_F(EndToEnd, DisplayBarFindsTheYieldPoint) {
    startMachine("display", kBar);
    const HostResult r = measure(QStringLiteral("--kind 2 --confirm-yield"));
    const e2e::SimTruth t = truth();
    expectPeak(r, t.fm, false);
    expectYield(r, t);
    expectFiles(r);
}

} // namespace
