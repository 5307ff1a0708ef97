// The export file built from a selection: the id list, file names and range checks, what each kind
// of selection puts in the file, its sameness with a trimmed copy of the whole database, and the
// failures that must leave nothing behind.
#include "RecordsFixture.h"

#include "ExportBuilder.h"
#include "SqliteSchema.h"
#include "StepProgress.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtEndian>
#include <cstring>
#include <gtest/gtest.h>

using namespace rectest;
using records::ExportMode;
using records::ExportSelection;

namespace {

TEST(ExportNames, IdListHoldsEachTickedSampleOnce) {
    const struct {
        QStringList ticked;
        const char* list;
    } cases[] = {
        {{}, "0,0"},
        {{"12", "12", "15"}, "0,12,15,0"},
        {{"3", "31", "3", "13"}, "0,3,31,13,0"}, // 3 inside 31 or 13 is not 3
        {{"31", "13", "3"}, "0,31,13,3,0"},      // nor after them
    };
    for (const auto& c : cases)
        EXPECT_EQ(records::BuildIdList(c.ticked), QLatin1String(c.list));
}

TEST(ExportNames, FileNameComesFromTheTextsOrTheMoment) {
    const QDateTime now(QDate(2026, 1, 2), QTime(3, 4, 5));
    const struct {
        ExportMode mode;
        QString from, to;
        QString name;
    } cases[] = {
        {ExportMode::Numbers, "A001", "A100", "A001~A100.mdb"},
        {ExportMode::Numbers, " A001", "A100 ", " A001~A100 .mdb"}, // untrimmed, as typed
        {ExportMode::Numbers, "2026/118", "../../x", "2026_118~.._.._x.mdb"},
        {ExportMode::Numbers, QString("a") + QChar(0) + "b", "c", "a_b~c.mdb"},
        {ExportMode::Dates, "2026-01-01", "2026-01-05", "20260102-030405.mdb"},
        {ExportMode::Ticked, "2026-01-01", "2026-01-05", "20260102-030405.mdb"},
    };
    for (const auto& c : cases) {
        const QString name = records::ExportFileName(c.mode, c.from, c.to, now);
        EXPECT_EQ(name, c.name);
        EXPECT_FALSE(name.contains(u'/'));
    }
}

TEST(ExportNames, RangeChecksGiveTheQueryMessages) {
    const struct {
        ExportMode mode;
        QString from, to, problem;
    } cases[] = {
        {ExportMode::Numbers, "", "A100", "请输入要导出检测编号!"},
        {ExportMode::Numbers, "A001", "   ", "请输入要导出检测编号!"},
        {ExportMode::Numbers, "B", "A", ""}, // reversed texts are queried and find nothing
        {ExportMode::Numbers, "'#", "'#z", ""},
        {ExportMode::Dates, "", "2026-03-02", "请选择要导出的时间段!"},
        {ExportMode::Dates, "2026-03-01", "", "请选择要导出的时间段!"},
        {ExportMode::Dates, "2026-03-02", "2026-03-01", "开始日期不能大于结束日期!"},
        {ExportMode::Dates, "2026-03-01", "2026-03-01", "开始日期不能等于结束日期!"},
        {ExportMode::Dates, "2026-3-1", "2026-03-01", "开始日期不能等于结束日期!"},
        {ExportMode::Dates, "2026-02-30", "2026-03-01", "“2026-02-30”不是有效的日期"},
        {ExportMode::Dates, "2026-03-01", "1.3.2026", "“1.3.2026”不是有效的日期"},
        {ExportMode::Dates, "2026-03-01", "2026-03-02", ""},
        // No test number is longer than its column; blanks around it do not count.
        {ExportMode::Numbers, QString(100, u'A'), " " + QString(100, u'测') + " ", ""},
        {ExportMode::Numbers, QString(101, u'A'), "B", "检测编号太长，最多100个字符!"},
        {ExportMode::Numbers, "A", QString(120 * 1024, u'9'), "检测编号太长，最多100个字符!"},
        // A date that is no date is quoted as far as a date could be.
        {ExportMode::Dates, QString(120 * 1024, u'1'), "2026-03-01", "“" + QString(100, u'1') + "…”不是有效的日期"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(records::ExportRangeProblem(c.mode, c.from, c.to), c.problem)
            << c.from.left(20).toStdString() << ".." << c.to.left(20).toStdString();
}

class ExportBuild : public ::testing::Test {
protected:
    RecordsRuntime rt;
    QString target(const QString& name = QStringLiteral("out.mdb")) const {
        return rt.file(QStringLiteral("Export/") + name);
    }
    records::ExportResult build(const ExportSelection& sel, const QString& name = QStringLiteral("out.mdb")) {
        return records::BuildExportFile(rt.databasePath(), target(name), sel);
    }
};

TEST_F(ExportBuild, EachSelectionHoldsItsSamplesWholeAndEveryBaseRow) {
    const struct {
        const char* what;
        ExportSelection sel;
        const char* samples;
    } cases[] = {
        // Ticking one specimen of sample 3 exports all three of its specimens.
        {"one tick", {ExportMode::Ticked, "0,3,0", {}, {}}, "3"},
        {"ticks on two samples", {ExportMode::Ticked, "0,5,1,5,0", {}, {}}, "1,5"},
        {"no tick", {ExportMode::Ticked, "0,0", {}, {}}, ""},
        {"an id that is gone", {ExportMode::Ticked, "0,99,0", {}, {}}, ""},
        {"text range", {ExportMode::Numbers, {}, "A001", "A100"}, "1,2,3,4"},
        {"text range typed with blanks", {ExportMode::Numbers, {}, "  A001 ", " A100\t"}, "1,2,3,4"},
        {"reversed text range", {ExportMode::Numbers, {}, "A100", "A001"}, ""},
        {"quote and #", {ExportMode::Numbers, {}, "2026/118", "2026/118"}, "7"},
        {"two consecutive days", {ExportMode::Dates, {}, "2026-03-01", "2026-03-02"}, "1,2,3"},
        {"dates as typed", {ExportMode::Dates, {}, "2026-2-27", "2026-3-1"}, "1,7"},
    };
    const QStringList base = tableDump(rt.databasePath()).filter(QRegularExpression("^(Base_|JCType)"));
    for (const auto& c : cases) {
        const auto r = build(c.sel);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error.toStdString();
        const QString file = target();
        EXPECT_EQ(sampleIds(file, QStringLiteral("TestMain")), QLatin1String(c.samples)) << c.what;
        EXPECT_EQ(sampleIds(file, QStringLiteral("TestNo")), QLatin1String(c.samples)) << c.what;
        EXPECT_EQ(sampleIds(file, QStringLiteral("OriginalData")), QLatin1String(c.samples)) << c.what;
        // Every specimen of a selected sample with all of its points.
        qint64 specimens = 0;
        for (const QString& id : QString::fromLatin1(c.samples).split(u',', Qt::SkipEmptyParts))
            specimens += kFixtureSamples[id.toInt() - 1].specimens;
        EXPECT_EQ(r.specimens, specimens) << c.what;
        EXPECT_EQ(r.points, specimens * kPointsPerSpecimen) << c.what;
        EXPECT_EQ(tableDump(file).filter(QRegularExpression("^(Base_|JCType)")), base) << c.what;
        EXPECT_TRUE(db::IsLockedFile(file)) << c.what;
    }
}

// The export built from the selection is the same file content as the way it was once made: a copy
// of the whole database from which the trimming statements delete every other test, compacted.
TEST_F(ExportBuild, IsTheSameAsATrimmedCopyOfTheDatabase) {
    const struct {
        const char* what;
        ExportSelection sel;
        QList<QPair<int, QStringList>> trimming;
    } cases[] = {
        {"ticked",
         {ExportMode::Ticked, "0,3,1,0", {}, {}},
         {{25, {"0,3,1,0"}}, {26, {"0,3,1,0"}}, {27, {"0,3,1,0"}}}},
        {"test numbers",
         {ExportMode::Numbers, {}, "A001", "A100"},
         {{21, {"A001", "A100"}}, {22, {"A001", "A100"}}, {23, {"A001"}}, {24, {"A100"}}}},
        {"dates",
         {ExportMode::Dates, {}, "2026-03-02", "2026-03-05"},
         {{17, {"2026-03-02", "2026-03-05"}},
          {18, {"2026-03-02", "2026-03-05"}},
          {19, {"2026-03-02"}},
          {20, {"2026-03-05"}}}},
        {"nothing ticked",
         {ExportMode::Ticked, "0,0", {}, {}},
         {{25, {"0,0"}}, {26, {"0,0"}}, {27, {"0,0"}}}},
    };
    // Points of one specimen stored in two goes, with other specimens' points between them.
    rt.connect();
    dbtest::exec(QStringLiteral(
        "insert into OriginalData values (1, 1, 0.8, 1004, 4, NULL), (1, 1, 1.0, 1005, 5, NULL)"));
    db::CloseDatabase(db::kMainConnection);
    for (const auto& c : cases) {
        const auto r = build(c.sel);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error.toStdString();

        const QString copy = rt.file(QStringLiteral("Export/copy.mdb"));
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(rt.databasePath(), copy));
        QString error;
        ASSERT_TRUE(db::OpenDatabaseFile(QStringLiteral("trim"), copy, &error)) << error.toStdString();
        ASSERT_TRUE(db::RunStatements(QStringLiteral("trim"), c.trimming, &error))
            << c.what << error.toStdString();
        db::RemoveDatabase(QStringLiteral("trim"));
        ASSERT_TRUE(db::CompactDatabaseFile(copy));

        const QStringList built = tableDump(target()), trimmed = tableDump(copy);
        ASSERT_EQ(built.size(), trimmed.size()) << c.what;
        for (int i = 0; i < built.size(); ++i)
            EXPECT_EQ(built[i], trimmed[i]) << c.what;
        EXPECT_EQ(built.filter(QStringLiteral("TestMain:")).size(), 1) << c.what;
    }
}

// A value as the file holds it: a REAL with a fraction is 8 bytes, big-endian.
QByteArray storedDouble(double v) {
    quint64 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    QByteArray out(8, Qt::Uninitialized);
    qToBigEndian(bits, out.data());
    return out;
}

TEST_F(ExportBuild, HoldsNoTraceOfTheTestsLeftOutAndOpensAsTheDatabase) {
    // A specimen of the sample left out with loads no other test has, so their bytes can be looked for.
    rt.connect();
    db::SpecimenRow outside;
    outside.TestMain_Id = 8;
    outside.ExperimentNo = 3;
    outside.PlayTime = QDateTime(QDate(2026, 3, 20), QTime(9, 3, 7));
    outside.MaxDot = 471.1474711;
    QList<CurvePoint> points;
    for (int p = 0; p < 5; ++p)
        points.append(CurvePoint{0.2 * p, 4711.0471147 + p, 47.11 + p / 7.0, 0.4711 + p / 7.0});
    ASSERT_TRUE(db::SaveSpecimen(db::kMainConnection, outside, points));
    // Every trace of the sample's specimens: texts, times, digests and the bytes of the loads.
    QList<QByteArray> traces = {"Z-OUTSIDE-4711", "NO-OUTSIDE-4712", "2026/118", "S'7#"};
    QSqlQuery q(db::Database(db::kMainConnection));
    ASSERT_TRUE(q.exec(QStringLiteral("select PlayTime, encryption from TestNo where TestMain_Id in (7, 8)")));
    while (q.next())
        traces << q.value(0).toString().toUtf8() << q.value(1).toString().toUtf8();
    for (const CurvePoint& p : points)
        traces << storedDouble(p.LoadValue) << storedDouble(*p.PositionValue) << storedDouble(*p.ExtendValue);
    db::CloseDatabase(db::kMainConnection);
    ASSERT_EQ(traces.size(), 4 + 2 * 4 + 3 * 5);
    // The probe finds each of them where they are.
    const QByteArray database = rt.read(QStringLiteral("db/Press1.mdb"));
    for (const QByteArray& trace : traces)
        ASSERT_TRUE(database.contains(trace)) << trace.toHex().toStdString();

    const auto r = build({ExportMode::Numbers, {}, "A001", "B001"}, QStringLiteral("A001~B001.mdb"));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const QByteArray bytes = rt.read(QStringLiteral("Export/A001~B001.mdb"));
    EXPECT_EQ(bytes.left(16), db::LockMarker());
    for (const QByteArray& trace : traces)
        EXPECT_FALSE(bytes.contains(trace)) << trace.toHex().toStdString();
    EXPECT_TRUE(bytes.contains("A0999"));
    openLook(QStringLiteral("look"), target(QStringLiteral("A001~B001.mdb")));
    EXPECT_EQ(columnOf(QStringLiteral("look"), QStringLiteral("PRAGMA freelist_count")), QStringLiteral("0"));
    EXPECT_EQ(columnOf(QStringLiteral("look"), QStringLiteral("PRAGMA auto_vacuum")), QStringLiteral("2"));
    // The next Ids follow the database's, as in a copy of it.
    EXPECT_EQ(columnOf(QStringLiteral("look"),
                       QStringLiteral("select seq from sqlite_sequence where name='TestMain'")),
              QStringLiteral("8"));
    db::RemoveDatabase(QStringLiteral("look"));
    // No scratch is left beside it, and it is registered for other programs.
    EXPECT_EQ(filesIn(rt.file(QStringLiteral("Export"))), QStringList{QStringLiteral("A001~B001.mdb")});
    EXPECT_EQ(db::ResolveLinkFile(rt.file(QStringLiteral("DBEPTLink.udl"))),
              QFileInfo(target(QStringLiteral("A001~B001.mdb"))).absoluteFilePath());

    // Copied back over the test database, it is the test database.
    ASSERT_TRUE(QFile::remove(rt.databasePath()));
    ASSERT_TRUE(QFile::copy(target(QStringLiteral("A001~B001.mdb")), rt.databasePath()));
    rt.connect();
    EXPECT_EQ(dbtest::column(QStringLiteral("select count(*) from TestNo")), QStringLiteral("10"));
    EXPECT_EQ(dbtest::column(QStringLiteral("select count(*) from Base_COMPA")), QStringLiteral("3"));
}

// Another program's trigger or view went into every export file, to run in whatever opens it. A
// database holding one is no test database of ours and is not exported; from one of ours the file
// gets our tables and indexes and nothing else (not SQLite's statistics either).
TEST_F(ExportBuild, HoldsOurSchemaAndNothingElse) {
    const char* foreign[] = {
        "CREATE TRIGGER stamp AFTER INSERT ON TestNo BEGIN UPDATE TestNo SET MaxDot = 0; END",
        "CREATE VIEW everything AS SELECT * FROM OriginalData",
    };
    for (const char* sql : foreign) {
        RecordsRuntime other;
        dbtest::changeAsAnotherProgram(other.databasePath(), QString::fromUtf8(sql));
        const auto r =
            records::BuildExportFile(other.databasePath(), other.file(QStringLiteral("Export/out.mdb")),
                                     {ExportMode::Numbers, {}, "A001", "B001"});
        EXPECT_FALSE(r.ok) << sql;
        EXPECT_TRUE(r.sourceFailed) << sql;
        EXPECT_TRUE(r.error.startsWith(db::kForeignSchemaText)) << r.error.toStdString();
        EXPECT_EQ(filesIn(other.file(QStringLiteral("Export"))), QStringList()) << sql;
    }
    dbtest::changeAsAnotherProgram(rt.databasePath(), QStringLiteral("ANALYZE"));
    ASSERT_TRUE(build({ExportMode::Numbers, {}, "A001", "B001"}).ok);
    openLook(QStringLiteral("look"), target());
    QStringList objects;
    QSqlQuery q(db::Database(QStringLiteral("look")));
    ASSERT_TRUE(q.exec(QStringLiteral("select type, name, sql from sqlite_master order by rowid")));
    while (q.next())
        objects << q.value(0).toString() + u' ' + q.value(1).toString() + u' ' + q.value(2).toString();
    db::RemoveDatabase(QStringLiteral("look"));
    QStringList ours;
    for (const db::SchemaObject& o : db::SchemaObjects())
        ours << o.type + u' ' + o.name + u' ' + o.sql;
    // The file makes its tables before its indexes; the objects are the same.
    objects.sort();
    ours.sort();
    EXPECT_EQ(objects, ours);
}

// The tests go over in pieces of samples: an export of many samples holds each of them whole, as one
// of a few does.
TEST_F(ExportBuild, ManySamplesGoOverWholeInPieces) {
    dbtest::changeAsAnotherProgram(
        rt.databasePath(),
        QStringLiteral(
            "with recursive c(i) as (select 1 union all select i + 1 from c where i < 450) "
            "insert into TestMain (Id, UnitNo, TestNo, [No], Age_Int, Dates) select 100 + i, '01', "
            "printf('M%04d', i), 'S', 28, '2026-04-01' from c;"
            "insert into TestNo (TestMain_Id, ExperimentNo, MaxDot) select Id, e.n, Id + e.n / 10.0 from TestMain, "
            "(select 1 as n union all select 2) e where Id > 100;"
            "insert into OriginalData select t.TestMain_Id, t.ExperimentNo, p.n * 0.2, t.TestMain_Id * 10 + p.n, "
            "NULL, NULL from TestNo t, (select 1 as n union all select 2 union all select 3) p "
            "where t.TestMain_Id > 100;"
            // Samples without specimens and gaps in the Ids between the pieces.
            "delete from TestNo where TestMain_Id % 7 = 0 and TestMain_Id > 100;"
            "delete from OriginalData where TestMain_Id % 7 = 0 and TestMain_Id > 100;"
            "delete from TestMain where Id % 11 = 0 and Id > 100;"));
    const auto r = build({ExportMode::Numbers, {}, "M0001", "M9999"});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    openLook(QStringLiteral("db"), rt.databasePath());
    const QString inRange = QStringLiteral(" where TestMain_Id in (select Id from TestMain where TestNo like 'M%')");
    const QString samples = columnOf(QStringLiteral("db"), QStringLiteral("select count(*) from TestMain where TestNo like 'M%'"));
    const QString specimens = columnOf(QStringLiteral("db"), QStringLiteral("select count(*) from TestNo") + inRange);
    const QString points = columnOf(QStringLiteral("db"), QStringLiteral("select count(*) from OriginalData") + inRange);
    const QString sum = columnOf(QStringLiteral("db"), QStringLiteral("select total(LoadValue) from OriginalData") + inRange);
    db::RemoveDatabase(QStringLiteral("db"));
    ASSERT_GT(samples.toInt(), 400);
    EXPECT_EQ(QString::number(r.samples), samples);
    EXPECT_EQ(QString::number(r.specimens), specimens);
    EXPECT_EQ(QString::number(r.points), points);
    openLook(QStringLiteral("look"), target());
    EXPECT_EQ(columnOf(QStringLiteral("look"), QStringLiteral("select total(LoadValue) from OriginalData")), sum);
    // No specimen without its sample, no point without its specimen.
    EXPECT_EQ(columnOf(QStringLiteral("look"),
                       QStringLiteral("select count(*) from TestNo where TestMain_Id not in (select Id from TestMain)")),
              QStringLiteral("0"));
    EXPECT_EQ(columnOf(QStringLiteral("look"),
                       QStringLiteral("select count(*) from OriginalData o where not exists (select 1 from TestNo t "
                                      "where t.TestMain_Id = o.TestMain_Id and t.ExperimentNo = o.ExperimentNo)")),
              QStringLiteral("0"));
    db::RemoveDatabase(QStringLiteral("look"));
}

// A trimmed copy kept a sample row without a test number or date in every range export (the deleting
// statements compare it with nothing); the built file leaves it out with its test.
TEST_F(ExportBuild, ASampleWithoutNumberOrDateGoesWithNoRange) {
    rt.connect();
    dbtest::exec(
        QStringLiteral("insert into TestMain (Id, UnitNo, TestNo, [No], Age_Int) values (20, '01', NULL, "
                       "'NULL-SAMPLE-4713', 28)"));
    dbtest::exec(
        QStringLiteral("insert into TestNo (TestMain_Id, ExperimentNo, MaxDot) values (20, 1, 1.5)"));
    db::CloseDatabase(db::kMainConnection);
    for (const ExportSelection& sel : {ExportSelection{ExportMode::Numbers, {}, "A001", "B001"},
                                       ExportSelection{ExportMode::Dates, {}, "2026-03-01", "2026-03-05"}}) {
        ASSERT_TRUE(build(sel).ok);
        EXPECT_EQ(sampleIds(target(), QStringLiteral("TestMain")), QStringLiteral("1,2,3,4,5,6"));
        EXPECT_FALSE(rt.read(QStringLiteral("Export/out.mdb")).contains("NULL-SAMPLE-4713"));
    }
}

// A row the table's checks would refuse today (written by an older program or another tool) goes
// over as the database holds it, as in a copy of the file, instead of failing the export.
TEST_F(ExportBuild, TakesARowAsTheDatabaseHoldsIt) {
    rt.connect();
    dbtest::exec(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
    dbtest::exec(QStringLiteral("update TestMain set Dates = '2026/03/01' where Id = 1"));
    dbtest::exec(
        QStringLiteral("update TestNo set MaxDot = 'n/a' where TestMain_Id = 1 and ExperimentNo = 2"));
    db::CloseDatabase(db::kMainConnection);
    const auto r = build({ExportMode::Ticked, "0,1,0", {}, {}});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    openLook(QStringLiteral("look"), target());
    EXPECT_EQ(columnOf(QStringLiteral("look"), QStringLiteral("select Dates from TestMain")),
              QStringLiteral("2026/03/01"));
    EXPECT_EQ(
        columnOf(QStringLiteral("look"), QStringLiteral("select MaxDot from TestNo order by ExperimentNo")),
        QStringLiteral("301.1,n/a"));
    db::RemoveDatabase(QStringLiteral("look"));
}

TEST_F(ExportBuild, LeavesTheDatabaseUnchangedAndReportsProgress) {
    const QByteArray before = rt.read(QStringLiteral("db/Press1.mdb"));
    records::StepProgress progress;
    ASSERT_TRUE(records::BuildExportFile(rt.databasePath(), target(), {ExportMode::Ticked, "0,1,0", {}, {}},
                                         &progress)
                    .ok);
    EXPECT_EQ(progress.permille(), 1000);
    EXPECT_EQ(rt.read(QStringLiteral("db/Press1.mdb")), before);
}

TEST_F(ExportBuild, AFailureLeavesNoFileAndKeepsAnEarlierOne) {
    rt.write(QStringLiteral("Export/out.mdb"), "an earlier export of this name");
    struct Case {
        const char* what;
        std::function<void()> arrange, undo;
        QString errorPart;
    };
    const QString exportDir = rt.file(QStringLiteral("Export"));
    QList<Case> cases = {
        {"disk full", [] {}, [] {}, QString()},
        {"database missing", [&] { QFile::rename(rt.databasePath(), rt.databasePath() + ".away"); },
         [&] { QFile::rename(rt.databasePath() + ".away", rt.databasePath()); },
         QStringLiteral("数据库文件不存在")},
        {"not a database",
         [&] {
             QFile::rename(rt.databasePath(), rt.databasePath() + ".away");
             rt.write("db/Press1.mdb", "text");
         },
         [&] {
             QFile::remove(rt.databasePath());
             QFile::rename(rt.databasePath() + ".away", rt.databasePath());
         },
         QString()},
        {"no export folder", [&] { QDir(exportDir).rename(exportDir, exportDir + ".away"); },
         [&] { QDir().rename(exportDir + ".away", exportDir); }, QStringLiteral("导出文件夹不存在")},
    };
    if (permissionsBindUs())
        cases.append(
            {"read-only export folder",
             [&] { QFile::setPermissions(exportDir, QFileDevice::ReadOwner | QFileDevice::ExeOwner); },
             [&] {
                 QFile::setPermissions(exportDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
             },
             QStringLiteral("不能写入")});
    else
        std::printf("(root: the read-only folder is shown by the command-line test as another user)\n");
    for (const Case& c : cases) {
        c.arrange();
        records::ExportResult r;
        if (QLatin1String(c.what) == QLatin1String("disk full")) {
            FileSizeLimit full(8192);
            r = build({ExportMode::Numbers, {}, "A001", "B001"});
        } else {
            r = build({ExportMode::Numbers, {}, "A001", "B001"});
        }
        c.undo();
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_FALSE(r.error.isEmpty()) << c.what;
        if (!c.errorPart.isEmpty()) {
            EXPECT_TRUE(r.error.contains(c.errorPart)) << c.what << ": " << r.error.toStdString();
        }
        EXPECT_EQ(filesIn(exportDir), QStringList{QStringLiteral("out.mdb")}) << c.what;
        EXPECT_EQ(rt.read(QStringLiteral("Export/out.mdb")), QByteArray("an earlier export of this name"))
            << c.what;
    }
}

} // namespace
