// Statements S1..S36 on a small fixture database, the translation of the dialect, and the stored
// forms of dates, times and numbers.
#include "DbFixture.h"

#include "TestDatabase.h"
#include "ValueFormat.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace dbtest;

namespace {

// Runs the program's numbered statements through db::RunStatement, db::RunStatements and
// db::TranslateStatement on both engines and checks the rows they return or leave behind. The
// fixture holds eight samples, each with one specimen and two curve points, plus a second specimen
// for sample 1 and one extra unit row. Statements is built once per engine and kept in a static
// map, and SetUp restores it before each case. Other tests check how values are bound after
// translation, and the refusal of bad or over-long entries with their column named. The rest cover
// the stored text of numbers, dates and times, and rollback when a trigger refuses a change
// part-way.
QList<CurvePoint> points(std::initializer_list<std::pair<float, float>> loads) {
    QList<CurvePoint> out;
    for (const auto& [t, f] : loads)
        out.append(CurvePoint{t, f, std::nullopt, std::nullopt});
    return out;
}

// One TestMain row: test and no become TestNo and No, age is the third value S9 matches on, and
// date is an ISO text parsed into Dates.
struct Sample {
    const char *test, *no;
    int age;
    const char* date;
};
// Ids 1..8 in this order. Text ranges: A0 < A001 = a001 < A01 < A0999 < A100 < A1000 < B'1#--.
const Sample kSamples[] = {
    {"A001", "S1", 28, "2024-03-01"},   {"A01", "S2", 7, "2024-03-02"},   {"A0999", "S3", 28, "2024-03-03"},
    {"a001", "S10", 3, "2024-03-04"},   {"A100", "S4", 28, "2024-03-05"}, {"A1000", "S5", 28, "2024-03-06"},
    {"B'1#--", "x'y", 1, "2024-02-28"}, {"A0", "S0", 28, "2024-01-01"},
};

// The fixture is made once per engine and copied for every case: each case starts from the same rows.
// Every case runs on both engines: the SQLite file and the records server.
class Statements : public ::testing::TestWithParam<db::Engine> {
protected:
    // Each case's own runtime, for the engine this instantiation was given.
    EngineRuntime rt{GetParam()};

    // The first call per engine builds the fixture through a separate runtime and keeps it. Later
    // calls return the kept copy. The reference stays valid because std::map never moves existing
    // entries when another engine is added.
    static const EngineRuntime::Fixture& fixture(db::Engine engine) {
        static std::map<db::Engine, EngineRuntime::Fixture> made;
        if (!made.count(engine)) {
            EngineRuntime maker(engine);
            maker.connect();
            fill();
            made[engine] = maker.keep();
        }
        return made[engine];
    }

    // Sample ids come out 1..8 in kSamples order, so specimen ids 1..8 match them. The extra
    // specimen for sample 1 becomes id 9, which S10 {"1","2"} and S13 "A001" (ids 1,4,9) depend
    // on.
    static void fill() {
        for (const Sample& s : kSamples) {
            db::TestMainRow row{QStringLiteral("01"),
                                QString::fromUtf8(s.test),
                                QString::fromUtf8(s.no),
                                QStringLiteral("01"),
                                QStringLiteral("HNT150"),
                                s.age,
                                QDate::fromString(QLatin1String(s.date), Qt::ISODate)};
            QString error;
            const auto id = db::AppendTestMain(db::kMainConnection, row, &error);
            ASSERT_TRUE(id) << error.toStdString();
            db::SpecimenRow specimen;
            specimen.TestMain_Id = *id;
            specimen.ExperimentNo = 1;
            specimen.PlayTime = QDateTime(row.Dates, QTime(10, 0));
            // Gives each specimen a distinct maximum, e.g. 31 for sample 1 and 38 for sample 8.
            specimen.MaxDot = 30.0 + *id;
            ASSERT_TRUE(db::SaveSpecimen(db::kMainConnection, specimen, points({{0, 1}, {0.5f, 2}}), &error))
                << error.toStdString();
        }
        db::SpecimenRow second;
        second.TestMain_Id = 1;
        second.ExperimentNo = 2;
        second.PlayTime = QDateTime(QDate(2024, 3, 1), QTime(11, 0));
        // Sample 1's second run, ExperimentNo 2 at 11:00, with loads 5,6,7, which S11 {"1","2"}
        // must return in this order.
        ASSERT_TRUE(db::SaveSpecimen(db::kMainConnection, second, points({{0, 5}, {0.5f, 6}, {1, 7}})));
        // A unit whose code holds a doubled quote and "#--", so the unit list becomes 01,02,03 and
        // O'N#--, as S2 and S14 expect.
        exec(QStringLiteral(
            "insert into Base_COMPA (Id, UnitNo, UnitName, flag) values (4, 'O''N#--', 'Quote & Co', 0)"));
    }

