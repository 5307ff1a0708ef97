#pragma once
// The generated database the benchmarks of the data layer, the export and test management share: its
// size and file from the environment, made once and kept.
//
//   QUARNEL_BENCH_DB=<file>            the generated database (default: beside bench_db)
//   QUARNEL_BENCH_DB_SPECIMENS=<n>     size: n specimens, n*3/10 samples, n*100 points (default 100000)
#include "DbGenerator.h"

#include <QString>

namespace benchdb {

// The size QUARNEL_BENCH_DB_SPECIMENS asks for (at least 10 specimens).
dbgen::Size SizeFromEnvironment();

// The database of that size, generated when the file is missing (a partial file is removed again).
// Empty when it could not be made; the reason is on standard error.
QString MadeDatabase(const dbgen::Size& size);

// Opens it on the connection; false with the reason on standard error.
bool OpenBenchDatabase(const QString& connection, const QString& path);

} // namespace benchdb
