// The maintenance functions on a records server: the export file built from the server's rows (the
// same file as from the SQLite file of the same records), the day's backup with pg_dump and a restore,
// the cleanup with the server's roles, verify on the server, and the commands that make the server's
// tables and move a workstation's file onto it.
#include "RecordsFixture.h"
#include "ThrowawayServer.h"

#include "Backup.h"
#include "Cleanup.h"
#include "Clock.h"
#include "ExportBuilder.h"
#include "Migrate.h"
#include "RecordsCommand.h"
#include "TestDatabase.h"
#include "totalvar.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace rectest;
using records::ExportMode;
using records::ExportSelection;
using testsupport::ThrowawayServer;

namespace {

struct Outcome {
    int rc = 0;
    QString out, err;
};

Outcome run(const QString& appDir, const QStringList& args) {
    Outcome r;
    QTextStream out(&r.out), err(&r.err);
    r.rc = records::RunRecordsCommand(QStringList{QStringLiteral("quarnel")} + args, appDir, out, err);
    return r;
}

QString onServer(const dbtest::EngineRuntime& rt, const QString& sql) {
    return ThrowawayServer::shared().column(sql, rt.address().database);
}

class ServerRecords : public ::testing::Test {
protected:
    ServerRecordsRuntime rt;
    platform::ManualClock clock{QDateTime(QDate(2026, 3, 21), QTime(22, 29, 59))};
    void SetUp() override {
        rt.activate();
        platform::setClock(&clock);
    }
    void TearDown() override { platform::setClock(nullptr); }
};

TEST_F(ServerRecords, TheExportFileFromTheServersRowsIsTheFilesExport) {
    RecordsRuntime file;
    const ExportSelection selections[] = {
        {ExportMode::Ticked, QStringLiteral("0,1,3,0"), {}, {}},
        {ExportMode::Ticked, QStringLiteral("0,0"), {}, {}},
        {ExportMode::Numbers, {}, QStringLiteral("a001"), QStringLiteral("A100")},
        {ExportMode::Dates, {}, QStringLiteral("2026-03-02"), QStringLiteral("2026-3-4")},
    };
    int n = 0;
    for (const ExportSelection& sel : selections) {
        const QString fromFile = file.file(QStringLiteral("Export/file%1.mdb").arg(n));
        const QString fromServer = rt.file(QStringLiteral("Export/server%1.mdb").arg(n++));
        const records::ExportResult a = records::BuildExportFile(file.databasePath(), fromFile, sel);
        ASSERT_TRUE(a.ok) << a.error.toStdString();
        db::LinkTarget server;
        server.engine = db::Engine::PostgreSQL;
        server.server = rt.address();
        const records::ExportResult b = records::BuildExportFile(server, fromServer, sel);
        ASSERT_TRUE(b.ok) << b.error.toStdString();
        EXPECT_EQ(b.samples, a.samples);
        EXPECT_EQ(b.points, a.points);
        EXPECT_TRUE(db::IsLockedFile(fromServer));
        const QStringList x = tableDump(fromFile), y = tableDump(fromServer);
        ASSERT_EQ(x.size(), y.size());
        for (qsizetype i = 0; i < x.size(); ++i)
            EXPECT_EQ(y[i].toStdString(), x[i].toStdString()) << sel.idList.toStdString() << sel.from.toStdString();
    }
    // Through the command, as a scheduled job runs it: the link names the server.
    const Outcome r = run(rt.path(), {QStringLiteral("--export-numbers"), QStringLiteral("A001"), QStringLiteral("A100")});
    EXPECT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(sampleIds(rt.file(QStringLiteral("Export/A001~A100.mdb")), QStringLiteral("TestMain")),
              QStringLiteral("1,2,3,4"));
    // A server that cannot be reached leaves no file.
    rt.write(QStringLiteral("DBLink.udl"), "[Link]\nDriver=QPSQL\nHost=127.0.0.1\nPort=1\nDatabase=x\nUser=y\n");
    const Outcome refused = run(rt.path(), {QStringLiteral("--export-numbers"), QStringLiteral("B"), QStringLiteral("C")});
    EXPECT_EQ(refused.rc, 1);
    EXPECT_TRUE(refused.err.startsWith(records::kExportConnectFailedText)) << refused.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(rt.file(QStringLiteral("Export/B~C.mdb"))));
}

