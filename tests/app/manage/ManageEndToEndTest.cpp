// Test management end to end: manage_host (linked to vux_dll.so like quarnel) in a runtime folder of
// its own with the delivered test database, vuxsim on a pseudo-terminal in that folder as the press,
// the MX4 controller or the digital display. The specimen is loaded by the simulator a moment after the
// acquisition window opens its port; the test is stored as the operator's F12 or F11 leaves it.
#include "EndToEndFixture.h"
#include "ThrowawayServer.h"

#include <TestDatabase.h>
#include <ValueFormat.h>

#include <gtest/gtest.h>

using e2e::HostResult;
using e2e::kBar;
using e2e::kCube;

namespace {

class ManageEndToEnd : public e2e::HostTest {
protected:
    ManageEndToEnd() : HostTest(MANAGE_HOST, 180000) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(HostTest::SetUp());
        // The delivered database and link file, as the build's runtime folder has them.
        copyFromRuntime(
            {QStringLiteral("db/Press1.mdb"), QStringLiteral("DBLink.udl"), QStringLiteral("sha.js")});
    }

    // The specimen loads 2 s after the window has opened the port (and zeroed the MX4).
    void load(const char* device, const QString& specimen) {
        startMachine(device, specimen + QStringLiteral(" --start-after 2"));
    }
    // One specimen row with the simulator's peak to the displayed decimals, its digest, and the curve
    // points of the test (every one the window kept).
    void expectStored(const HostResult& r) {
        ASSERT_EQ(r.exitCode, 0) << r.log();
        EXPECT_EQ(r.text("timeout"), QStringLiteral("0"));
        EXPECT_EQ(r.text("acquisition"), QStringLiteral("1"));
        EXPECT_EQ(r.text("specimens"), QStringLiteral("1"));
        EXPECT_EQ(r.value("maxDot"), FormatForce(truth().fm).trimmed().toDouble());
        EXPECT_EQ(r.text("digestOk"), QStringLiteral("1"));
        EXPECT_GE(r.value("points"), 5); // the display windows keep one a second
        EXPECT_EQ(r.value("points"), r.value("buffer"));
        EXPECT_EQ(r.text("listRows"), QStringLiteral("1"));
        EXPECT_EQ(r.text("listRow"), QStringLiteral("0"));
        EXPECT_EQ(r.text("boxes"), QStringLiteral("0")) << r.log();
        EXPECT_EQ(r.text("waiting"), QStringLiteral("0")); // its recovery file went with the commit
    }
    void expectYieldBetweenTheBarsYieldForces(const HostResult& r) {
        // While the ended test waited for Enter, its result was in its recovery file.
        EXPECT_EQ(r.text("securedAtEnd"), QStringLiteral("1")) << r.log();
        ASSERT_NE(r.text("downYieldDot"), QStringLiteral("-"));
        const e2e::SimTruth t = truth();
        EXPECT_GE(r.value("downYieldDot"), t.rel - 0.1);
        EXPECT_LE(r.value("downYieldDot"), t.reh + 0.1);
    }
};

TEST_F(ManageEndToEnd, CompressionThroughThePress) {
    load("press", kCube);
    const HostResult r = runHost(QStringLiteral("--kind 1"));
    expectStored(r);
    EXPECT_EQ(r.text("downYieldDot"), QStringLiteral("-"));
    EXPECT_EQ(r.value("maxPoint"), r.value("maxDot")); // the driver window keeps every tick
}

TEST_F(ManageEndToEnd, TensileThroughTheMx4) {
    load("mx4", kBar);
    const HostResult r = runHost(QStringLiteral("--kind 2 --type 03 --item GJ20 --confirm-yield"));
    expectStored(r);
    expectYieldBetweenTheBarsYieldForces(r);
}

TEST_F(ManageEndToEnd, CompressionThroughTheDisplay) {
    load("display", kCube);
    const HostResult r = runHost(QStringLiteral("--kind 1"));
    expectStored(r);
}

TEST_F(ManageEndToEnd, TensileThroughTheDisplay) {
    load("display", kBar);
    const HostResult r = runHost(QStringLiteral("--kind 2 --type 03 --item GJ16 --confirm-yield"));
    expectStored(r);
    expectYieldBetweenTheBarsYieldForces(r);
}

// The same road with the records on the lab's server: DBLink.udl names it, an operator's login.
TEST_F(ManageEndToEnd, CompressionThroughThePressOnTheServer) {
    auto& server = testsupport::ThrowawayServer::shared();
    const testsupport::ServerLogin op =
        server.login(server.freshDatabase(true), QStringLiteral("quarnel_test_op"), db::kOperatorRole);
    ASSERT_TRUE(db::WriteServerLinkFile(dir() + QStringLiteral("DBLink.udl"),
                                        op.address()));
    load("press", kCube);
    const HostResult r = runHost(QStringLiteral("--kind 1"));
    expectStored(r);
    EXPECT_EQ(server.column(QStringLiteral("select count(*) from TestNo"), op.database), QStringLiteral("1"));
    EXPECT_EQ(server.column(QStringLiteral("select count(*) from OriginalData"), op.database),
              QString::number(int(r.value("points"))));
}

} // namespace
