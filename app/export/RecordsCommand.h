#pragma once
// The program's commands for scheduled jobs, run without any window:
//   quarnel --backup                      the day's backup into bak/
//   quarnel --export-numbers FROM TO      the export file of "全部导出" by test number
//   quarnel --export-dates FROM TO        the same by test date (yyyy-mm-dd)
//   quarnel --verify [FILE|URL]           the stored digests of the test database, of FILE or a server
//   quarnel --create-database URL         our tables, roles and base data on an empty server database
//   quarnel --migrate URL [FILE]          db/Press1.mdb (or FILE) copied onto the server
//   quarnel --restore FILE                a backup put back (a file, or pg_dump's archive on a server)
//   quarnel --report TESTNO [SAMPLENO] [-o FILE.pdf]   the PDF test report (Report/ by default)
//   quarnel --store-unsaved               the tests waiting in recovery/ into the test database
// (the usage comes from the table of the commands in RecordsCommand.cpp.)
// Each prints one line saying what it did (verify: one line per row that differs, then a summary)
// and exits 0 on success, 1 when it failed or verify found a difference, 2 on wrong arguments or
// a file that cannot be read.
#include <QString>
#include <QStringList>

class QTextStream;

namespace records {

// Called by the program's main before it creates any application object. Returns -1 when the
// arguments name no command; else runs it under a QCoreApplication (made here when there is none)
// on the program's folder and returns the exit code.
int RunRecordsCommand(const QStringList& args);

// The same on the runtime folder appDir (ending with "/"), writing to out and err.
int RunRecordsCommand(const QStringList& args, const QString& appDir, QTextStream& out, QTextStream& err);

// Whether args (program name first) name one of the commands.
bool IsRecordsCommand(const QStringList& args);

// The usage: one line naming every command and switch of the program.
QString UsageText();
// The usage, then a line on each command and switch (--help).
QString HelpText();

// Arguments that name no command, before the windows open: -1 when each is the program's window
// switch (--service) or one of Qt's own options (-platform NAME, -style=NAME, ...); 0 after the help
// on out for --help or -h; else 2 after naming the argument and the usage on err.
int CheckWindowArguments(const QStringList& args, QTextStream& out, QTextStream& err);
// The same on standard output and standard error.
int CheckWindowArguments(const QStringList& args);

} // namespace records
