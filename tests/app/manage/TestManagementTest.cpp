// Test management offscreen on a real test database: the checks before a test, the stored results,
// the detail list and its deletes, the curve picture. The acquisition window is replaced by a step
// that leaves a peak, a yield force and curve points behind, as the real windows do.
#include "DbFixture.h"

#include "Clock.h"
#include "CurveImageWindow.h"
#include "CurveReviewWindow.h"
#include "DateField.h"
#include "DetailListModel.h"
#include "MainWindow.h"
#include "Dialogs.h"
#include "PickerDialog.h"
#include "AppFiles.h"
#include "TestDatabase.h"
#include "TestWorkflow.h"
#include "WaitUntil.h"
#include "TestManagementWindow.h"
#include "TestPictures.h"
#include "ValueFormat.h"
#include "totalvar.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace dbtest;

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{' << l.join(QStringLiteral(" | ")).toStdString() << '}';
}

namespace {

using testsupport::picturePath;

// What the acquisition window leaves behind.
struct Outcome {
    double maxForce = 0;
    double yieldForce = 0;
    QList<CurvePoint> points;
};

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void openUrl(const QUrl& u) { urls << u; }
};

// Records the button texts of each box and runs a step of the test while a box is open, as a real
// modal box would let the operator (or another program) act meanwhile.
class HookedDialogs : public platform::ScriptedDialogs {
public:
    std::function<void(const QString& text)> whileOpen;
    QList<ButtonTexts> buttonTexts;
    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                        const QString& text, QMessageBox::StandardButtons buttons) override {
        if (whileOpen) whileOpen(text);
        return ScriptedDialogs::message(parent, icon, caption, text, buttons);
    }
    QMessageBox::StandardButton messageWithButtonTexts(QWidget* parent, QMessageBox::Icon icon,
                                                       const QString& caption, const QString& text,
                                                       QMessageBox::StandardButtons buttons,
                                                       const ButtonTexts& texts) override {
        buttonTexts << texts;
        return message(parent, icon, caption, text, buttons);
    }
};

class TestManagement : public ::testing::Test {
protected:
    DbRuntime rt;
    HookedDialogs dialogs;
    platform::ManualClock clock{QDateTime(QDate(2026, 3, 4), QTime(10, 0, 0))};
    QList<Outcome> outcomes; // one per acquisition window opened
    QList<int> kindsOpened;
    QList<QString> stems;

    void SetUp() override {
        platform::setDialogs(&dialogs);
        platform::setClock(&clock);
        totalvar::ResetTotalVar();
        totalvar::appDir = rt.path();
        totalvar::DataDir = rt.path() + QStringLiteral("data/");
        QDir().mkpath(totalvar::DataDir);
        totalvar::acsType = 1;
        totalvar::curRange = 300;
        totalvar::autoEndMin = 10;
        rt.connect();
    }
    void TearDown() override {
        platform::setDialogs(nullptr);
        platform::setClock(nullptr);
    }

    std::unique_ptr<TfrmchooseItem> open() {
        auto w = std::make_unique<TfrmchooseItem>();
        w->setAcquisitionRunner([this](QWidget*, TestRun& run) {
            kindsOpened << run.testKind;
            stems << run.curveFileStem;
            const Outcome o = outcomes.isEmpty() ? Outcome{} : outcomes.takeFirst();
            run.maxForce = o.maxForce;
            run.yieldForce = o.yieldForce;
            for (const CurvePoint& p : o.points)
                run.dxMemData.append(p);
            clock.advance(60000);
            return true;
        });
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        return w;
    }

    // Chooses the row of a code in the picker that the button of edit opens; returns the codes listed.
    QStringList pick(ButtonEdit* edit, const QString& code) {
        QStringList listed;
        QTimer::singleShot(0, [&] {
            auto* p = qobject_cast<Tfrm_SelectDataForm*>(QApplication::activeModalWidget());
            if (!p) {
                ADD_FAILURE() << "no picker";
                return;
            }
            for (int r = 0; r < p->shownRowCount(); ++r) {
                listed << p->shownText(r, 0);
                if (p->shownText(r, 0) == code) p->grdList->setCurrentIndex(p->grdList->model()->index(r, 0));
            }
            if (code.isEmpty())
                p->reject();
            else
                p->ChooseCurrent();
        });
        QTest::mouseClick(edit->button(), Qt::LeftButton);
        // The window under the closed picker is active again, as the window manager makes it.
        edit->window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(edit->window()));
        return listed;
    }
    void chooseAll(TfrmchooseItem& w, const QString& type = QStringLiteral("01"),
                   const QString& item = QStringLiteral("HNT150")) {
        pick(w.RzButtonEdit3, type);
        pick(w.RzButtonEdit2, item);
    }
    static void enter(TfrmchooseItem& w, const QString& test, const QString& sample, int specimen,
                      const QString& age = QStringLiteral("28")) {
        w.TestNo->setText(test);
        w.No->setText(sample);
        w.ExperimentNo->setValue(specimen);
        w.Age_Int->setText(age);
    }
    QStringList messages() const { return dialogs.texts(); }
    static int count(const QString& sql) { return column(sql).toInt(); }
    // A double click on the current row of the detail list: the size of the picture shown (alone, or
    // on its tab of the curve review), or an empty size when none was.
    static QSize doubleClickShows(TfrmchooseItem& w) {
        QSize shown;
        // Cancelled with the guard when no window came up to close.
        QObject guard;
        QTimer::singleShot(0, &guard, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* img = qobject_cast<TfrmImg*>(modal)) {
                shown = img->Image1->pixmap().size();
                img->reject();
            } else if (auto* review = qobject_cast<results::TfrmCurveReview*>(modal)) {
                if (review->Picture) shown = review->Picture->Image1->pixmap().size();
                review->reject();
            }
        });
        w.DBGrid1DblClick();
        return shown;
    }
};

TEST_F(TestManagement, TheMainWindowOpensItAfterConnectingTheDatabase) {
    db::CloseAllDatabases();
    TfrmMain main(rt.path());
    totalvar::DataDir = rt.path() + QStringLiteral("data/");
    bool opened = false, connected = false;
    QTimer::singleShot(0, [&] {
        if (auto* w = qobject_cast<TfrmchooseItem*>(QApplication::activeModalWidget())) {
            opened = true;
            connected = db::IsOpen(db::kMainConnection);
            w->close();
        }
    });
    QTest::mouseClick(main.Button3, Qt::LeftButton);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(connected);
}