TEST_F(ServerRecords, TheDaysBackupIsADumpAndARestorePutsItBack) {
    const Outcome first = run(rt.path(), {QStringLiteral("--backup")});
    ASSERT_EQ(first.rc, 0) << first.err.toStdString();
    const QString day = rt.file(QStringLiteral("bak/Press120260321.dump"));
    ASSERT_TRUE(QFileInfo(day).size() > 0);
    // A second backup of the day: the first steps aside, never overwritten.
    ASSERT_EQ(run(rt.path(), {QStringLiteral("--backup")}).rc, 0);
    EXPECT_EQ(filesIn(rt.file(QStringLiteral("bak"))).size(), 2);

    // Tests lost after the backup (a cleanup of the wrong range), then the backup put back.
    ThrowawayServer::shared().exec(QStringLiteral("DELETE FROM TestNo; DELETE FROM OriginalData; DELETE FROM TestMain"),
                                   rt.address().database);
    clock.advance(3600 * 1000);
    const Outcome restored = run(rt.path(), {QStringLiteral("--restore"), day});
    ASSERT_EQ(restored.rc, 0) << restored.err.toStdString();
    EXPECT_EQ(onServer(rt, QStringLiteral("select count(*) from TestNo")), QStringLiteral("13"));
    EXPECT_EQ(onServer(rt, QStringLiteral("select count(*) from OriginalData")), QStringLiteral("52"));
    // What stood before the restore was backed up first; the roles hold again, and new Ids follow.
    EXPECT_EQ(filesIn(rt.file(QStringLiteral("bak"))).size(), 3);
    EXPECT_EQ(onServer(rt, QStringLiteral("select has_table_privilege('quarnel_operator', 'testmain', 'DELETE')")),
              QStringLiteral("false"));
    QString error;
    ASSERT_TRUE(db::OpenDatabase(db::kMainConnection, rt.file(QStringLiteral("DBLink.udl")), &error))
        << error.toStdString();
    const auto id = db::AppendTestMain(db::kMainConnection,
                                       {"01", "NEW", "S", "01", "HNT150", 1, QDate(2026, 3, 21)}, &error);
    ASSERT_TRUE(id) << error.toStdString();
    EXPECT_EQ(*id, 9);
    db::CloseAllDatabases();
    // A file that is no dump of ours changes nothing.
    rt.write(QStringLiteral("bak/other.dump"), "not a dump");
    EXPECT_EQ(run(rt.path(), {QStringLiteral("--restore"), rt.file(QStringLiteral("bak/other.dump"))}).rc, 1);
    EXPECT_EQ(onServer(rt, QStringLiteral("select count(*) from TestMain")), QStringLiteral("9"));
}

TEST_F(ServerRecords, ACleanupRunsAsTheAdministratorAndIsRefusedToAnOperator) {
    records::CleanupResult r = records::CleanRange(rt.path(), records::CleanupMode::TestNumbers,
                                                   QStringLiteral("A001"), QStringLiteral("A100"), clock.now());
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(r.backupPath));
    EXPECT_TRUE(r.backupPath.endsWith(QLatin1String(".dump")));
    EXPECT_EQ(onServer(rt, QStringLiteral("select string_agg(TestNo::text, ',' order by Id) from TestMain")),
              QStringLiteral("A101,B001,2026/118,Z-OUTSIDE-4711"));
    EXPECT_EQ(onServer(rt, QStringLiteral("select count(*) from OriginalData where TestMain_Id <= 4")), QStringLiteral("0"));
    EXPECT_NE(onServer(rt, QStringLiteral("select coalesce(last_vacuum, last_autovacuum)::text from pg_stat_user_tables "
                                         "where relname = 'testmain'")),
              QString());

    // An operator's workstation: the backup is taken, the server refuses the deletion, nothing goes.
    rt.linkAs(QStringLiteral("quarnel_test_op"), db::kOperatorRole);
    clock.advance(60 * 1000);
    r = records::CleanRange(rt.path(), records::CleanupMode::SampleNumbers, QStringLiteral("S1"),
                            QStringLiteral("S5"), clock.now());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QStringLiteral("没有权限"))) << r.error.toStdString();
    EXPECT_EQ(onServer(rt, QStringLiteral("select count(*) from TestMain")), QStringLiteral("4"));
    EXPECT_EQ(onServer(rt, QStringLiteral("select count(*) from TestNo")), QStringLiteral("6"));
}

TEST_F(ServerRecords, VerifyReadsTheServer) {
    Outcome r = run(rt.path(), {QStringLiteral("--verify")});
    EXPECT_EQ(r.rc, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(rt.address().url())) << r.out.toStdString();
    ThrowawayServer::shared().exec(QStringLiteral("UPDATE TestNo SET MaxDot = 999 WHERE Id = 3"), rt.address().database);
    r = run(rt.path(), {QStringLiteral("--verify")});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.out.contains(QStringLiteral("TestNo Id=3 检测编号=A01"))) << r.out.toStdString();
    // The same by the server's address.
    r = run(rt.path(), {QStringLiteral("--verify"), rt.address().url()});
    EXPECT_EQ(r.rc, 1);
}

