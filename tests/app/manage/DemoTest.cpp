// The README's main command as a new user meets it: the demo script starts vuxsim and quarnel on a
// virtual X screen, and the keyboard and mouse (xdotool) go through "自动采集", the two pickers, the
// entry fields and F12. The simulated cube loads by itself a second after the acquisition window
// opened its port and breaks; the stored test is read back from the demo folder's database, and a
// picture of the screen is kept.
#include "TestSupport.h"

#include "TestDatabase.h"
#include "TestPictures.h"
#include "ValueFormat.h"

#include <QCoreApplication>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

using testsupport::waitUntil;

namespace {

using testsupport::picturePath;

class Demo : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "scrot"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/deps.sh installs it)";
        ASSERT_TRUE(m_dir.isValid());
        // A virtual screen of its own, on a display number of its own (other programs on the machine
        // may hold the low ones); one that is taken makes the server end, and the next is tried.
        for (int n = 200 + int(QCoreApplication::applicationPid() % 500), tries = 0; tries < 20;
             ++n, ++tries) {
            m_xvfb.setProgram(QStringLiteral("Xvfb"));
            m_xvfb.setArguments({u':' + QString::number(n), QStringLiteral("-screen"), QStringLiteral("0"),
                                 QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                 QStringLiteral("tcp")});
            m_xvfb.start();
            ASSERT_TRUE(m_xvfb.waitForStarted(10000));
            m_display = u':' + QString::number(n);
            // Up when a client gets its answer.
            const bool up = waitUntil(
                [&] {
                    return m_xvfb.state() != QProcess::Running ||
                           !xdo({QStringLiteral("getdisplaygeometry")}, 5000).isEmpty();
                },
                20000);
            if (up && m_xvfb.state() == QProcess::Running) return;
            m_xvfb.kill();
            m_xvfb.waitForFinished(5000);
        }
        FAIL() << "no virtual screen came up";
    }
    void TearDown() override {
        if (m_demo.state() != QProcess::NotRunning) {
            // The script's own exit handler ends quarnel and the simulator.
            ::kill(pid_t(m_demo.processId()), SIGTERM);
            if (!m_demo.waitForFinished(15000)) m_demo.kill();
        }
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            if (!m_xvfb.waitForFinished(5000)) m_xvfb.kill();
        }
    }
    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), m_display);
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        e.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return e;
    }
    QString xdo(const QStringList& args, int timeoutMs = 20000) {
        QProcess p;
        p.setProcessEnvironment(env());
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(timeoutMs);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // The id of the shown window with that title, or an empty text.
    QString shownId(const QString& title) {
        return xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title})
            .section(u'\n', -1);
    }
    // The top-left corner of the window with that title, once it is shown.
    QPoint window(const QString& title) {
        QString id;
        waitUntil(
            [&] {
                id = shownId(title);
                return !id.isEmpty();
            },
            30000);
        if (id.isEmpty()) return {-1, -1};
        const auto m = QRegularExpression(QStringLiteral("Position: (\\d+),(\\d+)"))
                           .match(xdo({QStringLiteral("getwindowgeometry"), id}));
        return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint(-1, -1);
    }
    // The window with that title holds the keyboard focus: keys typed now go to it. Without a window
    // manager a new window takes the focus only once the program has seen it mapped, and a window under
    // a closed one takes it only when clicked; keys sent before then are lost.
    bool focused(const QString& title) {
        return waitUntil(
            [&] {
                const QString id = shownId(title);
                return !id.isEmpty() && xdo({QStringLiteral("getwindowfocus")}) == id;
            },
            30000);
    }
    // The X server queues the events in order and the program handles them in order: what a click or a
    // key does is done before the next event, so only the keyboard focus needs a wait.
    void click(QPoint at, int times = 1) {
        xdo({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(times),
             QStringLiteral("1")});
    }
    void type(const QString& text) {
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    }
    void key(const QString& name) { xdo({QStringLiteral("key"), name}); }
    // A picker opened by the "…" button at `button`: the code typed into its search field, Enter
    // filters the list to it, a double click on the row chooses it.
    void pick(QPoint button, const QString& code) {
        click(button);
        const QPoint picker = window(QStringLiteral("选择数据"));
        ASSERT_GE(picker.x(), 0) << "no picker";
        ASSERT_TRUE(focused(QStringLiteral("选择数据"))) << "the picker never took the keyboard focus";
        type(code);
        key(QStringLiteral("Return"));
        click(picker + QPoint(57, 69), 2);
        ASSERT_TRUE(waitUntil([&] {
            return xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("选择数据")})
                .isEmpty();
        }));
    }
    // Stored tests of the demo database, read without changing a byte of it.
    QString stored() {
        const QString conn = QStringLiteral("demo-check");
        QString result;
        if (db::OpenDatabaseFileReadOnly(conn, m_dir.path() + QStringLiteral("/db/Press1.mdb"))) {
            QSqlQuery q(db::Database(conn));
            if (q.exec(
                    QStringLiteral("select m.TestNo||'|'||m.No||'|'||n.ExperimentNo||'|'||n.MaxDot||'|'||"
                                   "(select count(*) from OriginalData o where o.TestMain_Id=n.TestMain_Id)||'|'||"
                                   "m.JCNo||'|'||m.PMItemNo "
                                   "from TestNo n join TestMain m on m.Id=n.TestMain_Id")) &&
                q.next())
                result = q.value(0).toString();
        }
        db::RemoveDatabase(conn);
        return result;
    }

    QTemporaryDir m_dir;
    QProcess m_xvfb, m_demo;
    QString m_display;
};