TEST_F(TestManagement, OpensWithTheOfferedInstitutionTodayAndItsControls) {
    auto w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("试验管理"));
    EXPECT_EQ(w->UnitNo->text(), QStringLiteral("01"));
    EXPECT_EQ(w->RzButtonEdit1->text(), QStringLiteral("本实验室"));
    EXPECT_TRUE(w->JCNo->text().isEmpty());
    EXPECT_TRUE(w->PMItemNo->text().isEmpty());
    EXPECT_EQ(w->testdate->text(), QStringLiteral("2026-03-04"));
    EXPECT_EQ(w->ExperimentNo->value(), 1);
    EXPECT_EQ(w->Age_Int->text(), QStringLiteral("0"));
    EXPECT_EQ(w->Button1->text(), QStringLiteral("抗压抗折试验(F12)"));
    EXPECT_EQ(w->Button2->text(), QStringLiteral("抗拉试验(F11)"));
    EXPECT_EQ(w->btnJk->text(), QStringLiteral("打开监控(F8)"));
    EXPECT_EQ(w->actQF->text(), QStringLiteral("最大力值与屈服(F11)"));
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);

    // Tab order: the name fields, the entries, the three buttons; the code fields are skipped.
    const QList<QWidget*> order{
        w->RzButtonEdit1, w->RzButtonEdit3, w->RzButtonEdit2, w->testdate, w->TestNo, w->No,
        w->ExperimentNo,  w->Age_Int,       w->Button1,       w->Button2,  w->btnJk};
    auto within = [](QWidget* f, QWidget* target) {
        for (; f; f = f->parentWidget())
            if (f == target) return true;
        return false;
    };
    order.first()->setFocus();
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(within(QApplication::focusWidget(), order[i])) << i;
    }
    for (QWidget* code : {static_cast<QWidget*>(w->UnitNo), static_cast<QWidget*>(w->JCNo),
                          static_cast<QWidget*>(w->PMItemNo)})
        EXPECT_EQ(code->focusPolicy(), Qt::NoFocus);

    // The detail list: its titles and widths, read-only columns in the button face's colour.
    auto* grid = w->DBGrid1;
    // The 18 stored columns, then strength and group result computed from the stored forces.
    EXPECT_EQ(grid->model()->columnCount(), 20);
    EXPECT_EQ(grid->model()->headerData(18, Qt::Horizontal).toString(), QStringLiteral("强度(MPa)"));
    EXPECT_EQ(grid->model()->headerData(19, Qt::Horizontal).toString(), QStringLiteral("评定结果"));
    EXPECT_EQ(grid->model()->headerData(11, Qt::Horizontal).toString(), QStringLiteral("最大值(力值)"));
    EXPECT_EQ(grid->model()->headerData(13, Qt::Horizontal).toString(), QStringLiteral("试样的厚度(高度)"));
    EXPECT_EQ(grid->columnWidth(1), 70);
    EXPECT_EQ(grid->columnWidth(5), 118);
    EXPECT_EQ(grid->columnWidth(11), 83);
    EXPECT_FALSE(w->RzDBNavigator1->button(RecordNavigator::Delete)->isEnabled()); // no rows yet

    // The entry limits: two typed characters, the up arrow to 100.
    w->ExperimentNo->lineEdit()->selectAll();
    QTest::keyClicks(w->ExperimentNo, QStringLiteral("123"));
    EXPECT_EQ(w->ExperimentNo->cleanText(), QStringLiteral("12"));
    w->ExperimentNo->setValue(99);
    w->ExperimentNo->stepUp();
    EXPECT_EQ(w->ExperimentNo->value(), 100);
    w->ExperimentNo->stepUp();
    EXPECT_EQ(w->ExperimentNo->value(), 100);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
}

TEST_F(TestManagement, CheckTestInputRefusesInItsOrderAndStoresNothing) {
    exec(QStringLiteral("update Base_COMPA set flag=0"));
    auto w = open();
    ASSERT_TRUE(w->UnitNo->text().isEmpty());
    int asked = 0;
    auto expectRefusal = [&](const QString& text) {
        dialogs.asked.clear();
        EXPECT_FALSE(w->CheckTestInput());
        EXPECT_EQ(messages(), QStringList{text});
        EXPECT_EQ(count(QStringLiteral("select count(*) from TestMain")), 0);
        ++asked;
    };
    expectRefusal(QStringLiteral("请选择检测机构！"));
    pick(w->RzButtonEdit1, QStringLiteral("02"));
    EXPECT_EQ(w->UnitNo->text(), QStringLiteral("02"));
    expectRefusal(QStringLiteral("请选择检测项目！"));
    pick(w->RzButtonEdit2, QStringLiteral("SNKY"));
    expectRefusal(QStringLiteral("请选择检测记录类型！"));
    pick(w->RzButtonEdit3, QStringLiteral("02"));
    w->testdate->clear();
    expectRefusal(QStringLiteral("请选择试验日期！"));
    w->testdate->setText(QStringLiteral("2026-03-01"));
    w->TestNo->setText(QStringLiteral("   "));
    expectRefusal(QStringLiteral("请输入检测编号！"));
    w->TestNo->setText(QStringLiteral("T1"));
    w->No->setText(QStringLiteral(" "));
    expectRefusal(QStringLiteral("请输入样品编号！"));
    w->No->setText(QStringLiteral("S1"));
    w->ExperimentNo->lineEdit()->clear();
    expectRefusal(QStringLiteral("请输入试块序号！"));
    // Bad input past the written checks: a specimen number 0, an age that is not a number, a date.
    for (const char* outside : {"0", "101"}) {
        w->ExperimentNo->lineEdit()->setText(QString::fromLatin1(outside));
        expectRefusal(kSpecimenNoRangeText);
    }
    w->ExperimentNo->setValue(2);
    w->Age_Int->setText(QStringLiteral("abc"));
    expectRefusal(QStringLiteral("“abc”不是有效的整数值"));
    w->Age_Int->setText(QStringLiteral("7"));
    w->testdate->setText(QStringLiteral("2026-02-30"));
    expectRefusal(QStringLiteral("“2026-02-30”不是有效的日期"));
    w->testdate->setText(QStringLiteral("2026-03-01"));

    dialogs.asked.clear();
    EXPECT_TRUE(w->CheckTestInput());
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(column(QStringLiteral("select UnitNo||'|'||TestNo||'|'||No||'|'||JCNo||'|'||PMItemNo||'|'||"
                                    "Age_Int||'|'||Dates from TestMain")),
              QStringLiteral("02|T1|S1|02|SNKY|7|2026-03-01"));
    ASSERT_NE(w->currentRun(), nullptr);
    EXPECT_EQ(w->currentRun()->sample.Id, column(QStringLiteral("select Id from TestMain")).toLongLong());
    EXPECT_EQ(w->currentRun()->ExperimentNo, 2);
    EXPECT_EQ(w->currentRun()->item.PMItemNo, QStringLiteral("SNKY"));
    // A refused input keeps the last test's points; an accepted one starts the next specimen empty.
    w->currentRun()->dxMemData.append(0.2, 1.0);
    w->Age_Int->setText(QStringLiteral("x"));
    EXPECT_FALSE(w->CheckTestInput());
    EXPECT_EQ(w->currentRun()->dxMemData.rowCount(), 1);
    w->Age_Int->setText(QStringLiteral("7"));
    EXPECT_TRUE(w->CheckTestInput());
    EXPECT_EQ(w->currentRun()->dxMemData.rowCount(), 0);
}

