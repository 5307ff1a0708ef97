/*
 * Turns the command-line arguments into SimOptions and checks that they fit together. A table maps
 * each valued option name to a setter closure that parses the text, range-checks it into a field
 * or a local, and returns an empty string on success or a phrase saying what was expected. The
 * loop accepts "--name value" and "--name=value", flags that take no value, and a bare --split.
 * After the loop it checks the endpoint, specimen and device-specific options, converts kN figures
 * to N, and passes the specimen options to checkOptions. helpText holds the usage printed for
 * --help.
 */
#include "SimOptions.h"

#include <cmath>
#include <functional>
#include <map>

namespace vuxsim {

// The names match those --device accepts.
QString deviceName(Device d) {
    switch (d) {
    case Device::Mx4:
        return QStringLiteral("mx4");
    case Device::Press:
        return QStringLiteral("press");
    case Device::Mx8:
        return QStringLiteral("mx8");
    case Device::Display:
        return QStringLiteral("display");
    }
    // Reached only for a value outside the enum.
    return {};
}

namespace {

// Bounds are inclusive and *out is untouched on failure; e.g. "0.5" in 0..1 is stored, while
// "1.5", "nan" or "" return false.
bool number(const QString& text, double lo, double hi, double* out) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok); // "." whatever the locale
    if (!ok || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool whole(const QString& text, qint64 lo, qint64 hi, qint64* out) {
    bool ok = false;
    // toLongLong rejects fractions and trailing text, so "12.0" fails.
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < lo || v > hi) return false;
    *out = v;
    return true;
}

} // namespace