    // fixture() may build through its own runtime, so this case's runtime is activated only after
    // it returns, and then restored to the kept rows.
    void SetUp() override {
        const EngineRuntime::Fixture& f = fixture(GetParam());
        rt.activate();
        rt.restore(f);
    }

    // A trigger that refuses every change of `event` ("insert", "delete") on the table.
    void refuse(const QString& event, const QString& table) {
        // On the server the refusal is a plpgsql function raising an exception from a BEFORE
        // trigger. On SQLite it is raise(abort) in a trigger. Either way the triggering statement
        // fails.
        if (rt.server())
            rt.execAsOwner(QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                          "$$BEGIN RAISE EXCEPTION 'no'; END$$; CREATE TRIGGER refuse BEFORE %1 "
                                          "ON %2 FOR EACH ROW EXECUTE FUNCTION refuse()")
                               .arg(event, table));
        else
            rt.execAsOwner(QStringLiteral("create trigger refuse before %1 on %2 begin select raise(abort, 'no'); end")
                               .arg(event, table));
    }

    // TestMain is keyed by its own Id, the child tables by TestMain_Id. The ids come back
    // ascending and comma-joined, e.g. "2,3,4".
    static QString distinctIds(const QString& table) {
        const QString key = table == u"TestMain" ? QStringLiteral("Id") : QStringLiteral("TestMain_Id");
        return column(QStringLiteral("select distinct %1 from %2 order by %1").arg(key, table));
    }
};

// Each case is named by the engine's name, so a failure shows which engine it ran on.
INSTANTIATE_TEST_SUITE_P(BothEngines, Statements, ::testing::Values(db::Engine::SQLite, db::Engine::PostgreSQL),
                         [](const auto& info) { return EngineName(info.param); });

// One call of statement n with its values in parameter order, and the expected values of field
// joined by commas.
struct SelectCase {
    int n;
    QStringList values;
    const char* field; // column whose values are collected, in the statement's row order
    bool sorted;       // sort the collected values (statements without an order)
    const char* expected;
};