TEST_F(TestManagement, AnExistingSampleIsReusedWithItsOwnItemAndARepeatIsRefused) {
    exec(QStringLiteral("insert into TestMain (UnitNo, TestNo, No, JCNo, PMItemNo, Age_Int, Dates) values "
                        "('03', 'T7', 'S7', '01', 'HNT100', 28, '2026-02-01')"));
    const QString sample = column(QStringLiteral("select Id from TestMain"));
    exec(QStringLiteral("insert into TestNo (TestMain_Id, ExperimentNo, MaxDot) values (%1, 3, 500)")
             .arg(sample));
    auto w = open();
    chooseAll(*w, QStringLiteral("02"), QStringLiteral("SNKY")); // another type and item on screen
    enter(*w, QStringLiteral("t7"), QStringLiteral("S7"), 3);    // test numbers ignore case
    outcomes << Outcome{123.456, 0, {{0.2, 1.5, {}, {}}, {0.4, 3.0, {}, {}}}};
    QTest::keyClick(w->windowHandle(), Qt::Key_F12);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("此序号的试验已做，请重新输入序号")});
    EXPECT_TRUE(kindsOpened.isEmpty());

    dialogs.asked.clear();
    w->ExperimentNo->setValue(4);
    QTest::keyClick(w->windowHandle(), Qt::Key_F12);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
    EXPECT_EQ(kindsOpened, QList<int>{1});
    // Named after the sample row as stored, not as typed.
    EXPECT_EQ(stems, QStringList{QStringLiteral("20260304-T7-S7-4")});
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestMain")), 1);
    EXPECT_EQ(column(QStringLiteral("select UnitNo||PMItemNo from TestMain")), QStringLiteral("03HNT100"));
    // The dimensions of the sample's item (HNT100), not of the item on screen (SNKY, 40 mm).
    EXPECT_EQ(
        column(QStringLiteral("select TestMain_Id||'|'||SampleDia||'|'||SampleWidth||'|'||SampleThick||'|'||"
                              "Area||'|'||MaxDot||'|'||PlayTime from TestNo where ExperimentNo=4")),
        sample + QStringLiteral("|100.0|100.0|100.0|10000.0|123.5|2026-03-04 10:01:01"));
    EXPECT_EQ(column(QStringLiteral("select group_concat(PlayTime||':'||LoadValue) from OriginalData where "
                                    "TestMain_Id=%1 and ExperimentNo=4")
                         .arg(sample)),
              QStringLiteral("0.2:1.5,0.4:3.0"));
}

// SHA-512 of the stored MaxDot texts, computed once with python3's hashlib.sha512.
QString sha512OfStoredText(const char* text) {
    static const QHash<QString, QString> digests = {
        {QStringLiteral("30"), QStringLiteral("1ccbff33e55627a50beca8cf5c89f77c3165dcb3218171308423f250f0bb0be9"
                                              "700bbfdd92d35dfa2e579110266a40194d707b50e7d27b6f09b81fbbf80231a3")},
        {QStringLiteral("123.5"), QStringLiteral("17f74fb6076d2426d8b9d2762274b0a1ba5c3c3a5ee827f3553f3fdf6ecf86e7"
                                                 "752ba3ee5da34a7c209abc97ba3a61b92c2d032e95d759c04b54132058bce34e")},
        {QStringLiteral("312.5"), QStringLiteral("3f12038d17fce2f1b57887fdee128fc755cd2242d04c56de7f116623da10887e"
                                                 "75502c7d2cbcdce48d8af90e3801c05dd28903aef7348d12d786c6d3374e7743")},
        {QStringLiteral("32.35"), QStringLiteral("7d3b87383492e09c54406ae37d5ab5334286fd8a30999896a31a775a7d609dc5"
                                                 "83c1abd44b7922852400097fc99c94a3d64797b7c15b0c5fcaf1e1f4cc87e325")},
        {QStringLiteral("41.23"), QStringLiteral("e9cfd07067f37219fcb63c2e6b5fa0e37e1fd6eb547b86dc30a37f828d5d34eb"
                                                 "11ae41f78fc4993f04f7384c448f0d64f154f95542c603573840f9c34f7217ad")},
    };
    return digests.value(QString::fromLatin1(text), QStringLiteral("no digest written down for ") +
                                                        QString::fromLatin1(text));
}

TEST_F(TestManagement, StoredPeaksYieldForcesAndTheExitMinimum) {
    struct Case {
        int key; // F12 compression, F11 tensile
        double maxForce, yieldForce;
        const char* maxDot;       // stored text; nullptr: the test is invalid
        const char* downYieldDot; // "" when empty
    };
    const Case cases[] = {
        {Qt::Key_F12, 30.0, 0, "30", ""}, // exactly the exit minimum of 300 kN and 10 %: valid
        {Qt::Key_F12, 29.9, 0, nullptr, ""},     {Qt::Key_F12, 123.456, 0, "123.5", ""},
        {Qt::Key_F12, 312.46, 0, "312.5", ""},   {Qt::Key_F11, 32.3456, 31.0049, "32.35", "31"},
        {Qt::Key_F11, 41.23456, 0, "41.23", ""}, // no yield force found or chosen
    };
    auto w = open();
    chooseAll(*w);
    int specimen = 0;
    for (const Case& c : cases) {
        ++specimen;
        SCOPED_TRACE(specimen);
        dialogs.asked.clear();
        enter(*w, QStringLiteral("T2"), QStringLiteral("S2"), specimen);
        outcomes << Outcome{c.maxForce, c.yieldForce, {{0.2, c.maxForce, 0.5, 0.01}}};
        QTest::keyClick(w->windowHandle(), Qt::Key(c.key));
        EXPECT_EQ(kindsOpened.last(), c.key == Qt::Key_F12 ? 1 : 2);
        const QString where = QStringLiteral(" from TestNo where ExperimentNo=%1").arg(specimen);
        if (!c.maxDot) {
            EXPECT_EQ(messages(),
                      QStringList{QStringLiteral("最大力值小于小于退出最小值，试验无效，请重做！")});
            EXPECT_EQ(count(QStringLiteral("select count(*)") + where), 0);
            EXPECT_EQ(
                count(
                    QStringLiteral("select count(*) from OriginalData where ExperimentNo=%1").arg(specimen)),
                0);
            EXPECT_EQ(w->currentRun()->dxMemData.rowCount(), 1); // the points stay until the next test
            continue;
        }
        EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
        EXPECT_EQ(column(QStringLiteral("select MaxDot") + where), QString::fromLatin1(c.maxDot));
        EXPECT_EQ(column(QStringLiteral("select ifnull(DownYieldDot, '')") + where),
                  QString::fromLatin1(c.downYieldDot));
        // The digest of the stored value's text (shortest form: 30, 123.5).
        EXPECT_EQ(column(QStringLiteral("select encryption") + where), sha512OfStoredText(c.maxDot));
        EXPECT_EQ(column(QStringLiteral("select PositionValue||'/'||ExtendValue from OriginalData where "
                                        "ExperimentNo=%1")
                             .arg(specimen)),
                  QStringLiteral("0.5/0.01"));
    }
    // The detail list (every specimen: no test number has been left) stands on the last one stored.
    ASSERT_EQ(w->adsTest->rowCount(), 5);
    EXPECT_EQ(w->currentRow(), 4);
    EXPECT_EQ(w->adsTest->value(4, QStringLiteral("ExperimentNo")).toInt(), 6);

}

