/*
 * Implements the helpers the end-to-end hosts share. Output lines are flushed at once so the test
 * can read them while the host still runs. Message boxes are answered without waiting and echoed
 * as "box" lines. Keys go through the event queue, as typed keys would.
 */
#include "HostSupport.h"

#include "AcquisitionWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QKeyEvent>
#include <cstdio>

namespace apphost {

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QMessageBox::StandardButton PrintingDialogs::message(QWidget*, QMessageBox::Icon, const QString& caption,
                                                     const QString& text,
                                                     QMessageBox::StandardButtons buttons) {
    ++boxes;
    QString t = text;
    // Turns a CRLF in the text into a literal backslash-n, so a box with several lines still
    // arrives as one output line the test can match.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    say(QStringLiteral("box|") + caption + u'|' + t);
    // Yes is chosen whenever the box offers it; otherwise Ok is returned, even when Ok is not
    // among the buttons.
    return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
}

void pressKey(QWidget* w, int key) {
    QWidget* target = w->focusWidget() ? w->focusWidget() : w;
    QApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

// Does nothing until the window reports that it has finished. The first call posts Return and sets
// enterPressed; each later call posts F8.
void confirmFinished(acquisition::AcquisitionWindow& w, bool& enterPressed) {
    if (!w.finished()) return;
    pressKey(&w, enterPressed ? Qt::Key_F8 : Qt::Key_Return);
    enterPressed = true;
}

void SpecimenOptions::addTo(QCommandLineParser& cl) const {
    cl.addOptions({kind, testNo, sampleNo, specimenNo, confirm, timeout});
}

} // namespace apphost
