// The four acquisition windows end to end: acq_host (linked to vux_dll.so like quarnel) and a copy of
// the library in a runtime folder of their own, vuxsim on a pseudo-terminal in that folder as the
// press, the MX4 controller or the digital display, real specimens loaded to their break.
#include "TestSupport.h"

#include <IniFile.h>
#include <ValueFormat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using testsupport::SimProcess;
using testsupport::waitUntil;

namespace {

struct HostResult {
    QStringList lines;
    QMap<QString, QString> values; // of the "result" line
    int exitCode = -1;
    double value(const char* key) const { return values.value(QLatin1String(key)).toDouble(); }
};

struct SimTruth {
    double fm = 0, reh = 0, rel = 0; // kN
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* f : {ACQ_HOST, VUX_DLL}) {
            const QString src = QString::fromUtf8(f);
            ASSERT_TRUE(QFile::copy(src, dir() + QFileInfo(src).fileName())) << f;
        }
    }
    QString dir() const { return m_dir.path() + u'/'; }

    // Acsparm.sys of the host: the acquisition type, the display on COM7, pictures and curve texts
    // into data/.
    void writeParams(int acsType) {
        platform::IniFile ini(dir() + QStringLiteral("Acsparm.sys"), platform::IniEncoding::Gbk);
        const QString c = QStringLiteral("公用参数");
        ini.writeInteger(c, QStringLiteral("采集类型"), acsType);
        ini.writeString(c, QStringLiteral("串行口"), QStringLiteral("COM7"));
        ini.writeInteger(c, QStringLiteral("isSaveGraph"), 1);
        ini.writeInteger(c, QStringLiteral("isSaveData"), 1);
        ini.writeString(c, QStringLiteral("DataDir"), dir() + QStringLiteral("data"));
    }
    // vuxsetup.ini of the driver: the controller on Com7.
    void writeDriverSetup(int devType) {
        platform::IniFile ini(dir() + QStringLiteral("vuxsetup.ini"));
        const QString s = QStringLiteral("连接参数");
        ini.writeInteger(s, QStringLiteral("设备类型"), devType);
        ini.writeInteger(s, QStringLiteral("连接类型"), 1);
        ini.writeInteger(s, QStringLiteral("串口"), 7);
        ini.writeInteger(s, QStringLiteral("读写频率"), 50);
    }
    void startSim(const QStringList& args) {
        m_sim = std::make_unique<SimProcess>(
            QStringList{QStringLiteral("--pty"), dir(), QStringLiteral("--com"), QStringLiteral("7")} + args);
        ASSERT_TRUE(m_sim->ready()) << m_sim->output().join(u'\n').toStdString();
    }
    // Runs the host. The specimen starts a while after the window is open, as the operator starts the
    // machine: the window zeroes the MX4 when it opens, and that takes a few answers.
    HostResult runHost(const QStringList& args, const std::function<void()>& whileLoading = {}) {
        HostResult r;
        QProcess host;
        host.setProgram(dir() + QStringLiteral("acq_host"));
        host.setArguments(args);
        host.setWorkingDirectory(dir());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        host.setProcessEnvironment(env);
        QByteArray out;
        bool started = false;
        QObject::connect(&host, &QProcess::readyReadStandardOutput, [&] {
            out += host.readAllStandardOutput();
            if (!started && out.contains("opened\n")) {
                started = true;
                QTimer::singleShot(2500, [this, whileLoading] {
                    m_sim->command(QStringLiteral("start"));
                    if (whileLoading) whileLoading();
                });
            }
        });
        host.start();
        EXPECT_TRUE(host.waitForStarted(10000));
        EXPECT_TRUE(waitUntil([&] { return host.state() == QProcess::NotRunning; }, 150000))
            << out.toStdString();
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished(5000);
        }
        out += host.readAllStandardOutput();
        r.exitCode = host.exitCode();
        r.lines = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
        for (const QString& l : r.lines)
            if (l.startsWith(QStringLiteral("result ")))
                for (const QString& kv : l.mid(7).split(u' ', Qt::SkipEmptyParts))
                    r.values.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
        const QByteArray err = host.readAllStandardError();
        if (!err.isEmpty()) std::printf("host stderr: %s\n", err.constData());
        if (r.exitCode != 0)
            std::printf("simulator: %s\n", qPrintable(m_sim->output().join(QStringLiteral(" | "))));
        return r;
    }
    SimTruth truth() {
        const QString line = m_sim->status();
        auto grab = [&](const char* key) {
            const auto m =
                QRegularExpression(QLatin1String(key) + QStringLiteral("=([-0-9.eE+]+)")).match(line);
            return m.hasMatch() ? m.captured(1).toDouble() / 1000.0 : -1.0;
        };
        return {grab("fm"), grab("reh"), grab("rel")};
    }
    // The peak the window kept, in the text form test management stores it in, is the simulator's peak
    // to those decimals: the specimen holds its peak for a moment before it falls, longer than the
    // window's sample interval (200 ms, the display's 100 ms). The driver windows store every tick, so
    // the largest stored point is that text too.
    void expectPeak(const HostResult& r, double fm, bool everyTickStored) {
        ASSERT_FALSE(r.values.isEmpty()) << r.lines.join(u'\n').toStdString();
        const double stored = r.values.value(QStringLiteral("maxForceText")).toDouble();
        std::printf("peak: window %.3f kN (stored %s), simulator %.3f kN; yield %s kN\n", r.value("maxForce"),
                    qPrintable(r.values.value(QStringLiteral("maxForceText"))), fm,
                    qPrintable(r.values.value(QStringLiteral("yieldForce"))));
        EXPECT_EQ(r.values.value(QStringLiteral("maxForceText")), FormatForce(fm).trimmed());
        if (everyTickStored) {
            EXPECT_EQ(stored, r.value("maxPoint"));
        }
        EXPECT_EQ(r.values.value(QStringLiteral("valid")), QStringLiteral("1"));
    }
    void expectFiles(const HostResult& r) {
        const QString stem = dir() + QStringLiteral("data/") + r.values.value(QStringLiteral("stem"));
        QFile text(stem + QStringLiteral(".txt"));
        ASSERT_TRUE(text.open(QIODevice::ReadOnly)) << stem.toStdString();
        const QList<QByteArray> lines = text.readAll().split('\n');
        EXPECT_EQ(lines.size() - 2, r.value("points")); // header and the empty text after the last CR LF
        EXPECT_TRUE(QFile::exists(stem + QStringLiteral(".bmp")));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<SimProcess> m_sim;
};