TEST_F(ServerRecords, TheDatabaseIsMadeOnceAndOnlyWithTheCLocale) {
    auto& server = ThrowawayServer::shared();
    testsupport::ServerLogin fresh = server.freshDatabase(false);
    fresh.database += QStringLiteral("_new"); // not there yet: the command makes it
    Outcome r = run(rt.path(), {QStringLiteral("--create-database"), fresh.url()});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(server.column(QStringLiteral("select datctype from pg_database where datname = '%1'").arg(fresh.database),
                            QString()),
              QStringLiteral("C"));
    EXPECT_EQ(server.column(QStringLiteral("select count(*) from Base_PMItem"), fresh.database), QStringLiteral("7"));
    r = run(rt.path(), {QStringLiteral("--create-database"), fresh.url()});
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("没有改动"))) << r.out.toStdString();
    // A database of the server's default locale would fold and sort codes otherwise than the file.
    server.exec(QStringLiteral("CREATE DATABASE otherlocale_%1 TEMPLATE template0 LC_COLLATE 'C.UTF-8' LC_CTYPE 'C.UTF-8'")
                    .arg(::getpid()));
    testsupport::ServerLogin other = fresh;
    other.database = QStringLiteral("otherlocale_%1").arg(::getpid());
    r = run(rt.path(), {QStringLiteral("--create-database"), other.url()});
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("C.UTF-8"))) << r.err.toStdString();
    EXPECT_EQ(run(rt.path(), {QStringLiteral("--create-database"), QStringLiteral("postgresql://x:pw@h/d")}).rc, 2);
}

