#include "AppDialogs.h"

#include "PasswordDialog.h"

#include <QLabel>
#include <QLineEdit>

std::optional<QString> AppDialogs::password(QWidget* parent, const QString& caption, const QString& prompt) {
    TPasswordDlg dlg(parent);
    dlg.setWindowTitle(caption);
    dlg.Label1->setText(prompt);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.Password->text();
}
