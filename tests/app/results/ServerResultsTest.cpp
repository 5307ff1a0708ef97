// The results on a records server: the items' rules are the administrator's to change (an operator
// reads them), and the report's and the review's reads find the samples, institutions and curves there.
#include "DbFixture.h"
#include "ReportCommand.h"
#include "RuleTable.h"
#include "SampleRecords.h"
#include "ThrowawayServer.h"

#include "TestDatabase.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::ServerLogin;
using testsupport::ThrowawayServer;

TEST(ServerResults, TheRulesAreTheAdministratorsAndAnOperatorReadsThem) {
    auto& server = ThrowawayServer::shared();
    const ServerLogin database = server.freshDatabase(true);
    const ServerLogin op = server.login(database, QStringLiteral("quarnel_rules_op"), db::kOperatorRole);
    const ServerLogin admin = server.login(database, QStringLiteral("quarnel_rules_admin"), db::kAdministratorRole);
    QString error;
    // The operator is connected first, so the read of the delivered rules and the refused write
    // both happen with that role; the administrator login is used only after every connection is
    // closed.
    ASSERT_TRUE(db::OpenServerDatabase(db::kMainConnection, op.address(), &error)) << error.toStdString();
    // The delivered rules came with the tables.
    const auto delivered = results::ReadRules(db::kMainConnection, &error);
    ASSERT_TRUE(delivered) << error.toStdString();
    // The table read back must hold as many rules as the built-in delivered set, so nothing was
    // lost or doubled when the tables were made.
    EXPECT_EQ(delivered->rules.size(), results::DeliveredRules().rules.size());
    // The lookup here uses "gj20" in lower case while the later ones use "GJ20": the test relies
    // on ruleOf matching item codes whatever their case.
    EXPECT_EQ(delivered->ruleOf(QStringLiteral("gj20")).kind, results::RuleKind::SteelBar);
    EXPECT_EQ(delivered->labUnitNo, QStringLiteral("01"));

    // A local copy of the rule is changed: roundStep goes from the delivered 1 to 5 and seismic is
    // set, so both fields can be checked after the administrator's write.
    results::ItemRule steel = delivered->ruleOf(QStringLiteral("GJ20"));
    steel.roundStep = 5;
    steel.seismic = true;
    EXPECT_FALSE(results::WriteRules(db::kMainConnection, {steel}, QStringLiteral("02"), &error));
    // The error text must carry the server's permission message, not some other failure.
    EXPECT_TRUE(error.contains(QStringLiteral("没有权限"))) << error.toStdString();
    // Both logins use the same connection name kMainConnection, so every connection is closed
    // before it is opened again with the other login.
    db::CloseAllDatabases();

    ASSERT_TRUE(db::OpenServerDatabase(db::kMainConnection, admin.address(), &error)) << error.toStdString();
    // Read without an error pointer; roundStep still being 1 shows that no part of the operator's
    // refused write reached the table.
    EXPECT_EQ(results::ReadRules(db::kMainConnection)->ruleOf(QStringLiteral("GJ20")).roundStep, 1)
        << "the operator's change was refused whole";
    ASSERT_TRUE(results::WriteRules(db::kMainConnection, {steel}, QStringLiteral("02"), &error)) << error.toStdString();
    const auto changed = results::ReadRules(db::kMainConnection, &error);
    ASSERT_TRUE(changed) << error.toStdString();
    EXPECT_EQ(changed->ruleOf(QStringLiteral("GJ20")).roundStep, 5);
    EXPECT_TRUE(changed->ruleOf(QStringLiteral("GJ20")).seismic);
    // labUnitNo is stored together with the rules: it moves from the delivered "01" to the "02"
    // handed to WriteRules.
    EXPECT_EQ(changed->labUnitNo, QStringLiteral("02"));
    db::CloseAllDatabases();
}