TEST_F(TestManagement, PickersListTheItemsOfTheChosenTypeAndCancelChangesNothing) {
    auto w = open();
    const QStringList all = pick(w->RzButtonEdit2, QString());
    EXPECT_EQ(all.size(), 7) << all.join(u',').toStdString();
    EXPECT_TRUE(w->PMItemNo->text().isEmpty());
    pick(w->RzButtonEdit3, QStringLiteral("03"));
    EXPECT_EQ(w->JCNo->text(), QStringLiteral("03"));
    EXPECT_EQ(w->RzButtonEdit3->text(), QStringLiteral("钢筋拉伸"));
    const QStringList bars = pick(w->RzButtonEdit2, QStringLiteral("GJ20"));
    EXPECT_EQ(bars, (QStringList{QStringLiteral("GJ16"), QStringLiteral("GJ20")}));
    EXPECT_EQ(w->PMItemNo->text(), QStringLiteral("GJ20"));
    EXPECT_EQ(w->RzButtonEdit2->text(), QStringLiteral("钢筋Φ20"));
    pick(w->RzButtonEdit1, QString()); // cancelled
    EXPECT_EQ(w->UnitNo->text(), QStringLiteral("01"));
    pick(w->RzButtonEdit1, QStringLiteral("03"));
    EXPECT_EQ(w->RzButtonEdit1->text(), QStringLiteral("滨江建材检测有限公司"));
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(TestManagement, DetailListFollowsTheTestNumberEditsAndDeletesWithTheCurvePoints) {
    auto w = open();
    chooseAll(*w);
    // Two tests of T3 and one of T4, four points each.
    auto run = [&](const char* test, int specimen, double peak) {
        enter(*w, QString::fromLatin1(test), QStringLiteral("S"), specimen);
        Outcome o{peak, 0, {}};
        for (int i = 1; i <= 4; ++i)
            o.points.append({0.2 * i, peak * i / 4, {}, {}});
        outcomes << o;
        QTest::keyClick(w->windowHandle(), Qt::Key_F12);
    };
    run("T3", 1, 100);
    run("T3", 2, 200);
    run("T4", 1, 150);
    ASSERT_EQ(w->adsTest->rowCount(), 3);
    ASSERT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();

    // Leaving the test number shows that test's specimens only.
    w->TestNo->setFocus();
    w->TestNo->setText(QStringLiteral("T3"));
    QTest::keyClick(w->TestNo, Qt::Key_Tab);
    EXPECT_EQ(w->adsTest->statement(), 13);
    ASSERT_EQ(w->adsTest->rowCount(), 2);

    // Editing: an editable column is written to TestNo, a text that is no number refused, a read-only
    // column not editable, no row inserted.
    auto* m = w->DBGrid1->model();
    EXPECT_FALSE(m->flags(m->index(0, DetailListModel::ColMaxDot)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m->flags(m->index(0, DetailListModel::ColArea)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m->setData(m->index(0, DetailListModel::ColArea), QStringLiteral("12,5")));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("“12,5”不是有效的浮点数值")});
    dialogs.asked.clear();
    w->MoveTo(0);
    EXPECT_TRUE(m->setData(m->index(0, DetailListModel::ColArea), QStringLiteral("22200.5")));
    EXPECT_TRUE(m->setData(m->index(0, DetailListModel::ColsampleShape), QStringLiteral("2")));
    EXPECT_TRUE(w->RzDBNavigator1->button(RecordNavigator::Post)->isEnabled());
    QTest::mouseClick(w->RzDBNavigator1->button(RecordNavigator::Post), Qt::LeftButton);
    EXPECT_FALSE(w->adsTest->editing());
    EXPECT_EQ(column(QStringLiteral("select Area||'|'||sampleShape from TestNo where MaxDot=100")),
              QStringLiteral("22200.5|2"));
    w->DBGrid1->setFocus();
    QTest::keyClick(w->DBGrid1, Qt::Key_Insert);
    QTest::keyClick(w->DBGrid1, Qt::Key_Down);
    QTest::keyClick(w->DBGrid1, Qt::Key_Down);
    EXPECT_EQ(w->adsTest->rowCount(), 2);

    // Deleting the second specimen of T3 removes its row and its points; the sample row stays.
    w->MoveTo(1);
    dialogs.buttonAnswers = {QMessageBox::Yes};
    QTest::mouseClick(w->RzDBNavigator1->button(RecordNavigator::Delete), Qt::LeftButton);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("删除这条记录吗？")});
    EXPECT_EQ(w->adsTest->rowCount(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestNo")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from OriginalData")), 8);
    EXPECT_EQ(count(QStringLiteral("select count(*) from OriginalData where LoadValue=200")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestMain where TestNo='T3'")), 1);

    // The specimen number can be tested again, and its curve is the new test's alone.
    dialogs.asked.clear();
    run("T3", 2, 250);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
    EXPECT_EQ(column(QStringLiteral("select group_concat(LoadValue) from OriginalData o join TestMain m on "
                                    "m.Id=o.TestMain_Id where m.TestNo='T3' and o.ExperimentNo=2")),
              QStringLiteral("62.5,125.0,187.5,250.0"));
    EXPECT_EQ(w->adsTest->rowCount(), 2);
    EXPECT_EQ(w->currentRow(), 1);

    // An edit of a row that another program removed meanwhile says so and is not shown as stored.
    dialogs.asked.clear();
    w->MoveTo(1);
    EXPECT_TRUE(m->setData(m->index(1, DetailListModel::ColArea), QStringLiteral("1.5")));
    exec(QStringLiteral("delete from TestNo where Id=") + m->index(1, DetailListModel::ColId).data().toString());
    QTest::mouseClick(w->RzDBNavigator1->button(RecordNavigator::Post), Qt::LeftButton);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("这条试验记录已不在数据库中，修改没有保存。")});
    EXPECT_TRUE(w->adsTest->editing());
}

TEST_F(TestManagement, DoubleClickShowsTheCurvePictureOfTheDayOrTheDayBefore) {
    // One stored test whose saving time is given per case.
    exec(QStringLiteral("insert into TestMain (UnitNo, TestNo, No, JCNo, PMItemNo, Age_Int, Dates) values "
                        "('01', 'A/1', 'B', '01', 'HNT150', 0, '2026-03-04')"));
    exec(QStringLiteral("insert into TestNo (TestMain_Id, ExperimentNo, PlayTime, MaxDot) select Id, 5, "
                        "'2026-03-05 00:00:20', 1 from TestMain"));
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString sameDay = totalvar::DataDir + QStringLiteral("20260305-A_1-B-5.bmp");
    const QString dayBefore = totalvar::DataDir + QStringLiteral("20260304-A_1-B-5.bmp");
    struct Case {
        const char* name;
        QString file; // written as a picture, or as text when notPicture
        bool notPicture;
        QString message; // empty: the picture is shown
    };
    const QList<Case> cases{
        {"none", QString(), false, kCurveMissingText},
        {"day before (started before midnight)", dayBefore, false, QString()},
        {"same day", sameDay, false, QString()},
        {"not a picture", sameDay, true, kCurveUnreadableText + sameDay},
    };
    auto w = open();
    ASSERT_EQ(w->adsTest->rowCount(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(sameDay);
        QFile::remove(dayBefore);
        if (!c.file.isEmpty()) {
            if (c.notPicture) {
                QFile f(c.file);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("not a picture");
            } else {
                ASSERT_TRUE(picture.save(c.file, "BMP"));
            }
        }
        dialogs.asked.clear();
        const QSize shown = doubleClickShows(*w);
        if (c.message.isEmpty()) {
            EXPECT_EQ(shown, QSize(120, 80));
            EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
        } else {
            EXPECT_EQ(messages(), QStringList{c.message});
        }
    }
}

TEST_F(TestManagement, BadTextsAreDataAndAVanishedDatabaseStoresNothing) {
    auto w = open();
    chooseAll(*w);
    const QString quoted = QStringLiteral("O'Neil #1 -- \"x\"");
    const QString longText(100, QChar(u'检'));
    enter(*w, quoted, longText, 1, QStringLiteral("1,000"));
    outcomes << Outcome{55.5, 0, {{0.2, 55.5, {}, {}}}};
    QTest::keyClick(w->windowHandle(), Qt::Key_F12);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestMain where Age_Int=1000 and length(No)=100")),
              1);
    EXPECT_EQ(column(QStringLiteral("select TestNo from TestMain")), quoted);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestNo")), 1);
    // A 101st character cannot be typed.
    w->No->setText(longText + u'x');
    EXPECT_EQ(w->No->text().size(), 100);

    // The database goes away between two tests: a clear message, nothing stored anywhere.
    QFile::rename(rt.databasePath(), rt.file(QStringLiteral("db/moved.mdb")));
    dialogs.asked.clear();
    enter(*w, QStringLiteral("T9"), QStringLiteral("S9"), 1);
    outcomes << Outcome{55.5, 0, {{0.2, 55.5, {}, {}}}};
    QTest::keyClick(w->windowHandle(), Qt::Key_F12);
    EXPECT_EQ(messages(), QStringList{db::ConnectFailedText(db::DatabasePath(db::kMainConnection))});
    EXPECT_EQ(kindsOpened.size(), 1);
    db::CloseAllDatabases();
    QFile::rename(rt.file(QStringLiteral("db/moved.mdb")), rt.databasePath());
    rt.connect();
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestMain")), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from OriginalData")), 1);
}

