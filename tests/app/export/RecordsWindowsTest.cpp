// The export and cleanup windows and the main window's backup, offscreen on real database files:
// controls and captions, the query modes and their messages, ticks, both exports, the cleanup behind
// its password and backup, the long step on its worker thread, and pictures of the windows.
#include "RecordsFixture.h"

#include "BackupAction.h"
#include "CleanupWindow.h"
#include "Clock.h"
#include "CurveImageWindow.h"
#include "CurveReviewWindow.h"
#include "DateField.h"
#include "Dialogs.h"
#include "ExportWindow.h"
#include "LongStep.h"
#include "MainWindow.h"
#include "RadioGroup.h"
#include "TestDatabase.h"
#include "TestPictures.h"
#include "totalvar.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

using namespace rectest;

namespace {

using testsupport::picturePath;

// Prints the saved path so the run's output shows where each picture went.
void savePicture(QWidget* w, const QString& name) {
    EXPECT_TRUE(w->grab().save(picturePath(name)));
    std::printf("picture: %s\n", qPrintable(picturePath(name)));
}

// Each test gets its own copied runtime, scripted dialogs that record what was asked, and a manual
// clock. SetUp installs them process-wide and TearDown removes them, so none of them carries into
// the next test.
class Windows : public ::testing::Test {
protected:
    RecordsRuntime rt;
    platform::ScriptedDialogs dialogs;
    // The export name 20260321-100000.mdb and the backup name Press120260321.mdb both follow from
    // this time.
    platform::ManualClock clock{QDateTime(QDate(2026, 3, 21), QTime(9, 59, 59))}; // reads 10:00:00
    void SetUp() override {
        platform::setDialogs(&dialogs);
        platform::setClock(&clock);
        // Curve pictures are looked up under this folder; the double-click test saves one here.
        totalvar::DataDir = rt.file(QStringLiteral("pictures/"));
    }
    void TearDown() override {
        platform::setDialogs(nullptr);
        platform::setClock(nullptr);
        totalvar::DataDir.clear();
    }
    // Keeps only the entries of kind message, so password prompts do not show up in the texts the
    // tests compare.
    QStringList messages() const {
        QStringList out;
        for (const auto& a : dialogs.asked)
            if (a.kind == u"message") out << a.text;
        return out;
    }
    QString exportFile(const QString& name) const { return rt.file(QStringLiteral("Export/") + name); }
};

// ---- Export window ----

class ExportWindow : public Windows {
protected:
    // Every export test starts with the main connection open on the copied fixture.
    void SetUp() override {
        Windows::SetUp();
        ASSERT_TRUE(db::ConnectMainDatabase());
    }
    // Mode 0 fills the two date fields and mode 1 the two test-number fields. The other mode's
    // fields keep their text, then the query button is clicked.
    void query(TfrmDataEpt& w, bool dates, const QString& from, const QString& to) {
        w.rd1->setItemIndex(dates ? 0 : 1);
        (dates ? static_cast<QLineEdit*>(w.testdate) : w.edtMin)->setText(from);
        (dates ? static_cast<QLineEdit*>(w.testdate1) : w.edtmax)->setText(to);
        QTest::mouseClick(w.Button2, Qt::LeftButton);
    }
    // Reads the model rather than the grid, so values of hidden columns can be read too.
    static QStringList listColumn(const TfrmDataEpt& w, const QString& field) {
        QStringList out;
        for (int r = 0; r < w.dxMemData1->rowCount(); ++r)
            out << w.dxMemData1->value(r, field).toString();
        return out;
    }
};

TEST_F(ExportWindow, ControlsCaptionsAndColumns) {
    TfrmDataEpt w;
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("数据导出"));
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    EXPECT_FALSE(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(w.font().pixelSize(), 12);
    EXPECT_EQ(w.GroupBox1->height(), 93);
    EXPECT_EQ(w.Panel1->height(), 41);
    EXPECT_EQ(w.rd1->ItemIndex(), 1);
    EXPECT_EQ(w.rd1->item(0)->text(), QStringLiteral("试验日期 从"));
    EXPECT_EQ(w.rd1->item(1)->text(), QStringLiteral("检测编号 从"));
    EXPECT_EQ(w.Label5->text(), QStringLiteral("试验日期与检测编号不能同时作为查询条件"));
    for (const QLineEdit* e :
         {static_cast<QLineEdit*>(w.testdate), static_cast<QLineEdit*>(w.testdate1), w.edtMin, w.edtmax}) {
        EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
        EXPECT_FALSE(e->accessibleName().isEmpty()) << e->objectName().toStdString();
    }
    EXPECT_EQ(w.Label1->buddy(), w.testdate1);
    EXPECT_EQ(w.Label2->buddy(), w.edtmax);
    const struct {
        const char *name, *caption;
    } buttons[] = {{"Button2", "查询"},
                   {"Button3", "全选"},
                   {"Button4", "反选"},
                   {"Button5", "导出"},
                   {"Button1", "全部导出"}};
    for (const auto& b : buttons) {
        auto* button = w.findChild<QPushButton*>(QLatin1String(b.name));
        ASSERT_TRUE(button) << b.name;
        EXPECT_EQ(button->text(), QString::fromUtf8(b.caption));
    }
    // Titles and hidden columns of the list.
    const QStringList hidden = {"UnitNo",         "TestMain_Id",   "TestPreceptName", "LoadUnitName",
                                "DeformUnitName", "PressUnitName", "SaveFileName",    "DeformSensorName"};
    const auto& cols = ExportListModel::columns();
    // The query's 30 columns, then the two computed from the stored forces.
    ASSERT_EQ(cols.size(), 32);
    EXPECT_EQ(cols[30].title, QStringLiteral("强度(MPa)"));
    EXPECT_EQ(cols[31].title, QStringLiteral("评定结果"));
    for (int c = 0; c < cols.size(); ++c) {
        // A column must be hidden exactly when its field is in the list above, and the model's
        // header must give each title in the same order.
        EXPECT_EQ(w.dxDBGrid1->isColumnHidden(c), hidden.contains(cols[c].field))
            << cols[c].field.toStdString();
        EXPECT_EQ(w.dxMemData1->headerData(c, Qt::Horizontal).toString(), cols[c].title);
    }
    EXPECT_EQ(cols[0].title, QStringLiteral("选择"));
    EXPECT_EQ(cols[22].field, QStringLiteral("MaxDot"));
    EXPECT_EQ(cols[22].title, QStringLiteral("最大值(力值)"));

    // Queried first so that the picture shows rows rather than an empty grid.
    query(w, false, QStringLiteral("A001"), QStringLiteral("B001"));
    w.dxDBGrid1->resizeColumnsToContents();
    savePicture(&w, QStringLiteral("export-window.png"));
    // The date field's calendar drops down and fills the field.
    w.testdate->DropDown();
    EXPECT_TRUE(w.testdate->calendar()->isVisible());
    savePicture(w.testdate->calendar(), QStringLiteral("export-calendar.png"));
    w.testdate->calendar()->setSelectedDate(QDate(2026, 3, 9));
    // The date is both selected and clicked, as a real click would do, before the field is
    // checked.
    emit w.testdate->calendar()->clicked(QDate(2026, 3, 9));
    EXPECT_EQ(w.testdate->text(), QStringLiteral("2026-03-09"));
    EXPECT_FALSE(w.testdate->calendar()->isVisible());
}

TEST_F(ExportWindow, QueryModesAndTheirMessages) {
    const struct {
        bool dates;
        const char *from, *to, *message;
        const char* testNumbers; // the list's test numbers after the query ("-" = unchanged)
    } cases[] = {
        {false, "", "A100", "请输入要导出检测编号!", "-"},
        {false, "A001", "  ", "请输入要导出检测编号!", "-"},
        {true, "", "2026-03-02", "请选择要导出的时间段!", "-"},
        {true, "2026-03-02", "2026-03-01", "开始日期不能大于结束日期!", "-"},
        {true, "2026-03-01", "2026-03-01", "开始日期不能等于结束日期!", "-"},
        {true, "2026-03-01", "2026-03-32", "“2026-03-32”不是有效的日期", "-"},
        {false, " A001 ", " A100", "", "A001,A001,A01,A0999,A0999,A0999,A100"},
        {false, "C", "D", "没有要导出的数据!", "-"},
        {true, "2026-03-01", "2026-03-02", "", "A001,A001,A01,A0999,A0999,A0999"},
        {false, "'#", "'#z", "没有要导出的数据!", "-"},
    };
    // Short lists are read in place, long ones on a worker thread: both read the same.
    for (const int inPlace : {3000, 0}) {
        // With a threshold of 3000 every list here is read in place; with 0 every list goes to the
        // worker thread.
        TfrmDataEpt w;
        w.rowsReadInPlace = inPlace;
        QStringList last;
        for (const auto& c : cases) {
            // Each case is judged on its own messages only; the list carries over from case to
            // case.
            dialogs.asked.clear();
            // The padded " A001 ".." A100" case shows that both ends are trimmed and that there is
            // one row per specimen: 2+1+3+1 = 7 test numbers.
            query(w, c.dates, QString::fromUtf8(c.from), QString::fromUtf8(c.to));
            EXPECT_EQ(messages().join(u'|').toStdString(), c.message) << c.from;
            // Rejected or empty queries must leave the list as the last successful query left it.
            if (QLatin1String(c.testNumbers) == QLatin1String("-")) {
                EXPECT_EQ(listColumn(w, QStringLiteral("TestNo")), last) << c.from;
            } else {
                last = listColumn(w, QStringLiteral("TestNo"));
                EXPECT_EQ(last.join(u','), QLatin1String(c.testNumbers)) << c.from;
                // The panel count follows the number of rows listed.
                EXPECT_EQ(w.Panel1->text(), QStringLiteral("共有数据：%1条").arg(last.size()));
                // The database file is let go while the list is shown.
                EXPECT_FALSE(db::IsOpen(db::kMainConnection));
            }
        }
    }
}

TEST_F(ExportWindow, TickingOneSpecimenExportsItsWholeSample) {
    TfrmDataEpt w;
    w.show();
    // A tick stored in the row is the row's first tick.
    {
        // Written straight into the database before the query, so the flag is read in with the
        // rows; Id 1 is A001's first specimen, shown in row 0.
        QSqlQuery(db::Database(db::kMainConnection))
            .exec(QStringLiteral("update TestNo set flag = 1 where Id = 1"));
    }
    query(w, false, QStringLiteral("A001"), QStringLiteral("A100"));
    // A001..A100 gives 2+1+3+1 = 7 specimens.
    ASSERT_EQ(w.dxMemData1->rowCount(), 7);
    EXPECT_TRUE(w.dxMemData1->ticked(0));
    QTest::mouseClick(w.Button3, Qt::LeftButton);
    for (int r = 0; r < 7; ++r)
        EXPECT_TRUE(w.dxMemData1->ticked(r));
    // Button3 ticked every row, so inverting with Button4 leaves none ticked.
    QTest::mouseClick(w.Button4, Qt::LeftButton);
    for (int r = 0; r < 7; ++r)
        EXPECT_FALSE(w.dxMemData1->ticked(r));
    // Space on the second specimen of sample 3 (A0999) ticks it through the list.
    const int row = int(listColumn(w, QStringLiteral("Id")).indexOf(QStringLiteral("5")));
    ASSERT_GE(row, 0);
    w.dxDBGrid1->setFocus();
    w.dxDBGrid1->setCurrentIndex(w.dxMemData1->index(row, 0));
    QTest::keyClick(w.dxDBGrid1, Qt::Key_Space);
    EXPECT_TRUE(w.dxMemData1->ticked(row));
    EXPECT_EQ(w.dxMemData1->data(w.dxMemData1->index(row, 0), Qt::CheckStateRole).toInt(), Qt::Checked);

    dialogs.asked.clear();
    QTest::mouseClick(w.Button5, Qt::LeftButton);
    // The file is named from the query's two test numbers joined by "~".
    const QString file = exportFile(QStringLiteral("A001~A100.mdb"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("数据已成功导出到") + rt.path() +
                                      QStringLiteral("Export/A001~A100.mdb")});
    // One ticked specimen is enough to export sample 3 whole: its three specimens 4,5,6 and their
    // points.
    EXPECT_EQ(sampleIds(file, QStringLiteral("TestMain")), QStringLiteral("3"));
    EXPECT_EQ(sampleIds(file, QStringLiteral("OriginalData")), QStringLiteral("3"));
    openLook(QStringLiteral("look"), file);
    EXPECT_EQ(columnOf(QStringLiteral("look"), QStringLiteral("select Id from TestNo order by Id")),
              QStringLiteral("4,5,6"));
    db::RemoveDatabase(QStringLiteral("look"));
    // The list is emptied; exporting again says there is nothing.
    EXPECT_EQ(w.dxMemData1->rowCount(), 0);
    dialogs.asked.clear();
    QTest::mouseClick(w.Button5, Qt::LeftButton);
    // Both export buttons are tried on the empty list, hence two identical messages.
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    EXPECT_EQ(messages(),
              QStringList({QStringLiteral("没有要导出的数据！"), QStringLiteral("没有要导出的数据！")}));
}

// A file holding no test announced as exported was taken for the tests asked for. 全部导出 needs no tick.
TEST_F(ExportWindow, AnExportWithNoTickSaysSoAndWritesNothing) {
    TfrmDataEpt w;
    query(w, true, QStringLiteral("2026-03-01"), QStringLiteral("2026-03-05"));
    // 2026-03-01..2026-03-05 covers samples 1 to 6: 2+1+3+1+2+1 = 10 specimens.
    ASSERT_EQ(w.dxMemData1->rowCount(), 10);
    for (int r = 0; r < w.dxMemData1->rowCount(); ++r)
        ASSERT_FALSE(w.dxMemData1->ticked(r));
    dialogs.asked.clear();
    QTest::mouseClick(w.Button5, Qt::LeftButton);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("请勾选要导出的数据！")});
    // The refusal writes nothing, not even an empty file.
    EXPECT_EQ(filesIn(rt.file(QStringLiteral("Export"))), QStringList());
    // The list stays for the ticks.
    EXPECT_EQ(w.dxMemData1->rowCount(), 10);
    dialogs.asked.clear();
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    // The whole-range export takes its name from the clock: 2026-03-21 10:00:00 gives
    // 20260321-100000.mdb.
    const QString file = exportFile(QStringLiteral("20260321-100000.mdb"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("数据已成功导出到") + file});
    // Samples 7 (2026-02-27) and 8 (2026-03-20) lie outside the range.
    EXPECT_EQ(sampleIds(file, QStringLiteral("TestMain")), QStringLiteral("1,2,3,4,5,6"));
}

