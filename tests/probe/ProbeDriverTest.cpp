// The console with the real driver library, talking to a simulated MX4 controller over a
// pseudo-terminal: from "初始化DLL" through a whole tensile test to the controller's results.
#include "ProbeFixture.h"

#include "TestSupport.h"

#include <IniFile.h>

#include <QApplication>
#include <QRegularExpression>

namespace {

struct SimResults {
    double fm = 0, reh = 0, rel = 0;
};

bool parseStatus(const QString& line, SimResults* out) {
    static const QRegularExpression re(QStringLiteral(R"(fm=([-\d.]+) reh=([-\d.]+) rel=([-\d.]+))"));
    const auto m = re.match(line);
    if (!m.hasMatch()) return false;
    *out = {m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble()};
    return true;
}

double value(const QLineEdit* e) {
    return e->text().toDouble();
}

struct Tick {
    QString shown;
    qsizetype points;
    bool plotting;
};

int visibleTopLevels() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += w->isVisible() ? 1 : 0;
    return n;
}

} // namespace

class ProbeDriverTest : public ProbeFixture {};

TEST_F(ProbeDriverTest, Mx4TensileTestFromStartToEndAgainstTheSimulator) {
    constexpr int kCom = 7;
    copyLibrary(QStringLiteral(PROBE_VUX_DLL));
    // The driver reads vuxsetup.ini next to the library file, so this folder is the driver's folder.
    const QString setup = dir.filePath(QStringLiteral("vuxsetup.ini"));
    {
        platform::IniFile ini(setup);
        ini.writeInteger(QStringLiteral("连接参数"), QStringLiteral("设备类型"), 1);
        ini.writeInteger(QStringLiteral("连接参数"), QStringLiteral("连接类型"), 1);
        ini.writeInteger(QStringLiteral("连接参数"), QStringLiteral("串口"), kCom);
        ini.writeInteger(QStringLiteral("连接参数"), QStringLiteral("波特率"), 9600);
    }
    testsupport::SimProcess sim({"--device", "mx4", "--pty", folder(), "--com", QString::number(kCom),
                                 "--time-scale", "0.25", "--seed", "7"});
    ASSERT_TRUE(sim.ready()) << qPrintable(sim.output().join('\n'));

    TForm2& f = makeForm();
    f.show();

    // Before "初始化DLL" no button reaches the library: nothing shown, nothing written.
    pressEverything(f);
    EXPECT_TRUE(dialogs.asked.isEmpty());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Form2"));
    EXPECT_EQ(f.Et_FM->text(), QStringLiteral("0"));
    EXPECT_EQ(f.Series1->count(), 0);
    EXPECT_TRUE(platform::IniFile(setup).readSectionKeys(QStringLiteral("连接状态")).isEmpty());
    if (f.CB_Speed->isChecked()) f.CB_Speed->setChecked(false);

    // The console's tick count runs eight times faster than the wall clock, so a test of about
    // eleven seconds lasts well beyond the 30 s of the time axis.
    QList<Tick> ticks;
    QObject::connect(f.Timer1, &QTimer::timeout, &f, [&] {
        ticks.append({f.Et_Load->text(), f.Series1->count(), f.plotting()});
        clock.advance(400);
    });

    f.Btn_Ini->click();
    ASSERT_TRUE(dialogs.asked.isEmpty()) << qPrintable(dialogs.texts().join('|'));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("初始化成功"));
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return !f.Et_Load->text().isEmpty() && !f.Et_posi->text().isEmpty(); }));

    // The monitor window comes and goes with the debug button.
    const int shown = visibleTopLevels();
    f.Btn_Debug->click();
    EXPECT_EQ(f.Btn_Debug->text(), QStringLiteral("关闭调试模式"));
    EXPECT_EQ(visibleTopLevels(), shown + 1);
    f.Btn_Debug->click();
    EXPECT_EQ(f.Btn_Debug->text(), QStringLiteral("开启调试模式"));
    EXPECT_EQ(visibleTopLevels(), shown);

    f.Button1->click();
    sim.command(QStringLiteral("start"));
    // The edits follow the specimen as it loads.
    ASSERT_TRUE(testsupport::waitUntil([&] { return value(f.Et_Load) > 40; }, 20000))
        << qPrintable(f.Et_Load->text());
    EXPECT_GT(value(f.Et_posi), 0);
    {
        const QString status = sim.status();
        const QRegularExpression re(QStringLiteral(R"(force=([-\d.]+))"));
        const double simForce = re.match(status).captured(1).toDouble() / 1000.0;
        // Both rise at some 24 kN/s; the driver's poll and the console's tick lag behind by a fraction
        // of a second.
        EXPECT_NEAR(value(f.Et_Load), simForce, 30.0) << qPrintable(status);
    }

    QString status;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            status = sim.status();
            return status.contains(QStringLiteral("state=broken"));
        },
        60000))
        << qPrintable(status);
    // The fall to ~0 reaches the curve.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            const QList<QPointF> pts = f.Series1->points();
            double top = 0;
            for (const QPointF& p : pts)
                top = qMax(top, p.y());
            return !pts.isEmpty() && pts.last().y() < 0.05 * top;
        },
        20000));

    f.Button2->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !f.waitingForResults(); }, 20000))
        << qPrintable(f.Memo1->toPlainText());

    SimResults sr;
    ASSERT_TRUE(parseStatus(status, &sr)) << qPrintable(status);
    // Fm is the controller's peak hold (noise included), the yield forces its exact values; the
    // result text cuts to 0.01 kN.
    EXPECT_NEAR(value(f.Et_FM), sr.fm / 1000.0, 0.1);
    EXPECT_NEAR(value(f.Et_ReH), sr.reh / 1000.0, 0.011);
    EXPECT_NEAR(value(f.Et_ReL), sr.rel / 1000.0, 0.011);

    const QStringList lines = f.Memo1->toPlainText().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.first(), QStringLiteral("Memo1"));
    for (qsizetype i = 2; i < lines.size(); ++i)
        EXPECT_NE(lines[i], lines[i - 1]);
    const QString last = lines.last();
    EXPECT_TRUE(last.contains(QStringLiteral("\"results\":\"成功\""))) << qPrintable(last);
    EXPECT_TRUE(last.contains(QStringLiteral("\"Fm\":\"%1\"").arg(f.Et_FM->text()))) << qPrintable(last);
    EXPECT_TRUE(last.contains(QStringLiteral("\"FeH\":\"%1\"").arg(f.Et_ReH->text()))) << qPrintable(last);
    EXPECT_TRUE(last.contains(QStringLiteral("\"FeL\":\"%1\"").arg(f.Et_ReL->text()))) << qPrintable(last);

    // The curve: a point exactly when the shown force changed, time ascending, inside grown axes.
    int plottedTicks = 0;
    for (qsizetype i = 1; i < ticks.size(); ++i) {
        if (!ticks[i].plotting || !ticks[i - 1].plotting) continue;
        ++plottedTicks;
        EXPECT_EQ(ticks[i].points - ticks[i - 1].points, ticks[i].shown != ticks[i - 1].shown ? 1 : 0) << i;
    }
    EXPECT_GT(plottedTicks, 50);
    const QList<QPointF> pts = f.Series1->points();
    ASSERT_GT(pts.size(), 20);
    EXPECT_LT(pts.size(), plottedTicks); // the driver's poll is slower than the console's tick
    for (qsizetype i = 1; i < pts.size(); ++i)
        EXPECT_LT(pts[i - 1].x(), pts[i].x());
    EXPECT_GT(pts.last().x(), 30);
    EXPECT_GT(f.BottomAxis->max(), 30);
    double peak = 0;
    for (const QPointF& p : pts) {
        EXPECT_LE(p.x(), f.BottomAxis->max());
        EXPECT_LE(p.y(), f.LeftAxis->max());
        peak = qMax(peak, p.y());
    }
    EXPECT_GT(f.LeftAxis->max(), 100);
    EXPECT_NEAR(peak, sr.fm / 1000.0, 5.0);

    // What the operator sees at the end of the test.
    EXPECT_TRUE(f.grab().save(QStringLiteral(PROBE_PICTURE)));

    // The getters give the same controller values, rounded instead of cut.
    const QString fmText = f.Et_FM->text();
    f.Btn_ReadFm->click();
    EXPECT_NEAR(value(f.Et_FM), fmText.toDouble(), 0.011);

    f.close();
    // The stop is recorded under its one key, with its time.
    const platform::IniFile ini(setup);
    EXPECT_EQ(ini.readString(QStringLiteral("连接状态"), QStringLiteral("Dll_Free"), QString()).size(),
              QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz").size());
}