TEST_F(TestManagement, ASaveThatFailsStoresNeitherPointsNorSpecimen) {
    auto w = open();
    chooseAll(*w);
    enter(*w, QStringLiteral("T5"), QStringLiteral("S5"), 1);
    // The specimen row is refused after the points were written.
    exec(QStringLiteral(
        "create trigger refuse before insert on TestNo begin select raise(abort, 'refused'); end"));
    outcomes << Outcome{42, 0, {{0.2, 1, {}, {}}, {0.4, 2, {}, {}}}};
    QTest::keyClick(w->windowHandle(), Qt::Key_F12);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().first().startsWith(kResultNotSavedText)) << messages().first().toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from OriginalData")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestNo")), 0);
    EXPECT_EQ(w->currentRun()->dxMemData.rowCount(), 2); // kept for a retry
    EXPECT_EQ(w->workflow().unsaved().Files().size(), 1); // and in its recovery file
}

TEST_F(TestManagement, LeavingAFieldShowsItsMessageOnce) {
    auto w = open();
    w->Age_Int->setFocus();
    w->Age_Int->setText(QStringLiteral("x1"));
    QTest::keyClick(w->Age_Int, Qt::Key_Tab);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("“x1”不是有效的整数值")});
    EXPECT_TRUE(w->Age_Int->hasFocus());
    // Leaving the test number for the age (which holds the focus after its message) runs no check twice.
    dialogs.asked.clear();
    w->Age_Int->setText(QStringLiteral("3"));
    w->TestNo->setFocus();
    QTest::keyClick(w->TestNo, Qt::Key_Tab);
    QTest::keyClick(w->No, Qt::Key_Tab);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
}

TEST_F(TestManagement, F8OpensTheMonitorTargetWithTheDesktopHandler) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "openUrl");
    totalvar::jkPath = QStringLiteral("http://127.0.0.1:8080/view");
    auto w = open();
    QTest::keyClick(w->windowHandle(), Qt::Key_F8);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:8080/view"))});
    EXPECT_TRUE(messages().isEmpty());
}

// 600 points of a loaded cube: enough rows that the save needs new pages of the file.
Outcome cube(double peak) {
    Outcome o{peak, 0, {}};
    for (int i = 1; i <= 600; ++i)
        o.points.append({0.2 * i, peak * std::sin(i / 191.0), {}, {}});
    return o;
}

TEST_F(TestManagement, ABusyDatabaseKeepsTheTestUntilItsRetryStoresIt) {
    auto w = open();
    chooseAll(*w);
    // Another program (a backup, an export) holds a read transaction longer than the save waits.
    QString error;
    ASSERT_TRUE(db::OpenDatabaseFile(QStringLiteral("reader"), rt.databasePath(), &error)) << error.toStdString();
    QSqlDatabase reader = db::Database(QStringLiteral("reader"));
    auto holdRead = [&] {
        ASSERT_TRUE(reader.transaction());
        QSqlQuery q(reader);
        ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from OriginalData")) && q.next());
    };
    exec(QStringLiteral("pragma busy_timeout = 300"));
    const QString recovery = w->workflow().unsaved().folder();
    auto waitingFiles = [&] { return QDir(recovery).entryList({QStringLiteral("*.unsaved")}, QDir::Files).size(); };
    // The reader starts while the specimen is loaded (after the checks, which write the sample row).
    w->setAcquisitionRunner([&](QWidget*, TestRun& run) {
        kindsOpened << run.testKind;
        const Outcome o = outcomes.takeFirst();
        run.maxForce = o.maxForce;
        for (const CurvePoint& p : o.points)
            run.dxMemData.append(p);
        holdRead();
        return true;
    });

    // Retry once the reader has let go: stored, once, and its file gone.
    enter(*w, QStringLiteral("T8"), QStringLiteral("S8"), 1);
    outcomes << cube(212.5);
    int filesInBox = -1, rowsInBox = -1;
    dialogs.whileOpen = [&](const QString&) {
        filesInBox = int(waitingFiles());
        rowsInBox = count(QStringLiteral("select count(*) from TestNo"));
        reader.commit();
        dialogs.whileOpen = nullptr;
    };
    dialogs.buttonAnswers = {QMessageBox::Retry};
    QTest::keyClick(w->windowHandle(), Qt::Key_F12);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().first().startsWith(kResultNotSavedText)) << messages().first().toStdString();
    EXPECT_TRUE(messages().first().contains(kResultKeptText)) << messages().first().toStdString();
    ASSERT_EQ(dialogs.buttonTexts.size(), 1);
    EXPECT_EQ(dialogs.buttonTexts[0],
              (platform::Dialogs::ButtonTexts{{QMessageBox::Retry, QStringLiteral("重试")},
                                              {QMessageBox::Cancel, QStringLiteral("稍后保存")}}));
    EXPECT_EQ(filesInBox, 1); // between the break and the commit the test is in its file
    EXPECT_EQ(rowsInBox, 0);
    EXPECT_EQ(waitingFiles(), 0);
    EXPECT_EQ(column(QStringLiteral("select MaxDot||'|'||(select count(*) from OriginalData) from TestNo")),
              QStringLiteral("212.5|600"));

    // Kept for later: counted, its specimen refused meanwhile, stored by the button once the reader goes.
    dialogs.asked.clear();
    enter(*w, QStringLiteral("T8"), QStringLiteral("S8"), 2);
    outcomes << cube(198.0);
    dialogs.buttonAnswers = {QMessageBox::Cancel};
    QTest::keyClick(w->windowHandle(), Qt::Key_F12);
    EXPECT_EQ(waitingFiles(), 1);
    EXPECT_TRUE(w->btnUnsaved->isVisible());
    EXPECT_EQ(w->btnUnsaved->text(), QStringLiteral("保存等待的试验结果(1)"));
    w->showNormal();
    w->resize(1280, 560);
    QTest::qWait(50);
    EXPECT_TRUE(w->grab().save(picturePath(QStringLiteral("test-management-waiting.png"))));
    dialogs.asked.clear();
    QTest::keyClick(w->windowHandle(), Qt::Key_F12);
    EXPECT_EQ(messages(), QStringList{kSpecimenWaitingText});
    EXPECT_EQ(kindsOpened.size(), 2);
    reader.commit();
    dialogs.asked.clear();
    QTest::mouseClick(w->btnUnsaved, Qt::LeftButton);
    // Each stored test named with its strength by its item's rule (198 kN on a 150 mm cube).
    EXPECT_EQ(messages(), QStringList{QStringLiteral("已保存1个试验结果。\r\nT8 S8 试块2：强度(MPa) 8.8")});
    EXPECT_FALSE(w->btnUnsaved->isVisible());
    EXPECT_EQ(waitingFiles(), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from TestNo")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from OriginalData")), 1200);
    EXPECT_EQ(w->adsTest->rowCount(), 2);
    db::RemoveDatabase(QStringLiteral("reader"));
}

