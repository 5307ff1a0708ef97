#pragma once
// What the hosts of the end-to-end tests share: lines on standard output for the test to read, boxes
// answered at once and reported, the operator's keys, and the options that name the specimen.
#include "Dialogs.h"

#include <QCommandLineOption>
#include <QString>

class QCommandLineParser;
class QWidget;

namespace acquisition {
class AcquisitionWindow;
}

namespace apphost {

// One line on standard output, flushed at once: the test reads it while the host runs.
void say(const QString& line);

// Answers every box at once (Yes where it is offered, else Ok) and says "box|<caption>|<text>".
class PrintingDialogs : public platform::ScriptedDialogs {
public:
    int boxes = 0;
    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                        const QString& text, QMessageBox::StandardButtons buttons) override;
};

// A key pressed and released on the focused control of w (or on w itself), through the event queue.
void pressKey(QWidget* w, int key);

// The operator at a window whose test has ended: Enter first (a tensile window keeps its yield point),
// then F8 where Enter has left the window open.
void confirmFinished(acquisition::AcquisitionWindow& w, bool& enterPressed);

// The options both hosts take.
struct SpecimenOptions {
    QCommandLineOption kind{QStringLiteral("kind"), QStringLiteral("1 compression, 2 tensile"),
                            QStringLiteral("kind"), QStringLiteral("1")};
    QCommandLineOption testNo{QStringLiteral("test-no"), QString(), QStringLiteral("t"),
                              QStringLiteral("T1")};
    QCommandLineOption sampleNo{QStringLiteral("sample-no"), QString(), QStringLiteral("s"),
                                QStringLiteral("S1")};
    QCommandLineOption specimenNo{QStringLiteral("specimen-no"), QString(), QStringLiteral("n"),
                                  QStringLiteral("1")};
    QCommandLineOption confirm{QStringLiteral("confirm-yield")};
    QCommandLineOption timeout{QStringLiteral("timeout-ms"), QString(), QStringLiteral("ms"),
                               QStringLiteral("120000")};

    void addTo(QCommandLineParser& cl) const;
};

} // namespace apphost
