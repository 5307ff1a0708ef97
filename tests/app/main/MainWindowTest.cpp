// The main window offscreen: its controls, start-up, the connect message, the passwords and the
// institutions window behind them.
#include "DbFixture.h"

#include "Dialogs.h"
#include "IniFile.h"
#include "MainWindow.h"
#include "ServiceSwitch.h"
#include "TestDatabase.h"
#include "TestPictures.h"
#include "UnitWindow.h"
#include "totalvar.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace dbtest;

namespace {

using testsupport::picturePath;

// Only the fixed start of the connect message; the test appends the runtime's path and the
// database's relative name, so the full text names the exact file the window looked for.
const QString kConnectMessageStart = QStringLiteral("无法连接数据库，请检测数据库");

// Each test starts from reset globals, and every dialog the window would show goes to the scripted
// dialogs, which record what was asked and answer from textAnswers. TearDown unhooks them, so no
// later test reports into this fixture's recorder.
class MainWindow : public ::testing::Test {
protected:
    platform::ScriptedDialogs dialogs;
    void SetUp() override {
        // Start-up writes appDir, autoEndMin, curRange and scriptLoaded, so values left by an
        // earlier test must be cleared before the window is built.
        totalvar::ResetTotalVar();
        platform::setDialogs(&dialogs);
    }
    void TearDown() override { platform::setDialogs(nullptr); }
};

TEST_F(MainWindow, ControlsCaptionsAndTabOrder) {
    DbRuntime rt;
    TfrmMain w(rt.path());
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Corvena试验机自动采集系统"));
    EXPECT_EQ(w.size(), QSize(610, 492));
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(203, 233, 148));
    EXPECT_EQ(w.font().pixelSize(), 16);
    const struct {
        const char *name, *caption;
        int width;
    } buttons[] = {{"Button3", "自动采集", 117}, {"Button5", "数据备份", 117}, {"Button6", "数据清理", 117},
                   {"Button7", "数据导出", 117}, {"Button1", "参数设置", 117}, {"Button8", "单位设置", 120}};
    // The starting value of -1 lets the first button pass; each later button must then lie lower
    // than the one before, which holds the table's order as a single column.
    int lastY = -1;
    for (const auto& b : buttons) {
        auto* button = w.findChild<QPushButton*>(QString::fromLatin1(b.name));
        ASSERT_TRUE(button) << b.name;
        EXPECT_EQ(button->text(), QString::fromUtf8(b.caption));
        EXPECT_EQ(button->size(), QSize(b.width, 25)) << b.name;
        EXPECT_TRUE(button->isVisible());
        EXPECT_GT(button->y(), lastY) << "one column in the table's order";
        lastY = button->y();
    }
    // In operator mode the calibration button exists but is hidden and disabled; only the service
    // switch shows it.
    EXPECT_FALSE(w.Button2->isVisible());
    EXPECT_FALSE(w.Button2->isEnabled());
    EXPECT_EQ(w.Button2->text(), QStringLiteral("校准标定"));
    // Qt breaks lines at "\n" only: the notice's two lines with the empty one between them.
    EXPECT_EQ(w.Label1->text(),
              QStringLiteral(
                  "特别说明：后台数据的单位信息及试验数据已做\n\n加密处理，请勿对后台数据库做任何编辑操作。"));
    EXPECT_GE(w.Label1->width(), 336);
    EXPECT_GE(w.Label1->height(), 48);
    // The notice must stand below the last button of the table, here Button8.
    EXPECT_GT(w.Label1->y(), lastY);
    EXPECT_EQ(w.Label1->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_FALSE(w.JsMem->isVisible());

    // Tab order: 自动采集, 参数设置, 数据备份, 数据清理, 数据导出, 单位设置.
    QStringList order;
    // The walk starts at Button3 and follows the focus chain, skipping widgets that take no tab
    // focus or are hidden (Button2, JsMem). The loop's step moves past the widget just taken, so
    // six distinct names are collected.
    QWidget* at = w.Button3;
    for (int i = 0; i < 6; ++i, at = at->nextInFocusChain()) {
        while (!(at->focusPolicy() & Qt::TabFocus) || !at->isVisible())
            at = at->nextInFocusChain();
        order << at->objectName();
    }
    EXPECT_EQ(order.join(u','), QStringLiteral("Button3,Button1,Button5,Button6,Button7,Button8"));
    // Building and showing the window must ask nothing at all.
    EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_TRUE(w.grab().save(picturePath(QStringLiteral("main-window.png"))));
    std::printf("picture: %s\n", qPrintable(picturePath(QStringLiteral("main-window.png"))));
}

TEST_F(MainWindow, StartUpReadsParametersAndNeverOpensTheDatabase) {
    DbRuntime rt;
    // Writing 15 in GBK before the window exists proves start-up reads Acsparm.sys rather than
    // keeping a default value.
    platform::IniFile(rt.file(QStringLiteral("Acsparm.sys")), platform::IniEncoding::Gbk)
        .writeInteger(QStringLiteral("公用参数"), QStringLiteral("自动结束最小值"), 15);
    // The file's bytes are taken first, so the test can show the constructor neither opens nor
    // changes the database even though it leaves the file locked.
    const QByteArray before = rt.read(QStringLiteral("db/Press1.mdb"));
    TfrmMain w(rt.path());
    EXPECT_TRUE(dialogs.asked.isEmpty());
    EXPECT_EQ(totalvar::appDir, rt.path());
    EXPECT_EQ(totalvar::autoEndMin, 15);
    EXPECT_TRUE(totalvar::scriptLoaded);
    // JsMem holds the digest script's text as loaded from sha.js.
    EXPECT_EQ(w.JsMem->toPlainText(), QStringLiteral("// digests\n"));
    EXPECT_FALSE(db::IsOpen(db::kMainConnection));
    EXPECT_EQ(rt.read(QStringLiteral("db/Press1.mdb")), before);
    EXPECT_TRUE(db::IsLockedFile(rt.databasePath()));
}

TEST_F(MainWindow, AMissingDigestScriptIsReportedAndTheProgramRunsOn) {
    DbRuntime rt;
    // Without sha.js, exactly one message is expected and start-up continues past it.
    QFile::remove(rt.file(QStringLiteral("sha.js")));
    TfrmMain w(rt.path());
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("缺少加密算法文件，请检查！"));
    EXPECT_FALSE(totalvar::scriptLoaded);
    // The rest of the start-up still ran.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Corvena试验机自动采集系统"));
    // A curRange of 150 shows that parameters were still read after the message.
    EXPECT_EQ(totalvar::curRange, 150);
}

