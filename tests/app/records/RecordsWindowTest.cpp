// The records' small windows on a real database, offscreen: institutions, the picker, the curve
// viewer and the password dialog.
#include "DbFixture.h"
#include "ThrowawayServer.h"

#include "AppDialogs.h"
#include "CurveImageWindow.h"
#include "Dialogs.h"
#include "PasswordDialog.h"
#include "PickerDialog.h"
#include "TestDatabase.h"
#include "TestPictures.h"
#include "UnitWindow.h"
#include "ValueFormat.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QMessageBox>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace dbtest;

namespace {

using testsupport::picturePath;

// The Keccak-512 text of the vectors' row for a text.
QString vectorKeccak(const QString& text) {
    // Returns the second tab-separated cell of the first row whose first cell equals the text
    // exactly. Gives an empty string when the vectors file cannot be opened or no row matches,
    // which the caller catches by checking the length.
    QFile f(QStringLiteral(QUARNEL_DIGEST_VECTORS));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> cells = line.split('\t');
        if (cells.size() >= 2 && QString::fromUtf8(cells[0]) == text) return QString::fromLatin1(cells[1]);
    }
    return QString();
}

// Each test gets a connected test database and scripted dialogs. The scripted dialogs are
// installed before connecting, so every message box from the connection onwards is recorded in
// asked and answered from buttonAnswers instead of being shown.
class RecordsWindows : public ::testing::Test {
protected:
    DbRuntime rt;
    platform::ScriptedDialogs dialogs;
    void SetUp() override {
        platform::setDialogs(&dialogs);
        rt.connect();
    }
    // The global pointer is reset because dialogs is a member and dies with the fixture; the plain
    // TESTs further down would otherwise reach a destroyed object.
    void TearDown() override { platform::setDialogs(nullptr); }