TEST_F(TestManagement, AVanishedReadOnlyOrFullDatabaseKeepsTheResultForTheRetry) {
    const struct {
        const char* name;
        std::function<void()> afterBreak; // what happens to the database while the specimen breaks
        std::function<void()> mend;       // what the operator has mended when pressing 重试
        const char* reason;               // part of the message
    } cases[] = {
        {"vanished",
         [&] { ASSERT_TRUE(QFile::rename(rt.databasePath(), rt.file(QStringLiteral("db/moved.mdb")))); },
         [&] { ASSERT_TRUE(QFile::rename(rt.file(QStringLiteral("db/moved.mdb")), rt.databasePath())); },
         "无法连接数据库"},
        {"read-only",
         [&] {
             QString e;
             ASSERT_TRUE(db::OpenDatabaseFileReadOnly(db::kMainConnection, rt.databasePath(), &e)) << e.toStdString();
         },
         [&] { rt.connect(); }, "readonly"},
        {"full",
         [&] { exec(QStringLiteral("pragma max_page_count = ") + column(QStringLiteral("pragma page_count"))); },
         [&] { exec(QStringLiteral("pragma max_page_count = 1000000")); }, "full"},
    };
    auto w = open();
    chooseAll(*w);
    int specimen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++specimen;
        dialogs.asked.clear();
        enter(*w, QStringLiteral("T9"), QStringLiteral("S9"), specimen);
        Outcome o = cube(100 + specimen);
        outcomes << o;
        // The database changes after the check, while the test runs.
        auto runner = [&, c](QWidget*, TestRun& run) {
            run.maxForce = o.maxForce;
            for (const CurvePoint& p : o.points)
                run.dxMemData.append(p);
            c.afterBreak();
            return true;
        };
        w->setAcquisitionRunner(runner);
        dialogs.whileOpen = [&](const QString&) {
            EXPECT_EQ(w->workflow().unsaved().Files().size(), 1);
            c.mend();
            dialogs.whileOpen = nullptr;
        };
        dialogs.buttonAnswers = {QMessageBox::Retry};
        QTest::keyClick(w->windowHandle(), Qt::Key_F12);
        ASSERT_EQ(messages().size(), 1);
        EXPECT_TRUE(messages().first().contains(QString::fromUtf8(c.reason), Qt::CaseInsensitive))
            << messages().first().toStdString();
        EXPECT_TRUE(messages().first().contains(kResultKeptText)) << messages().first().toStdString();
        EXPECT_TRUE(w->workflow().unsaved().Files().isEmpty());
        EXPECT_EQ(count(QStringLiteral("select count(*) from TestNo where ExperimentNo=%1").arg(specimen)), 1);
        EXPECT_EQ(count(QStringLiteral("select count(*) from OriginalData where ExperimentNo=%1").arg(specimen)), 600);
    }
}

