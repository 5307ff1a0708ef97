/*
 * Runs a step on a QThread while a modal LongStepDialog is executing. A 50 ms timer copies the
 * shared StepProgress into the dialog. The thread's finished signal, queued onto the GUI thread,
 * calls finish, which sets m_finished and ends exec; the dialog refuses to close before then.
 */
#include "LongStep.h"

#include <QCloseEvent>
#include <QLabel>
#include <QThread>
#include <QTimer>

LongStepDialog::LongStepDialog(QWidget* parent, const QString& caption) : QProgressDialog(parent) {
    setObjectName(QStringLiteral("LongStep"));
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // With no cancel button, a busy range, and auto close and reset off, the dialog stays up until
    // finish, and it shows at once.
    setCancelButton(nullptr);
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(0);
    setMinimumWidth(360);
    setRange(0, 0);
    setLabelText(QStringLiteral("请稍候…"));
}

void LongStepDialog::finish() {
    m_finished = true;
    done(QDialog::Accepted);
}

// A negative permille shows the busy bar. Otherwise the scale is 0..1000, so 250 fills a quarter.
// The label and range are set only when they change.
void LongStepDialog::showProgress(const records::StepProgress& progress) {
    const QString stage = progress.stage();
    if (labelText() != stage) setLabelText(stage);
    const int permille = progress.permille();
    if (permille < 0) {
        if (maximum() != 0) setRange(0, 0);
    } else {
        if (maximum() != 1000) setRange(0, 1000);
        setValue(permille);
    }
}

void LongStepDialog::reject() {
    if (m_finished) QProgressDialog::reject();
}

void LongStepDialog::closeEvent(QCloseEvent* e) {
    if (m_finished)
        QProgressDialog::closeEvent(e);
    else
        e->ignore();
}

void RunLongStep(QWidget* parent, const QString& caption,
                 const std::function<void(records::StepProgress&)>& step) {
    records::StepProgress progress;
    LongStepDialog dialog(parent, caption);
    // step and progress are captured by reference; they outlive the thread because wait runs
    // before this function returns.
    QThread* worker = QThread::create([&] { step(progress); });
    worker->setObjectName(QStringLiteral("long step"));
    // Delivered on the GUI thread once the step has returned.
    QObject::connect(worker, &QThread::finished, &dialog, &LongStepDialog::finish, Qt::QueuedConnection);
    QTimer poll(&dialog);
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] { dialog.showProgress(progress); });
    poll.start();
    // The first stage is shown at once rather than after the first 50 ms tick.
    QTimer::singleShot(0, &dialog, [&] { dialog.showProgress(progress); });
    worker->start();
    dialog.exec();
    // exec ends on finished, but wait still makes sure the thread has stopped before it is
    // deleted.
    worker->wait();
    delete worker;
}
