// A file is a test database only when it holds our schema and nothing else: the connect refuses a
// trigger, a view, another program's table or index, or a table defined otherwise, and says so; it
// accepts a database an earlier version of the program made, and gives it what a later version adds.
// Every connection reads a file under limits a crafted file cannot get around.
#include "DbFixture.h"

#include "Dialogs.h"
#include "SqliteSchema.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace dbtest;

namespace {

class Schema : public ::testing::Test {
protected:
    platform::ScriptedDialogs dialogs;
    void SetUp() override { platform::setDialogs(&dialogs); }
    void TearDown() override { platform::setDialogs(nullptr); }
};

TEST_F(Schema, AFileWithAnythingNotOursIsRefusedWithTheReason) {
    const struct {
        const char* what;
        const char* sql;
        const char* reason; // part of the refusal
    } cases[] = {
        {"a trigger that puts deleted specimens back",
         "CREATE TRIGGER keep AFTER DELETE ON TestNo BEGIN INSERT INTO TestNo (TestMain_Id, ExperimentNo, "
         "MaxDot) VALUES (old.TestMain_Id, old.ExperimentNo, old.MaxDot); END",
         "多余的触发器 keep"},
        {"a trigger that changes curve points",
         "CREATE TRIGGER halve BEFORE INSERT ON OriginalData BEGIN SELECT 1; END", "多余的触发器 halve"},
        {"a view", "CREATE VIEW everything AS SELECT * FROM TestNo", "多余的视图 everything"},
        {"another program's table", "CREATE TABLE notes (x)", "多余的数据表 notes"},
        {"another program's index", "CREATE INDEX TestNo_MaxDot ON TestNo (MaxDot)", "多余的索引 TestNo_MaxDot"},
        {"a generated column", "ALTER TABLE TestMain ADD COLUMN big TEXT AS (hex(zeroblob(1000)))",
         "数据表 TestMain 的定义不同"},
        {"a table of ours defined otherwise", "DROP TABLE JCType; CREATE TABLE JCType (JCNo TEXT, JCName TEXT)",
         "数据表 JCType 的定义不同"},
        {"an index of ours on other columns",
         "DROP INDEX TestMain_No; CREATE INDEX TestMain_No ON TestMain (UnitNo)", "索引 TestMain_No 的定义不同"},
        {"many objects of another program",
         "CREATE TABLE a1 (x); CREATE TABLE a2 (x); CREATE TABLE a3 (x); CREATE TABLE a4 (x); CREATE TABLE a5 (x)",
         "多余的数据表 a1，多余的数据表 a2，多余的数据表 a3，另有 2 处"},
    };
    for (const auto& c : cases) {
        DbRuntime rt;
        changeAsAnotherProgram(rt.databasePath(), QString::fromUtf8(c.sql));
        const QByteArray before = rt.read(QStringLiteral("db/Press1.mdb"));
        QString why;
        EXPECT_FALSE(db::OpenDatabaseFile(QStringLiteral("records"), rt.databasePath(), &why)) << c.what;
        EXPECT_TRUE(why.startsWith(db::kForeignSchemaText)) << c.what << ": " << why.toStdString();
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.reason))) << c.what << ": " << why.toStdString();
        EXPECT_FALSE(db::OpenDatabaseFileReadOnly(QStringLiteral("look"), rt.databasePath())) << c.what;
        // The main window names the file, then what is wrong with it.
        dialogs.asked.clear();
        EXPECT_FALSE(db::ConnectMainDatabase()) << c.what;
        ASSERT_EQ(dialogs.asked.size(), 1) << c.what;
        EXPECT_EQ(dialogs.asked[0].text, db::ConnectFailedText(rt.databasePath()) + u'\n' + why) << c.what;
        EXPECT_FALSE(db::IsOpen(db::kMainConnection)) << c.what;
        EXPECT_EQ(rt.read(QStringLiteral("db/Press1.mdb")), before) << c.what;
    }
}

TEST_F(Schema, ATableTheStatementsUseMustBeThere) {
    DbRuntime rt;
    changeAsAnotherProgram(rt.databasePath(), QStringLiteral("DROP TABLE OriginalData"));
    QString why;
    EXPECT_FALSE(db::OpenDatabaseFile(QStringLiteral("records"), rt.databasePath(), &why));
    EXPECT_TRUE(why.startsWith(QStringLiteral("缺少数据表 OriginalData"))) << why.toStdString();
    EXPECT_FALSE(db::ConnectMainDatabase());
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked[0].text, db::ConnectFailedText(rt.databasePath()));
}

