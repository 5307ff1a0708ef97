// The records server: link files and URLs, what a workstation sees when the server is unreachable,
// refuses its password, lacks our tables or has an older version, the roles the server enforces,
// two workstations creating the same sample at once, and a link lost in the middle of a save.
#include "DbFixture.h"
#include "ThrowawayServer.h"

#include "TestDatabase.h"
#include "ValueFormat.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <barrier>
#include <gtest/gtest.h>
#include <thread>

using namespace dbtest;
using testsupport::ServerLogin;
using testsupport::ThrowawayServer;

namespace {


db::TestMainRow sample(const QString& testNo, const QString& no = QStringLiteral("S1"), int age = 28) {
    return db::TestMainRow{QStringLiteral("01"), testNo, no, QStringLiteral("01"), QStringLiteral("HNT150"), age,
                           QDate(2024, 3, 1)};
}

QList<CurvePoint> curve(int n, double peak) {
    QList<CurvePoint> out;
    for (int i = 0; i < n; ++i)
        out.append(CurvePoint{i * 0.2, peak * i / n, std::nullopt, std::nullopt});
    return out;
}

db::SpecimenRow specimen(qint64 sampleId, int number, double maxDot) {
    db::SpecimenRow r;
    r.TestMain_Id = sampleId;
    r.ExperimentNo = number;
    r.PlayTime = QDateTime(QDate(2024, 3, 1), QTime(10, number % 60));
    r.MaxDot = maxDot;
    return r;
}

QString count(const QString& connection, const QString& sql) {
    QSqlQuery q(db::Database(connection));
    if (!q.exec(sql) || !q.next()) return QStringLiteral("error: ") + q.lastError().text();
    return q.value(0).toString();
}

} // namespace

TEST(ServerLinks, UrlsAndLinkFilesNameTheServer) {
    const struct {
        const char* url;
        bool ok;
        db::ServerAddress expected;
    } cases[] = {
        {"postgresql://press1@lab-server:5433/quarnel", true, {"lab-server", 5433, "quarnel", "press1"}},
        {"postgres://press1@10.0.0.5/records", true, {"10.0.0.5", 5432, "records", "press1"}},
        {"postgresql://[::1]:6000/quarnel", true, {"::1", 6000, "quarnel", ""}},
        {"postgresql:///quarnel", true, {"", 5432, "quarnel", ""}},
        {"postgresql://press1:secret@lab/quarnel", false, {}},
        {"postgresql://lab/", false, {}},
        {"postgresql://lab:99999/quarnel", false, {}},
        {"postgresql://lab/quarnel?sslmode=disable", false, {}},
        {"db/Press1.mdb", false, {}},
    };
    for (const auto& c : cases) {
        QString error;
        const auto a = db::ParseServerUrl(QString::fromUtf8(c.url), &error);
        ASSERT_EQ(a.has_value(), c.ok) << c.url << " " << error.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(error.isEmpty()) << c.url;
            continue;
        }
        EXPECT_EQ(*a, c.expected) << c.url;
        EXPECT_EQ(db::ParseServerUrl(a->url()), a) << a->url().toStdString();
    }
    DbRuntime rt(false);
    const QString link = rt.file(QStringLiteral("DBLink.udl"));
    ASSERT_TRUE(db::WriteServerLinkFile(link, {"lab-server", 5433, "quarnel", "press1"}));
    const auto target = db::ReadLinkFile(link);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->engine, db::Engine::PostgreSQL);
    EXPECT_EQ(target->server.url(), QStringLiteral("postgresql://press1@lab-server:5433/quarnel"));
    EXPECT_FALSE(rt.read(QStringLiteral("DBLink.udl")).contains("Password"));
    // A password written into the file by hand is refused, not used.
    rt.write(QStringLiteral("DBLink.udl"), rt.read(QStringLiteral("DBLink.udl")) + "Password=secret\n");
    QString error;
    EXPECT_FALSE(db::ReadLinkFile(link, &error));
    EXPECT_TRUE(error.contains(QLatin1String("pgpass"))) << error.toStdString();
    rt.write(QStringLiteral("DBLink.udl"), "[Link]\nDriver=QODBC\nDatabase=x\n");
    EXPECT_FALSE(db::ReadLinkFile(link, &error));
}