TEST_F(EndToEnd, PressCubeThroughTheDriverClosesAtTheBreak) {
    writeParams(1);
    writeDriverSetup(2);
    startSim({QStringLiteral("--device"), QStringLiteral("press"), QStringLiteral("--specimen"),
              QStringLiteral("cube"), QStringLiteral("--peak"), QStringLiteral("60"),
              QStringLiteral("--rate"), QStringLiteral("12")});
    const HostResult r = runHost({QStringLiteral("--kind"), QStringLiteral("1")});
    EXPECT_EQ(r.exitCode, 0) << r.lines.join(u'\n').toStdString();
    const SimTruth t = truth();
    expectPeak(r, t.fm, true);
    EXPECT_GT(r.value("points"), 20);
    expectFiles(r);
    EXPECT_TRUE(r.lines.filter(QStringLiteral("box|")).isEmpty()) << r.lines.join(u'\n').toStdString();
}

TEST_F(EndToEnd, LinkLostMidTestKeepsThePoints) {
    writeParams(1);
    writeDriverSetup(2);
    startSim({QStringLiteral("--device"), QStringLiteral("press"), QStringLiteral("--specimen"),
              QStringLiteral("cube"), QStringLiteral("--peak"), QStringLiteral("300"),
              QStringLiteral("--rate"), QStringLiteral("10")});
    // Two seconds into the loading the port goes away; the operator leaves the window with F8.
    const HostResult r =
        runHost({QStringLiteral("--kind"), QStringLiteral("1"), QStringLiteral("--close-after-ms"),
                 QStringLiteral("8000")},
                [this] { QTimer::singleShot(2000, [this] { m_sim->command(QStringLiteral("vanish")); }); });
    EXPECT_EQ(r.exitCode, 0) << r.lines.join(u'\n').toStdString();
    ASSERT_FALSE(r.values.isEmpty()) << r.lines.join(u'\n').toStdString();
    EXPECT_GT(r.value("maxForce"), 5.0); // loaded before the link went
    EXPECT_EQ(r.value("maxPoint"), r.values.value(QStringLiteral("maxForceText")).toDouble());
    EXPECT_GE(r.value("points"), 25); // five a second while the window was open
    expectFiles(r);
}