    // Typing; the test library types Latin-1 only, so other texts are put in as an input method would.
    static void typeInto(QLineEdit* e, const QString& text) {
        // Clearing goes through a real Delete key press so the window sees a user edit. With an
        // empty text nothing is typed after this, which leaves the field blank.
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        // The Latin-1 and UTF-8 bytes agree only when every character is ASCII: a character from
        // 128 to 255 takes two bytes in UTF-8, and one outside Latin-1 turns into '?' in toLatin1.
        if (text.toLatin1() == text.toUtf8()) {
            QTest::keyClicks(e, text);
        } else {
            e->insert(text);
            // The signal is emitted by hand with the whole new text, as typing would, so anything
            // listening for user edits reacts to the inserted text.
            emit e->textEdited(e->text());
        }
    }
    static void press(TUnitForm& w, const char* button) {
        auto* b = w.RzDBNavigator1->findChild<QToolButton*>(QString::fromLatin1(button));
        // A fatal assertion here returns only from press, not from the calling test. The test goes
        // on and its later checks fail as well.
        ASSERT_TRUE(b) << button;
        ASSERT_TRUE(b->isEnabled()) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

// The name is edited three times and posted each time. The stored digest follows code plus name:
// "01" with "A" gives the vectors' row for "01A", changing only the level keeps it, and the new
// name "B" gives the digest of "01B".
TEST_F(RecordsWindows, InstitutionPostsStoreTheDigestOfCodeAndName) {
    const QString expected01A = vectorKeccak(QStringLiteral("01A"));
    // 128 characters is a 512-bit digest written in hex, 4 bits per character. A shorter result
    // means the row was not found.
    ASSERT_EQ(expected01A.size(), 128) << "no 01A row in the digest vectors";
    TUnitForm w;
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("单位设置"));
    ASSERT_EQ(w.adsUnit->rowCount(), 3);
    EXPECT_EQ(w.RzDBEdit2->text(), QStringLiteral("01"));
    auto* post = w.RzDBNavigator1->findChild<QToolButton*>(QStringLiteral("nbPost"));
    // Post stays disabled until a field is edited.
    EXPECT_FALSE(post->isEnabled());

    typeInto(w.RzDBEdit3, QStringLiteral("A"));
    EXPECT_TRUE(w.editing());
    press(w, "nbPost");
    EXPECT_FALSE(w.editing());
    EXPECT_EQ(column(QStringLiteral("select encryption from Base_COMPA where Id=1")), expected01A);

    // Only the level: same code and name, same digest.
    typeInto(w.RzDBEdit4, QStringLiteral("7"));
    press(w, "nbPost");
    // Level and digest are joined with '|' so one query checks that the level changed and the
    // digest did not.
    EXPECT_EQ(column(QStringLiteral("select nLevel || '|' || encryption from Base_COMPA where Id=1")),
              QStringLiteral("7|") + expected01A);
    // A new name: a new digest on the next post.
    typeInto(w.RzDBEdit3, QStringLiteral("B"));
    press(w, "nbPost");
    EXPECT_EQ(column(QStringLiteral("select encryption from Base_COMPA where Id=1")),
              Sha3Digest(QStringLiteral("01B")));
    // The tick box stores 1 and 0.
    QTest::mouseClick(w.RzDBCheckBox1, Qt::LeftButton);
    press(w, "nbPost");
    EXPECT_EQ(column(QStringLiteral("select flag from Base_COMPA where Id=1")), QStringLiteral("0"));
    // No dialog may appear during any of the posts. On failure the texts of any that did appear
    // are printed, joined with '|'.
    EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.texts().join(u'|').toStdString();
}

// On the records server the same window posts with the administrator's login; an operator's login is
// refused by the server, which the window shows, keeping the row in edit mode and the table as it was.
TEST_F(RecordsWindows, OnTheServerInstitutionEditsNeedTheAdministratorsLogin) {
    // This runs against a PostgreSQL server instead of the file database. The first window,
    // posting with the connection's own login, is closed at the end of the block before the
    // connection is reopened.
    EngineRuntime server(db::Engine::PostgreSQL);
    server.connect();
    {
        TUnitForm w;
        w.show();
        ASSERT_EQ(w.adsUnit->rowCount(), 3);
        EXPECT_EQ(w.RzDBEdit2->text(), QStringLiteral("01"));
        typeInto(w.RzDBEdit3, QStringLiteral("B"));
        press(w, "nbPost");
        EXPECT_FALSE(w.editing());
        EXPECT_EQ(column(QStringLiteral("select encryption from Base_COMPA where Id=1")),
                  Sha3Digest(QStringLiteral("01B")));
        EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.texts().join(u'|').toStdString();
    }
    auto& s = testsupport::ThrowawayServer::shared();
    // Creates a login with the operator role on the same server, database and user as the
    // connection above.
    const testsupport::ServerLogin op =
        s.login({server.address().host, server.address().port, server.address().database, server.address().user},
                QStringLiteral("quarnel_test_op"), db::kOperatorRole);
    QString error;
    // Reopens the main connection under the operator's login, so the second window posts as that
    // login.
    ASSERT_TRUE(db::OpenServerDatabase(db::kMainConnection, {op.host, op.port, op.database, op.user}, &error))
        << error.toStdString();
    TUnitForm w;
    w.show();
    typeInto(w.RzDBEdit3, QStringLiteral("C"));
    press(w, "nbPost");
    EXPECT_TRUE(w.editing());
    // The server's refusal has to reach the user through the scripted dialogs.
    EXPECT_TRUE(dialogs.texts().join(u'|').contains(QStringLiteral("没有权限"))) << dialogs.texts().join(u'|').toStdString();
    // This reads through the server helper rather than the window. The name is still "B" from the
    // administrator's post, so the refused "C" left the table untouched.
    EXPECT_EQ(s.column(QStringLiteral("select UnitName from Base_COMPA where Id=1"), op.database), QStringLiteral("B"));
}

TEST_F(RecordsWindows, InstitutionEditsMoveCancelAndDelete) {
    TUnitForm w;
    w.show();
    // Moving on posts the edit in progress, as the list's data set did.
    typeInto(w.RzDBEdit3, QStringLiteral("a'b#c%d--"));
    // Moving to the next row with an edit pending posts it first. The quote, '#', '%' and "--" are
    // stored exactly as typed, and the digest covers "01" followed by them.
    press(w, "nbNext");
    EXPECT_EQ(w.currentRow(), 1);
    EXPECT_EQ(column(QStringLiteral("select UnitName from Base_COMPA where Id=1")),
              QStringLiteral("a'b#c%d--"));
    EXPECT_EQ(column(QStringLiteral("select encryption from Base_COMPA where Id=1")),
              Sha3Digest(QStringLiteral("01a'b#c%d--")));
    // Cancel takes the edit back.
    typeInto(w.RzDBEdit2, QStringLiteral("ZZ"));
    press(w, "nbCancel");
    // Cancel restores the row's code on screen, and the database was never written.
    EXPECT_EQ(w.RzDBEdit2->text(), QStringLiteral("02"));
    EXPECT_EQ(column(QStringLiteral("select UnitNo from Base_COMPA where Id=2")), QStringLiteral("02"));
    // Last, then delete with No and with Yes.
    press(w, "nbLast");
    EXPECT_EQ(w.RzDBEdit2->text(), QStringLiteral("03"));
    // The scripted answer No leaves all three rows. Yes removes the last row and the window moves
    // back to "02".
    dialogs.buttonAnswers = {QMessageBox::No};
    press(w, "nbDelete");
    EXPECT_EQ(column(QStringLiteral("select count(*) from Base_COMPA")), QStringLiteral("3"));
    dialogs.buttonAnswers = {QMessageBox::Yes};
    press(w, "nbDelete");
    // column joins several rows with commas, here in Id order.
    EXPECT_EQ(column(QStringLiteral("select UnitNo from Base_COMPA order by Id")), QStringLiteral("01,02"));
    EXPECT_EQ(w.RzDBEdit2->text(), QStringLiteral("02"));
    // A click in the list moves too.
    QTest::mouseClick(w.DBGrid1->viewport(), Qt::LeftButton, {},
                      w.DBGrid1->visualRect(w.adsUnit->index(0, 1)).center());
    EXPECT_EQ(w.currentRow(), 0);
    EXPECT_EQ(w.RzDBEdit2->text(), QStringLiteral("01"));
}

TEST_F(RecordsWindows, InstitutionEntriesTheTableRefusesKeepTheEdit) {
    TUnitForm w;
    w.show();
    // Each case is a field, an entry the table refuses, and the exact single message the window
    // must show for it. The limits are 100 characters for the name and 30 for the code, and the
    // level must be a number.
    const struct {
        QLineEdit* field;
        QString text;
        const char* message;
    } cases[] = {
        {w.RzDBEdit3, QString(200, u'名'), "“UnitName”的内容太长，最多 100 个字符"},
        {w.RzDBEdit2, QString(31, u'0'), "“UnitNo”的内容太长，最多 30 个字符"},
        {w.RzDBEdit4, QStringLiteral("abc"), "“nLevel”必须是数值"},
    };
    for (const auto& c : cases) {
        // The whole table is captured as text before the post to prove the refused post wrote
        // nothing.
        const QString before = column(QStringLiteral("select * from Base_COMPA"));
        dialogs.asked.clear();
        typeInto(c.field, c.text);
        press(w, "nbPost");
        ASSERT_EQ(dialogs.asked.size(), 1) << c.message;
        EXPECT_EQ(dialogs.asked[0].text.toStdString(), c.message);
        EXPECT_TRUE(w.editing());
        // The refused post leaves the row in edit mode and the table unchanged.
        EXPECT_EQ(column(QStringLiteral("select * from Base_COMPA")), before);
        // Moving away is refused too: the row stays in edit mode until it is mended or cancelled.
        press(w, "nbNext");
        EXPECT_EQ(w.currentRow(), 0);
        // Cancel ends the edit on row 0, so every case starts from the same unedited first row.
        press(w, "nbCancel");
        EXPECT_FALSE(w.editing());
    }
    EXPECT_TRUE(w.grab().save(picturePath(QStringLiteral("institutions.png"))));
    // The path of the saved picture is printed so the picture can be found after the run.
    std::printf("picture: %s\n", qPrintable(picturePath(QStringLiteral("institutions.png"))));
}

// A whole-number field left blank was written as an empty text, which the column refuses: a row
// without a level could not even be renamed.
TEST_F(RecordsWindows, ABlankWholeNumberStoresNoValue) {
    // Row 2 gets no level, so the window shows an empty level field for it.
    exec(QStringLiteral("update Base_COMPA set nLevel = NULL where Id = 2"));
    TUnitForm w;
    w.show();
    press(w, "nbNext");
    ASSERT_EQ(w.RzDBEdit2->text(), QStringLiteral("02"));
    EXPECT_TRUE(w.RzDBEdit4->text().isEmpty());
    typeInto(w.RzDBEdit3, QStringLiteral("城东检测中心"));
    press(w, "nbPost");
    EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_FALSE(w.editing());
    // SQLite's quote prints NULL for a missing value and '' for an empty text, so the check tells
    // the two apart.
    EXPECT_EQ(column(QStringLiteral("select UnitName || '|' || quote(nLevel) from Base_COMPA where Id = 2")),
              QStringLiteral("城东检测中心|NULL"));
    // Clearing a number stores no number, not an empty text; blanks count as nothing too.
    press(w, "nbFirst");
    // An empty text only clears the field, so the level is posted blank.
    typeInto(w.RzDBEdit4, QString());
    press(w, "nbPost");
    // Two spaces in RzDBEdit1 also store no value. The row is then found by its code, since its Id
    // is NULL afterwards.
    typeInto(w.RzDBEdit1, QStringLiteral("  "));
    press(w, "nbPost");
    EXPECT_TRUE(dialogs.asked.isEmpty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(column(QStringLiteral("select quote(Id) || '|' || quote(nLevel) from Base_COMPA where UnitNo = '01'")),
              QStringLiteral("NULL|NULL"));
}

TEST_F(RecordsWindows, PickerFiltersSortsAndChooses) {
    // Adds a code containing a quote (doubled inside the SQL literal) and a row with an empty
    // code, giving five rows in all.
    exec(QStringLiteral("insert into Base_COMPA (Id, UnitNo, UnitName) values (4, 'O''N', 'Quote & Co'), (5, "
                        "'', 'no code')"));
    // Runs inside the picker's modal loop.
    auto pick = [](const std::function<void(Tfrm_SelectDataForm&)>& inside) {
        Tfrm_SelectDataForm picker;
        EXPECT_TRUE(picker.OpenList(2, {}));
        QTimer::singleShot(0, &picker, [&] {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&picker));
            inside(picker);
            // A step that failed must not leave the modal loop running.
            if (picker.isVisible()) {
                ADD_FAILURE() << "the picker is still open";
                // Rejecting ends the modal loop, so a failed step cannot hang the test.
                picker.reject();
            }
        });
        return picker.PickFromList();
    };