TEST_F(ExportWindow, ExportAllUsesTheFieldsAsTheyStandNow) {
    TfrmDataEpt w;
    query(w, true, QStringLiteral("2026-03-01"), QStringLiteral("2026-03-05"));
    ASSERT_EQ(w.dxMemData1->rowCount(), 10);
    // Changed after the query: checked again, then used.
    w.testdate1->setText(QStringLiteral("2026-02-27"));
    dialogs.asked.clear();
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    // 2026-03-01 to 2026-02-27 is a reversed range, refused before any file is made.
    EXPECT_EQ(messages(), QStringList{QStringLiteral("开始日期不能大于结束日期!")});
    EXPECT_EQ(filesIn(rt.file(QStringLiteral("Export"))), QStringList());
    EXPECT_EQ(w.dxMemData1->rowCount(), 10);

    w.testdate1->setText(QStringLiteral("2026-03-02"));
    dialogs.asked.clear();
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    const QString file = exportFile(QStringLiteral("20260321-100000.mdb"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("数据已成功导出到") + file});
    // Narrowed to 2026-03-01..2026-03-02, so only samples 1, 2 and 3 go out.
    EXPECT_EQ(sampleIds(file, QStringLiteral("TestNo")), QStringLiteral("1,2,3"));

    // Test-number mode, a "/" in the text: the file stays inside Export/.
    query(w, false, QStringLiteral("2026/118"), QStringLiteral("2026/118"));
    dialogs.asked.clear();
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    // "/" becomes "_" in the file name, so "2026/118" does not make a subfolder.
    EXPECT_EQ(messages(), QStringList{QStringLiteral("数据已成功导出到") +
                                      exportFile(QStringLiteral("2026_118~2026_118.mdb"))});
    EXPECT_EQ(sampleIds(exportFile(QStringLiteral("2026_118~2026_118.mdb")), QStringLiteral("TestNo")),
              QStringLiteral("7"));
}