TEST(ServerConnect, BadServersAreRefusedPromptlyWithWhatIsWrong) {
    auto& server = ThrowawayServer::shared();
    const ServerLogin good = server.login(server.freshDatabase(true), QStringLiteral("quarnel_test_op"),
                                          db::kOperatorRole);
    const ServerLogin empty = server.login(server.freshDatabase(false), QStringLiteral("quarnel_test_op"),
                                           db::kOperatorRole);
    const ServerLogin older = server.login(server.freshDatabase(true), QStringLiteral("quarnel_test_op"),
                                           db::kOperatorRole);
    server.exec(QStringLiteral("UPDATE SchemaVersion SET Version = 0"), older.database);
    ServerLogin wrongPassword =
        server.login(good, QStringLiteral("quarnel_test_wrongpw"), db::kOperatorRole, /*wrongPassword=*/true);
    ServerLogin nobody = good;
    nobody.port = 1; // nothing listens there
    ServerLogin noDatabase = good;
    noDatabase.database = QStringLiteral("no_such_records");
    const struct {
        ServerLogin login;
        const char* says;
    } cases[] = {
        {nobody, "无法连接数据库服务器"},
        {wrongPassword, "密码"},
        {noDatabase, "没有这个数据库"},
        {empty, "没有本程序的数据表"},
        {older, "第 0 版"},
    };
    for (const auto& c : cases) {
        QElapsedTimer t;
        t.start();
        QString error;
        EXPECT_FALSE(db::OpenServerDatabase(db::kMainConnection, c.login.address(), &error)) << c.says;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
        EXPECT_FALSE(db::IsOpen(db::kMainConnection));
        EXPECT_LT(t.elapsed(), 15000) << c.says;
    }
    QString error;
    EXPECT_TRUE(db::OpenServerDatabase(db::kMainConnection, good.address(), &error)) << error.toStdString();
    db::CloseAllDatabases();

    // Through the main window's connect: the Part's message with the server's address, and why.
    DbRuntime rt(false);
    ASSERT_TRUE(db::WriteServerLinkFile(rt.file(QStringLiteral("DBLink.udl")), empty.address()));
    QString shown;
    ASSERT_FALSE(db::OpenDatabase(db::kMainConnection, rt.file(QStringLiteral("DBLink.udl")), &shown));
    EXPECT_EQ(db::ConnectFailedText(empty.address().url()),
              QStringLiteral("无法连接数据库，请检测数据库") + empty.address().url() + QStringLiteral(" 是否存在！"));
}

TEST(ServerRoles, TheServerRefusesAnOperatorsCleanupAndInstitutionEdit) {
    auto& server = ThrowawayServer::shared();
    const ServerLogin database = server.freshDatabase(true);
    const ServerLogin op = server.login(database, QStringLiteral("quarnel_test_op"), db::kOperatorRole);
    const ServerLogin admin = server.login(database, QStringLiteral("quarnel_test_admin"), db::kAdministratorRole);
    QString error;
    ASSERT_TRUE(db::OpenServerDatabase(db::kMainConnection, op.address(), &error)) << error.toStdString();
    // What an operator does every day: a sample, a test with its points, the detail list's columns.
    const auto id = db::AppendTestMain(db::kMainConnection, sample(QStringLiteral("A001")), &error);
    ASSERT_TRUE(id) << error.toStdString();
    ASSERT_TRUE(db::SaveSpecimen(db::kMainConnection, specimen(*id, 1, 31.5), curve(10, 31.5), &error))
        << error.toStdString();
    QSqlQuery q(db::Database(db::kMainConnection));
    EXPECT_TRUE(q.exec(QStringLiteral("update TestNo set Area = 22500, GaugeLength = 5 where TestMain_Id = ") +
                       QString::number(*id)))
        << q.lastError().text().toStdString();

    // A cleanup (all three statements, one transaction) and an institution edit: refused, nothing gone.
    EXPECT_FALSE(db::RunStatements(db::kMainConnection,
                                   {{31, {"A001", "A100"}}, {32, {"A001", "A100"}}, {33, {"A001", "A100"}}},
                                   &error));
    EXPECT_TRUE(error.contains(QStringLiteral("没有权限"))) << error.toStdString();
    EXPECT_EQ(count(db::kMainConnection, QStringLiteral("select count(*) from TestNo")), QStringLiteral("1"));
    EXPECT_EQ(count(db::kMainConnection, QStringLiteral("select count(*) from OriginalData")), QStringLiteral("10"));
    for (const char* sql : {"update Base_COMPA set UnitName = 'x' where UnitNo = '01'",
                            "insert into Base_COMPA (Id, UnitNo, UnitName) values (9, '09', 'x')",
                            "delete from Base_COMPA", "update TestNo set MaxDot = 99", "delete from TestMain",
                            "VACUUM TestNo"}) {
        QSqlQuery refused(db::Database(db::kMainConnection));
        const bool ran = refused.exec(QString::fromLatin1(sql));
        // VACUUM by another than the owner only warns and does nothing; everything else is an error.
        if (QByteArray(sql).startsWith("VACUUM")) continue;
        EXPECT_FALSE(ran) << sql;
        EXPECT_TRUE(db::DatabaseErrorText(refused.lastError()).contains(QStringLiteral("没有权限"))) << sql;
    }
    db::CloseAllDatabases();

    // The administrator may.
    ASSERT_TRUE(db::OpenServerDatabase(db::kMainConnection, admin.address(), &error)) << error.toStdString();
    EXPECT_TRUE(db::RunStatements(db::kMainConnection,
                                  {{31, {"A001", "A100"}}, {32, {"A001", "A100"}}, {33, {"A001", "A100"}}}, &error))
        << error.toStdString();
    QSqlQuery edit(db::Database(db::kMainConnection));
    EXPECT_TRUE(edit.exec(QStringLiteral("update Base_COMPA set UnitName = 'x' where UnitNo = '01'")));
    EXPECT_EQ(count(db::kMainConnection, QStringLiteral("select count(*) from OriginalData")), QStringLiteral("0"));
}