    QStringList got = pick([](Tfrm_SelectDataForm& p) {
        EXPECT_EQ(p.windowTitle(), QStringLiteral("选择数据"));
        EXPECT_EQ(p.cmbFields->count(), 2);
        EXPECT_EQ(p.cmbFields->itemText(0), QStringLiteral("检测单位编码"));
        EXPECT_EQ(p.cmbFields->itemText(1), QStringLiteral("检测单位名称"));
        EXPECT_EQ(p.grdList->columnWidth(0), 100);
        EXPECT_FALSE(p.grdList->horizontalHeader()->sectionsMovable());
        // The list shows the three original rows plus the two added above.
        EXPECT_EQ(p.shownRowCount(), 5);
        QTest::keyClicks(p.edtID, QStringLiteral("02"));
        QTest::keyClick(p.edtID, Qt::Key_Return);
        ASSERT_EQ(p.shownRowCount(), 1);
        const QPoint at = p.grdList->visualRect(p.grdList->model()->index(0, 1)).center();
        QTest::mouseClick(p.grdList->viewport(), Qt::LeftButton, {}, at);
        // A double click on the single row left by the filter chooses it and closes the picker.
        QTest::mouseDClick(p.grdList->viewport(), Qt::LeftButton, {}, at);
    });
    EXPECT_EQ(got, QStringList({"02", "城东建设工程质量检测中心"}));

