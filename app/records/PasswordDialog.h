#pragma once
// The password question in front of the parameter setup, the institutions window and the cleanup.
#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

class TPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordDlg(QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* Password;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

inline const QString kPasswordCaption = QStringLiteral("密码输入对话框");
inline const QString kPasswordPrompt = QStringLiteral("请输入密码：");
inline const QString kWrongPasswordText = QStringLiteral("输入的密码不正确！");
inline const QString kSetupPassword = QStringLiteral("1930418");
inline const QString kAdminPassword = QStringLiteral("Overseerpanel7150982");

// Asks through the Dialogs seam; the text entered with OK, nullopt on Cancel.
std::optional<QString> AskPassword(QWidget* parent);