// Worked examples: S15 from 2024-03-02 to 2024-03-04 includes both end days (samples 2,3,4), and
// S15 also accepts the unpadded "2024-3-1", giving 1,1 because sample 1 has two specimens. S16
// follows the text order in kSamples' comment, so A001..A100 also takes a001. S9 with age 7 for
// A001 finds nothing, and the quoted "or" text in S3 matches no unit.
TEST_P(Statements, SelectsReturnTheirRows) {
    const SelectCase cases[] = {
        {1, {}, "UnitNo", false, "01"},
        {2, {}, "检测单位编码", false, "01,02,03,O'N#--"},
        {3, {"O'N#--"}, "UnitName", false, "Quote & Co"},
        {3, {"01' or '1'='1"}, "UnitName", false, ""},
        {4, {}, "压力机检测数据类型编号", false, "01,02,03,04"},
        {5, {"03"}, "JCName", false, "钢筋拉伸"},
        {6, {"01"}, "压力机检测数据类型编号", false, "HNT100,HNT150"},
        {7, {}, "压力机检测数据类型编号", false, "GJ16,GJ20,HNT100,HNT150,SJ707,SNKY,SNKZ"},
        {8, {"snky"}, "PMItemName", false, "水泥胶砂抗压"},
        {9, {"A001", "S1", "28"}, "Id", false, "1"},
        {9, {"B'1#--", "x'y", "1"}, "Id", false, "7"},
        {9, {"A001", "S1", "7"}, "Id", false, ""},
        {10, {"1", "2"}, "Id", false, "9"},
        {11, {"1", "2"}, "LoadValue", false, "5,6,7"},
        {12, {}, "Id", true, "1,2,3,4,5,6,7,8,9"},
        {13, {"A001"}, "Id", false, "1,4,9"},
        {13, {"B'1#--"}, "TestNo", false, "B'1#--"},
        {14, {}, "UnitNo", true, "01,02,03,O'N#--"},
        {15, {"2024-03-02", "2024-03-04"}, "TestMain_Id", true, "2,3,4"},
        {15, {"2024-3-1", "2024-03-01"}, "TestMain_Id", true, "1,1"},
        {16, {"A001", "A100"}, "TestMain_Id", true, "1,1,2,3,4,5"},
        {16, {"a001", "a100"}, "TestMain_Id", true, "1,1,2,3,4,5"},
    };
    for (const SelectCase& c : cases) {
        // Label used in every failure message: the statement number and its values joined by "|".
        const std::string what = "S" + std::to_string(c.n) + " " + c.values.join(u'|').toStdString();
        QString error;
        QSqlQuery q = db::RunStatement(c.n, db::kMainConnection, c.values, &error);
        ASSERT_TRUE(q.isActive()) << what << ": " << error.toStdString();
        // Columns are found by name, so a statement may reorder its columns without breaking the
        // case.
        const int field = q.record().indexOf(QString::fromUtf8(c.field));
        ASSERT_GE(field, 0) << what << " has no column " << c.field;
        QStringList got;
        while (q.next())
            got << q.value(field).toString();
        // Compares as numbers when both texts parse as integers, so "10" sorts after "9";
        // otherwise compares the texts.
        if (c.sorted)
            std::sort(got.begin(), got.end(), [](const QString& a, const QString& b) {
                bool na = false, nb = false;
                const qint64 x = a.toLongLong(&na), y = b.toLongLong(&nb);
                return na && nb ? x < y : a < b;
            });
        EXPECT_EQ(got.join(u',').toStdString(), c.expected) << what;
    }
}

// The pickers' column titles must be exactly their aliases, in order, on both engines.
TEST_P(Statements, PickerStatementsNameTheirColumnsByTheirAliases) {
    const struct {
        int n;
        QStringList values, titles;
    } cases[] = {
        {2, {}, {"检测单位编码", "检测单位名称"}},
        {4, {}, {"压力机检测数据类型编号", "压力机检测数据类型"}},
        {6, {"01"}, {"压力机检测数据类型编号", "压力机检测数据类型"}},
        {7, {}, {"压力机检测数据类型编号", "压力机检测数据类型"}},
    };
    for (const auto& c : cases) {
        QSqlQuery q = db::RunStatement(c.n, db::kMainConnection, c.values);
        ASSERT_TRUE(q.isActive()) << c.n;
        const QSqlRecord r = q.record();
        ASSERT_EQ(r.count(), c.titles.size()) << c.n;
        for (int i = 0; i < r.count(); ++i)
            EXPECT_EQ(r.fieldName(i), c.titles[i]) << c.n;
    }
    // The join lists carry the sample's columns first, then every column of the specimen.
    QSqlQuery q = db::RunStatement(12, db::kMainConnection, {});
    const QSqlRecord r = q.record();
    // (The server gives plain names in lower case; every lookup by name ignores case.)
    EXPECT_EQ(r.fieldName(0).toLower(), QStringLiteral("unitno"));
    EXPECT_EQ(r.fieldName(2).toLower(), QStringLiteral("no"));
    // Positions 0..6 are the seven sample columns, so the specimen's own Id sits at 7 and
    // TestMain_Id at 8, giving 7 + 24 columns in all.
    EXPECT_EQ(r.fieldName(7).toLower(), QStringLiteral("id"));
    // The specimen's last column, compared with exact case.
    EXPECT_EQ(r.fieldName(r.count() - 1), QStringLiteral("encryption"));
    EXPECT_EQ(r.indexOf(QStringLiteral("TestMain_Id")), 8);
    EXPECT_EQ(r.count(), 7 + 24);
}

// One delete statement with its values, the table to inspect afterwards, and the sample ids
// expected to remain.
struct DeleteCase {
    int n;
    QStringList values;
    const char* table;
    const char* remaining; // distinct sample ids left in the table
};