    // A quote is data: it matches the row that holds it, and breaks nothing.
    got = pick([](Tfrm_SelectDataForm& p) {
        // The lower-case "o'n" still matches "O'N", so matching ignores case here.
        QTest::keyClicks(p.edtID, QStringLiteral("o'n"));
        QTest::mouseClick(p.btnOK, Qt::LeftButton);
        // After OK the picker is still open, showing the one matching row; Return in the list then
        // chooses it.
        ASSERT_EQ(p.shownRowCount(), 1);
        p.grdList->setFocus();
        QTest::keyClick(p.grdList, Qt::Key_Return);
    });
    EXPECT_EQ(got, QStringList({"O'N", "Quote & Co"}));

    // An empty entry shows the rows whose value is empty; a filter on the second column; no match.
    got = pick([](Tfrm_SelectDataForm& p) {
        // With the entry empty, this button leaves only the row with the empty code.
        QTest::mouseClick(p.btnClose, Qt::LeftButton);
        EXPECT_EQ(p.shownRowCount(), 1);
        EXPECT_EQ(p.shownText(0, 1), QStringLiteral("no code"));
        p.cmbFields->setCurrentIndex(1);
        p.edtID->setText(QStringLiteral("本实验室"));
        QTest::keyClick(p.edtID, Qt::Key_Return);
        EXPECT_EQ(p.shownRowCount(), 1);
        // A text shaped like SQL is matched as plain data and finds nothing. Return on the empty
        // list closes the picker with two empty texts.
        p.edtID->setText(QStringLiteral("' or ''='"));
        QTest::keyClick(p.edtID, Qt::Key_Return);
        EXPECT_EQ(p.shownRowCount(), 0);
        p.grdList->setFocus();
        QTest::keyClick(p.grdList, Qt::Key_Return);
    });
    EXPECT_EQ(got, QStringList({"", ""}));

