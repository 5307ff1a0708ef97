/*
 * Implements the password question of the Dialogs seam with TPasswordDlg, and installs Qt's own
 * Chinese catalogue for the application. password() runs the dialog modally and returns its text
 * only when the operator presses OK. InstallQtTranslations tries each wanted locale in each folder
 * and installs the first catalogue that loads.
 */
#include "AppDialogs.h"

#include "PasswordDialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QTranslator>

std::optional<QString> AppDialogs::password(QWidget* parent, const QString& caption, const QString& prompt) {
    TPasswordDlg dlg(parent);
    dlg.setWindowTitle(caption);
    dlg.Label1->setText(prompt);
    // Any other ending (Cancel, the close button, Esc) gives nullopt, so an empty text entered
    // with OK stays distinct from no answer.
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.Password->text();
}

QTranslator* InstallQtTranslations(QCoreApplication& app, const QLocale& locale) {
    QList<QLocale> wanted;
    // A Chinese system locale is tried first. The simplified China catalogue always follows as the
    // fallback, so a zh_TW system tries zh_TW and then zh_CN.
    if (locale.language() == QLocale::Chinese) wanted << locale;
    wanted << QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    const QStringList folders = {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    auto* translator = new QTranslator(&app);
    for (const QLocale& l : wanted)
        for (const QString& folder : folders)
            if (translator->load(l, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
                QCoreApplication::installTranslator(translator);
                return translator;
            }
    // When no catalogue loads, the unused translator is freed here rather than left to the
    // application.
    delete translator;
    return nullptr;
}
