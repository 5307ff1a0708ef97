// Saves tests one after another, as test management does, until it is killed: each test of 600 curve
// points is accepted by the checks, secured in its recovery file at its end and saved. Used by the
// crash test, which kills it at random moments.
//
//   unsaved_crash_child <runtime folder> <first test number>
//
// Lines on standard output, each flushed before the next step: "ready", "begin N", "secured N",
// "stored N" (N counts the tests; test N is specimen N % 100 + 1 of sample "C<N / 100>").
#include "TestDatabase.h"
#include "TestWorkflow.h"
#include "totalvar.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cmath>
#include <cstdio>

namespace {
void say(const char* what, long n = -1) {
    if (n >= 0)
        std::printf("%s %ld\n", what, n);
    else
        std::printf("%s\n", what);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const long first = std::atol(argv[2]);
    totalvar::appDir = dir;
    QString error;
    if (!db::OpenDatabase(db::kMainConnection, dir + QStringLiteral("DBLink.udl"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    TestWorkflow flow(db::kMainConnection, dir);
    say("ready");
    for (long n = first;; ++n) {
        const TestInput in{QStringLiteral("01"),
                           QStringLiteral("01"),
                           QStringLiteral("HNT150"),
                           QStringLiteral("2026-03-04"),
                           QStringLiteral("C%1").arg(n / 100),
                           QStringLiteral("S"),
                           QString::number(n % 100 + 1),
                           QStringLiteral("0")};
        WorkflowMessage refusal;
        std::unique_ptr<TestRun> run = flow.CheckTestInput(in, &refusal);
        if (!run) {
            std::fprintf(stderr, "refused %ld: %s\n", n, qPrintable(refusal.text));
            return 3;
        }
        const QDateTime now = QDateTime::currentDateTime();
        TestWorkflow::BeginRun(*run, 1, now);
        for (int i = 0; i < 600; ++i)
            run->dxMemData.append(0.2 * (i + 1), std::round(100.0 * (n % 50 + 1) * std::sin(i / 190.0)) / 100.0);
        run->maxForce = n % 50 + 1;
        say("begin", n);
        // As at the break: the test goes into its file before anything else.
        if (!flow.unsaved().Secure(*run, now)) return 4;
        say("secured", n);
        const SaveOutcome r = flow.SaveTestResult(*run, now);
        if (!r.stored) {
            std::fprintf(stderr, "not stored %ld: %s\n", n, qPrintable(r.error));
            return 5;
        }
        say("stored", n);
    }
}
