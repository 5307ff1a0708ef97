/*
 * The program's start window. It builds a fixed-size column of buttons and a red notice, then sets
 * the program folder, loads the digest script and reads the acquisition parameters. Once the event
 * loop runs, it offers any tests left unsaved. Each button handler first connects the main
 * database where its window needs it, asks for a password for setup and units, and opens its
 * window modally on the stack. The calibration button may be hidden, and an event filter on it
 * moves the notice whenever it is shown or hidden.
 */
#include "MainWindow.h"

#include "AppFiles.h"
#include "BackupAction.h"
#include "ChannelCalibrationDialog.h"
#include "CleanupWindow.h"
#include "Dialogs.h"
#include "ExportWindow.h"
#include "PasswordDialog.h"
#include "RuleWindow.h"
#include "SampleSources.h"
#include "ServiceSwitch.h"
#include "SetupDialog.h"
#include "TestManagementWindow.h"
#include "TestDatabase.h"
#include "TestWorkflow.h"
#include "Clock.h"
#include "UnitWindow.h"
#include "WindowFonts.h"
#include "totalvar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {
// sha.js is a few kilobytes; anything far larger is not ours.
constexpr qint64 kMaxScriptBytes = 4 << 20;
// The notice: its least size, and its distance below the last button.
constexpr int kNoticeWidth = 336, kNoticeHeight = 48, kNoticeGap = 23;
} // namespace

TfrmMain::TfrmMain(const QString& programDir, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmMain"));
    setFont(SongtiFont(16));
    setFixedSize(610, 492);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(203, 233, 148));
    setPalette(pal);

    // Each entry gives the member to fill, the object name, the caption and the width. Table order
    // is the vertical order, 40 pixels apart from y = 96, so the seventh button, Button2, sits at
    // 96 + 6·40 = 336.
    const struct {
        QPushButton** field;
        const char* name;
        const char* caption;
        int width;
    } buttons[] = {
        {&Button3, "Button3", "自动采集", 117}, {&Button5, "Button5", "数据备份", 117},
        {&Button6, "Button6", "数据清理", 117}, {&Button7, "Button7", "数据导出", 117},
        {&Button1, "Button1", "参数设置", 117}, {&Button8, "Button8", "单位设置", 120},
        {&Button2, "Button2", "校准标定", 117},
    };
    const int left = 246, top = 96, step = 40;
    int i = 0;
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.caption), this);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setGeometry(left, top + step * i++, b.width, 25);
        *b.field = button;
    }

    Label1 = new QLabel(kNoticeText, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    QPalette red = Label1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(red);
    // The notice stands below the last button shown, whether or not the calibration button is offered.
    Button2->installEventFilter(this);
    // Hidden and disabled for the operator; "quarnel --service" offers it to the technician.
    OfferCalibrationButton(Button2, QCoreApplication::arguments());
    // Placed only after the calibration button's visibility is decided, so the notice starts below
    // the right button.
    placeNotice();

    JsMem = new QPlainTextEdit(this);
    JsMem->setObjectName(QStringLiteral("JsMem"));
    // Holds the script text only; it is never shown.
    JsMem->setVisible(false);

    // The tab chain links only the first six buttons; the calibration button keeps its creation
    // order.
    setTabOrder(Button3, Button1);
    setTabOrder(Button1, Button5);
    setTabOrder(Button5, Button6);
    setTabOrder(Button6, Button7);
    setTabOrder(Button7, Button8);

    connect(Button3, &QPushButton::clicked, this, &TfrmMain::Button3Click);
    connect(Button5, &QPushButton::clicked, this, &TfrmMain::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TfrmMain::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TfrmMain::Button7Click);
    connect(Button1, &QPushButton::clicked, this, &TfrmMain::Button1Click);
    connect(Button8, &QPushButton::clicked, this, &TfrmMain::Button8Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmMain::Button2Click);

    // Centres the window on the primary screen's free area; with no primary screen the position is
    // left as it is.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    // Runs before the window is shown. Every AppPath call without a folder depends on the appDir
    // set here.
    FormCreate(programDir);
    // Queued with zero delay, so the offer runs once the event loop has started, after FormCreate
    // has set appDir.
    QTimer::singleShot(0, this, &TfrmMain::OfferUnsavedTests);
}