TEST_F(ExportWindow, AFailedExportSaysSoAndLeavesNoFile) {
    TfrmDataEpt w;
    query(w, false, QStringLiteral("A001"), QStringLiteral("B001"));
    dialogs.asked.clear();
    {
        // The limit lasts only for this block, so the checks below and the next click run without
        // it.
        FileSizeLimit full(8192); // the export folder is full
        QTest::mouseClick(w.Button1, Qt::LeftButton);
    }
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].startsWith(QStringLiteral("数据导出失败："))) << messages()[0].toStdString();
    // A failed export must not leave a partly written file behind.
    EXPECT_EQ(filesIn(rt.file(QStringLiteral("Export"))), QStringList());
    EXPECT_EQ(w.dxMemData1->rowCount(), 10); // the list stays for another try

    // The database gone: the connect message of the export.
    QFile::rename(rt.databasePath(), rt.databasePath() + QStringLiteral(".away"));
    dialogs.asked.clear();
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("无法连接数据库，请检测数据库是否存在！")});
    EXPECT_EQ(filesIn(rt.file(QStringLiteral("Export"))), QStringList());
}

TEST_F(ExportWindow, DoubleClickShowsTheCurveAndItsPicture) {
    // The picture folder may not exist yet in a fresh runtime.
    QDir().mkpath(totalvar::DataDir);
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    // Saved by the acquisition window on the day of the test; "/" in the test number became "_".
    ASSERT_TRUE(picture.save(totalvar::DataDir + QStringLiteral("20260227-2026_118-S'7#-1.bmp"), "BMP"));
    TfrmDataEpt w;
    w.show();
    // "2026/118" sorts before "A001", so the three rows are sample 7, then A001's two specimens;
    // row 0 is the one that has a saved picture.
    query(w, false, QStringLiteral("2026/118"), QStringLiteral("A001"));
    ASSERT_EQ(w.dxMemData1->rowCount(), 3);
    // The review of the stored points, the picture one tab away.
    struct Shown {
        int tabs = 0, points = 0;
        QSize picture;
    };
    // Queues a check that runs inside the modal window's event loop. It records the tab count, the
    // number of curve points and the picture size, then rejects the window. A TfrmImg window, if
    // one is shown instead, is only rejected.
    auto review = [&](Shown& shown) {
        QTimer::singleShot(0, &w, [&] {
            if (auto* r = qobject_cast<results::TfrmCurveReview*>(QApplication::activeModalWidget())) {
                shown.tabs = r->PageControl1->count();
                shown.points = r->Chart1->series().isEmpty() ? 0 : int(r->Chart1->series().first().points.size());
                if (r->Picture) shown.picture = r->Picture->Image1->size();
                r->reject();
            } else if (auto* img = qobject_cast<TfrmImg*>(QApplication::activeModalWidget())) {
                img->reject();
            }
        });
    };
    dialogs.asked.clear();
    Shown first;
    review(first);
    w.dxDBGrid1->setCurrentIndex(w.dxMemData1->index(0, 2));
    // The queued check closes the modal window, so the recorded values are ready when this call
    // returns.
    w.dxDBGrid1DblClick();
    EXPECT_EQ(first.tabs, 2);
    EXPECT_EQ(first.points, rectest::kPointsPerSpecimen);
    EXPECT_EQ(first.picture, QSize(320, 240));
    EXPECT_TRUE(messages().isEmpty());

    // Points without a picture: the curve alone.
    Shown second;
    review(second);
    // Row 1 is A001's first specimen, for which no picture was saved, so only the curve tab is
    // expected.
    w.dxDBGrid1->setCurrentIndex(w.dxMemData1->index(1, 2));
    w.dxDBGrid1DblClick();
    EXPECT_EQ(second.tabs, 1);
    EXPECT_EQ(second.points, rectest::kPointsPerSpecimen);
    EXPECT_TRUE(messages().isEmpty());
}

