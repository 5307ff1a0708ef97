// Test management end to end: manage_host (linked to vux_dll.so like quarnel) in a runtime folder of
// its own with the delivered test database, vuxsim on a pseudo-terminal in that folder as the press,
// the MX4 controller or the digital display. The specimen is loaded by the simulator a moment after the
// acquisition window opens its port; the test is stored as the operator's F12 or F11 leaves it.
#include "TestSupport.h"

#include <IniFile.h>
#include <ValueFormat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::SimProcess;
using testsupport::waitUntil;

namespace {

struct HostResult {
    QStringList lines;
    QMap<QString, QString> values;
    int exitCode = -1;
    QString text(const char* key) const { return values.value(QLatin1String(key)); }
    double value(const char* key) const { return text(key).toDouble(); }
};

class ManageEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* f : {MANAGE_HOST, VUX_DLL}) {
            const QString src = QString::fromUtf8(f);
            ASSERT_TRUE(QFile::copy(src, dir() + QFileInfo(src).fileName())) << f;
        }
        // The delivered database and link file, as the build's runtime folder has them.
        const QString runtime = QStringLiteral(QUARNEL_RUNTIME_DIR "/");
        QDir().mkpath(dir() + QStringLiteral("db"));
        for (const char* f : {"db/Press1.mdb", "DBLink.udl", "sha.js"})
            ASSERT_TRUE(QFile::copy(runtime + QLatin1String(f), dir() + QLatin1String(f))) << f;
    }
    QString dir() const { return m_dir.path() + u'/'; }

    void writeParams(int acsType) {
        platform::IniFile ini(dir() + QStringLiteral("Acsparm.sys"), platform::IniEncoding::Gbk);
        const QString c = QStringLiteral("公用参数");
        ini.writeInteger(c, QStringLiteral("采集类型"), acsType);
        ini.writeString(c, QStringLiteral("串行口"), QStringLiteral("COM7"));
        ini.writeInteger(c, QStringLiteral("isSaveGraph"), 1);
        ini.writeInteger(c, QStringLiteral("isSaveData"), 1);
        ini.writeString(c, QStringLiteral("DataDir"), dir() + QStringLiteral("data"));
    }
    void writeDriverSetup(int devType) {
        platform::IniFile ini(dir() + QStringLiteral("vuxsetup.ini"));
        const QString s = QStringLiteral("连接参数");
        ini.writeInteger(s, QStringLiteral("设备类型"), devType);
        ini.writeInteger(s, QStringLiteral("连接类型"), 1);
        ini.writeInteger(s, QStringLiteral("串口"), 7);
        ini.writeInteger(s, QStringLiteral("读写频率"), 50);
    }
    // The specimen loads 2 s after the window has opened the port (and zeroed the MX4).
    void startSim(const QStringList& args) {
        m_sim = std::make_unique<SimProcess>(
            QStringList{QStringLiteral("--pty"), dir(), QStringLiteral("--com"), QStringLiteral("7"),
                        QStringLiteral("--start-after"), QStringLiteral("2")} +
            args);
        ASSERT_TRUE(m_sim->ready()) << m_sim->output().join(u'\n').toStdString();
    }
    HostResult runHost(const QStringList& args) {
        HostResult r;
        QProcess host;
        host.setProgram(dir() + QStringLiteral("manage_host"));
        host.setArguments(args);
        host.setWorkingDirectory(dir());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ODBCINI"), dir() + QStringLiteral("odbc.ini"));
        host.setProcessEnvironment(env);
        host.start();
        EXPECT_TRUE(host.waitForStarted(10000));
        EXPECT_TRUE(waitUntil([&] { return host.state() == QProcess::NotRunning; }, 180000));
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished(5000);
        }
        r.exitCode = host.exitCode();
        r.lines = QString::fromUtf8(host.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        for (const QString& l : r.lines)
            if (l.startsWith(QStringLiteral("result ")))
                for (const QString& kv : l.mid(7).split(u' ', Qt::SkipEmptyParts))
                    r.values.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
        const QByteArray err = host.readAllStandardError();
        if (!err.isEmpty()) std::printf("host stderr: %s\n", err.constData());
        std::printf("%s\n", qPrintable(r.lines.join(u'\n')));
        return r;
    }
    // The simulator's true values, kN.
    double truth(const char* key) {
        const auto m =
            QRegularExpression(QLatin1String(key) + QStringLiteral("=([-0-9.eE+]+)")).match(m_sim->status());
        return m.hasMatch() ? m.captured(1).toDouble() / 1000.0 : -1.0;
    }
    // One specimen row with the simulator's peak to the displayed decimals, its digest, and the curve
    // points of the test (every one the window kept).
    void expectStored(const HostResult& r) {
        ASSERT_EQ(r.exitCode, 0) << r.lines.join(u'\n').toStdString();
        EXPECT_EQ(r.text("timeout"), QStringLiteral("0"));
        EXPECT_EQ(r.text("acquisition"), QStringLiteral("1"));
        EXPECT_EQ(r.text("specimens"), QStringLiteral("1"));
        EXPECT_EQ(r.value("maxDot"), FormatForce(truth("fm")).trimmed().toDouble());
        EXPECT_EQ(r.text("digestOk"), QStringLiteral("1"));
        EXPECT_GE(r.value("points"), 5); // the display windows keep one a second
        EXPECT_EQ(r.value("points"), r.value("buffer"));
        EXPECT_EQ(r.text("listRows"), QStringLiteral("1"));
        EXPECT_EQ(r.text("listRow"), QStringLiteral("0"));
        EXPECT_EQ(r.text("boxes"), QStringLiteral("0")) << r.lines.join(u'\n').toStdString();
    }
    void expectYieldBetweenTheBarsYieldForces(const HostResult& r) {
        ASSERT_NE(r.text("downYieldDot"), QStringLiteral("-"));
        EXPECT_GE(r.value("downYieldDot"), truth("rel") - 0.1);
        EXPECT_LE(r.value("downYieldDot"), truth("reh") + 0.1);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<SimProcess> m_sim;
};