    // Closed by its title bar after a filter: no choice.
    got = pick([](Tfrm_SelectDataForm& p) {
        QTest::keyClicks(p.edtID, QStringLiteral("01"));
        QTest::keyClick(p.edtID, Qt::Key_Return);
        // Closing by the title bar chooses nothing, even with a filtered row on show.
        p.close();
    });
    EXPECT_EQ(got, QStringList({"", ""})) << "closed by its title bar: no choice";
}

TEST_F(RecordsWindows, PickerSortsByOneThenSeveralColumns) {
    // Only four rows exist: two names, each shared by two codes, inserted in the order C, A, D, B.
    exec(QStringLiteral("delete from Base_COMPA"));
    exec(QStringLiteral(
        "insert into Base_COMPA (UnitNo, UnitName) values ('C', 'y'), ('A', 'y'), ('D', 'x'), ('B', 'x')"));
    Tfrm_SelectDataForm p;
    ASSERT_TRUE(p.OpenList(2, {}));
    p.show();
    auto codes = [&] {
        QStringList out;
        for (int r = 0; r < p.shownRowCount(); ++r)
            out << p.shownText(r, 0);
        return out.join(u',');
    };
    QHeaderView* h = p.grdList->horizontalHeader();
    // Clicks 5 pixels inside the name header. The result shows the list was loaded with B before D
    // and A before C, and that this order holds within equal names.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(1) + 5, 5));
    EXPECT_EQ(codes(), QStringLiteral("B,D,A,C")) << "by name; equal names keep the statement's order";
    // Ctrl-clicking the code header twice adds code as a second key and then reverses it: names x
    // then y, codes descending within each, giving D,B,C,A.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      QPoint(h->sectionViewportPosition(0) + 5, 5));
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      QPoint(h->sectionViewportPosition(0) + 5, 5));
    EXPECT_EQ(codes(), QStringLiteral("D,B,C,A")) << "by name, then code descending";
    // A plain click replaces the keys with code alone, and a second plain click reverses it.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(0) + 5, 5));
    EXPECT_EQ(codes(), QStringLiteral("A,B,C,D"));
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(0) + 5, 5));
    EXPECT_EQ(codes(), QStringLiteral("D,C,B,A"));
    EXPECT_TRUE(p.grab().save(picturePath(QStringLiteral("picker.png"))));
}