QString parseOptions(const QStringList& args, SimOptions* out) {
    SimOptions o;
    bool haveDevice = false, haveSpecimen = false;
    // These hold kN and seconds until the conversion after the loop; noiseKn and dwell start at -1
    // to mark "not given", and the others stay 0.
    double peakKn = 0, rateKn = 0, noiseKn = -1, reHKn = 0, reLKn = 0, timeScale = 1, dwell = -1;
    // A qint64 holds the full unsigned 32-bit range until it is narrowed at the end.
    qint64 seed = 1;

    using Setter = std::function<QString(const QString&)>;
    // Each factory returns a closure bound to one target, so the table below needs no per-option
    // parsing code.
    const auto prob = [](double* p) {
        return Setter([p](const QString& v) {
            return number(v, 0, 1, p) ? QString() : QStringLiteral("a probability from 0 to 1");
        });
    };
    const auto real = [](double* p, double lo, double hi, const char* what) {
        return Setter(
            [=](const QString& v) { return number(v, lo, hi, p) ? QString() : QString::fromLatin1(what); });
    };
    // The narrowing to int is safe because every range given to it fits in an int (the largest is
    // 921600).
    const auto integer = [](int* p, qint64 lo, qint64 hi, const char* what) {
        return Setter([=](const QString& v) {
            qint64 x = 0;
            if (!whole(v, lo, hi, &x)) return QString::fromLatin1(what);
            *p = int(x);
            return QString();
        });
    };
    Misbehaviour& m = o.misbehaviour;
    // Keys are option names without the leading dashes; closures capture o and the locals by
    // reference, which works only because the table lives inside this call.
    const std::map<QString, Setter> valued = {
        {"device",
         [&](const QString& v) {
             static const std::map<QString, Device> names = {{"mx4", Device::Mx4},
                                                             {"press", Device::Press},
                                                             {"mx8", Device::Mx8},
                                                             {"display", Device::Display}};
             const auto it = names.find(v.trimmed().toLower());
             if (it == names.end()) return QStringLiteral("mx4, press, mx8 or display");
             o.device = it->second;
             haveDevice = true;
             return QString();
         }},
        {"pty",
         [&](const QString& v) {
             // The folder is stored before the empty check, but an error ends the parse anyway.
             o.ptyDir = v;
             return v.isEmpty() ? QStringLiteral("a folder") : QString();
         }},
        {"com", integer(&o.com, 1, 255, "a port number from 1 to 255")},
        {"tcp", integer(&o.tcpPort, 0, 65535, "a port from 0 to 65535")},
        {"specimen",
         [&](const QString& v) {
             const QString s = v.trimmed().toLower();
             if (s != "cube" && s != "bar") return QStringLiteral("cube or bar");
             o.specimen = s == "cube" ? SpecimenKind::Cube : SpecimenKind::Bar;
             haveSpecimen = true;
             return QString();
         }},
        {"peak", real(&peakKn, 1e-3, 1e4, "kN above 0, at most 10000")},
        {"rate", real(&rateKn, 1e-6, 1e4, "kN/s above 0")},
        {"force-noise", real(&noiseKn, 0, 1e3, "kN, 0 or more")},
        {"noise", real(&o.noiseRate, 0, 1e5, "stray bytes a second, 0 to 100000")},
        {"reh", real(&reHKn, 1e-3, 1e4, "kN above 0")},
        {"rel", real(&reLKn, 1e-3, 1e4, "kN above 0")},
        {"time-scale", real(&timeScale, 0.001, 100, "a factor from 0.001 to 100")},
        {"dwell", real(&dwell, 0, 60, "seconds from 0 to 60")},
        {"seed",
         [&](const QString& v) {
             return whole(v, 0, 0xFFFFFFFFll, &seed) ? QString()
                                                     : QStringLiteral("a whole number from 0 to 4294967295");
         }},
        {"start-after", real(&o.startAfter, 0, 1e6, "seconds, 0 or more")},
        {"garbage", prob(&m.garbage)},
        {"bad-checksum", prob(&m.badChecksum)},
        {"split", prob(&m.split)},
        {"drop", prob(&m.drop)},
        {"twice", prob(&m.twice)},
        {"half", prob(&m.half)},
        {"turnaround", integer(&m.delayMs, 0, 60000, "milliseconds from 0 to 60000")},
        {"delay", integer(&m.delayMs, 0, 60000, "milliseconds from 0 to 60000")},
        {"baud", integer(&o.baud, 300, 921600, "a baud rate from 300 to 921600")},
        {"period", integer(&o.periodMs, 10, 10000, "milliseconds from 10 to 10000")},
        {"push", integer(&o.pushMs, 10, 60000, "milliseconds from 10 to 60000")},
    };

    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        // --help does not stop the loop, so a bad argument after it is still reported.
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            continue;
        }
        if (!arg.startsWith("--")) return QStringLiteral("unexpected argument \"%1\"").arg(arg);
        arg = arg.mid(2);
        QString value;
        bool inlineValue = false;
        // Only the first '=' splits, so "--peak=600" gives name "peak" and value "600", and a
        // value may itself contain '='.
        if (const qsizetype eq = arg.indexOf('='); eq >= 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            inlineValue = true;
        }
        if (arg == "pace" || arg == "whole-answers" || arg == "stdin-quit") {
            if (inlineValue) return QStringLiteral("--%1 takes no value").arg(arg);
            if (arg == "whole-answers") o.wholeAnswers = true;
            if (arg == "stdin-quit") o.stdinQuit = true;
            continue; // --pace: pacing is the default
        }
        // --split alone splits every answer; a probability may follow.
        if (arg == "split" && !inlineValue && (i + 1 >= args.size() || args[i + 1].startsWith("--"))) {
            m.split = 1;
            continue;
        }
        const auto it = valued.find(arg);
        if (it == valued.end()) return QStringLiteral("unknown option --%1").arg(arg);
        if (!inlineValue) {
            if (i + 1 >= args.size()) return QStringLiteral("--%1 needs a value").arg(arg);
            // The next argument is taken even if it starts with "--", so "--peak --rate" fails as
            // a bad number.
            value = args[++i];
        }
        if (const QString bad = it->second(value); !bad.isEmpty())
            return QStringLiteral("--%1 \"%2\": expected %3").arg(arg, value, bad);
    }
    // With --help, no other check runs, and a missing --device is not an error.
    if (o.help) {
        *out = o;
        return {};
    }
    if (!haveDevice) return QStringLiteral("--device is missing");
    // Either piece selects the pseudo-terminal, so a lone --com counts and is then caught below.
    const bool pty = !o.ptyDir.isEmpty() || o.com != 0;
    // Both endpoints or neither: pty equals (tcpPort >= 0) in exactly those two cases.
    if (pty == (o.tcpPort >= 0)) return QStringLiteral("give either --pty DIR --com N or --tcp PORT");
    if (pty && (o.ptyDir.isEmpty() || o.com == 0)) return QStringLiteral("--pty and --com go together");
    // With no --specimen, mx4 and mx8 get a bar, and press and display get a cube.
    if (!haveSpecimen)
        o.specimen =
            (o.device == Device::Mx4 || o.device == Device::Mx8) ? SpecimenKind::Bar : SpecimenKind::Cube;
    // The > 0 test detects "given" because the setters accept nothing below 1e-3.
    if (o.specimen == SpecimenKind::Cube && (reHKn > 0 || reLKn > 0))
        return QStringLiteral("--reh and --rel are for a bar");
    if (o.pushMs > 0 && o.device != Device::Mx4 && o.device != Device::Press)
        return QStringLiteral("--push is for mx4 and press");

    SpecimenOptions& s = o.specimenOptions;
    // kN become N, e.g. --peak 600 gives 600000; options not given stay 0.
    s.peak = peakKn * 1000;
    s.rate = rateKn * 1000;
    // The -1 "not given" mark passes through unscaled rather than becoming -1000.
    s.noise = noiseKn < 0 ? -1 : noiseKn * 1000;
    s.reH = reHKn * 1000;
    s.reL = reLKn * 1000;
    s.timeScale = timeScale;
    s.dwell = dwell;
    s.seed = quint32(seed);
    if (const QString bad = checkOptions(o.specimen, s); !bad.isEmpty())
        return QStringLiteral("specimen: %1").arg(bad);
    *out = o;
    return {};
}