TEST_F(ManageEndToEnd, CompressionThroughThePress) {
    writeParams(1);
    writeDriverSetup(2);
    startSim({QStringLiteral("--device"), QStringLiteral("press"), QStringLiteral("--specimen"),
              QStringLiteral("cube"), QStringLiteral("--peak"), QStringLiteral("60"),
              QStringLiteral("--rate"), QStringLiteral("12")});
    const HostResult r = runHost({QStringLiteral("--kind"), QStringLiteral("1")});
    expectStored(r);
    EXPECT_EQ(r.text("downYieldDot"), QStringLiteral("-"));
    EXPECT_EQ(r.value("maxPoint"), r.value("maxDot")); // the driver window keeps every tick
}

TEST_F(ManageEndToEnd, TensileThroughTheMx4) {
    writeParams(1);
    writeDriverSetup(1);
    startSim({QStringLiteral("--device"), QStringLiteral("mx4"), QStringLiteral("--specimen"),
              QStringLiteral("bar"), QStringLiteral("--peak"), QStringLiteral("60"), QStringLiteral("--rate"),
              QStringLiteral("12"), QStringLiteral("--time-scale"), QStringLiteral("0.6")});
    const HostResult r = runHost({QStringLiteral("--kind"), QStringLiteral("2"), QStringLiteral("--type"),
                                  QStringLiteral("03"), QStringLiteral("--item"), QStringLiteral("GJ20"),
                                  QStringLiteral("--confirm-yield")});
    expectStored(r);
    expectYieldBetweenTheBarsYieldForces(r);
}

TEST_F(ManageEndToEnd, CompressionThroughTheDisplay) {
    writeParams(0);
    startSim({QStringLiteral("--device"), QStringLiteral("display"), QStringLiteral("--specimen"),
              QStringLiteral("cube"), QStringLiteral("--peak"), QStringLiteral("60"),
              QStringLiteral("--rate"), QStringLiteral("12")});
    const HostResult r = runHost({QStringLiteral("--kind"), QStringLiteral("1")});
    expectStored(r);
}

TEST_F(ManageEndToEnd, TensileThroughTheDisplay) {
    writeParams(0);
    startSim({QStringLiteral("--device"), QStringLiteral("display"), QStringLiteral("--specimen"),
              QStringLiteral("bar"), QStringLiteral("--peak"), QStringLiteral("60"), QStringLiteral("--rate"),
              QStringLiteral("12"), QStringLiteral("--time-scale"), QStringLiteral("0.6")});
    const HostResult r = runHost({QStringLiteral("--kind"), QStringLiteral("2"), QStringLiteral("--type"),
                                  QStringLiteral("03"), QStringLiteral("--item"), QStringLiteral("GJ16"),
                                  QStringLiteral("--confirm-yield")});
    expectStored(r);
    expectYieldBetweenTheBarsYieldForces(r);
}

} // namespace
