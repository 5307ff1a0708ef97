// The one-transaction save of a test when something fails half-way: a curve point refused, the
// commit refused, the disk full, the database file replaced while connected. Each leaves nothing of
// the test stored, says why, and leaves the connection able to store the next test.
#include "DbFixture.h"

#include "LockVfs.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <functional>
#include <chrono>
#include <memory>
#include <sqlite3.h>
#include <thread>

using namespace dbtest;

namespace {

constexpr int kPoints = 600;

QList<CurvePoint> curve() {
    QList<CurvePoint> points;
    for (int i = 0; i < kPoints; ++i)
        points.append(CurvePoint{i * 0.2, 100.0 + i * 0.5, i * 0.01, i % 3 ? std::optional<double>(i * 0.001) : std::nullopt});
    return points;
}

class Save : public ::testing::Test {
public:
    DbRuntime rt;
    qint64 sample = 0;

    void SetUp() override {
        rt.connect();
        QString error;
        const auto id = db::AppendTestMain(
            db::kMainConnection, {"01", "T-SAVE", "S1", "01", "HNT150", 28, QDate(2026, 3, 1)}, &error);
        ASSERT_TRUE(id) << error.toStdString();
        sample = *id;
    }
    db::SpecimenRow specimen(int number) const {
        db::SpecimenRow r;
        r.TestMain_Id = sample;
        r.ExperimentNo = number;
        r.PlayTime = QDateTime(QDate(2026, 3, 1), QTime(10, number));
        r.MaxDot = 312.5;
        return r;
    }
    // The rows of the specimen in the database.
    QString stored(int number) const {
        return column(QStringLiteral("select count(*) from TestNo where ExperimentNo = %1").arg(number)) + u'/' +
               column(QStringLiteral("select count(*) from OriginalData where ExperimentNo = %1").arg(number));
    }
};

// A hindrance made before the save and lifted after it.
struct Hindrance {
    const char* what;
    std::function<std::function<void()>(Save&)> make; // returns what lifts it
    const char* message;                              // start of the error
};

TEST_F(Save, AFailureAtAnyStepStoresNothingAndSaysWhy) {
    const Hindrance cases[] = {
        {"the 300th curve point refused",
         [](Save&) -> std::function<void()> {
             exec(QStringLiteral("create trigger refuse300 before insert on OriginalData when (select count(*) "
                                 "from OriginalData where ExperimentNo = new.ExperimentNo) = 299 begin select "
                                 "raise(abort, 'point 300 refused'); end"));
             return [] { exec(QStringLiteral("drop trigger refuse300")); };
         },
         "point 300 refused"},
        {"the commit refused: another program reads the file",
         [](Save& t) -> std::function<void()> {
             // A reader keeps its shared lock: the commit cannot take the file, and waits only briefly.
             exec(QStringLiteral("PRAGMA busy_timeout = 50"));
             sqlite3* reader = nullptr;
             const QByteArray uri = "file:" + QFile::encodeName(t.rt.databasePath()) + "?mode=ro&vfs=" +
                                    db::LockVfsName();
             EXPECT_EQ(sqlite3_open_v2(uri.constData(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
                       SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM TestNo;", nullptr, nullptr, nullptr),
                       SQLITE_OK);
             return [reader] { sqlite3_close_v2(reader); };
         },
         "数据库正被其他程序使用"},
        {"the disk full: the database may not grow",
         [](Save&) -> std::function<void()> {
             exec(QStringLiteral("PRAGMA max_page_count = ") + column(QStringLiteral("PRAGMA page_count")));
             return [] { exec(QStringLiteral("PRAGMA max_page_count = 1073741823")); };
         },
         "磁盘已满"},
        {"the disk full: no file may grow",
         [](Save& t) -> std::function<void()> {
             auto limit = std::make_shared<FileSizeLimit>(QFileInfo(t.rt.databasePath()).size());
             return [limit]() mutable { limit.reset(); };
         },
         "数据库文件读写出错"},
    };
    int number = 0;
    for (const Hindrance& c : cases) {
        ++number;
        const QString before = column(QStringLiteral("select count(*) from TestNo")) + u'/' +
                               column(QStringLiteral("select count(*) from OriginalData"));
        std::function<void()> lift = c.make(*this);
        QString error;
        const auto id = db::SaveSpecimen(db::kMainConnection, specimen(number), curve(), &error);
        lift();
        EXPECT_FALSE(id) << c.what;
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.message))) << c.what << ": " << error.toStdString();
        EXPECT_EQ(stored(number), QStringLiteral("0/0")) << c.what;
        EXPECT_EQ(column(QStringLiteral("select count(*) from TestNo")) + u'/' +
                      column(QStringLiteral("select count(*) from OriginalData")),
                  before)
            << c.what;
        EXPECT_EQ(column(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok")) << c.what;
        // Nothing is left half-done on the connection: the same test is stored whole right after.
        ASSERT_TRUE(db::SaveSpecimen(db::kMainConnection, specimen(number), curve(), &error))
            << c.what << ": " << error.toStdString();
        EXPECT_EQ(stored(number), QStringLiteral("1/%1").arg(kPoints)) << c.what;
    }
    // What is stored is on disk: a new connection reads all of it, each point as it was measured.
    db::CloseDatabase(db::kMainConnection);
    rt.connect();
    EXPECT_EQ(column(QStringLiteral("select count(*) from OriginalData")), QString::number(number * kPoints));
    QStringList expected;
    for (const CurvePoint& p : curve())
        expected << QString::asprintf("%lld|%.6f|%.6f|%.6f|", sample, p.PlayTime, p.LoadValue, *p.PositionValue) +
                        (p.ExtendValue ? QString::asprintf("%.6f", *p.ExtendValue) : QStringLiteral("NULL"));
    EXPECT_EQ(column(QStringLiteral("select printf('%d|%.6f|%.6f|%.6f|', TestMain_Id, PlayTime, LoadValue, "
                                    "PositionValue) || CASE WHEN ExtendValue IS NULL THEN 'NULL' ELSE "
                                    "printf('%.6f', ExtendValue) END from "
                                    "OriginalData where ExperimentNo = 1 order by rowid")),
              expected.join(u','));
}

// Another program reading the file for longer than a moment (a backup, an export or verify of the
// database, run by a scheduled job): the save waits for it and is stored when it lets go.
TEST_F(Save, WaitsForAReaderThatTakesItsTime) {
    sqlite3* reader = nullptr;
    const QByteArray uri = "file:" + QFile::encodeName(rt.databasePath()) + "?mode=ro&vfs=" + db::LockVfsName();
    ASSERT_EQ(sqlite3_open_v2(uri.constData(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM TestNo;", nullptr, nullptr, nullptr), SQLITE_OK);
    // The reader holds the file for three seconds, longer than the two a save used to wait.
    std::thread letGo([reader] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
    });
    QString error;
    const auto id = db::SaveSpecimen(db::kMainConnection, specimen(1), curve(), &error);
    letGo.join();
    sqlite3_close(reader);
    EXPECT_TRUE(id) << error.toStdString();
    EXPECT_EQ(stored(1), QStringLiteral("1/%1").arg(kPoints));
}

// The database file renamed over while connected (a backup restored, another program): a write would
// go into the old file, which nobody opens again.
TEST_F(Save, AFileReplacedOrMovedWhileConnectedTakesNoWrite) {
    ASSERT_TRUE(db::SaveSpecimen(db::kMainConnection, specimen(1), curve()));
    const struct {
        const char* what;
        std::function<void(DbRuntime&)> change, undo;
    } cases[] = {
        {"a backup restored over it",
         [](DbRuntime& rt) {
             ASSERT_TRUE(QFile::copy(rt.databasePath(), rt.file(QStringLiteral("bak/restore.mdb"))));
             ASSERT_EQ(::rename(QFile::encodeName(rt.file(QStringLiteral("bak/restore.mdb"))).constData(),
                                QFile::encodeName(rt.databasePath()).constData()),
                       0);
         },
         [](DbRuntime&) {}},
        {"moved away",
         [](DbRuntime& rt) { ASSERT_TRUE(QFile::rename(rt.databasePath(), rt.file(QStringLiteral("db/away.mdb")))); },
         [](DbRuntime& rt) { ASSERT_TRUE(QFile::rename(rt.file(QStringLiteral("db/away.mdb")), rt.databasePath())); }},
    };
    int number = 1;
    for (const auto& c : cases) {
        rt.connect();
        c.change(rt);
        const QByteArray before = rt.read(QStringLiteral("db/Press1.mdb"));
        QString error;
        EXPECT_FALSE(db::SaveSpecimen(db::kMainConnection, specimen(++number), curve(), &error)) << c.what;
        EXPECT_EQ(error, db::DatabaseMovedText(rt.databasePath())) << c.what;
        // Every writer, and every later use, is refused until the file is connected again on purpose.
        EXPECT_FALSE(db::AppendTestMain(db::kMainConnection, {"01", "T2", "S2", "01", "HNT150", 1, {}}, &error));
        EXPECT_EQ(error, db::DatabaseMovedText(rt.databasePath())) << c.what;
        EXPECT_FALSE(db::RunStatements(db::kMainConnection, {{33, {"T", "T"}}}, &error)) << c.what;
        EXPECT_FALSE(db::RunStatement(9, db::kMainConnection, {"T-SAVE", "S1", "28"}, &error).isActive()) << c.what;
        EXPECT_EQ(error, db::DatabaseMovedText(rt.databasePath())) << c.what;
        EXPECT_FALSE(db::IsOpen(db::kMainConnection)) << c.what;
        EXPECT_EQ(rt.read(QStringLiteral("db/Press1.mdb")), before) << c.what;
        c.undo(rt);
        // Connected again, the file at the path takes the test.
        rt.connect();
        ASSERT_TRUE(db::DatabaseFileInPlace(db::kMainConnection));
        ASSERT_TRUE(db::SaveSpecimen(db::kMainConnection, specimen(number), curve(), &error)) << error.toStdString();
        EXPECT_EQ(stored(number), QStringLiteral("1/%1").arg(kPoints)) << c.what;
    }
}

} // namespace