// Worked examples: S19 "2024-03-02" removes earlier dates (samples 1,7,8), and S20 "2024-03-04"
// removes later ones (5,6). S25..S27 keep only the listed ids, and zeros match none, so "0,0"
// empties TestMain. S33 with reversed bounds A100,A001 removes nothing, and S36 x'y removes only
// sample 7.
TEST_P(Statements, DeletesRemoveTheirRows) {
    const char* from = "2024-03-02";
    const char* to = "2024-03-04";
    const DeleteCase cases[] = {
        {17, {from, to}, "TestNo", "2,3,4"},
        {18, {from, to}, "OriginalData", "2,3,4"},
        {19, {from}, "TestMain", "2,3,4,5,6"},
        {20, {to}, "TestMain", "1,2,3,4,7,8"},
        {21, {"A001", "A100"}, "TestNo", "1,2,3,4,5"},
        {22, {"A001", "A100"}, "OriginalData", "1,2,3,4,5"},
        {23, {"A001"}, "TestMain", "1,2,3,4,5,6,7"},
        {24, {"A100"}, "TestMain", "1,2,3,4,5,8"},
        {25, {"0,2,5,0"}, "TestNo", "2,5"},
        {26, {"0,2,5,0"}, "OriginalData", "2,5"},
        {27, {"0,2,5,0"}, "TestMain", "2,5"},
        {27, {"0,0"}, "TestMain", ""},
        {28, {from, to}, "TestNo", "1,5,6,7,8"},
        {29, {from, to}, "OriginalData", "1,5,6,7,8"},
        {30, {from, to}, "TestMain", "1,5,6,7,8"},
        {31, {"A001", "A100"}, "TestNo", "6,7,8"},
        {32, {"A001", "A100"}, "OriginalData", "6,7,8"},
        {33, {"A001", "A100"}, "TestMain", "6,7,8"},
        {33, {"a001", "a100"}, "TestMain", "6,7,8"},
        {33, {"B'1#--", "B'1#--"}, "TestMain", "1,2,3,4,5,6,8"},
        {33, {"A100", "A001"}, "TestMain", "1,2,3,4,5,6,7,8"},
        {34, {"S1", "S3"}, "TestNo", "5,6,7,8"},
        {35, {"S1", "S3"}, "OriginalData", "5,6,7,8"},
        {36, {"S1", "S3"}, "TestMain", "5,6,7,8"},
        {36, {"x'y", "x'y"}, "TestMain", "1,2,3,4,5,6,8"},
    };
    for (const DeleteCase& c : cases) {
        const std::string what = "S" + std::to_string(c.n) + " " + c.values.join(u'|').toStdString();
        // Every case deletes rows, so each starts again from the kept fixture and then activates
        // its runtime.
        rt.restore(fixture(GetParam()));
        rt.activate();
        QString error;
        ASSERT_TRUE(db::RunStatement(c.n, db::kMainConnection, c.values, &error).isActive())
            << what << ": " << error.toStdString();
        EXPECT_EQ(distinctIds(QString::fromUtf8(c.table)).toStdString(), c.remaining) << what;
    }
}