void TfrmMain::OfferUnsavedTests() {
    UnsavedTests unsaved(totalvar::appDir, appfiles::AppPath(appfiles::AppFile::Database));
    // With no recovery files, the operator is asked nothing.
    if (unsaved.Files().isEmpty()) return;
    QStringList movedAside;
    // ReadAll lists the files it could not read in movedAside; only the readable tests are counted
    // and offered.
    const int readable = int(unsaved.ReadAll(&movedAside).size());
    // Unreadable files are reported even when no file was readable.
    if (!movedAside.isEmpty())
        platform::dialogs().error(this, kRecoveryMovedAsideText + QStringLiteral("\r\n") +
                                            movedAside.join(QStringLiteral("\r\n")));
    if (readable == 0) return;
    if (platform::dialogs().message(this, QMessageBox::Question, windowTitle(), kUnsavedFoundText.arg(readable),
                                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // Storing needs the main database; if it cannot be connected, nothing is stored.
    if (!db::ConnectMainDatabase(this)) return;
    TestWorkflow flow;
    const StoreReport r = flow.StoreWaiting(platform::clock().now());
    // Uses a warning icon when any test could not be stored, and an information icon otherwise.
    platform::dialogs().message(this, r.notStored > 0 ? QMessageBox::Warning : QMessageBox::Information,
                                windowTitle(), StoreReportText(r));
}

void TfrmMain::placeNotice() {
    // The notice follows the calibration button when it is shown, and the units button otherwise.
    const QPushButton* last = Button2->isHidden() ? Button8 : Button2;
    // Two lines and the empty one between them, each line whole.
    const QFontMetrics fm(Label1->font());
    int width = kNoticeWidth;
    for (const QString& line : kNoticeText.split(u'\n'))
        width = std::max(width, fm.horizontalAdvance(line) + 2 * Label1->margin());
    // The height comes from word wrap at that width and is never below 48 pixels.
    const int height = std::max(kNoticeHeight, Label1->heightForWidth(width));
    // Centred horizontally, 23 pixels below the last button. geometry().bottom() is the last pixel
    // row, hence the + 1.
    Label1->setGeometry((this->width() - width) / 2, last->geometry().bottom() + 1 + kNoticeGap, width, height);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // Only showing or hiding the calibration button moves the notice. The event is not consumed
    // and passes on.
    if (watched == Button2 && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        placeNotice();
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::FormCreate(const QString& programDir) {
    // The lock-file type entry of the old engine has no counterpart: SQLite keeps no such file.
    totalvar::appDir = totalvar::WithTrailingSlash(programDir);
    // The result is kept in the global flag. A missing or oversized script only shows an error,
    // and start-up goes on.
    totalvar::scriptLoaded = LoadDigestScript();
    if (!totalvar::scriptLoaded) platform::dialogs().error(this, kMissingScriptText);
    totalvar::ReadAcsParams(programDir, this);
    setWindowTitle(kAppTitle);
}

bool TfrmMain::LoadDigestScript() {
    JsMem->clear();
    QFile f(appfiles::AppPath(appfiles::AppFile::DigestScript));
    // A file over 4 << 20 = 4,194,304 bytes is refused like a missing one; JsMem stays empty
    // because of the clear above.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxScriptBytes) return false;
    JsMem->setPlainText(QString::fromUtf8(f.readAll()));
    return true;
}

void TfrmMain::Button3Click() {
    // The database windows open only after the main connection is made.
    if (!db::ConnectMainDatabase(this)) return;
    ShowTestManagement();
}

void TfrmMain::Button5Click() {
    // Backup runs without connecting the database first.
    RunBackup();
}

void TfrmMain::Button6Click() {
    if (!db::ConnectMainDatabase(this)) return;
    ShowDataCleanup();
}

void TfrmMain::Button7Click() {
    if (!db::ConnectMainDatabase(this)) return;
    ShowDataExport();
}

void TfrmMain::Button1Click() {
    // Cancelling the password dialog returns without a message. A wrong password is reported and
    // nothing opens.
    const std::optional<QString> entered = AskPassword(this);
    if (!entered) return;
    if (*entered != kSetupPassword) {
        platform::dialogs().info(this, kWrongPasswordText);
        return;
    }
    ShowSetup();
}

void TfrmMain::Button8Click() {
    // Unlike setup, the units window connects the database before it asks for the password.
    if (!db::ConnectMainDatabase(this)) return;
    const std::optional<QString> entered = AskPassword(this);
    if (!entered) return;
    if (*entered != kAdminPassword) {
        platform::dialogs().info(this, kWrongPasswordText);
        return;
    }
    ShowUnits();
}

void TfrmMain::Button2Click() {
    ShowCalibration();
}

void TfrmMain::ShowUnits() {
    TUnitForm w(this);
    // The rules of the items sit behind the same password.
    connect(w.btnRules, &QPushButton::clicked, &w, [&w] {
        results::TRuleForm rules(&w);
        rules.exec();
    });
    w.exec();
}

void TfrmMain::RunBackup() {
    RunBackupWithProgress(this);
}

void TfrmMain::ShowDataCleanup() {
    TfrmDataDel w(this);
    w.exec();
}

void TfrmMain::ShowDataExport() {
    TfrmDataEpt w(this);
    w.exec();
}

void TfrmMain::ShowTestManagement() {
    TfrmchooseItem w(this);
    w.exec();
}

void TfrmMain::ShowSetup() {
    TsetupForm w(this);
    w.exec();
}

void TfrmMain::ShowCalibration() {
    // The dialog shows the machine's live force, read as the acquisition windows read it.
    acquisition::AcquisitionForceSource force;
    TbdForm w(&force, this);
    w.exec();
}
