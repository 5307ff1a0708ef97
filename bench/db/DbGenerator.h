#pragma once
// Fills a test database with the records of a busy laboratory: samples under test numbers, specimens
// per sample and curve points per specimen, with realistic texts, dates and forces.
#include <QString>

namespace dbgen {

struct Size {
    int samples = 30000;
    int specimens = 100000;
    qint64 points = 10000000; // spread evenly over the specimens
    int samplesPerTestNo = 3;
};

struct Made {
    int samples = 0, specimens = 0;
    qint64 points = 0;
};

// Test number of sample i (0-based) and its sample number, age and date, as the generator writes them.
QString TestNoOf(int sample, const Size& size);
QString SampleNoOf(int sample);
int AgeOf(int sample);

// Makes a new database at path (the schema with base data) and fills it. Fails if path exists.
bool Generate(const QString& path, const Size& size, Made* made = nullptr, QString* error = nullptr);

} // namespace dbgen