TEST_F(Demo, ACompressionTestFromTheMainWindowToTheDetailList) {
    m_demo.setProcessEnvironment(env());
    m_demo.setProgram(QStringLiteral(QUARNEL_SOURCE_DIR "/scripts/quarnel-demo.sh"));
    m_demo.setArguments({QStringLiteral("--build"), QStringLiteral(QUARNEL_BUILD_DIR),
                         QStringLiteral("--folder"), m_dir.path(), QStringLiteral("--start-after"),
                         QStringLiteral("1")});
    m_demo.setProcessChannelMode(QProcess::MergedChannels);
    m_demo.start();
    ASSERT_TRUE(m_demo.waitForStarted(10000));

    // The main window: "自动采集" (Button3 at 246,96, 117 × 25).
    const QPoint mainWindow = window(QStringLiteral("Corvena试验机自动采集系统"));
    ASSERT_GE(mainWindow.x(), 0) << m_demo.readAll().toStdString();
    click(mainWindow + QPoint(304, 108));
    // Test management, at its design size without a window manager: the "…" buttons of record type
    // and item, then the test and sample number fields.
    const QPoint tm = window(QStringLiteral("试验管理"));
    ASSERT_GE(tm.x(), 0) << m_demo.readAll().toStdString();
    pick(tm + QPoint(269, 111), QStringLiteral("01"));
    pick(tm + QPoint(269, 161), QStringLiteral("HNT150"));
    click(tm + QPoint(562, 79));
    ASSERT_TRUE(focused(QStringLiteral("试验管理"))) << "test management never took the keyboard focus";
    type(QStringLiteral("DEMO-1"));
    click(tm + QPoint(562, 113));
    type(QStringLiteral("C30"));
    key(QStringLiteral("F12"));

    // The cube loads, breaks, the window closes and the test is stored.
    QString row;
    EXPECT_TRUE(waitUntil(
        [&] {
            row = stored();
            return !row.isEmpty();
        },
        120000))
        << m_demo.readAll().toStdString();
    std::printf("stored: %s\n", qPrintable(row));
    const QStringList cells = row.split(u'|');
    ASSERT_EQ(cells.size(), 7) << row.toStdString();
    EXPECT_EQ(cells.mid(0, 3),
              (QStringList{QStringLiteral("DEMO-1"), QStringLiteral("C30"), QStringLiteral("1")}));
    EXPECT_NEAR(cells[3].toDouble(), 200.0, 0.5); // the demo's 200 kN cube
    EXPECT_GT(cells[4].toInt(), 20);
    // The two picks: what was typed into each picker reached it.
    EXPECT_EQ(cells.mid(5), (QStringList{QStringLiteral("01"), QStringLiteral("HNT150")}));

    // The row in the detail list, as the screen shows it once the acquisition window is gone.
    EXPECT_TRUE(waitUntil([&] { return shownId(QStringLiteral("自动采集【抗压抗折试验】")).isEmpty(); }, 30000));
    QProcess shot;
    shot.setProcessEnvironment(env());
    const QString file = picturePath(QStringLiteral("demo-test-management.png"));
    shot.start(QStringLiteral("scrot"), {QStringLiteral("-o"), file});
    EXPECT_TRUE(shot.waitForFinished(20000));
    std::printf("picture: %s\n", qPrintable(file));
    EXPECT_EQ(m_demo.state(), QProcess::Running) << m_demo.readAll().toStdString();
}

} // namespace