TEST(ServerResults, TheReportAndTheReviewReadTheServer) {
    auto& server = ThrowawayServer::shared();
    const ServerLogin database = server.freshDatabase(true);
    const ServerLogin op = server.login(database, QStringLiteral("quarnel_report_op"), db::kOperatorRole);
    QString error;
    ASSERT_TRUE(db::OpenServerDatabase(db::kMainConnection, op.address(), &error)) << error.toStdString();
    // The record's "R-7" and "01" are the values the sample and institution reads below look for;
    // AppendTestMain returns the id that the specimen row and its curve are tied to.
    const auto id = db::AppendTestMain(db::kMainConnection,
                                       db::TestMainRow{QStringLiteral("01"), QStringLiteral("R-7"), QStringLiteral("S1"),
                                                       QStringLiteral("01"), QStringLiteral("HNT150"), 28,
                                                       QDate(2024, 3, 1)},
                                       &error);
    ASSERT_TRUE(id) << error.toStdString();
    db::SpecimenRow row;
    row.TestMain_Id = *id;
    row.ExperimentNo = 1;
    row.PlayTime = QDateTime(QDate(2024, 3, 1), QTime(10, 0));
    row.MaxDot = 812.5;
    QList<CurvePoint> points;
    // 300 points whose first value steps by 0.1 and whose second rises evenly toward 812.5; for
    // example i = 150 gives (15.0, 406.25). The two optional values stay empty.
    for (int i = 0; i < 300; ++i)
        points.append(CurvePoint{i * 0.1, 812.5 * i / 300, std::nullopt, std::nullopt});
    ASSERT_TRUE(db::SaveSpecimen(db::kMainConnection, row, points, &error)) << error.toStdString();

    // The sample by its number in another case, with its institution's and item's names.
    const auto samples = results::ReadSamples(db::kMainConnection, QStringLiteral("r-7"), std::nullopt, &error);
    ASSERT_TRUE(samples) << error.toStdString();
    ASSERT_EQ(samples->size(), 1);
    EXPECT_TRUE(samples->at(0).unitFound);
    EXPECT_FALSE(samples->at(0).unitName.isEmpty());
    EXPECT_FALSE(samples->at(0).itemName.isEmpty());
    // Both the institution's digest and the specimen's digest must agree with the rows just
    // written through AppendTestMain and SaveSpecimen.
    EXPECT_EQ(samples->at(0).unitDigest, results::DigestState::Agrees);
    ASSERT_EQ(samples->at(0).specimens.size(), 1);
    EXPECT_EQ(samples->at(0).specimens[0].digest, results::DigestState::Agrees);
    const auto unit = results::ReadInstitution(db::kMainConnection, QStringLiteral("01"), &error);
    ASSERT_TRUE(unit) << error.toStdString();
    EXPECT_TRUE(unit->found);
    // The curve is found by the record id and experiment number 1, the two values given to the
    // specimen row.
    const auto curve = results::ReadCurve(db::kMainConnection, *id, 1, &error);
    ASSERT_TRUE(curve) << error.toStdString();
    ASSERT_EQ(curve->size(), 300);
    // Each PlayTime must be strictly later than the one before, so the curve comes back in saved
    // order and no two points share a time.
    for (int i = 1; i < int(curve->size()); ++i)
        ASSERT_LT(curve->at(i - 1).PlayTime, curve->at(i).PlayTime) << "point " << i;
    // MakeReport gets only a LinkTarget holding the server address, so the test closes its own
    // connections first and the report has to reach the server by itself.
    db::CloseAllDatabases();

    // The report as the window and the command make it, from the server.
    QTemporaryDir folder;
    db::LinkTarget target;
    target.engine = db::Engine::PostgreSQL;
    target.server = op.address();
    const results::ReportResult report =
        results::MakeReport(target, folder.path() + u'/', QStringLiteral("R-7"), std::nullopt);
    ASSERT_TRUE(report.ok) << report.error.toStdString();
    // One specimen, the one saved above, and a file with content show that the report found the
    // sample on the server.
    EXPECT_EQ(report.specimens, 1);
    EXPECT_GT(QFileInfo(report.file).size(), 0);
}