TEST_F(EndToEnd, Mx4BarThroughTheDriverFindsTheYieldPoint) {
    writeParams(1);
    writeDriverSetup(1);
    startSim({QStringLiteral("--device"), QStringLiteral("mx4"), QStringLiteral("--specimen"),
              QStringLiteral("bar"), QStringLiteral("--peak"), QStringLiteral("60"), QStringLiteral("--rate"),
              QStringLiteral("12"), QStringLiteral("--time-scale"), QStringLiteral("0.6")});
    const HostResult r =
        runHost({QStringLiteral("--kind"), QStringLiteral("2"), QStringLiteral("--confirm-yield")});
    EXPECT_EQ(r.exitCode, 0) << r.lines.join(u'\n').toStdString();
    const SimTruth t = truth();
    expectPeak(r, t.fm, true);
    EXPECT_GE(r.value("plotted"), 50);
    EXPECT_EQ(r.values.value(QStringLiteral("yieldShown")), QStringLiteral("1"))
        << r.lines.join(u'\n').toStdString();
    EXPECT_GT(r.value("yieldIdx"), 0);
    // The yield point lies between the lower and the upper yield force of the bar.
    EXPECT_GE(r.value("yieldForce"), t.rel - 0.1);
    EXPECT_LE(r.value("yieldForce"), t.reh + 0.1);
    expectFiles(r);
}

TEST_F(EndToEnd, DisplayCubeClosesAtTheBreak) {
    writeParams(0);
    startSim({QStringLiteral("--device"), QStringLiteral("display"), QStringLiteral("--specimen"),
              QStringLiteral("cube"), QStringLiteral("--peak"), QStringLiteral("60"),
              QStringLiteral("--rate"), QStringLiteral("12"), QStringLiteral("--garbage"),
              QStringLiteral("0.05"), QStringLiteral("--half"), QStringLiteral("0.02")});
    const HostResult r = runHost({QStringLiteral("--kind"), QStringLiteral("1")});
    EXPECT_EQ(r.exitCode, 0) << r.lines.join(u'\n').toStdString();
    expectPeak(r, truth().fm, false);
    expectFiles(r);
}

TEST_F(EndToEnd, DisplayBarFindsTheYieldPoint) {
    writeParams(0);
    startSim({QStringLiteral("--device"), QStringLiteral("display"), QStringLiteral("--specimen"),
              QStringLiteral("bar"), QStringLiteral("--peak"), QStringLiteral("60"), QStringLiteral("--rate"),
              QStringLiteral("12"), QStringLiteral("--time-scale"), QStringLiteral("0.6")});
    const HostResult r =
        runHost({QStringLiteral("--kind"), QStringLiteral("2"), QStringLiteral("--confirm-yield")});
    EXPECT_EQ(r.exitCode, 0) << r.lines.join(u'\n').toStdString();
    const SimTruth t = truth();
    expectPeak(r, t.fm, false);
    EXPECT_EQ(r.values.value(QStringLiteral("yieldShown")), QStringLiteral("1"))
        << r.lines.join(u'\n').toStdString();
    EXPECT_GE(r.value("yieldForce"), t.rel - 0.1);
    EXPECT_LE(r.value("yieldForce"), t.reh + 0.1);
    expectFiles(r);
}

} // namespace