TEST_F(TestManagement, AFullDiskKeepsTheResultInMemoryAndClosingWarns) {
    auto w = open();
    chooseAll(*w);
    enter(*w, QStringLiteral("T10"), QStringLiteral("S10"), 1);
    // The disk fills while the specimen is loaded: neither the recovery file nor the database's
    // journal can be written at the save.
    std::optional<FileSizeLimit> full;
    const Outcome o = cube(150);
    w->setAcquisitionRunner([&](QWidget*, TestRun& run) {
        run.maxForce = o.maxForce;
        for (const CurvePoint& p : o.points)
            run.dxMemData.append(p);
        full.emplace(0);
        return true;
    });
    dialogs.buttonAnswers = {QMessageBox::Cancel};
    QTest::keyClick(w->windowHandle(), Qt::Key_F12);
    full.reset();
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().first().contains(kResultNotKeptText)) << messages().first().toStdString();
    EXPECT_EQ(w->btnUnsaved->text(), QStringLiteral("保存等待的试验结果(1)"));
    EXPECT_TRUE(w->workflow().unsaved().Files().isEmpty());
    // Closing the window would lose it: asked; 取消 keeps the window open.
    dialogs.asked.clear();
    dialogs.buttonAnswers = {QMessageBox::Cancel};
    w->close();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(messages(), QStringList{kHeldInMemoryText.arg(1)});
    // Room again: 重试 stores it and the window closes.
    dialogs.asked.clear();
    dialogs.buttonAnswers = {QMessageBox::Retry};
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(messages().size(), 2);
    EXPECT_EQ(messages().value(1), QStringLiteral("已保存1个试验结果。\r\nT10 S10 试块1：强度(MPa) 6.7"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from OriginalData")), 600);
}

TEST_F(TestManagement, TheStartOffersWhatWaitsAndMovesUnreadableFilesAside) {
    // Two tests left by a crash, and one file cut short.
    {
        TestWorkflow flow;
        for (int n : {1, 2}) {
            TestInput in{QStringLiteral("01"), QStringLiteral("01"), QStringLiteral("HNT150"), QStringLiteral("2026-03-04"),
                         QStringLiteral("T11"), QStringLiteral("S11"), QString::number(n), QStringLiteral("28")};
            WorkflowMessage refusal;
            std::unique_ptr<TestRun> run = flow.CheckTestInput(in, &refusal);
            ASSERT_TRUE(run) << refusal.text.toStdString();
            TestWorkflow::BeginRun(*run, 1, clock.now());
            run->maxForce = 300 + n;
            run->dxMemData.append(0.2, 300 + n);
            ASSERT_TRUE(flow.unsaved().Secure(*run, clock.now()));
        }
        QFile cut(flow.unsaved().folder() + QStringLiteral("cut.unsaved"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write("QUARNEL-UNSAVED-TEST 1\nabc");
    }
    db::CloseAllDatabases();
    dialogs.buttonAnswers = {QMessageBox::Ok, QMessageBox::Yes};
    TfrmMain main(rt.path());
    ASSERT_TRUE(testsupport::waitUntil([&] { return messages().size() >= 3; })) << messages().join(u'|').toStdString();
    EXPECT_TRUE(messages()[0].startsWith(kRecoveryMovedAsideText)) << messages()[0].toStdString();
    EXPECT_TRUE(messages()[0].contains(QStringLiteral("cut.unsaved"))) << messages()[0].toStdString();
    EXPECT_EQ(messages()[1], QStringLiteral("发现2个未保存的试验结果，是否现在保存？"));
    EXPECT_EQ(messages()[2], QStringLiteral("已保存2个试验结果。\r\nT11 S11 试块1：强度(MPa) 13.4\r\n"
                                            "T11 S11 试块2：强度(MPa) 13.4"));
    EXPECT_TRUE(QFile::exists(rt.file(QStringLiteral("recovery/aside/cut.unsaved"))));
    EXPECT_EQ(column(QStringLiteral("select group_concat(MaxDot) from TestNo")), QStringLiteral("301.0,302.0"));
    EXPECT_TRUE(QDir(rt.file(QStringLiteral("recovery"))).entryList({QStringLiteral("*.unsaved")}).isEmpty());
}

TEST_F(TestManagement, ASampleFoundIgnoringCaseNamesItsPictureAfterTheStoredRow) {
    exec(QStringLiteral("insert into TestMain (UnitNo, TestNo, No, JCNo, PMItemNo, Age_Int, Dates) values "
                        "('01', 'A001', 'B7', '01', 'HNT150', 28, '2026-03-01')"));
    auto w = open();
    chooseAll(*w);
    // The window saves its picture under the run's stem, as the acquisition window does.
    w->setAcquisitionRunner([&](QWidget*, TestRun& run) {
        stems << run.curveFileStem;
        run.maxForce = 500;
        run.dxMemData.append(0.2, 500);
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkBlue);
        EXPECT_TRUE(picture.save(totalvar::DataDir + appfiles::CurveFileName(run.curveFileStem) + QStringLiteral(".bmp"),
                                 "BMP"));
        return true;
    });
    enter(*w, QStringLiteral("a001"), QStringLiteral("b7"), 1);
    QTest::keyClick(w->windowHandle(), Qt::Key_F12);
    ASSERT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
    EXPECT_EQ(stems, QStringList{QStringLiteral("20260304-A001-B7-1")});
    EXPECT_EQ(doubleClickShows(*w), QSize(40, 30));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
}

TEST_F(TestManagement, TheDayBeforeIsNeverAnotherTestsPicture) {
    // Specimen 5 of A-B age 0 saved at 10:00 on the 5th, while A-B age 9 (another sample row of the same
    // names) had its specimen 5 saved on the 4th; specimen 6 of A-B age 0 saved at 00:20 on the 5th, while
    // A-B age 7 had its specimen 6 saved on the 4th.
    exec(QStringLiteral("insert into TestMain (Id, UnitNo, TestNo, No, JCNo, PMItemNo, Age_Int, Dates) values "
                        "(1, '01', 'A', 'B', '01', 'HNT150', 0, '2026-03-04'), "
                        "(2, '01', 'A', 'B', '01', 'HNT150', 7, '2026-03-04'), "
                        "(3, '01', 'A', 'B', '01', 'HNT150', 9, '2026-03-04')"));
    exec(QStringLiteral("insert into TestNo (TestMain_Id, ExperimentNo, PlayTime, MaxDot) values "
                        "(1, 5, '2026-03-05 10:00:00', 1), (1, 6, '2026-03-05 00:20:00', 1), "
                        "(2, 6, '2026-03-04 15:00:00', 1), (3, 5, '2026-03-04 16:00:00', 1)"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    // Pictures of the 4th: the age-9 sample's specimen 5 and the age-7 sample's specimen 6.
    ASSERT_TRUE(picture.save(totalvar::DataDir + QStringLiteral("20260304-A-B-5.bmp"), "BMP"));
    ASSERT_TRUE(picture.save(totalvar::DataDir + QStringLiteral("20260304-A-B-6.bmp"), "BMP"));
    auto w = open();
    ASSERT_EQ(w->adsTest->rowCount(), 4);
    auto rowSavedAt = [&](const char* playTime) {
        for (int r = 0; r < w->adsTest->rowCount(); ++r)
            if (w->adsTest->value(r, QStringLiteral("PlayTime")).toString() == QLatin1String(playTime)) return r;
        return -1;
    };
    for (int row : {rowSavedAt("2026-03-05 10:00:00"), rowSavedAt("2026-03-05 00:20:00")}) {
        SCOPED_TRACE(row);
        ASSERT_GE(row, 0);
        dialogs.asked.clear();
        w->MoveTo(row);
        EXPECT_TRUE(doubleClickShows(*w).isEmpty());
        EXPECT_EQ(messages(), QStringList{kCurveMissingText});
    }
    // The age-7 row's own picture is found on its own day.
    dialogs.asked.clear();
    w->MoveTo(rowSavedAt("2026-03-04 15:00:00"));
    EXPECT_EQ(doubleClickShows(*w), QSize(40, 30));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
}

TEST_F(TestManagement, APeakShownAsTheExitMinimumCounts) {
    // Range 42 kN, 10 %: the exit minimum is 4.2 kN; the display hands over 4.19999981 as a float,
    // shown and stored as 4.200.
    totalvar::curRange = 42;
    auto w = open();
    chooseAll(*w);
    enter(*w, QStringLiteral("T12"), QStringLiteral("S12"), 1);
    outcomes << Outcome{double(4.2f), 0, {{0.2, 4.2, {}, {}}}};
    QTest::keyClick(w->windowHandle(), Qt::Key_F12);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
    EXPECT_EQ(column(QStringLiteral("select MaxDot from TestNo")), QStringLiteral("4.2"));
}

TEST_F(TestManagement, PictureAfterAStoredTest) {
    auto w = open();
    chooseAll(*w);
    enter(*w, QStringLiteral("2026-118"), QStringLiteral("C30-01"), 1);
    outcomes << Outcome{812.34, 0, {{0.2, 1, {}, {}}}};
    QTest::keyClick(w->windowHandle(), Qt::Key_F12);
    w->ExperimentNo->setValue(2);
    outcomes << Outcome{798.7, 0, {{0.2, 1, {}, {}}}};
    QTest::keyClick(w->windowHandle(), Qt::Key_F12);
    ASSERT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
    w->showNormal();
    w->resize(1280, 560);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->size() == QSize(1280, 560); }));
    QCoreApplication::sendPostedEvents(); // the layouts follow the new size before the picture
    const QString file = picturePath(QStringLiteral("test-management.png"));
    EXPECT_TRUE(w->grab().save(file));
    std::printf("picture: %s\n", qPrintable(file));
}

// The detail list's navigator while a row is edited, as the navigator of 单位设置: 编辑 or a key typed
// into a cell enables 保存 and 取消; 取消 puts the stored values back, also of a value still being typed.
TEST_F(TestManagement, DetailListSaveAndCancelWhileARowIsEdited) {
    auto w = open();
    chooseAll(*w);
    for (const int specimen : {1, 2}) {
        enter(*w, QStringLiteral("T7"), QStringLiteral("S"), specimen);
        outcomes << Outcome{100, 0, {{0.2, 1, {}, {}}}};
        QTest::keyClick(w->windowHandle(), Qt::Key_F12);
    }
    ASSERT_EQ(w->adsTest->rowCount(), 2);
    ASSERT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
    RecordNavigator* nav = w->RzDBNavigator1;
    auto enabled = [&](RecordNavigator::Button b) { return nav->button(b)->isEnabled(); };
    auto editor = [&]() -> QLineEdit* {
        // A closed editor lingers hidden until it is deleted.
        for (auto* e : w->DBGrid1->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible()) return e;
        return nullptr;
    };
    auto shown = [&](int column) { return w->DBGrid1->model()->index(0, column).data().toString(); };
    const QString area = shown(DetailListModel::ColArea);
    const QString stored = QStringLiteral("select group_concat(coalesce(sampleShape,'')||'|'||Area) from TestNo");
    const QString before = column(stored);
    w->MoveTo(0);
    EXPECT_TRUE(enabled(RecordNavigator::Edit));
    EXPECT_FALSE(enabled(RecordNavigator::Post));
    EXPECT_FALSE(enabled(RecordNavigator::Cancel));

    // 编辑, then typing; 取消.
    QTest::mouseClick(nav->button(RecordNavigator::Edit), Qt::LeftButton);
    EXPECT_TRUE(enabled(RecordNavigator::Post));
    EXPECT_TRUE(enabled(RecordNavigator::Cancel));
    EXPECT_FALSE(enabled(RecordNavigator::Edit));
    ASSERT_TRUE(editor());
    QTest::keyClicks(editor(), QStringLiteral("7"));
    EXPECT_TRUE(enabled(RecordNavigator::Post));
    EXPECT_TRUE(enabled(RecordNavigator::Cancel));
    QTest::mouseClick(nav->button(RecordNavigator::Cancel), Qt::LeftButton);
    EXPECT_FALSE(editor());
    EXPECT_FALSE(enabled(RecordNavigator::Post));
    EXPECT_FALSE(enabled(RecordNavigator::Cancel));
    EXPECT_TRUE(enabled(RecordNavigator::Edit));
    EXPECT_TRUE(shown(DetailListModel::ColsampleShape).isEmpty());
    // Leaving the list does not bring the typed value back.
    w->TestNo->setFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->adsTest->editing());
    EXPECT_EQ(column(stored), before);

    // A key typed into a cell starts the edit by itself; a value taken from the cell is restored too.
    w->DBGrid1->setFocus();
    w->DBGrid1->setCurrentIndex(w->adsTest->index(0, DetailListModel::ColArea));
    QTest::keyClicks(w->DBGrid1, QStringLiteral("5"));
    ASSERT_TRUE(editor());
    EXPECT_TRUE(enabled(RecordNavigator::Post));
    EXPECT_TRUE(enabled(RecordNavigator::Cancel));
    QTest::keyClick(editor(), Qt::Key_Return); // the value reaches the row, not the database
    QCoreApplication::processEvents();            // the cell hands its value over after the key
    EXPECT_EQ(shown(DetailListModel::ColArea), QStringLiteral("5"));
    EXPECT_TRUE(enabled(RecordNavigator::Cancel));
    QTest::mouseClick(nav->button(RecordNavigator::Cancel), Qt::LeftButton);
    EXPECT_EQ(shown(DetailListModel::ColArea), area);
    EXPECT_EQ(column(stored), before);

    // Esc in the cell ends an edit that took nothing yet.
    QTest::mouseClick(nav->button(RecordNavigator::Edit), Qt::LeftButton);
    ASSERT_TRUE(editor());
    QTest::keyClick(editor(), Qt::Key_Escape);
    EXPECT_FALSE(editor());
    EXPECT_FALSE(enabled(RecordNavigator::Post));

    // 编辑, then another row chosen in the list: the edit that took nothing ends with the move.
    QTest::mouseClick(nav->button(RecordNavigator::Edit), Qt::LeftButton);
    EXPECT_TRUE(enabled(RecordNavigator::Cancel));
    w->DBGrid1->setCurrentIndex(w->adsTest->index(1, DetailListModel::ColArea));
    EXPECT_FALSE(enabled(RecordNavigator::Post));
    EXPECT_FALSE(enabled(RecordNavigator::Cancel));
    w->DBGrid1->setCurrentIndex(w->adsTest->index(0, DetailListModel::ColArea));

    // 编辑 (in the current cell, 试样的面积), typing and 保存 store the typed value.
    QTest::mouseClick(nav->button(RecordNavigator::Edit), Qt::LeftButton);
    ASSERT_TRUE(editor());
    QTest::keyClicks(editor(), QStringLiteral("3"));
    QTest::mouseClick(nav->button(RecordNavigator::Post), Qt::LeftButton);
    EXPECT_FALSE(editor());
    EXPECT_FALSE(enabled(RecordNavigator::Post));
    EXPECT_EQ(column(QStringLiteral("select Area from TestNo where ExperimentNo=1")).toDouble(), 3.0);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
}