// ---- The long step ----

TEST(LongStep, RunsOnAWorkerWhileTheWindowKeepsItsEventsGoing) {
    QWidget owner;
    owner.show();
    // These two are shared with the worker thread, hence atomic; escIgnored is only touched on the
    // GUI thread.
    std::atomic<bool> guiRan{false};
    std::atomic<bool> onWorker{false};
    bool escIgnored = false;
    QTimer tick;
    // The step waits until the GUI thread has run this timer: it cannot, unless the step is elsewhere.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        auto* d = qobject_cast<LongStepDialog*>(QApplication::activeModalWidget());
        if (d && d->labelText() == QStringLiteral("正在备份数据库…")) {
            if (!guiRan) {
                savePicture(d, QStringLiteral("long-step.png"));
                // Escape is pressed once; the dialog still being visible afterwards shows that the
                // step cannot be cancelled that way.
                QTest::keyClick(d, Qt::Key_Escape);
                escIgnored = d->isVisible();
            }
            guiRan = true;
        }
    });
    // Polls every 10 ms until the dialog shows the worker's stage text.
    tick.start(10);
    // RunLongStep returns only when the step ends. The step ends once the GUI has seen the stage,
    // or after 30 s, so a blocked GUI thread fails the test instead of hanging it.
    RunLongStep(&owner, QStringLiteral("数据备份"), [&](records::StepProgress& p) {
        onWorker = QThread::currentThread() != qApp->thread();
        p.setStage(QStringLiteral("正在备份数据库…"));
        p.setValue(1, 2);
        const QDeadlineTimer deadline(30000);
        while (!guiRan && !deadline.hasExpired())
            QThread::msleep(5);
    });
    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(guiRan);
    EXPECT_TRUE(escIgnored);
    // The dialog must be gone once RunLongStep has returned.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// ---- Cleanup window ----