QString helpText() {
    return QStringLiteral(R"(vuxsim - simulated testing-machine controllers and force display

Stands in for a machine on the bench: the driver or the application opens the port "Com<n>" (a link in
its own folder) or connects over TCP, and vuxsim answers like the real controller, with a specimen
that loads, yields and breaks.

Usage:
  vuxsim --device DEVICE (--pty DIR --com N | --tcp PORT) [options]

Devices:
  mx4      MX4 controller of a universal machine: 9-byte frames FD 07 ..; force N, displacement and
           extension in micrometres, loading rate N/s, Fm, ReH, ReL after the break, zeroing
  press    compression-press controller: 11-byte frames A5 .. 5A; force, peak force since the start
           and loading rate in units of 10 N
  mx8      MX8 controller: Modbus RTU station 1, 345 floats of registers with calibration tables;
           raw codes follow the specimen through the tables
  display  digital force display: one line every 100 ms at 4800 baud,
           $QD,<ms>,<load kN>,<position mm>,<extension mm>*<checksum>

Endpoint:
  --pty DIR --com N   pseudo-terminal linked as DIR/ComN (replaces what is there; removed at exit)
  --tcp PORT          listen on 127.0.0.1:PORT (0 = any free port)
  The line "ready <link>" or "ready <port>" is printed once the endpoint is up.

Specimen:
  --specimen cube|bar   default: bar for mx4 and mx8, cube for press and display
  --peak kN             cube peak / bar Fm (defaults 450 / 180)
  --rate kN/s           loading rate (defaults 12 / 6)
  --reh kN, --rel kN    bar yield forces (defaults 0.74 and 0.71 of Fm)
  --force-noise kN      force noise amplitude (default 0.03 % of the peak)
  --seed N              same seed, same curve (default 1)
  --time-scale F        every duration times F: 1 takes about 45 s, 0.1 about 4.5 s
  --dwell S             seconds the peak (the bar's Fm) is held before the fall (default 1)
  --start-after S       start the specimen S seconds after a program opens the port (or connects)
                        or zeroes the machine, and again for each new test once the last specimen
                        has broken (without it the specimen waits for the command "start")

The line (a pseudo-terminal behaves like a serial line by default):
  --baud N              line speed (default 9600, display 4800); each answer leaves byte by byte,
                        10 bit times a byte, after the request's own time on the line
  --turnaround MS       the controller answers MS ms after the request's last byte (--delay: the same)
  --noise RATE          stray bytes on the line between answers, RATE a second on average
  --split [P]           an answer in 2 to 4 writes up to 10 ms apart (every answer, or with probability
                        P); over TCP these are separate segments
  --whole-answers       each answer in one write at once (no line pacing), for benchmarks that need it
  Over TCP answers are whole unless --baud is given (a serial-to-network converter).

Misbehaviour (probabilities per answer, 0 to 1):
  --garbage P           junk bytes before an answer
  --bad-checksum P      wrong checksum (MX8: CRC; press: end mark; display: checksum)
  --half P              only the first part of an answer (display: half lines)
  --drop P              no answer
  --twice P             the answer sent twice, one right after the other

Other:
  --period MS           display: time between lines (default 100)
  --push MS             mx4, press: send a force answer every MS ms without being asked
  --stdin-quit          quit at the end of standard input (else it keeps running)

Commands on standard input, one per line:
  start             start (or restart) the specimen now
  status            fm=<N> reh=<N> rel=<N> state=<phase> t=<s> force=<N>
  silent on|off     stop / resume answering
  vanish            the port disappears (link removed, TCP closed); "return" brings it back
  garbage           a burst of junk bytes on the line
  reset             display: its millisecond counter starts again from 0
  quit              leave (also on SIGINT and SIGTERM)

Examples:
  vuxsim --device mx4 --pty ~/quarnel --com 3 --start-after 5
  vuxsim --device press --pty ~/quarnel --com 2 --peak 600 --rate 10
  vuxsim --device mx8 --tcp 8001 --specimen bar --peak 250 --time-scale 0.5
  vuxsim --device display --pty ~/quarnel --com 1 --garbage 0.05 --half 0.05
  vuxsim --device mx8 --pty ~/quarnel --com 3 --baud 4800 --turnaround 120 --noise 2
)");
}

} // namespace vuxsim
