// The program's command line before any window: Qt's own options and the service switch open the
// windows; anything else prints the usage and ends the program, also without a display.
#include "RecordsCommand.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

TEST(CommandLine, WindowArgumentsAreTheProgramsOrQts) {
    const struct {
        QStringList args;
        int rc; // -1: the windows open
    } cases[] = {
        {{}, -1},
        {{"--service"}, -1},
        {{"-platform", "offscreen"}, -1},
        {{"--platform", "offscreen", "--service"}, -1},
        {{"-platform"}, -1}, // Qt's business what it makes of it
        {{"-style=fusion", "-reverse", "-qwindowgeometry", "800x600+0+0"}, -1},
        {{"-stylesheet", "lab.qss", "-widgetcount", "-display", ":1"}, -1},
        {{"-qmljsdebugger=port:3768"}, -1},
        {{"--no-such-option"}, 2},
        {{"-platform", "offscreen", "--no-such-option"}, 2},
        {{"--service", "--backup"}, 2}, // a command comes first
        {{"--Service"}, 2},
        {{"-reverse=1"}, 2},
        {{"Press1.mdb"}, 2},
        {{"-"}, 2},
        {{"--help"}, 0},
        {{"-h", "--no-such-option"}, 0},
    };
    for (const auto& c : cases) {
        const std::string what = c.args.join(u' ').toStdString();
        QString out, err;
        QTextStream o(&out), e(&err);
        EXPECT_EQ(records::CheckWindowArguments(QStringList{"quarnel"} + c.args, o, e), c.rc) << what;
        if (c.rc == 2) {
            EXPECT_TRUE(out.isEmpty()) << what;
            EXPECT_TRUE(err.contains(QStringLiteral("“%1”").arg(c.args.last()))) << err.toStdString();
            EXPECT_TRUE(err.contains(records::UsageText())) << what;
        } else if (c.rc == 0) {
            EXPECT_EQ(out, records::HelpText()) << what;
            EXPECT_TRUE(err.isEmpty()) << what;
        } else {
            EXPECT_TRUE(out.isEmpty() && err.isEmpty()) << what;
        }
    }
}

TEST(CommandLine, TheUsageNamesEveryCommandAndTheSwitch) {
    const QString usage = records::UsageText();
    EXPECT_EQ(usage, QStringLiteral("usage: quarnel [--service] | --backup | --export-numbers FROM TO | "
                                    "--export-dates FROM TO | --verify [FILE|URL] | --create-database URL | "
                                    "--migrate URL [FILE] | --restore FILE | "
                                    "--report TESTNO [SAMPLENO] [-o FILE.pdf] | --store-unsaved\n"));
    EXPECT_FALSE(records::IsRecordsCommand({QStringLiteral("quarnel"), QStringLiteral("--service")}))
        << "a switch of the windows";
    // Every command the usage names is one the program runs, and the help says what each does.
    const QStringList entries = usage.mid(15).trimmed().split(QStringLiteral(" | "));
    const QStringList help = records::HelpText().split(u'\n', Qt::SkipEmptyParts);
    // The usage, an entry each, what a URL is, and Qt's options.
    ASSERT_EQ(help.size(), entries.size() + 3);
    EXPECT_TRUE(help[entries.size() + 1].trimmed().startsWith(QStringLiteral("URL：postgresql://")));
    EXPECT_EQ(help[0] + u'\n', usage);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString command = entries[i].section(u' ', 0, 0);
        if (command != QLatin1String("[--service]")) {
            EXPECT_TRUE(records::IsRecordsCommand({QStringLiteral("quarnel"), command})) << command.toStdString();
        }
        EXPECT_TRUE(help[i + 1].trimmed().startsWith(entries[i])) << help[i + 1].toStdString();
        EXPECT_GT(help[i + 1].trimmed().size(), entries[i].size() + 4) << "says what it does";
    }
}

// The program itself as a scheduled job runs it: no display, and an option mistyped.
TEST(CommandLine, TheProgramPrintsTheUsageForAnUnknownOptionAndOpensNothing) {
    const struct {
        QStringList args;
        int rc;
    } cases[] = {
        {{"--no-such-option"}, 2},
        {{"-platform", "offscreen", "--no-such-option"}, 2},
        {{"--help"}, 0},
    };
    for (const auto& c : cases) {
        const std::string what = c.args.join(u' ').toStdString();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QUARNEL_PROGRAM), c.args);
        // Today's program ends at once; one that opened its windows would run until killed.
        const bool ended = p.waitForFinished(60000);
        if (!ended) {
            p.kill();
            p.waitForFinished();
        }
        ASSERT_TRUE(ended) << what << ": the windows opened";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << what;
        EXPECT_EQ(p.exitCode(), c.rc) << what;
        const QString usage = QString::fromUtf8(c.rc == 0 ? p.readAllStandardOutput() : p.readAllStandardError());
        EXPECT_TRUE(usage.contains(QStringLiteral("usage: quarnel"))) << usage.toStdString();
    }
}

} // namespace
