#pragma once
// A long step (backup, export, cleanup with its compaction) runs on a worker thread of its own
// while a modal progress dialog shows its stage; the window underneath keeps painting. The step
// gets its own connections; it must not touch widgets or the GUI thread's connections.
#include "StepProgress.h"

#include <QProgressDialog>
#include <functional>

class QTimer;

class LongStepDialog : public QProgressDialog {
    Q_OBJECT
public:
    explicit LongStepDialog(QWidget* parent, const QString& caption);
    // The step has ended: the dialog closes.
    void finish();
    // Shows what the step reports.
    void showProgress(const records::StepProgress& progress);

protected:
    void reject() override;                   // Esc: the step cannot be broken off half-way
    void closeEvent(QCloseEvent* e) override; // nor closed by the title bar

private:
    bool m_finished = false;
};

// Runs step on a worker thread with a modal progress dialog over parent; returns when it has ended.
void RunLongStep(QWidget* parent, const QString& caption,
                 const std::function<void(records::StepProgress&)>& step);