// Every value must reach the SQL as a "?" placeholder. The cases check the placeholder count, e.g.
// four for the list "0,12,15,0", one per entry. No "#", "{" or quoted '1' may be left in the text.
TEST_P(Statements, InsertedValuesAreBoundNeverSpliced) {
    const struct {
        int n;
        QStringList values;
        int binds;
    } cases[] = {
        {9, {"x' or '1'='1", "--", "0"}, 3},
        {13, {"#2024-01-01#"}, 1},
        {25, {"0,12,15,0"}, 4},
        {30, {"2024-1-2", "2024-12-31"}, 2},
        {1, {}, 0},
    };
    for (const auto& c : cases) {
        const db::TranslatedStatement t = db::TranslateStatement(c.n, c.values);
        ASSERT_TRUE(t.ok()) << c.n << t.error.toStdString();
        EXPECT_EQ(t.values.size(), c.binds) << c.n;
        EXPECT_EQ(t.sql.count(u'?'), c.binds) << t.sql.toStdString();
        EXPECT_FALSE(t.sql.contains(u'#') || t.sql.contains(u'{') || t.sql.contains(QLatin1String("'1'")))
            << t.sql.toStdString();
    }
    // S30's unpadded date is bound in its padded form.
    EXPECT_EQ(db::TranslateStatement(30, {"2024-1-2", "2024-12-31"}).values.first().toString(),
              QStringLiteral("2024-01-02"));
    EXPECT_TRUE(db::TranslateStatement(4, {}).sql.contains(QLatin1String("CAST(JCNo AS TEXT)")));
    // SQLite text keeps bracketed names, while the server's text, checked below, has them bare.
    EXPECT_TRUE(db::TranslateStatement(1, {}).sql.endsWith(QLatin1String("[flag]=1")));
    // The server has no brackets: plain names go bare, the pickers' titles in double quotes.
    const db::Engine pg = db::Engine::PostgreSQL;
    EXPECT_TRUE(db::TranslateStatement(1, {}, pg).sql.endsWith(QLatin1String(" flag=1")));
    EXPECT_EQ(db::TranslateStatement(2, {}, pg).sql,
              QStringLiteral("select UnitNo as \"检测单位编码\", UnitName as \"检测单位名称\" from Base_COMPA "
                             "order by unitno"));
    EXPECT_TRUE(db::TranslateStatement(9, {"A", "B", "1"}, pg).sql.contains(QLatin1String(" and No=?")));
    EXPECT_TRUE(db::TranslateStatement(4, {}, pg).sql.contains(QLatin1String("CAST(JCNo AS TEXT)")));

    // Values that cannot take their place are refused before anything runs.
    const struct {
        int n;
        QStringList values;
    } bad[] = {
        {30, {"2024-02-30", "2024-03-01"}},
        {30, {"2024-03-01#", "2024-03-02"}},
        {10, {"1 or 1=1", "1"}},
        {25, {"0,1;drop table TestMain,0"}},
        {9, {"A001", "S1"}},
        {37, {}},
    };
    for (const auto& c : bad)
        EXPECT_FALSE(db::TranslateStatement(c.n, c.values).ok()) << c.n;
    QString error;
    // The second statement's values cannot be translated. TestNo still holds all eight samples
    // afterwards, so the first statement's deletion did not stand either.
    EXPECT_FALSE(db::RunStatements(db::kMainConnection,
                                   {{28, {"2024-01-01", "2024-12-31"}}, {30, {"x", "y"}}}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(distinctIds(QStringLiteral("TestNo")), QStringLiteral("1,2,3,4,5,6,7,8"));
}

// S31..S33 remove samples 1..5 from every table together when all succeed.
TEST_P(Statements, DeleteTriosRunAsOneTransaction) {
    QString error;
    ASSERT_TRUE(db::RunStatements(db::kMainConnection,
                                  {{31, {"A001", "A100"}}, {32, {"A001", "A100"}}, {33, {"A001", "A100"}}},
                                  &error))
        << error.toStdString();
    EXPECT_EQ(distinctIds(QStringLiteral("TestMain")), QStringLiteral("6,7,8"));
    EXPECT_EQ(distinctIds(QStringLiteral("OriginalData")), QStringLiteral("6,7,8"));
    // A failing statement in the middle takes the earlier ones back.
    refuse(QStringLiteral("delete"), QStringLiteral("OriginalData"));
    // With deletes from OriginalData refused, S35 fails. S34 would have removed sample 6 from
    // TestNo, but 6,7,8 remain, so it was taken back.
    EXPECT_FALSE(db::RunStatements(db::kMainConnection,
                                   {{34, {"S5", "S5"}}, {35, {"S5", "S5"}}, {36, {"S5", "S5"}}}, &error));
    EXPECT_EQ(distinctIds(QStringLiteral("TestNo")), QStringLiteral("6,7,8"));
}

// The limits checked are 30 characters for UnitNo, 100 for TestNo and No, 6 for JCNo and 8 for
// PMItemNo. Each refused entry names its column in the message.
TEST_P(Statements, OverLongAndMistypedEntriesAreRefusedWithTheirColumn) {
    const QString longText(200, u'测');
    const struct {
        db::TestMainRow row;
        const char* message;
    } cases[] = {
        {{QString(31, u'9'), "T", "N", "01", "HNT150", 1, QDate(2024, 1, 1)},
         "“UnitNo”的内容太长，最多 30 个字符"},
        {{"01", longText, "N", "01", "HNT150", 1, QDate(2024, 1, 1)}, "“TestNo”的内容太长，最多 100 个字符"},
        {{"01", "T", longText, "01", "HNT150", 1, QDate(2024, 1, 1)}, "“No”的内容太长，最多 100 个字符"},
        {{"01", "T", "N", "0123456", "HNT150", 1, QDate(2024, 1, 1)}, "“JCNo”的内容太长，最多 6 个字符"},
        {{"01", "T", "N", "01", "HNT150XYZ", 1, QDate(2024, 1, 1)}, "“PMItemNo”的内容太长，最多 8 个字符"},
    };
    const QString before = column(QStringLiteral("select count(*) from TestMain"));
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(db::AppendTestMain(db::kMainConnection, c.row, &error));
        EXPECT_EQ(error.toStdString(), c.message);
    }
    // No refused entry may leave a row behind, so the count is unchanged.
    EXPECT_EQ(column(QStringLiteral("select count(*) from TestMain")), before);
    // Exactly the width is fine, a quote, a # and a % are data.
    db::TestMainRow fits{
        QString(30, u'9'), QString(100, u'测'), QStringLiteral("a'b#c%d--"), "01", "HNT150", 1,
        QDate(2024, 1, 1)};
    const auto id = db::AppendTestMain(db::kMainConnection, fits);
    ASSERT_TRUE(id);
    // S9 finds the fitting row by TestNo, No and its age of 1, and must return the id the insert
    // reported.
    QSqlQuery q = db::RunStatement(9, db::kMainConnection, {fits.TestNo, fits.No, "1"});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(QStringLiteral("Id")).toLongLong(), *id);

    // A time in Qt's own form ("T" between date and time) never gets in.
    QSqlQuery raw(db::Database(db::kMainConnection));
    // Binds a QDateTime directly, bypassing the program's own text form for times, so the store
    // must refuse it and the error text must name PlayTime.
    raw.prepare(QStringLiteral("insert into TestNo (TestMain_Id, ExperimentNo, PlayTime) values (1, 5, ?)"));
    raw.addBindValue(QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    EXPECT_FALSE(raw.exec());
    EXPECT_EQ(db::DatabaseErrorText(raw.lastError()),
              QStringLiteral("“PlayTime”必须是时间（yyyy-mm-dd hh:mm:ss）"));
}

// Times are stored as "yyyy-mm-dd hh:mm:ss", zero-padded, so ordering by the text is ordering by
// time. A day's range is [its date text, the next date text): 03-10 00:00:00 and 09:05:07 count,
// and 03-09 23:59:59 does not, giving 2.
TEST_P(Statements, StoredTimesSortAndCompareAgainstDateTexts) {
    // Written by the program: one second before midnight, midnight, and a day with two digits.
    const QDateTime times[] = {QDateTime(QDate(2024, 3, 9), QTime(23, 59, 59)),
                               QDateTime(QDate(2024, 3, 10), QTime(0, 0)),
                               QDateTime(QDate(2024, 3, 10), QTime(9, 5, 7))};
    for (int i = 0; i < 3; ++i) {
        db::SpecimenRow r;
        r.TestMain_Id = 2;
        r.ExperimentNo = 10 + i;
        r.PlayTime = times[i];
        ASSERT_TRUE(db::SaveSpecimen(db::kMainConnection, r, {}));
    }
    EXPECT_EQ(
        column(QStringLiteral("select PlayTime from TestNo where ExperimentNo >= 10 order by PlayTime desc")),
        QStringLiteral("2024-03-10 09:05:07,2024-03-10 00:00:00,2024-03-09 23:59:59"));
    // Against the date texts of the range statements: a day runs from its own text to the next day's.
    QSqlQuery q(db::Database(db::kMainConnection));
    q.prepare(QStringLiteral(
        "select count(*) from TestNo where ExperimentNo >= 10 and PlayTime >= ? and PlayTime < ?"));
    q.addBindValue(db::DateText(QDate(2024, 3, 10)));
    q.addBindValue(db::DateText(QDate(2024, 3, 11)));
    ASSERT_TRUE(q.exec() && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);
    EXPECT_EQ(db::ParsePlayTimeText(QStringLiteral("2024-03-09 23:59:59")), times[0]);
}

// MaxDotText keeps up to fifteen significant digits without trailing zeros, so 0.1 + 0.2 prints as
// 0.3 and 1e20 as 1e+20.
TEST(StoredForms, NumbersDatesAndYesNo) {
    const struct {
        double v;
        const char* text;
    } numbers[] = {{123.5, "123.5"}, {30, "30"},      {1.235, "1.235"}, {0.1 + 0.2, "0.3"},
                   {-1.5, "-1.5"},   {1e20, "1e+20"}, {12.35, "12.35"}, {0, "0"},
                   // A value another tool wrote with more digits keeps all fifteen of them.
                   {1234.56789012345, "1234.56789012345"}, {0.000123456789, "0.000123456789"}};
    for (const auto& c : numbers)
        EXPECT_EQ(db::MaxDotText(c.v).toStdString(), c.text);
    // The stored MaxDot of a force is the text FormatForce shows.
    EXPECT_EQ(db::MaxDotText(FormatForce(123.456).toDouble()), QStringLiteral("123.5"));
    EXPECT_EQ(db::DateText(QDate(2024, 3, 5)), QStringLiteral("2024-03-05"));
    EXPECT_EQ(db::PlayTimeText(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))),
              QStringLiteral("2024-03-05 07:08:09"));
    EXPECT_EQ(db::YesNoValue(true), 1);
    EXPECT_EQ(db::YesNoValue(false), 0);
    QDate d;
    // Single-digit month and day are accepted and read as 2024-03-05.
    EXPECT_TRUE(db::ParseDateText(QStringLiteral("2024-3-5"), d));
    EXPECT_EQ(d, QDate(2024, 3, 5));
    // Refused: month 13, a two-digit year, slashes, an empty text, and a trailing "#".
    for (const char* bad : {"2024-13-01", "24-03-05", "2024/03/05", "", "2024-03-05#"})
        EXPECT_FALSE(db::ParseDateText(QString::fromLatin1(bad), d)) << bad;
}