// The debug button reads what the monitor window does, however it came or went: shown and hidden by the
// button, closed by its title bar, shown by the settings at a start.
TEST_F(ProbeDriverTest, DebugButtonFollowsTheMonitorWindow) {
    copyLibrary(QStringLiteral(PROBE_VUX_DLL));
    platform::IniFile ini(dir.filePath(QStringLiteral("vuxsetup.ini")));
    // The press over TCP opens no link: only the window matters here.
    ini.writeInteger(QStringLiteral("连接参数"), QStringLiteral("设备类型"), 2);
    ini.writeInteger(QStringLiteral("连接参数"), QStringLiteral("连接类型"), 2);
    auto shownMonitor = [] {
        QWidget* shown = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("Frm_dll") && w->isVisible()) shown = w;
        return shown;
    };
    TForm2& f = makeForm();
    f.show();
    f.Btn_Ini->click();
    ASSERT_EQ(f.windowTitle(), QStringLiteral("初始化成功"));
    EXPECT_EQ(shownMonitor(), nullptr);
    EXPECT_EQ(f.Btn_Debug->text(), QStringLiteral("开启调试模式"));

    f.Btn_Debug->click();
    QWidget* monitor = shownMonitor();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(f.Btn_Debug->text(), QStringLiteral("关闭调试模式"));
    // Closed by its title bar: the button offers to show it again, and does.
    EXPECT_TRUE(monitor->close());
    EXPECT_EQ(shownMonitor(), nullptr);
    EXPECT_EQ(f.Btn_Debug->text(), QStringLiteral("开启调试模式"));
    f.Btn_Debug->click();
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_EQ(f.Btn_Debug->text(), QStringLiteral("关闭调试模式"));
    f.Btn_Debug->click();
    EXPECT_FALSE(monitor->isVisible());
    EXPECT_EQ(f.Btn_Debug->text(), QStringLiteral("开启调试模式"));

    // A start with IsShow = 1 makes a window of its own, shown at once; the button follows that one.
    ini.writeInteger(QStringLiteral("运行模式"), QStringLiteral("IsShow"), 1);
    f.Btn_Ini->click();
    ASSERT_EQ(f.windowTitle(), QStringLiteral("初始化成功"));
    ASSERT_NE(shownMonitor(), nullptr);
    EXPECT_NE(shownMonitor(), monitor);
    EXPECT_EQ(f.Btn_Debug->text(), QStringLiteral("关闭调试模式"));
    shownMonitor()->close();
    EXPECT_EQ(f.Btn_Debug->text(), QStringLiteral("开启调试模式"));
}
