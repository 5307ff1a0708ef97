/*
 * Keeps the test-point database behind one named Qt SQL connection. Opening closes any earlier
 * connection, opens the SQLite file and checks that DataList has every column the recorder uses.
 * The row functions look the connection up again on each call and do nothing when it is not open.
 * Rows are inserted with bound parameters, cleared all at once, and read back as (load, time)
 * pairs for the evaluation. A failure returns false or nullopt and, when a message pointer is
 * given, puts the database's text into it.
 */
#include "TestPointStore.h"

#include "../codecs/HexText.h"

#include <TensileEval.h>

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace vux {

const QString kExpResultConnection = QStringLiteral("vux_dll_ExpResult");
const QString kLssySampleId = QStringLiteral("DLL_LSSY");

namespace {

// All thirteen must exist in DataList for the open to succeed.
const char* const kColumns[] = {"ID",         "SampleID",    "DataNo",     "TickCount",  "PosiValue",
                                "LoadValue",  "ExtnValue",   "ExpdValue",  "ExpdValue1", "ExpdValue2",
                                "PressValue", "PressValue1", "PressValue2"};

void say(QString* out, const QString& text) {
    if (out) *out = text;
}

// Looks the connection up without opening it; when it was never added, the default-constructed
// handle reports not open.
QSqlDatabase connection() {
    return QSqlDatabase::contains(kExpResultConnection) ? QSqlDatabase::database(kExpResultConnection, false)
                                                        : QSqlDatabase();
}

} // namespace

bool TestPointStoreOpen() {
    return connection().isOpen();
}

void CloseTestPointStore() {
    if (!QSqlDatabase::contains(kExpResultConnection)) return;
    {
        // The handle lives in its own scope so no copy remains when removeDatabase runs, which Qt
        // needs for a clean removal.
        QSqlDatabase db = QSqlDatabase::database(kExpResultConnection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(kExpResultConnection);
}

StoreOpen OpenTestPointStore(const QString& path, QString* message) {
    CloseTestPointStore();
    const QFileInfo info(path);
    if (!info.exists()) {
        // A missing file reports its path as the message.
        say(message, path);
        return StoreOpen::Missing;
    }
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kExpResultConnection);
        // The file is named the way the driver names every test-point database.
        db.setDatabaseName(ConnStrDataSource(MakeConnStr(path, QString())));
        // A reader elsewhere (an inspection tool) must not stall the recorder for long.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=200"));
        // A directory at the path is reported as not a file; otherwise the driver's error text is
        // kept.
        if (!info.isFile() || !db.open()) {
            error = info.isFile() ? db.lastError().text() : path + QStringLiteral(" is not a file");
        } else {
            QSqlQuery q(db);
            // A row per tick on the GUI thread: write-ahead logging without a sync per commit keeps it
            // cheap, and a crash loses at most the last row. A read-only file keeps its own journal.
            q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
            // ID -1 matches no row; the query only supplies the column record for the check below.
            if (!q.exec(QStringLiteral("select * from DataList where ID = -1"))) {
                error = q.lastError().text();
            } else {
                const QSqlRecord rec = q.record();
                // Each missing column is appended with a trailing space, and the whole text is
                // trimmed into the message.
                for (const char* c : kColumns)
                    if (rec.indexOf(QLatin1String(c)) < 0)
                        error += QStringLiteral("DataList has no column ") + QLatin1String(c) + u' ';
            }
        }
    }
    if (!error.isEmpty()) {
        // The handle above is already destroyed, so a failed open leaves no connection behind.
        CloseTestPointStore();
        say(message, error.trimmed());
        return StoreOpen::Failed;
    }
    return StoreOpen::Ok;
}

bool SaveTestPoint(const QString& sampleId, int dataNo, double tickCount, double posiValue, double loadValue,
                   double extnValue, double expdValue, double expdValue1, double expdValue2,
                   double pressValue, double pressValue1, double pressValue2, QString* message) {
    QSqlDatabase db = connection();
    if (!db.isOpen()) {
        say(message, QStringLiteral("ExpResult.mdb is not open"));
        return false;
    }
    QSqlQuery q(db);
    // The statement is prepared on each call, and ID is not among the columns set.
    if (!q.prepare(QStringLiteral("insert into DataList (SampleID, DataNo, TickCount, PosiValue, LoadValue, "
                                  "ExtnValue, ExpdValue, ExpdValue1, ExpdValue2, PressValue, PressValue1, "
                                  "PressValue2) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))) {
        say(message, q.lastError().text());
        return false;
    }
    q.addBindValue(sampleId);
    q.addBindValue(dataNo);
    // The ten values fill placeholders 3 to 12 in the column order of the insert.
    for (double v : {tickCount, posiValue, loadValue, extnValue, expdValue, expdValue1, expdValue2,
                     pressValue, pressValue1, pressValue2})
        q.addBindValue(v);
    if (!q.exec()) {
        say(message, q.lastError().text());
        return false;
    }
    return true;
}

bool ClearTestPoints(QString* message) {
    QSqlDatabase db = connection();
    if (!db.isOpen()) {
        say(message, QStringLiteral("ExpResult.mdb is not open"));
        return false;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("delete from DataList"))) {
        say(message, q.lastError().text());
        return false;
    }
    return true;
}

std::optional<std::vector<TArr>> ReadLssyPoints(QString* message) {
    QSqlDatabase db = connection();
    if (!db.isOpen()) {
        say(message, QStringLiteral("ExpResult.mdb is not open"));
        return std::nullopt;
    }
    QSqlQuery q(db);
    // Forward-only is enough, since the rows are read once in DataNo order.
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select * from DataList where sampleID= '") + kLssySampleId +
                QStringLiteral("' order by DataNo"))) {
        say(message, q.lastError().text());
        return std::nullopt;
    }
    const QSqlRecord rec = q.record();
    const int load = rec.indexOf(QStringLiteral("LoadValue"));
    const int tick = rec.indexOf(QStringLiteral("TickCount"));
    if (load < 0 || tick < 0) {
        say(message, QStringLiteral("DataList has no LoadValue or TickCount"));
        return std::nullopt;
    }
    std::vector<TArr> points;
    while (q.next())
        points.push_back({{q.value(load).toFloat(), q.value(tick).toFloat()}});
    // An error that happens while stepping through the rows is caught here, after the loop.
    if (q.lastError().isValid()) {
        say(message, q.lastError().text());
        return std::nullopt;
    }
    return points;
}

} // namespace vux
