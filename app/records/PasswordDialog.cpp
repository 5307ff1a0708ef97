/*
 * Builds the fixed-size password dialog with absolute geometry, and routes the program's password
 * question through the Dialogs seam. OK accepts and Cancel rejects. AskPassword lets whatever
 * Dialogs object is installed answer; AppDialogs answers with this dialog.
 */
#include "PasswordDialog.h"

#include "Dialogs.h"
#include "WindowFonts.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

TPasswordDlg::TPasswordDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PasswordDlg"));
    setWindowTitle(kPasswordCaption);
    // Shows only a title and a close button: no minimise, maximise or context help.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(SongtiFont(12));
    setFixedSize(233, 93);

    Label1 = new QLabel(kPasswordPrompt, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 9, 120, 16);
    Password = new QLineEdit(this);
    Password->setObjectName(QStringLiteral("Password"));
    Password->setEchoMode(QLineEdit::Password);
    // Each character shows as "*".
    Password->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    Password->setGeometry(8, 27, 217, 21);
    Password->setAccessibleName(kPasswordPrompt);
    Label1->setBuddy(Password);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(62, 59, 75, 25);
    // As the default button, OK is pressed by Enter in the field.
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(150, 59, 75, 25);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // Centres on the primary screen rather than on the parent. With no screen the dialog stays
    // where Qt places it.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

std::optional<QString> AskPassword(QWidget* parent) {
    return platform::dialogs().password(parent, kPasswordCaption, kPasswordPrompt);
}