TEST_F(MainWindow, AMissingDatabaseGivesTheConnectMessageAndAsksNoPassword) {
    // The false argument makes a runtime without the database file.
    DbRuntime rt(false);
    TfrmMain w(rt.path());
    const QString message = kConnectMessageStart + rt.path() + QStringLiteral("db/Press1.mdb 是否存在！");
    // A password answer is loaded before each click, so a password prompt would be answered and
    // recorded as a second dialog; a count of one proves none was asked.
    for (QPushButton* b : {w.Button3, w.Button6, w.Button7, w.Button8}) {
        dialogs.asked.clear();
        dialogs.textAnswers = {QStringLiteral("Overseerpanel7150982")};
        QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_EQ(dialogs.asked.size(), 1) << b->objectName().toStdString();
        EXPECT_EQ(dialogs.asked[0].kind, QStringLiteral("message"));
        EXPECT_EQ(dialogs.asked[0].text, message);
        EXPECT_FALSE(db::IsOpen(db::kMainConnection));
        // The failed connect must not create an empty database in the missing file's place.
        EXPECT_FALSE(QFile::exists(rt.databasePath())) << "nothing is created in its place";
    }
    // The backup button does not connect: it reports the backup it could not take.
    dialogs.asked.clear();
    QTest::mouseClick(w.Button5, Qt::LeftButton);
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("备份失败！"));
    EXPECT_FALSE(QFile::exists(rt.databasePath()));
}

TEST_F(MainWindow, PasswordsOfSetupAndInstitutions) {
    DbRuntime rt;
    TfrmMain w(rt.path());
    QString opened;
    // A nullopt answer stands for cancel, which shows no message and opens no window. The
    // institutions password with its first letter in lower case is refused, so that comparison is
    // case-sensitive.
    const struct {
        QPushButton* button;
        std::optional<QString> answer;
        const char* message; // empty: no message
        const char* window;  // the window that opens, empty: none
    } cases[] = {
        {w.Button1, QString(), "输入的密码不正确！", ""},
        {w.Button1, QStringLiteral("1930419"), "输入的密码不正确！", ""},
        {w.Button1, std::nullopt, "", ""},
        {w.Button1, QStringLiteral("1930418"), "", "setupForm"},
        {w.Button8, QStringLiteral("overseerpanel7150982"), "输入的密码不正确！", ""},
        {w.Button8, QString(), "输入的密码不正确！", ""},
        {w.Button8, std::nullopt, "", ""},
        {w.Button8, QStringLiteral("Overseerpanel7150982"), "", "UnitForm"},
    };
    for (const auto& c : cases) {
        const std::string what = c.button->objectName().toStdString() + " " +
                                 c.answer.value_or(QStringLiteral("<cancel>")).toStdString();
        dialogs.asked.clear();
        dialogs.textAnswers = {c.answer};
        opened.clear();
        // The window opened after a correct password is modal and runs inside mouseClick. A
        // zero-delay timer queued before the click fires inside that modal loop, records the
        // window's name and closes it so the click can return.
        QTimer::singleShot(0, &w, [&] {
            if (QWidget* m = QApplication::activeModalWidget()) {
                opened = m->objectName();
                if (auto* units = qobject_cast<TUnitForm*>(m)) {
                    // The institutions window must show the runtime's three institution rows.
                    EXPECT_EQ(units->adsUnit->rowCount(), 3);
                }
                m->close();
            }
        });
        QTest::mouseClick(c.button, Qt::LeftButton);
        // When no modal window opened, the queued timer runs here instead, finds no modal widget
        // and leaves opened empty.
        QCoreApplication::processEvents();
        ASSERT_GE(dialogs.asked.size(), 1) << what;
        EXPECT_EQ(dialogs.asked[0].kind, QStringLiteral("password")) << what;
        EXPECT_EQ(dialogs.asked[0].caption, QStringLiteral("密码输入对话框")) << what;
        // A second recorded dialog is the message after the prompt; when only the prompt was
        // shown, as on cancel or a correct password, the text is empty.
        const QString message = dialogs.asked.size() > 1 ? dialogs.asked[1].text : QString();
        EXPECT_EQ(message.toStdString(), c.message) << what;
        EXPECT_EQ(opened.toStdString(), c.window) << what;
    }
    // The institutions button connected the database; the file stays locked on disk.
    EXPECT_TRUE(db::IsOpen(db::kMainConnection));
    // The institutions window connected the database, and the connection stays open after the
    // window closes.
    EXPECT_TRUE(db::IsLockedFile(rt.databasePath()));
}

