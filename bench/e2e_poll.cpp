// Whole-program polling run: the driver (Dll_Init on a runtime folder of its own) polls one of vuxsim's
// controllers over a pseudo-terminal, and this host counts what comes back.
//
//   e2e_poll [--device mx4|press|mx8] --baud 9600 --interval 150 --seconds 20 [--warmup 2] [--vuxsim PATH]
//
// QUARNEL_BENCH_GAP_MS sets the read-interval gap of the driver's serial links for this run only
// ("3.5c" = three and a half character times at the baud rate, rounded up to whole ms);
// QUARNEL_BENCH_SIM_ARGS adds vuxsim options (e.g. "--whole-answers", to compare with answers written in
// one piece). Prints one
// line of key=value pairs:
//   answers_per_s   answers handled per second (one poll answer per answered request)
//   line_per_s      the line's limit: baud / ((request + answer) bytes x 10 bits)
//   (the simulator carries the request's bytes on the line before it answers, as a real line does)
//   limit_per_s     the limit of one request per poll tick: 1000 / (ceil(A / T) x T), A the time a
//                   request and its answer take on the line, T the poll interval
//   fraction        answers_per_s / limit_per_s
//   latency_*_ms    last byte of an answer at the driver's port to the new force in R_Load
//   cpu_ms_per_min  user + system CPU time of this process per minute of polling
//   reopens         times the driver closed the port to open it again (after a time-out)
#include "links/SerialLink.h"
#include "core/ShareMem.h"
#include "core/Status.h"
#include "LinkSession.h"
#include "vux_dll.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