// The first column keeps its width; the others are as wide as their texts and titles, so that no
// name is cut ("混凝土立方体…").
TEST_F(RecordsWindows, PickerColumnsFitTheirTextsAndTitles) {
    const QString longName = QStringLiteral("混凝土立方体抗压强度（标准养护28天）150mm");
    exec(QStringLiteral("insert into Base_PMItem (PMItemNo, PMItemName) values ('HNT150B', '") + longName +
         QStringLiteral("')"));
    // SCOPED_TRACE tags every failure with the statement number.
    for (const int statement : {7, 2, 4}) { // 4: titles wider than the texts
        SCOPED_TRACE(statement);
        Tfrm_SelectDataForm p;
        ASSERT_TRUE(p.OpenList(statement, {}));
        p.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
        QTableView* list = p.grdList;
        const QFontMetrics fm(list->font());
        EXPECT_EQ(list->columnWidth(0), 100);
        for (int c = 1; c < p.FieldCount; ++c) {
            // Each column after the first must be at least as wide as its title needs.
            EXPECT_GE(list->columnWidth(c), list->horizontalHeader()->sectionSizeHint(c)) << "title of " << c;
            for (int r = 0; r < p.shownRowCount(); ++r) {
                // The cell as drawn (the grid line off), as wide as the text needs with its margins.
                const QModelIndex i = list->model()->index(r, c);
                EXPECT_GE(list->visualRect(i).width(), list->sizeHintForIndex(i).width())
                    << p.shownText(r, c).toStdString();
                // The size hint exceeds the bare text width, which shows the margins are counted.
                EXPECT_GT(list->sizeHintForIndex(i).width(), fm.horizontalAdvance(p.shownText(r, c)));
            }
        }
        if (statement == 7) {
            EXPECT_TRUE(p.grab().save(picturePath(QStringLiteral("picker-items.png"))));
            std::printf("picture: %s\n", qPrintable(picturePath(QStringLiteral("picker-items.png"))));
        }
    }
}

TEST_F(RecordsWindows, PickerOfAStatementThatCannotRunReportsAndReturnsNothing) {
    // Closing the connection and deleting the database file leaves statement 6 nothing to run
    // against. PickFromList must then return an empty list after exactly one dialog.
    db::CloseDatabase(db::kMainConnection);
    QFile::remove(rt.databasePath());
    EXPECT_EQ(PickFromList(nullptr, 6, {"01"}), QStringList());
    ASSERT_EQ(dialogs.asked.size(), 1);
}

TEST(PasswordDialog, AsksWithStarsAndAnswersOkOrCancel) {
    // There is no fixture here, so AppDialogs wraps whatever dialogs the platform holds.
    AppDialogs app(platform::dialogs());
    for (const bool ok : {true, false}) {
        // Runs inside the modal password dialog's loop: it checks the window, types the text, then
        // accepts with Return, which reaches the default OK button, or cancels.
        QTimer::singleShot(0, [ok] {
            auto* dlg = qobject_cast<TPasswordDlg*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dlg);
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("密码输入对话框"));
            EXPECT_EQ(dlg->Label1->text(), QStringLiteral("请输入密码："));
            EXPECT_EQ(dlg->Password->echoMode(), QLineEdit::Password);
            EXPECT_EQ(dlg->size(), QSize(233, 93));
            EXPECT_TRUE(dlg->OKBtn->isDefault());
            QTest::keyClicks(dlg->Password, QStringLiteral("Overseer"));
            if (ok) {
                EXPECT_TRUE(dlg->grab().save(picturePath(QStringLiteral("password.png"))));
                QTest::keyClick(dlg->Password, Qt::Key_Return);
            } else {
                QTest::mouseClick(dlg->CancelBtn, Qt::LeftButton);
            }
        });
        const std::optional<QString> got = app.password(nullptr, kPasswordCaption, kPasswordPrompt);
        // OK returns the typed text, and Cancel returns no value at all.
        EXPECT_EQ(got, ok ? std::optional<QString>(QStringLiteral("Overseer")) : std::nullopt);
    }
}