TEST_F(MainWindow, TheServiceSwitchOffersTheCalibrationDialog) {
    DbRuntime rt;
    TfrmMain w(rt.path());
    w.show();
    EXPECT_FALSE(w.Button2->isVisible());
    // With the service switch in the arguments, the call must make Button2 both visible and
    // enabled.
    OfferCalibrationButton(w.Button2, {QStringLiteral("quarnel"), QStringLiteral("--service")});
    ASSERT_TRUE(w.Button2->isVisible());
    ASSERT_TRUE(w.Button2->isEnabled());
    // No machine here: the dialog opens all the same, and its force label says why it shows 0.0.
    QString opened, power;
    // The same timer technique is used, and LabelPower's text is read before the dialog is closed.
    QTimer::singleShot(0, &w, [&] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            opened = m->objectName();
            if (auto* label = m->findChild<QLabel*>(QStringLiteral("LabelPower"))) power = label->text();
            m->close();
        }
    });
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    EXPECT_EQ(opened, QStringLiteral("bdForm"));
    EXPECT_EQ(power, QStringLiteral("0.0"));
}

// The notice shows as two whole lines with an empty one between them, below the last button shown:
// with "--service" the calibration button takes the notice's place and the notice moves down, so a
// click anywhere on the button reaches it.
TEST_F(MainWindow, TheNoticeStandsBelowTheLastButtonInBothModes) {
    DbRuntime rt;
    TfrmMain w(rt.path());
    w.show();
    const QFontMetrics fm(w.Label1->font());
    // Both modes run on the same window, operator mode first, so the second call must rearrange
    // what the first one laid out.
    for (const bool service : {false, true}) {
        SCOPED_TRACE(service ? "--service" : "operator");
        QStringList args{QStringLiteral("quarnel")};
        if (service) args << QStringLiteral("--service");
        OfferCalibrationButton(w.Button2, args);
        // Pending layout events are processed so the geometry read below is the rearranged one.
        QCoreApplication::processEvents();
        const QPushButton* last = service ? w.Button2 : w.Button8;
        ASSERT_EQ(w.Button2->isVisible(), service);

        const QRect notice = w.Label1->geometry();
        // The notice's top must be strictly below the last shown button's bottom edge; touching
        // edges fail.
        EXPECT_GT(notice.top(), last->geometry().bottom());
        EXPECT_LE(notice.bottom(), w.height()) << "inside the window";
        for (QPushButton* b : w.findChildren<QPushButton*>())
            if (b->isVisible()) {
                EXPECT_FALSE(notice.intersects(b->geometry())) << b->objectName().toStdString();
            }
        // Each line whole on one row of the label, the three rows within its height.
        for (const QString& line : w.Label1->text().split(u'\n'))
            EXPECT_LE(fm.horizontalAdvance(line), w.Label1->contentsRect().width()) << line.toStdString();
        // The label's height must be at least what its text needs at its own width, so no row is
        // clipped.
        EXPECT_GE(w.Label1->height(), w.Label1->heightForWidth(w.Label1->width()));
        // Three rows need three line spacings minus the leading after the last row; for example, a
        // line spacing of 20 and a leading of 2 give 58 pixels.
        EXPECT_GE(w.Label1->height(), 3 * fm.lineSpacing() - fm.leading());

        // Both the centre and a point 2 pixels above the middle of the bottom edge must hit
        // Button2, so the label cannot cover the button's lower half.
        if (service) {
            // The middle and the lower half of the button are the button's.
            for (const QPoint at : {w.Button2->geometry().center(),
                                    w.Button2->geometry().bottomLeft() + QPoint(w.Button2->width() / 2, -2)})
                EXPECT_EQ(w.childAt(at), w.Button2);
        }
        // Operator mode saves its picture again under main-window.png, so it replaces the picture
        // saved by the controls test.
        const QString name = service ? QStringLiteral("main-window-service.png") : QStringLiteral("main-window.png");
        EXPECT_TRUE(w.grab().save(picturePath(name)));
        std::printf("picture: %s\n", qPrintable(picturePath(name)));
    }
}

} // namespace
