// The benchmarks' generator at a small size: the records it makes are what the statements find.
#include "DbFixture.h"

#include "DbGenerator.h"
#include "TestDatabase.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace dbtest;

namespace {

TEST(Generator, MakesWhatTheStatementsFindAndSurvivesCompaction) {
    DbRuntime rt(false);
    dbgen::Size size;
    size.samples = 15;
    size.specimens = 50;
    size.points = 2003;
    dbgen::Made made;
    QString error;
    ASSERT_TRUE(dbgen::Generate(rt.databasePath(), size, &made, &error)) << error.toStdString();
    EXPECT_EQ(made.samples, 15);
    EXPECT_EQ(made.specimens, 50);
    EXPECT_EQ(made.points, 2003);
    EXPECT_TRUE(db::IsLockedFile(rt.databasePath()));
    ASSERT_TRUE(db::CompactDatabaseFile(rt.databasePath()));
    rt.connect();
    EXPECT_EQ(column(QStringLiteral("select count(*) from OriginalData")), QStringLiteral("2003"));
    EXPECT_EQ(column(QStringLiteral("select count(*) from TestNo")), QStringLiteral("50"));
    for (int s : {0, 7, 14}) {
        QSqlQuery q = db::RunStatement(
            9, db::kMainConnection,
            {dbgen::TestNoOf(s, size), dbgen::SampleNoOf(s), QString::number(dbgen::AgeOf(s))});
        ASSERT_TRUE(q.next()) << s;
        EXPECT_EQ(q.value(QStringLiteral("Id")).toInt(), s + 1);
        QSqlQuery list = db::RunStatement(13, db::kMainConnection, {dbgen::TestNoOf(s, size)});
        int rows = 0;
        while (list.next())
            ++rows;
        EXPECT_GE(rows, 3 * 3) << "three samples of three or four specimens under one test number";
    }
}

} // namespace