TEST(ServerConcurrency, TwoWorkstationsCreatingOneSampleShareOneRow) {
    auto& server = ThrowawayServer::shared();
    const ServerLogin op =
        server.login(server.freshDatabase(true), QStringLiteral("quarnel_test_op"), db::kOperatorRole);
    constexpr int kRounds = 30;
    std::barrier start(2);
    std::atomic<int> failures{0};
    qint64 ids[2][kRounds] = {};
    auto workstation = [&](int w) {
        const QString connection = QStringLiteral("workstation%1").arg(w);
        QString error;
        if (!db::OpenServerDatabase(connection, op.address(), &error)) {
            ++failures;
            start.arrive_and_drop();
            return;
        }
        for (int i = 0; i < kRounds; ++i) {
            start.arrive_and_wait();
            // Each round a sample neither has seen; the second spells it in other case.
            const QString testNo = w ? QStringLiteral("r%1-a") : QStringLiteral("R%1-A");
            const auto id = db::AppendTestMain(connection, sample(testNo.arg(i)), &error);
            if (!id) {
                ++failures;
                continue;
            }
            ids[w][i] = *id;
            // Both store a specimen into it: numbers 1 and 2.
            if (!db::SaveSpecimen(connection, specimen(*id, w + 1, 30 + w), curve(20, 30 + w), &error)) ++failures;
        }
        db::RemoveDatabase(connection);
    };
    std::thread a(workstation, 0), b(workstation, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    for (int i = 0; i < kRounds; ++i)
        EXPECT_EQ(ids[0][i], ids[1][i]) << "round " << i;
    EXPECT_EQ(server.column(QStringLiteral("select count(*) from TestMain"), op.database), QString::number(kRounds));
    EXPECT_EQ(server.column(QStringLiteral("select count(*) from TestNo"), op.database), QString::number(2 * kRounds));
    // Every specimen's points are its own: 20 each, its own peak.
    // (curve(20, peak) ends at peak * 19 / 20; specimen 1 peaks at 30, specimen 2 at 31.)
    EXPECT_EQ(server.column(QStringLiteral("select count(*) from (select TestMain_Id, ExperimentNo from OriginalData "
                                           "group by 1, 2 having count(*) = 20 and "
                                           "max(LoadValue) = (29 + ExperimentNo) * 19 / 20.0) x"),
                            op.database),
              QString::number(2 * kRounds));
}

TEST(ServerConcurrency, ASpecimenIsStoredOnceWithItsPoints) {
    auto& server = ThrowawayServer::shared();
    const ServerLogin op =
        server.login(server.freshDatabase(true), QStringLiteral("quarnel_test_op"), db::kOperatorRole);
    QString error;
    ASSERT_TRUE(db::OpenServerDatabase(db::kMainConnection, op.address(), &error));
    const auto id = db::AppendTestMain(db::kMainConnection, sample(QStringLiteral("A1")));
    ASSERT_TRUE(id);
    ASSERT_TRUE(db::SaveSpecimen(db::kMainConnection, specimen(*id, 3, 40), curve(600, 40), &error));
    // Another workstation that checked before the first stored: its save is refused whole.
    EXPECT_FALSE(db::SaveSpecimen(db::kMainConnection, specimen(*id, 3, 41), curve(600, 41), &error));
    EXPECT_EQ(error, QStringLiteral("这个试块序号的试验已经保存过（可能由另一台工作站保存）。"));
    EXPECT_EQ(count(db::kMainConnection, QStringLiteral("select count(*) from OriginalData")), QStringLiteral("600"));
    EXPECT_EQ(count(db::kMainConnection, QStringLiteral("select max(LoadValue) < 40 from OriginalData")),
              QStringLiteral("true"));
    // A sample another workstation's cleanup took meanwhile: the test is not stored into nothing.
    EXPECT_FALSE(db::SaveSpecimen(db::kMainConnection, specimen(*id + 100, 1, 40), curve(600, 40), &error));
    EXPECT_EQ(error, QStringLiteral("样品记录已不在数据库中（可能刚被清理）。"));
    EXPECT_EQ(count(db::kMainConnection, QStringLiteral("select count(*) from OriginalData")), QStringLiteral("600"));
    db::CloseAllDatabases();
}

// A server of its own, stopped and started again while a workstation is connected, and a link cut in
// the middle of a save: the save fails at once with a clear text and stores nothing; the next save,
// with the server back, stores the test.
TEST(ServerLost, ASaveAgainstALostServerFailsCleanlyAndTheNextOneStores) {
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quarnel-pglost-XXXXXX"));
    testsupport::ThrowawayServer own;
    QString error;
    ASSERT_TRUE(own.start(folder.path(), &error)) << error.toStdString();
    struct StopAtEnd {
        testsupport::ThrowawayServer& s;
        ~StopAtEnd() { s.stop(); }
    } stopAtEnd{own};
    const ServerLogin op = own.login(own.freshDatabase(true), QStringLiteral("quarnel_test_op"), db::kOperatorRole);
    ASSERT_TRUE(db::OpenServerDatabase(db::kMainConnection, op.address(), &error)) << error.toStdString();
    const auto id = db::AppendTestMain(db::kMainConnection, sample(QStringLiteral("L1")), &error);
    ASSERT_TRUE(id) << error.toStdString();

    // The server goes away during the test and stays away: the save fails promptly, clearly.
    ASSERT_TRUE(own.stop(&error)) << error.toStdString();
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(db::SaveSpecimen(db::kMainConnection, specimen(*id, 1, 35), curve(600, 35), &error));
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_FALSE(error.isEmpty());
    // Back again: the window's next look-up connects anew, and the same connection stores the result.
    ASSERT_TRUE(own.restart(&error)) << error.toStdString();
    EXPECT_TRUE(db::RunStatement(9, db::kMainConnection, {"L1", "S1", "28"}, &error).next()) << error.toStdString();
    ASSERT_TRUE(db::SaveSpecimen(db::kMainConnection, specimen(*id, 1, 35), curve(600, 35), &error))
        << error.toStdString();
    EXPECT_EQ(own.column(QStringLiteral("select count(*) from OriginalData"), op.database), QStringLiteral("600"));

    // Stopped and started between two statements (the workstation noticed nothing): the save begins on a
    // link the server closed, connects once more and stores.
    ASSERT_TRUE(own.stop(&error));
    ASSERT_TRUE(own.restart(&error));
    ASSERT_TRUE(db::SaveSpecimen(db::kMainConnection, specimen(*id, 2, 36), curve(600, 36), &error))
        << error.toStdString();
    // A statement that found the link gone leaves it known as broken; whatever asks for the connection
    // next (a list, a window's data set) gets a new one.
    ASSERT_TRUE(own.stop(&error));
    ASSERT_TRUE(own.restart(&error));
    EXPECT_FALSE(QSqlQuery(db::Database(db::kMainConnection)).exec(QStringLiteral("select 1")));
    ASSERT_TRUE(db::EnsureOpen(db::kMainConnection, &error)) << error.toStdString();
    EXPECT_TRUE(QSqlQuery(db::Database(db::kMainConnection)).exec(QStringLiteral("select 1")));

    // The link cut in the middle of the transaction (the specimen row waits on the server while the
    // points are in): nothing of the test is stored, and the next save stores it.
    own.exec(QStringLiteral("CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS "
                            "$$BEGIN PERFORM pg_sleep(3); RETURN NEW; END$$; "
                            "CREATE TRIGGER slow BEFORE INSERT ON TestNo FOR EACH ROW WHEN (NEW.ExperimentNo = 3) "
                            "EXECUTE FUNCTION slow()"),
             op.database);
    std::thread cut([&] {
        // Whichever backend of the workstation sleeps in the trigger is cut off.
        for (int i = 0; i < 100; ++i) {
            const QString n = own.column(QStringLiteral("select count(pg_terminate_backend(pid)) from pg_stat_activity "
                                                        "where usename = 'quarnel_test_op' and wait_event = 'PgSleep'"),
                                         QStringLiteral("postgres"));
            if (n.toInt() > 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    EXPECT_FALSE(db::SaveSpecimen(db::kMainConnection, specimen(*id, 3, 37), curve(600, 37), &error));
    cut.join();
    EXPECT_TRUE(error.contains(QStringLiteral("连接中断"))) << error.toStdString();
    EXPECT_EQ(own.column(QStringLiteral("select count(*) from OriginalData where ExperimentNo = 3"), op.database),
              QStringLiteral("0"));
    own.exec(QStringLiteral("DROP TRIGGER slow ON TestNo"), op.database);
    ASSERT_TRUE(db::SaveSpecimen(db::kMainConnection, specimen(*id, 3, 37), curve(600, 37), &error))
        << error.toStdString();
    EXPECT_EQ(own.column(QStringLiteral("select count(*) from OriginalData"), op.database), QStringLiteral("1800"));
    db::CloseAllDatabases();
}

// The server's tables are the file's: the same tables, the same columns in the same order, of the same
// kind, with the same width checks. A table or column added to schema.sql and not to
// server-schema.sql (or the other way round) shows here.
TEST(ServerSchema, TheServersTablesAreTheFiles) {
    DbRuntime rt;
    rt.connect();
    QStringList file;
    {
        QSqlQuery tables(db::Database(db::kMainConnection));
        ASSERT_TRUE(tables.exec(QStringLiteral("select name, sql from sqlite_master where type = 'table' and "
                                               "name not like 'sqlite_%' order by lower(name)")));
        while (tables.next()) {
            const QString table = tables.value(0).toString();
            QStringList columns;
            QSqlQuery info(db::Database(db::kMainConnection));
            ASSERT_TRUE(info.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)));
            while (info.next()) {
                const QString type = info.value(2).toString().toUpper();
                columns << info.value(1).toString().toLower() + u':' +
                               (type == u"REAL" ? QStringLiteral("number")
                                : type == u"INTEGER" ? QStringLiteral("whole")
                                : type == u"TEXT" ? QStringLiteral("text")
                                                  : type);
            }
            // The width checks by their names (the messages name column and width from them).
            static const QRegularExpression width(QStringLiteral("CONSTRAINT (\\w+_width_\\d+)"));
            QStringList checks;
            for (auto it = width.globalMatch(tables.value(1).toString()); it.hasNext();)
                checks << it.next().captured(1);
            checks.sort();
            file << table.toLower() + QStringLiteral(" (") + columns.join(u' ') + QStringLiteral(") ") +
                        checks.join(u' ');
        }
    }
    auto& server = ThrowawayServer::shared();
    const ServerLogin l = server.freshDatabase(true);
    const QString columnsSql = QStringLiteral(
        "select c.table_name || ' (' || string_agg(c.column_name || ':' || case "
        "when c.data_type in ('double precision', 'real', 'numeric') then 'number' "
        "when c.data_type in ('integer', 'smallint', 'bigint') then 'whole' "
        "when c.data_type = 'text' or c.udt_name = 'citext' then 'text' else c.data_type end, ' ' "
        "order by c.ordinal_position) || ') ' || coalesce((select string_agg(conname, ' ' order by conname collate \"C\") "
        "from pg_constraint k join pg_class t on t.oid = k.conrelid where t.relname = c.table_name and "
        "k.conname ~ '_width_[0-9]+$'), '') "
        "from information_schema.columns c where c.table_schema = 'public' and c.table_name <> 'schemaversion' "
        "group by c.table_name order by c.table_name");
    EXPECT_EQ(server.column(columnsSql, l.database).split(u',').join(u'\n').trimmed().toStdString(),
              file.join(u'\n').trimmed().toStdString());
}