// The encryption column must equal the SHA-512 digest of the stored MaxDot text, here "123.5". A
// field left unset, such as UpYieldDot, must read back as NULL.
TEST_P(Statements, ASavedSpecimenCarriesItsDigestAndPointsInOneTransaction) {
    db::SpecimenRow r;
    r.TestMain_Id = 3;
    r.ExperimentNo = 4;
    r.PlayTime = QDateTime(QDate(2024, 3, 3), QTime(12, 0));
    r.MaxDot = FormatForce(123.456).toDouble();
    r.DownYieldDot = 98.76;
    r.Area = 22500;
    QList<CurvePoint> points;
    // 600 points with time i*0.2 and load i*0.1, all of which must be stored.
    for (int i = 0; i < 600; ++i)
        points.append(CurvePoint{i * 0.2f, i * 0.1f, std::nullopt, std::nullopt});
    QString error;
    const auto id = db::SaveSpecimen(db::kMainConnection, r, points, &error);
    ASSERT_TRUE(id) << error.toStdString();
    QSqlQuery q = db::RunStatement(10, db::kMainConnection, {"3", "4"});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(QStringLiteral("MaxDot")).toDouble(), 123.5);
    EXPECT_EQ(q.value(QStringLiteral("encryption")).toString(), Sha512Digest(QStringLiteral("123.5")));
    EXPECT_EQ(q.value(QStringLiteral("PlayTime")).toString(), QStringLiteral("2024-03-03 12:00:00"));
    EXPECT_TRUE(q.value(QStringLiteral("UpYieldDot")).isNull());
    EXPECT_EQ(
        column(QStringLiteral("select count(*) from OriginalData where TestMain_Id=3 and ExperimentNo=4")),
        QStringLiteral("600"));
    // A specimen row that cannot be stored takes its points with it.
    refuse(QStringLiteral("insert"), QStringLiteral("TestNo"));
    // A new experiment number, so the refused save cannot be confused with the row already stored.
    r.ExperimentNo = 5;
    EXPECT_FALSE(db::SaveSpecimen(db::kMainConnection, r, points, &error));
    // No points with ExperimentNo 5 remain, so the points were taken back with the refused
    // specimen row.
    EXPECT_EQ(column(QStringLiteral("select count(*) from OriginalData where ExperimentNo=5")),
              QStringLiteral("0"));
}

} // namespace