// Databases of ours as an earlier version made them or as SQLite's own tools leave them.
TEST_F(Schema, ADatabaseOfOursFromAnEarlierVersionIsAccepted) {
    // The definitions written with other blanks and line breaks, as an earlier schema file had them,
    // and before freed pages could be given back in place.
    QString earlier = QStringLiteral("PRAGMA auto_vacuum = NONE;");
    for (const db::SchemaObject& o : db::SchemaObjects())
        if (!o.sql.isEmpty() && !o.name.startsWith(QLatin1String("sqlite_")))
            earlier += QString(o.sql).replace(QStringLiteral(", "), QStringLiteral(",\n    ")) + u';';
    const struct {
        const char* what;
        QString sql;
    } cases[] = {
        {"an earlier schema file", QString()},
        {"statistics of the query planner", QStringLiteral("ANALYZE")},
        {"an index a later version added", QStringLiteral("DROP INDEX TestMain_No")},
    };
    for (const auto& c : cases) {
        DbRuntime rt(false);
        if (c.sql.isEmpty()) {
            changeAsAnotherProgram(rt.databasePath(), earlier);
            ASSERT_TRUE(db::LockDatabaseFile(rt.databasePath()));
        } else {
            ASSERT_TRUE(db::CreateDatabaseFile(rt.databasePath(), true));
            changeAsAnotherProgram(rt.databasePath(), c.sql);
        }
        // A look changes nothing of it.
        const QByteArray before = rt.read(QStringLiteral("db/Press1.mdb"));
        QString why;
        ASSERT_TRUE(db::OpenDatabaseFileReadOnly(QStringLiteral("look"), rt.databasePath(), &why))
            << c.what << ": " << why.toStdString();
        db::RemoveDatabase(QStringLiteral("look"));
        EXPECT_EQ(rt.read(QStringLiteral("db/Press1.mdb")), before) << c.what;
        // The records connection makes what is missing, in the file's own schema.
        ASSERT_TRUE(db::ConnectMainDatabase()) << c.what;
        EXPECT_EQ(column(QStringLiteral("select count(*) from sqlite_master where name = 'TestMain_No'")),
                  QStringLiteral("1"))
            << c.what;
        db::CloseDatabase(db::kMainConnection);
        EXPECT_TRUE(dialogs.asked.isEmpty()) << c.what;
        ASSERT_TRUE(db::OpenDatabaseFile(QStringLiteral("again"), rt.databasePath(), &why)) << why.toStdString();
        db::RemoveDatabase(QStringLiteral("again"));
    }
}

// What a connection lets a crafted file do: no value longer than the limit, no direct writes to the
// schema, and functions of the file's schema only where they have no side effects.
TEST_F(Schema, EveryConnectionReadsUnderLimits) {
    DbRuntime rt;
    for (const bool readOnly : {false, true}) {
        const QString c = readOnly ? QStringLiteral("look") : QStringLiteral("records");
        ASSERT_TRUE(readOnly ? db::OpenDatabaseFileReadOnly(c, rt.databasePath())
                             : db::OpenDatabaseFile(c, rt.databasePath()));
        QSqlQuery q(db::Database(c));
        EXPECT_TRUE(q.exec(QStringLiteral("select length(zeroblob(%1))").arg(db::kSqliteMaxValueBytes)));
        EXPECT_FALSE(q.exec(QStringLiteral("select length(zeroblob(%1))").arg(db::kSqliteMaxValueBytes + 1)));
        EXPECT_TRUE(db::DatabaseErrorText(q.lastError()).startsWith(QStringLiteral("数据库中的值太长")))
            << q.lastError().text().toStdString();
        q.exec(QStringLiteral("PRAGMA writable_schema = ON"));
        EXPECT_FALSE(q.exec(QStringLiteral("update sqlite_master set sql = sql where name = 'TestNo'")));
        EXPECT_TRUE(q.exec(QStringLiteral("PRAGMA trusted_schema")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), 0);
        db::RemoveDatabase(c);
    }
}

} // namespace