class CleanupWindow : public Windows {
protected:
    // Every cleanup test starts with the main connection open on the copied fixture.
    void SetUp() override {
        Windows::SetUp();
        ASSERT_TRUE(db::ConnectMainDatabase());
    }
    // mode picks a row of the field table: 0 dates, 1 test numbers, 2 sample numbers. The scripted
    // password answer is queued before the click; the case that answers nullopt expects no message
    // at all.
    void clean(TfrmDataDel& w, int mode, const QString& from, const QString& to,
               std::optional<QString> password) {
        w.Rdgp->setItemIndex(mode);
        QLineEdit* fields[3][2] = {{w.testdate, w.testdate1}, {w.TestNo, w.TestNo1}, {w.No, w.No1}};
        fields[mode][0]->setText(from);
        fields[mode][1]->setText(to);
        dialogs.asked.clear();
        dialogs.textAnswers = {password};
        QTest::mouseClick(w.Button1, Qt::LeftButton);
    }
};

TEST_F(CleanupWindow, ControlsAndCaptions) {
    TfrmDataDel w;
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("数据清理"));
    EXPECT_EQ(w.size(), QSize(557, 344));
    EXPECT_EQ(w.font().pixelSize(), 12);
    EXPECT_EQ(w.GroupBox1->title(), QStringLiteral("清理数据"));
    EXPECT_EQ(w.Rdgp->ItemIndex(), 1);
    const char* items[] = {"试验日期", "检测编号", "样品编号"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(w.Rdgp->item(i)->text(), QString::fromUtf8(items[i]));
    for (const char* name : {"testdate", "testdate1", "TestNo", "TestNo1", "No", "No1"}) {
        auto* e = w.findChild<QLineEdit*>(QLatin1String(name));
        ASSERT_TRUE(e) << name;
        EXPECT_TRUE(e->text().isEmpty());
        EXPECT_FALSE(e->accessibleName().isEmpty());
    }
    EXPECT_EQ(w.Button1->text(), QStringLiteral("清除"));
    EXPECT_EQ(w.Button2->text(), QStringLiteral("退出"));
    EXPECT_EQ(w.Label2->buddy(), w.TestNo1);
    savePicture(&w, QStringLiteral("cleanup-window.png"));
    // Button2 hides the window.
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(CleanupWindow, PasswordAndEmptyFieldsStopBeforeAnything) {
    const struct {
        int mode;
        const char *from, *to;
        std::optional<QString> password;
        const char* message;
    } cases[] = {
        {1, "A001", "A100", std::nullopt, ""},
        {1, "A001", "A100", QString(), "输入的密码不正确！"},
        {1, "A001", "A100", QStringLiteral("overseerpanel7150982"), "输入的密码不正确！"},
        {0, "2026-03-01", "", QStringLiteral("Overseerpanel7150982"), "请先选择试验日期"},
        {0, "2026-03-01", "3/9/2026", QStringLiteral("Overseerpanel7150982"), "“3/9/2026”不是有效的日期"},
        {1, "", "A100", QStringLiteral("Overseerpanel7150982"), "请先输入检测编号"},
        {2, "S1", "", QStringLiteral("Overseerpanel7150982"), "请先输入样品编号"},
    };
    TfrmDataDel w;
    const QByteArray before = rt.read(QStringLiteral("db/Press1.mdb"));
    // Every case is asked for the password first; wrong or empty answers stop there, and only the
    // accepted one reaches the field checks.
    for (const auto& c : cases) {
        clean(w, c.mode, QString::fromUtf8(c.from), QString::fromUtf8(c.to), c.password);
        ASSERT_GE(dialogs.asked.size(), 1);
        EXPECT_EQ(dialogs.asked[0].kind, QStringLiteral("password"));
        EXPECT_EQ(dialogs.asked[0].caption, QStringLiteral("密码输入对话框"));
        EXPECT_EQ(messages().join(u'|').toStdString(), c.message);
    }
    EXPECT_EQ(filesIn(rt.file(QStringLiteral("bak"))), QStringList());
    // Every refused case leaves the database byte-for-byte unchanged and makes no backup.
    EXPECT_EQ(rt.read(QStringLiteral("db/Press1.mdb")), before);
}

TEST_F(CleanupWindow, CleansRangeAfterRangeBehindTheDaysBackups) {
    TfrmDataDel w;
    w.show();
    // Each cleanup says how many specimens went.
    clean(w, 1, QStringLiteral("A001"), QStringLiteral("A01"), QStringLiteral("Overseerpanel7150982"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("数据成功清理！共删除3条试验记录。")});
    EXPECT_TRUE(w.isVisible());
    // The cleanup lets go of the database file once it is done.
    EXPECT_FALSE(db::IsOpen(db::kMainConnection));
    EXPECT_EQ(sampleIds(rt.databasePath(), QStringLiteral("OriginalData")), QStringLiteral("3,4,5,6,7,8"));
    // NO-OUTSIDE-4712 is the sample number of sample 8, which has 2 specimens.
    clean(w, 2, QStringLiteral("NO-OUTSIDE-4712"), QStringLiteral("NO-OUTSIDE-4712"),
          QStringLiteral("Overseerpanel7150982"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("数据成功清理！共删除2条试验记录。")});
    // 2026-03-05 holds only B001 (sample 6) with 1 specimen; with samples 1, 2, 6 and 8 gone,
    // samples 3, 4, 5 and 7 remain.
    clean(w, 0, QStringLiteral("2026-03-05"), QStringLiteral("2026-03-05"),
          QStringLiteral("Overseerpanel7150982"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("数据成功清理！共删除1条试验记录。")});
    EXPECT_EQ(sampleIds(rt.databasePath(), QStringLiteral("TestMain")), QStringLiteral("3,4,5,7"));
    // A range that matches nothing (here reversed) says so; its backup is taken all the same.
    clean(w, 1, QStringLiteral("ZZZZ"), QStringLiteral("ZZZ"), QStringLiteral("Overseerpanel7150982"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("没有符合条件的数据，未删除任何记录。")});
    EXPECT_EQ(sampleIds(rt.databasePath(), QStringLiteral("TestMain")), QStringLiteral("3,4,5,7"));
    // One backup per cleanup, each the state before it.
    const QStringList backups = filesIn(rt.file(QStringLiteral("bak")));
    // Four cleanups give four backups, including the one that deleted nothing.
    ASSERT_EQ(backups.size(), 4) << backups.join(u' ').toStdString();
    // The backup with the plain day name holds 3,4,5,7, the state before the last cleanup.
    EXPECT_EQ(sampleIds(rt.file(QStringLiteral("bak/Press120260321.mdb")), QStringLiteral("TestMain")),
              QStringLiteral("3,4,5,7"));
    // The main window's connect opens the cleaned database again.
    ASSERT_TRUE(db::ConnectMainDatabase());
    // 7 specimens remain: 3 for sample 3, 1 for sample 4, 2 for sample 5 and 1 for sample 7.
    EXPECT_EQ(dbtest::column(QStringLiteral("select count(*) from TestNo")), QStringLiteral("7"));
}

TEST_F(CleanupWindow, RefusesWhenTheBackupCannotBeWritten) {
    TfrmDataDel w;
    // Without the bak folder the backup fails, so the cleanup must leave every table, setting and
    // row as the dump taken before it.
    QDir(rt.file(QStringLiteral("bak"))).removeRecursively();
    const QStringList before = tableDump(rt.databasePath());
    clean(w, 1, QStringLiteral("A001"), QStringLiteral("B001"), QStringLiteral("Overseerpanel7150982"));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("备份失败！数据未清理。")});
    EXPECT_EQ(tableDump(rt.databasePath()), before);
}

