/*
 * Builds the fixed-size cleanup dialog: a three-item range selector, a pair of fields for each
 * item, and two buttons. The cleanup runs only after a password check. Button1Click takes the
 * field pair of the selected item, checks it with CleanupRangeProblem, closes the main connection
 * and runs CleanRange as a long step. A failed backup, a failed cleanup and a success each get
 * their own box.
 */
#include "CleanupWindow.h"

#include "Backup.h"
#include "Cleanup.h"
#include "Clock.h"
#include "DateField.h"
#include "Dialogs.h"
#include "LongStep.h"
#include "PasswordDialog.h"
#include "RadioGroup.h"
#include "TestDatabase.h"
#include "WindowFonts.h"
#include "totalvar.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using records::CleanupMode;

TfrmDataDel::TfrmDataDel(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmDataDel"));
    setWindowTitle(QStringLiteral("数据清理"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(SongtiFont(12));
    setFixedSize(557, 344);

    GroupBox1 = new QGroupBox(QStringLiteral("清理数据"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(24, 24, 509, 212);

    Rdgp = new RadioGroup(
        {QStringLiteral("试验日期"), QStringLiteral("检测编号"), QStringLiteral("样品编号")}, 56, GroupBox1);
    Rdgp->setObjectName(QStringLiteral("Rdgp"));
    Rdgp->setGeometry(24, 32, 100, 168);
    // The test number item is selected when the dialog opens.
    Rdgp->setItemIndex(1);

    auto place = [this](QLineEdit* e, const char* name, int x, int line) {
        e->setParent(GroupBox1);
        e->setObjectName(QString::fromLatin1(name));
        // Each line sits 56 pixels below the previous one, the same 56 given to the RadioGroup;
        // the added 14 offsets the field within its line.
        e->setGeometry(x, 32 + line * 56 + 14, 150, 26);
        return e;
    };
    // The '到' labels sit between the two fields of a line and are buddies of the second field.
    auto to = [this](const char* name, int line, QWidget* buddy) {
        auto* l = new QLabel(QStringLiteral("到"), GroupBox1);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(284, 32 + line * 56 + 14, 30, 26);
        l->setAlignment(Qt::AlignCenter);
        l->setBuddy(buddy);
        return l;
    };
    // The DateFields are kept in their own typed members, so place's return value is not needed
    // here.
    testdate = new DateField;
    place(testdate, "testdate", 130, 0);
    testdate1 = new DateField;
    place(testdate1, "testdate1", 318, 0);
    TestNo = place(new QLineEdit, "TestNo", 130, 1);
    TestNo1 = place(new QLineEdit, "TestNo1", 318, 1);
    No = place(new QLineEdit, "No", 130, 2);
    No1 = place(new QLineEdit, "No1", 318, 2);
    Label1 = to("Label1", 0, testdate1);
    Label2 = to("Label2", 1, TestNo1);
    Label3 = to("Label3", 2, No1);
    // The items' captions name the first field of their line.
    testdate->setAccessibleName(QStringLiteral("试验日期"));
    testdate1->setAccessibleName(QStringLiteral("试验日期 到"));
    TestNo->setAccessibleName(QStringLiteral("检测编号"));
    TestNo1->setAccessibleName(QStringLiteral("检测编号 到"));
    No->setAccessibleName(QStringLiteral("样品编号"));
    No1->setAccessibleName(QStringLiteral("样品编号 到"));

    Button1 = new QPushButton(QStringLiteral("清除"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(318, 272, 90, 30);
    Button2 = new QPushButton(QStringLiteral("退出"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(428, 272, 90, 30);

    // The tab order runs through each item followed by its own two fields, and ends with the two
    // buttons.
    setTabOrder(Rdgp->item(0), testdate);
    setTabOrder(testdate, testdate1);
    setTabOrder(testdate1, Rdgp->item(1));
    setTabOrder(Rdgp->item(1), TestNo);
    setTabOrder(TestNo, TestNo1);
    setTabOrder(TestNo1, Rdgp->item(2));
    setTabOrder(Rdgp->item(2), No);
    setTabOrder(No, No1);
    setTabOrder(No1, Button1);
    setTabOrder(Button1, Button2);

    connect(Button1, &QPushButton::clicked, this, &TfrmDataDel::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmDataDel::Button2Click);
}

void TfrmDataDel::Button1Click() {
    const std::optional<QString> entered = AskPassword(this);
    // A cancelled password box does nothing; a wrong password is reported and nothing else
    // happens.
    if (!entered) return;
    if (*entered != kAdminPassword) {
        platform::dialogs().info(this, kWrongPasswordText);
        return;
    }
    // The index is bounded to 0..2 so that any index maps to a mode; for example -1 becomes Dates.
    const auto mode = CleanupMode(qBound(0, Rdgp->ItemIndex(), 2));
    const QString from = mode == CleanupMode::Dates         ? testdate->text()
                         : mode == CleanupMode::TestNumbers ? TestNo->text()
                                                            : No->text();
    const QString to = mode == CleanupMode::Dates         ? testdate1->text()
                       : mode == CleanupMode::TestNumbers ? TestNo1->text()
                                                          : No1->text();
    // The range is checked here as well as in CleanRange, so a bad range shows its message before
    // the main connection is closed.
    if (const QString problem = records::CleanupRangeProblem(mode, from, to); !problem.isEmpty()) {
        platform::dialogs().info(this, problem);
        return;
    }
    // The compaction replaces the file: the main connection lets go of it first.
    db::CloseDatabase(db::kMainConnection);
    const QString appDir = totalvar::appDir;
    const QDateTime now = platform::clock().now();
    records::CleanupResult result;
    RunLongStep(this, QStringLiteral("数据清理"), [&](records::StepProgress& progress) {
        result = records::CleanRange(appDir, mode, from, to, now, &progress);
    });
    // backupFailed is tested before ok because a failed backup also leaves ok false; its reason
    // goes only to the log.
    if (result.backupFailed) {
        qWarning("backup before the cleanup failed: %s", qPrintable(result.error));
        platform::dialogs().error(this, records::kCleanupBackupFailedText);
        return;
    }
    if (!result.ok) {
        platform::dialogs().error(this, result.error);
        return;
    }
    // Shows the number of test records removed, or the nothing-matched text when no row was
    // deleted.
    platform::dialogs().info(this, records::CleanupDoneMessage(result));
}

void TfrmDataDel::Button2Click() {
    // Closing the dialog does not reopen the main connection closed by a cleanup.
    close();
}