TEST(CurveViewer, ShowsThePictureAtItsSizeAndClosesWithEsc) {
    QTemporaryDir dir;
    // The picture is larger than a typical screen, so the check below is on the label's size, not
    // the window's.
    QImage img(1200, 700, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter(&img).drawLine(0, 700, 1200, 0);
    ASSERT_TRUE(img.save(dir.filePath(QStringLiteral("20240301-A001-S1-1.bmp"))));
    TfrmImg w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("采集曲线图"));
    // A missing file is refused with false.
    EXPECT_FALSE(w.LoadPicture(dir.filePath(QStringLiteral("missing.bmp"))));
    ASSERT_TRUE(w.LoadPicture(dir.filePath(QStringLiteral("20240301-A001-S1-1.bmp"))));
    EXPECT_EQ(w.Image1->size(), QSize(1200, 700));
    // Esc is sent once exec has started its loop, and a dialog closed by Esc returns Rejected.
    QTimer::singleShot(0, &w, [&] { QTest::keyClick(&w, Qt::Key_Escape); });
    EXPECT_EQ(w.exec(), QDialog::Rejected);
}

// Qt's own texts in the program's language: the buttons of a question box as the program asks it
// (through the program's dialogs over Qt's message box), with a Chinese locale and with others.
TEST(QtTranslations, AQuestionBoxAnswersInChinese) {
    // Every locale, English and German included, expects the same Chinese Yes and No texts with
    // their mnemonics.
    const struct {
        QLocale locale;
        const char *yes, *no;
    } cases[] = {
        {QLocale::c(), "是(&Y)", "否(&N)"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "是(&Y)", "否(&N)"},
        {QLocale(QLocale::German, QLocale::Germany), "是(&Y)", "否(&N)"},
        {QLocale(QLocale::Chinese, QLocale::China), "是(&Y)", "否(&N)"},
        {QLocale(QLocale::Chinese, QLocale::Taiwan), "是(&Y)", "否(&N)"},
    };
    AppDialogs app(platform::dialogs());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // A null result means the Qt translation catalogue could not be loaded.
        QTranslator* translator = InstallQtTranslations(*QCoreApplication::instance(), c.locale);
        ASSERT_NE(translator, nullptr) << "qt6-translations-l10n is missing";
        QStringList texts;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            for (QAbstractButton* b : box->buttons())
                texts << b->text();
            box->button(QMessageBox::No)->click();
        });
        EXPECT_EQ(app.message(nullptr, QMessageBox::Question, QStringLiteral("试验管理"), QStringLiteral("删除这条记录吗？"),
                              QMessageBox::Yes | QMessageBox::No),
                  QMessageBox::No);
        QStringList expected{QString::fromUtf8(c.yes), QString::fromUtf8(c.no)};
        // Both lists are sorted so the order the box lays out its buttons does not matter.
        texts.sort();
        expected.sort();
        EXPECT_EQ(texts, expected);
        // Each translator is removed and deleted, so the next case starts without it and the last
        // check runs with none installed.
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    // Without the catalogue, Qt's own English.
    QStringList texts;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        texts << box->button(QMessageBox::Yes)->text();
        box->button(QMessageBox::Yes)->click();
    });
    app.message(nullptr, QMessageBox::Question, QString(), QStringLiteral("?"), QMessageBox::Yes | QMessageBox::No);
    // With no translator, the button keeps Qt's own text with its mnemonic.
    EXPECT_EQ(texts, QStringList{QStringLiteral("&Yes")});
}

} // namespace