// ---- Main window ----

TEST_F(Windows, MainWindowBackupAndItsWindows) {
    TfrmMain w(rt.path());
    w.show();
    dialogs.asked.clear();
    QTest::mouseClick(w.Button5, Qt::LeftButton);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("完成备份！")});
    // The backup is named from the manual clock's day, and the main connection is closed
    // afterwards.
    EXPECT_TRUE(db::IsLockedFile(rt.file(QStringLiteral("bak/Press120260321.mdb"))));
    EXPECT_FALSE(db::IsOpen(db::kMainConnection));

    // Without bak the backup fails, and the folder is not created either.
    QDir(rt.file(QStringLiteral("bak"))).removeRecursively();
    dialogs.asked.clear();
    QTest::mouseClick(w.Button5, Qt::LeftButton);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("备份失败！")});
    EXPECT_FALSE(QFileInfo::exists(rt.file(QStringLiteral("bak"))));

    // Button6 is expected to open the cleanup window and Button7 the export window. The queued
    // check records the modal window's object name and closes it, so the click returns.
    for (QPushButton* button : {w.Button6, w.Button7}) {
        QString opened;
        QTimer::singleShot(0, &w, [&] {
            if (QWidget* m = QApplication::activeModalWidget()) {
                opened = m->objectName();
                m->close();
            }
        });
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(opened, button == w.Button6 ? QStringLiteral("frmDataDel") : QStringLiteral("frmDataEpt"));
    }
}

} // namespace
