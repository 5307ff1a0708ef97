#pragma once
// A runtime folder with a small test database of known samples, made once per test program and
// copied for every case, and the look-ups the export, cleanup and backup tests share.
#include "DbFixture.h"

#include <QDate>
#include <QString>
#include <QStringList>

namespace rectest {

// The samples of the fixture, Ids 1..8 in this order. Texts sort A001 < A01 < A0999 < A100 < A101 <
// B001 < Z-OUTSIDE-4711. Every specimen has 4 curve points whose LoadValue is
// Id * 1000 + ExperimentNo * 10 + point.
struct FixtureSample {
    const char *testNo, *no;
    const char* date;
    int specimens;
};
inline constexpr FixtureSample kFixtureSamples[] = {
    {"A001", "S1", "2026-03-01", 2},       {"A01", "S2", "2026-03-02", 1},
    {"A0999", "S3", "2026-03-02", 3},      {"A100", "S4", "2026-03-03", 1},
    {"A101", "S5", "2026-03-04", 2},       {"B001", "S1", "2026-03-05", 1},
    {"2026/118", "S'7#", "2026-02-27", 1}, {"Z-OUTSIDE-4711", "NO-OUTSIDE-4712", "2026-03-20", 2},
};
inline constexpr int kPointsPerSpecimen = 4;

// A runtime folder (dbtest::DbRuntime) whose db/Press1.mdb holds the fixture.
class RecordsRuntime : public dbtest::DbRuntime {
public:
    RecordsRuntime();
    static QByteArray fixtureBytes();
};

// The fixture's samples written through the main connection (either engine).
void FillFixture();

// The same samples on a fresh database of the tests' records server; DBLink.udl names it with the
// administrator's login (linkAs: another login, e.g. an operator's).
class ServerRecordsRuntime : public dbtest::EngineRuntime {
public:
    ServerRecordsRuntime();
    void linkAs(const QString& user, const QString& role);
};

// Opens a read-only look at path under the given connection name; fails the test when it cannot.
void openLook(const QString& connection, const QString& path);
// The values of the first column of sql on connection, joined by ",".
QString columnOf(const QString& connection, const QString& sql);
// Every row of every table of the file (schema, sqlite_sequence included), as text, in rowid order
// (curve points specimen by specimen, each in its order); one entry per table.
QStringList tableDump(const QString& path);
// Sample Ids (TestMain), the sample Ids of the specimens (TestNo) and of the points (OriginalData)
// in the file, each as "1,2,3".
QString sampleIds(const QString& path, const QString& table);

// Files in folder (names, sorted), hidden ones included.
QStringList filesIn(const QString& folder);

// While alive, no file of this process can grow beyond a size (dbtest).
using dbtest::FileSizeLimit;

// Whether this process can create a file in a folder without write permission (root can).
bool permissionsBindUs();

} // namespace rectest
