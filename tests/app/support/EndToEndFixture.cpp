/*
 * Runs a host program end to end against a simulated machine inside a temporary program folder.
 * SetUp copies the host executable and VUX_DLL there, and copyFromRuntime adds files from the
 * runtime folder. startMachine writes Acsparm.sys and, for machines with a controller,
 * vuxsetup.ini, then starts the simulator on port 7. runHost runs the host offscreen in that
 * folder and gathers its output lines and "result" values. truth reads the simulator's status
 * line, so it needs startMachine to have run first.
 */
#include "EndToEndFixture.h"

#include <IniFile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>

namespace e2e {

using testsupport::SimProcess;
using testsupport::waitUntil;

namespace {

// Splits only on spaces and has no quoting, so an argument cannot contain a space; "a  b" gives
// two words.
QStringList words(const QString& text) {
    return text.split(u' ', Qt::SkipEmptyParts);
}

// Acquisition type and controller (vuxsetup.ini's 设备类型; 0: no driver) of each machine.
struct Machine {
    const char* device;
    int acsType, devType;
};
// A devType of 0 means startMachine writes no vuxsetup.ini for that machine.
constexpr Machine kMachines[] = {{"press", 1, 2}, {"mx4", 1, 1}, {"display", 0, 0}};

} // namespace

HostTest::HostTest(const char* host, int hostTimeoutMs)
    : m_host(QString::fromUtf8(host)), m_hostTimeoutMs(hostTimeoutMs) {}

void HostTest::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    for (const QString& src : {m_host, QStringLiteral(VUX_DLL)})
        ASSERT_TRUE(QFile::copy(src, dir() + QFileInfo(src).fileName())) << src.toStdString();
}

void HostTest::copyFromRuntime(const QStringList& files) {
    const QString runtime = QStringLiteral(QUARNEL_RUNTIME_DIR "/");
    for (const QString& f : files) {
        QDir().mkpath(QFileInfo(dir() + f).absolutePath());
        ASSERT_TRUE(QFile::copy(runtime + f, dir() + f)) << f.toStdString();
    }
}

void HostTest::startMachine(const char* device, const QString& simArgs) {
    const Machine* m = nullptr;
    // The loop does not stop at the first match, so with duplicate device names the last one wins;
    // an unknown name fails the assertion below.
    for (const Machine& k : kMachines)
        if (qstrcmp(k.device, device) == 0) m = &k;
    ASSERT_NE(m, nullptr) << device;
    {
        platform::IniFile ini(dir() + QStringLiteral("Acsparm.sys"), platform::IniEncoding::Gbk);
        const QString c = QStringLiteral("公用参数");
        ini.writeInteger(c, QStringLiteral("采集类型"), m->acsType);
        ini.writeString(c, QStringLiteral("串行口"), QStringLiteral("COM7"));
        ini.writeInteger(c, QStringLiteral("isSaveGraph"), 1);
        ini.writeInteger(c, QStringLiteral("isSaveData"), 1);
        ini.writeString(c, QStringLiteral("DataDir"), dir() + QStringLiteral("data"));
    }
    if (m->devType != 0) {
        platform::IniFile ini(dir() + QStringLiteral("vuxsetup.ini"));
        const QString s = QStringLiteral("连接参数");
        ini.writeInteger(s, QStringLiteral("设备类型"), m->devType);
        ini.writeInteger(s, QStringLiteral("连接类型"), 1);
        ini.writeInteger(s, QStringLiteral("串口"), 7);
        ini.writeInteger(s, QStringLiteral("读写频率"), 50);
    }
    // The simulator's "--com 7" matches the COM7 serial port and 串口 7 written above; the words in
    // simArgs are added after the fixed arguments.
    m_sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("--pty"), dir(), QStringLiteral("--com"),
                                                     QStringLiteral("7"), QStringLiteral("--device"),
                                                     QString::fromLatin1(device)} +
                                         words(simArgs));
    ASSERT_TRUE(m_sim->ready()) << m_sim->output().join(u'\n').toStdString();
}

HostResult HostTest::runHost(const QString& args, const std::function<void(const QString&)>& onLine) {
    HostResult r;
    QProcess host;
    host.setProgram(dir() + QFileInfo(m_host).fileName());
    host.setArguments(words(args));
    host.setWorkingDirectory(dir());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The data-source entry of the database goes to the folder, not to the user's ~/.odbc.ini.
    env.insert(QStringLiteral("ODBCINI"), dir() + QStringLiteral("odbc.ini"));
    host.setProcessEnvironment(env);
    QByteArray out;
    // Example: out "ab\ncd" with seen 0 gives the line "ab" and sets seen to 3, and "cd" waits
    // until a newline arrives.
    qsizetype seen = 0; // bytes of out handed to onLine
    QObject::connect(&host, &QProcess::readyReadStandardOutput, [&] {
        out += host.readAllStandardOutput();
        qsizetype nl;
        while ((nl = out.indexOf('\n', seen)) >= 0) {
            const QString line = QString::fromUtf8(out.mid(seen, nl - seen));
            seen = nl + 1;
            if (onLine) onLine(line);
        }
    });
    host.start();
    EXPECT_TRUE(host.waitForStarted(10000));
    EXPECT_TRUE(waitUntil([&] { return host.state() == QProcess::NotRunning; }, m_hostTimeoutMs))
        << out.toStdString();
    // If the host outlives the timeout, it is killed so the QProcess is not destroyed while it is
    // running.
    if (host.state() != QProcess::NotRunning) {
        host.kill();
        host.waitForFinished(5000);
    }
    // Output read after exit, and a last line without a newline, reach r.lines but never onLine.
    out += host.readAllStandardOutput();
    r.exitCode = host.exitCode();
    r.lines = QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
    // "result fm=12 x=3" stores fm→"12" and x→"3"; a word without '=' is stored with an empty
    // value.
    for (const QString& l : r.lines)
        if (l.startsWith(QStringLiteral("result ")))
            for (const QString& kv : words(l.mid(7)))
                r.values.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    const QByteArray err = host.readAllStandardError();
    if (!err.isEmpty()) std::printf("host stderr: %s\n", err.constData());
    std::printf("%s\n", qPrintable(r.lines.join(u'\n')));
    if (r.exitCode != 0 && m_sim)
        std::printf("simulator: %s\n", qPrintable(m_sim->output().join(QStringLiteral(" | "))));
    return r;
}

SimTruth HostTest::truth() {
    const QString line = m_sim->status();
    auto grab = [&](const char* key) {
        const auto m = QRegularExpression(QLatin1String(key) + QStringLiteral("=([-0-9.eE+]+)")).match(line);
        // Scales by 1000, so "fm=2500" gives 2.5; a key missing from the status line gives -1.
        return m.hasMatch() ? m.captured(1).toDouble() / 1000.0 : -1.0;
    };
    return {grab("fm"), grab("reh"), grab("rel")};
}

} // namespace e2e