int fail(const QString& why) {
    std::fprintf(stderr, "e2e_poll: %s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int baud = 9600, interval = 150;
    QString device = QStringLiteral("mx4");
    double seconds = 20, warmup = 2;
    QString sim = QStringLiteral(QUARNEL_RUNTIME_DIR "/vuxsim");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& k = args[i];
        const QString& v = args[i + 1];
        if (k == "--device") device = v;
        else if (k == "--baud") baud = v.toInt();
        else if (k == "--interval") interval = v.toInt();
        else if (k == "--seconds") seconds = v.toDouble();
        else if (k == "--warmup") warmup = v.toDouble();
        else if (k == "--vuxsim") sim = v;
        else return fail("unknown option " + k);
    }
    if (baud <= 0 || interval <= 0 || seconds <= 0) return fail("bad option value");
    // Controller kind, its request and poll-answer sizes.
    int devType = 0, requestLen = 0, answerLen = 0;
    if (device == "mx4") devType = 1, requestLen = 9, answerLen = 9;
    else if (device == "press") devType = 2, requestLen = 11, answerLen = 11;
    else if (device == "mx8") devType = 3, requestLen = 8, answerLen = 65;
    else return fail("unknown device " + device);
    // The MX8 reads its calibration area first (eleven long answers): let that pass before measuring.
    if (devType == 3) warmup = std::max(warmup, 4.0);

    QTemporaryDir dir;
    vux::SetModuleDirOverride(dir.path());
    vux::SetHostDirOverride(dir.path());
    {
        QFile f(dir.filePath("vuxsetup.ini"));
        if (!f.open(QIODevice::WriteOnly)) return fail("cannot write vuxsetup.ini");
        QTextStream(&f) << "[连接参数]\n设备类型=" << devType << "\n连接类型=1\n串口=7\n波特率=" << baud << "\n读写频率=" << interval
                        << "\n[运行模式]\nIsLog=0\nIsShow=0\n";
    }

    // The simulator behaves like the line (each answer byte by byte at the baud rate); its specimen
    // loads slowly, so the force changes with every answer and the run never reaches the break.
    QProcess proc;
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList simArgs = {"--device", device, "--pty", dir.path(), "--com", "7", "--baud", QString::number(baud),
                           "--start-after", "0", "--time-scale", "20"};
    simArgs += qEnvironmentVariable("QUARNEL_BENCH_SIM_ARGS").split(u' ', Qt::SkipEmptyParts);
    proc.start(sim, simArgs);
    if (!proc.waitForStarted(5000)) return fail("cannot start " + sim);
    QByteArray out;
    QElapsedTimer wait;
    wait.start();
    while (!out.contains("ready") && wait.elapsed() < 10000) {
        proc.waitForReadyRead(200);
        out += proc.readAllStandardOutput();
    }
    if (!out.contains("ready")) return fail("vuxsim did not get ready");

    if (!Dll_Init()) return fail(QStringLiteral("Dll_Init: ") + QString::fromLocal8Bit(GetErrorStr()));
    vux::LinkSession* session = vux::LinkSession::current();
    auto* link = session ? qobject_cast<vux::SerialLink*>(session->CurrentLink()) : nullptr;
    if (!link || !link->isOpen()) return fail("the serial link did not open");
    QString gapText = qEnvironmentVariable("QUARNEL_BENCH_GAP_MS");
    if (gapText == "3.5c")
        link->setGapMs(int(std::ceil(3.5 * 10.0 * 1000.0 / baud)));
    else if (!gapText.isEmpty())
        link->setGapMs(gapText.toInt());
    const int gap = link->gapMs();

    // The link notes when the port last had bytes to read (the arrival of the answer's last byte); its
    // burst signal reaches this host after the driver's own handler, so R_Load already holds the value.
    QSerialPort* port = link->findChild<QSerialPort*>();
    if (!port) return fail("no serial port inside the link");
    QElapsedTimer clock;
    clock.start();
    bool measuring = false;
    long answers = 0, bytesIn = 0, bytesOut = 0, changed = 0, readyReads = 0, reopens = 0;
    std::vector<double> latency;
    float lastLoad = R_Load();
    QObject::connect(port, &QIODevice::aboutToClose, [&] {
        if (measuring) ++reopens;
    });
    QObject::connect(port, &QSerialPort::readyRead, [&] {
        if (measuring) ++readyReads;
    });
    QObject::connect(port, &QSerialPort::bytesWritten, [&](qint64 n) {
        if (measuring) bytesOut += n;
    });
    QObject::connect(link, &vux::SerialLink::bytesReceived, [&](const QByteArray& b) {
        const auto now = std::chrono::steady_clock::now();
        const float load = R_Load();
        if (!measuring) return;
        bytesIn += b.size();
        answers += b.size() / answerLen;
        if (load != lastLoad) {
            ++changed;
            latency.push_back(std::chrono::duration<double, std::milli>(now - link->lastArrival()).count());
        }
        lastLoad = load;
    });

    double cpu0 = 0;
    qint64 t0 = 0;
    QTimer::singleShot(int(warmup * 1000), [&] {
        measuring = true;
        cpu0 = cpuSeconds();
        t0 = clock.nsecsElapsed();
    });
    QTimer::singleShot(int((warmup + seconds) * 1000), &app, &QCoreApplication::quit);
    app.exec();
    measuring = false; // the close at Dll_Free is no reopen
    QTimer* pollTimer = session->PollTimer();
    if (answers == 0)
        std::fprintf(stderr, "e2e_poll: no answer; poll timer %s, link %s, error text \"%s\"\n",
                     pollTimer->isActive() ? "running" : "stopped", link->isOpen() ? "open" : "closed",
                     QString::fromLocal8Bit(GetErrorStr()).toUtf8().constData());
    const double elapsed = double(clock.nsecsElapsed() - t0) / 1e9;
    const double cpu = cpuSeconds() - cpu0;

    Dll_Free();
    proc.write("quit\n");
    if (!proc.waitForFinished(3000)) proc.kill();

    const double perSecond = double(answers) / elapsed;
    const double lineLimit = double(baud) / (double(requestLen + answerLen) * 10.0);
    const double onLineMs = double(requestLen + answerLen) * 10.0 * 1000.0 / double(baud);
    const double limit = 1000.0 / (std::ceil(onLineMs / interval - 1e-9) * interval);
    // QString::asprintf writes "." whatever the locale the application took from the environment.
    const QString line = QString::asprintf(
        "device=%s baud=%d interval_ms=%d gap_ms=%d seconds=%.1f answers=%ld answers_per_s=%.2f line_per_s=%.2f "
        "limit_per_s=%.2f "
        "fraction=%.3f requests=%ld ready_reads=%ld bytes_in=%ld force_updates=%ld latency_median_ms=%.2f "
        "latency_p95_ms=%.2f cpu_ms_per_min=%.1f reopens=%ld\n",
        qPrintable(device), baud, interval, gap, elapsed, answers, perSecond, lineLimit, limit, perSecond / limit,
        bytesOut / requestLen, readyReads,
        bytesIn, changed, percentile(latency, 0.5), percentile(latency, 0.95), cpu / elapsed * 60000.0, reopens);
    std::fputs(line.toUtf8().constData(), stdout);
    return 0;
}
