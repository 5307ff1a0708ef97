#pragma once
// ExpResult.mdb, the test-point database of the MX8 path: an SQLite file next to the host program,
// reached only through the driver's own named connection (never the host's default one).
#include <QString>
#include <optional>
#include <vector>

struct TArr;

namespace vux {

// The name of the driver's connection.
extern const QString kExpResultConnection;
// The sample of every recorded point.
extern const QString kLssySampleId; // DLL_LSSY

enum class StoreOpen { Ok, Missing, Failed };

// Opens the file (closing an open one first) and checks that DataList can be read; message says why not.
StoreOpen OpenTestPointStore(const QString& path, QString* message = nullptr);
void CloseTestPointStore();
bool TestPointStoreOpen();

// One row; values are bound as parameters. false with the database's message on failure.
bool SaveTestPoint(const QString& sampleId, int dataNo, double tickCount, double posiValue, double loadValue,
                   double extnValue, double expdValue, double expdValue1, double expdValue2,
                   double pressValue, double pressValue1, double pressValue2, QString* message = nullptr);
// "delete from DataList": the rows of every sample.
bool ClearTestPoints(QString* message = nullptr);
// (LoadValue, TickCount) of the DLL_LSSY rows in DataNo order; nullopt when the query fails.
std::optional<std::vector<TArr>> ReadLssyPoints(QString* message = nullptr);

} // namespace vux
