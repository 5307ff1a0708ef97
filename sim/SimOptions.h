#pragma once
// Command line of vuxsim.
#include "Misbehaviour.h"
#include "LoadCurves.h"

#include <QString>
#include <QStringList>

namespace vuxsim {

enum class Device { Mx4, Press, Mx8, Display };

struct SimOptions {
    Device device = Device::Mx4;
    QString ptyDir; // with com: the link <ptyDir>/Com<com>
    int com = 0;
    int tcpPort = -1; // 0: any free port
    SpecimenKind specimen = SpecimenKind::Bar;
    SpecimenOptions specimenOptions; // in N and N/s
    double startAfter = -1;          // s; below 0 the specimen waits for "start"
    Misbehaviour misbehaviour;
    bool wholeAnswers = false; // each answer in one write, at once (no line pacing)
    double noiseRate = 0;      // stray bytes a second between answers
    int baud = 0;              // 0: 9600, the display 4800
    int periodMs = 100; // display
    int pushMs = 0;     // force answers without a request
    bool stdinQuit = false;
    bool help = false;

    int lineBaud() const { return baud > 0 ? baud : (device == Device::Display ? 4800 : 9600); }
    // The rate answers leave at: the line's on a pseudo-terminal, over TCP only with a --baud of its own
    // (a serial-to-network converter); 0 with --whole-answers.
    int paceBaud() const { return wholeAnswers ? 0 : (tcpPort >= 0 ? baud : lineBaud()); }
};

// Empty when the arguments (without the program name) are good, else what is wrong.
QString parseOptions(const QStringList& args, SimOptions* out);
QString deviceName(Device d);
QString helpText();

} // namespace vuxsim