TEST_F(ServerRecords, AMigrationCopiesAFileWholeAndMergesASecond) {
    RecordsRuntime first;
    auto& server = ThrowawayServer::shared();
    const testsupport::ServerLogin target = server.login(server.freshDatabase(true), QStringLiteral("quarnel_test_admin"),
                                                         db::kAdministratorRole);
    {
        // The lab's own rules and settings, not the delivered ones: they go over too.
        first.connect();
        QSqlQuery own(db::Database(db::kMainConnection));
        ASSERT_TRUE(own.exec(QStringLiteral("update PMItem_Rule set RoundStep = 5, Seismic = 1 where PMItemNo = 'GJ20'")));
        ASSERT_TRUE(own.exec(QStringLiteral("update Lab_Setting set Value = '02' where Name = 'LabUnitNo'")));
        own.finish();
        db::CloseAllDatabases();
    }
    const Outcome before = run(first.path(), {QStringLiteral("--verify")});
    ASSERT_EQ(before.rc, 0);
    Outcome r = run(first.path(), {QStringLiteral("--migrate"), target.url()});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    // Every table as in the file, Ids kept: every value the same (numbers compared as the doubles they are).
    const QString sql = QStringLiteral("select * from %1 order by %2");
    const struct {
        const char *table, *order;
    } tables[] = {
        {"TestMain", "Id"},
        {"TestNo", "Id"},
        {"OriginalData", "TestMain_Id, ExperimentNo, PlayTime"},
        {"Base_COMPA", "Id"},
        {"Base_PMItem", "PMItemNo"},
        {"JCTYPE_PMITem", "jcno, PMItemNo"},
        {"PMItem_Rule", "PMItemNo"},
        {"Lab_Setting", "Name"},
    };
    ASSERT_TRUE(db::OpenServerDatabase(QStringLiteral("server"), {target.host, target.port, target.database, target.user}));
    ASSERT_TRUE(db::OpenDatabaseFileReadOnly(QStringLiteral("look"), first.databasePath()));
    auto rows = [](const QString& connection, const QString& q) {
        QSqlQuery query(db::Database(connection));
        EXPECT_TRUE(query.exec(q)) << q.toStdString();
        QStringList out;
        while (query.next()) {
            QStringList fields;
            for (int i = 0; i < query.record().count(); ++i) {
                const QVariant v = query.value(i);
                fields << (v.isNull() ? QStringLiteral("NULL")
                           : v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 17)
                                                             : v.toString());
            }
            out << fields.join(u'|');
        }
        return out;
    };
    for (const auto& t : tables) {
        const QString q = sql.arg(QLatin1String(t.table), QLatin1String(t.order));
        const QStringList inFile = rows(QStringLiteral("look"), q);
        EXPECT_FALSE(inFile.isEmpty()) << t.table;
        EXPECT_EQ(rows(QStringLiteral("server"), q), inFile) << t.table;
    }
    db::RemoveDatabase(QStringLiteral("look"));
    db::RemoveDatabase(QStringLiteral("server"));
    r = run(first.path(), {QStringLiteral("--verify"), target.url()});
    EXPECT_EQ(r.rc, 0) << r.out.toStdString();

    // A second workstation's file: sample A001/S1/28 is on both (merged); its specimen 1 has another
    // result there (reported, the server's kept), specimen 3 is new; one sample only it has.
    RecordsRuntime second;
    second.connect();
    QSqlQuery q(db::Database(db::kMainConnection));
    // (Its sample A001 is spelled a001 there: one test number all the same.)
    for (const char* s : {"delete from TestMain where Id > 1", "delete from TestNo where TestMain_Id > 1",
                          "delete from OriginalData where TestMain_Id > 1", "update TestMain set TestNo = 'a001'"})
        ASSERT_TRUE(q.exec(QString::fromLatin1(s)));
    q.finish();
    QString error;
    ASSERT_TRUE(q.exec(QStringLiteral("update TestNo set MaxDot = 250, encryption = '%1' where TestMain_Id = 1 and "
                                      "ExperimentNo = 1")
                           .arg(db::ResultDigest(250))));
    // Specimen 2 differs in a column without a digest: reported all the same.
    ASSERT_TRUE(q.exec(QStringLiteral("update TestNo set Area = 1 where TestMain_Id = 1 and ExperimentNo = 2")));
    db::SpecimenRow extra;
    extra.TestMain_Id = 1;
    extra.ExperimentNo = 3;
    extra.PlayTime = QDateTime(QDate(2026, 3, 1), QTime(11, 0));
    extra.MaxDot = 260;
    ASSERT_TRUE(db::SaveSpecimen(db::kMainConnection, extra, {CurvePoint{0, 1, {}, {}}, CurvePoint{0.2, 2, {}, {}}}, &error));
    const auto own = db::AppendTestMain(db::kMainConnection, {"01", "W2-1", "S", "01", "HNT150", 7, QDate(2026, 3, 9)});
    ASSERT_TRUE(own);
    ASSERT_TRUE(db::SaveSpecimen(db::kMainConnection, [&] {
        db::SpecimenRow s;
        s.TestMain_Id = *own;
        s.ExperimentNo = 1;
        s.PlayTime = QDateTime(QDate(2026, 3, 9), QTime(8, 0));
        s.MaxDot = 33;
        return s;
    }(), {CurvePoint{0, 5, {}, {}}}, &error));
    db::CloseAllDatabases();
    r = run(second.path(), {QStringLiteral("--migrate"), target.url()});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("检测编号=a001 样品编号=S1 试块序号=1"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("检测编号=a001 样品编号=S1 试块序号=2"))) << r.out.toStdString();
    // Sample 1 merged with specimen 3 added; the second file's own sample keeps its Id.
    EXPECT_EQ(server.column(QStringLiteral("select ExperimentNo || '=' || MaxDot from TestNo where TestMain_Id = 1 "
                                           "order by ExperimentNo"),
                            target.database),
              QStringLiteral("1=301.1,2=301.2,3=260"));
    EXPECT_EQ(server.column(QStringLiteral("select Id from TestMain where TestNo = 'w2-1'"), target.database),
              QStringLiteral("9"));
    EXPECT_EQ(server.column(QStringLiteral("select count(*) from OriginalData where TestMain_Id = 9"), target.database),
              QStringLiteral("1"));
    // The curve of a specimen the server kept stays the server's: the file's points of it are left out.
    EXPECT_EQ(server.column(QStringLiteral("select ExperimentNo || ':' || count(*) from OriginalData where TestMain_Id = 1 "
                                           "group by ExperimentNo order by ExperimentNo"),
                            target.database),
              QStringLiteral("1:4,2:4,3:2"));
    EXPECT_EQ(run(first.path(), {QStringLiteral("--verify"), target.url()}).rc, 0);
    // Run again: everything is there already, nothing changes.
    r = run(second.path(), {QStringLiteral("--migrate"), target.url()});
    ASSERT_EQ(r.rc, 0) << r.err.toStdString();
    EXPECT_EQ(server.column(QStringLiteral("select count(*) from TestNo"), target.database), QStringLiteral("15"));
    EXPECT_EQ(server.column(QStringLiteral("select count(*) from OriginalData"), target.database),
              QString::number(13 * kPointsPerSpecimen + 3));

    // A file with a row changed behind the program's back is not carried over at all.
    second.connect();
    QSqlQuery tamper(db::Database(db::kMainConnection));
    ASSERT_TRUE(tamper.exec(QStringLiteral("update TestNo set MaxDot = 1 where TestMain_Id = %1").arg(*own)));
    tamper.finish();
    db::CloseAllDatabases();
    const QString points = server.column(QStringLiteral("select count(*) from OriginalData"), target.database);
    r = run(second.path(), {QStringLiteral("--migrate"), target.url()});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(server.column(QStringLiteral("select count(*) from OriginalData"), target.database), points);
}

} // namespace