// Long test and sample numbers are shown whole: the text columns are as wide as their longest text
// when the list is loaded, the list's own widths the least, and a bound for the longest.
TEST_F(TestManagement, DetailListTextColumnsFitLongNumbers) {
    auto w = open();
    chooseAll(*w);
    const QString longest(100, u'W');
    const struct {
        QString test, sample;
    } tests[] = {
        {QStringLiteral("HN/2026/001"), QStringLiteral("C30-2026-0001-A")},
        {QStringLiteral("HN/2026/0002"), QStringLiteral("S")},
    };
    for (const auto& t : tests) {
        enter(*w, t.test, t.sample, 1);
        outcomes << Outcome{812.34, 0, {{0.2, 1, {}, {}}}};
        QTest::keyClick(w->windowHandle(), Qt::Key_F12);
    }
    ASSERT_TRUE(messages().isEmpty()) << messages().join(u'|').toStdString();
    ASSERT_EQ(w->adsTest->rowCount(), 2);
    QTableView* list = w->DBGrid1;
    // Each text whole in its cell, and each title.
    for (const int c : {DetailListModel::ColTestNo, DetailListModel::ColNo, DetailListModel::ColPlayTime}) {
        for (int r = 0; r < 2; ++r) {
            const QModelIndex i = list->model()->index(r, c);
            EXPECT_GE(list->visualRect(i).width(), list->sizeHintForIndex(i).width())
                << i.data().toString().toStdString();
        }
        EXPECT_GE(list->columnWidth(c), list->horizontalHeader()->sectionSizeHint(c));
        EXPECT_GE(list->columnWidth(c), DetailListModel::width(c));
        EXPECT_LE(list->columnWidth(c), 320);
    }
    w->showNormal();
    w->resize(1280, 560);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->size() == QSize(1280, 560); }));
    QCoreApplication::sendPostedEvents(); // the layouts follow the new size before the picture
    const QString file = picturePath(QStringLiteral("test-management-long-numbers.png"));
    EXPECT_TRUE(w->grab().save(file));
    std::printf("picture: %s\n", qPrintable(file));

    // A short number keeps the list's width; one of a hundred characters is bounded.
    for (const QString& test : {QStringLiteral("T1"), longest}) {
        enter(*w, test, QStringLiteral("S"), 1);
        outcomes << Outcome{100, 0, {{0.2, 1, {}, {}}}};
        QTest::keyClick(w->windowHandle(), Qt::Key_F12);
        w->TestNo->setFocus();
        QTest::keyClick(w->TestNo, Qt::Key_Tab); // the list of this test number alone
        ASSERT_EQ(w->adsTest->rowCount(), 1);
        EXPECT_EQ(list->columnWidth(DetailListModel::ColTestNo), test == longest ? 320 : 70);
        EXPECT_EQ(list->columnWidth(DetailListModel::ColNo), 60);
    }
}

} // namespace

#include "TestManagementTest.moc"
