#pragma once
// Message boxes, input boxes and the folder browser behind one seam. Production shows Qt's dialogs;
// tests install a scripted responder that records what was asked and answers it.
#include <QList>
#include <QMessageBox>
#include <QPair>
#include <QString>
#include <optional>

class QWidget;

namespace platform {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A box with the given buttons; returns the button pressed.
    virtual QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                                const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok) = 0;
    // Texts of the system's own in place of the standard buttons' ("重试" for Retry).
    using ButtonTexts = QList<QPair<QMessageBox::StandardButton, QString>>;
    // A box whose buttons carry the given texts; answered as message() answers (responders that do
    // not show a box need not know the texts).
    virtual QMessageBox::StandardButton messageWithButtonTexts(QWidget* parent, QMessageBox::Icon icon,
                                                               const QString& caption, const QString& text,
                                                               QMessageBox::StandardButtons buttons,
                                                               const ButtonTexts& texts) {
        Q_UNUSED(texts);
        return message(parent, icon, caption, text, buttons);
    }
    // A one-line input box; nullopt when cancelled.
    virtual std::optional<QString> inputText(QWidget* parent, const QString& caption, const QString& prompt,
                                             const QString& initial) = 0;
    // A password box; nullopt when cancelled.
    virtual std::optional<QString> password(QWidget* parent, const QString& caption, const QString& prompt) = 0;
    // A folder browser; empty when cancelled.
    virtual QString browseFolder(QWidget* parent, const QString& caption, const QString& start) = 0;

    // Shorthands.
    void info(QWidget* parent, const QString& text, const QString& caption = QString()) {
        message(parent, QMessageBox::Information, caption, text);
    }
    void error(QWidget* parent, const QString& text, const QString& caption = QString()) {
        message(parent, QMessageBox::Critical, caption, text);
    }
};

Dialogs& dialogs();
// Installs a responder (tests); nullptr restores Qt's dialogs. The caller keeps ownership.
void setDialogs(Dialogs* d);

// Test responder: answers from a script and records every request.
class ScriptedDialogs : public Dialogs {
public:
    struct Asked {
        QString kind, caption, text;
    };
    QList<Asked> asked;
    QList<QMessageBox::StandardButton> buttonAnswers; // taken in order; Ok when empty
    QList<std::optional<QString>> textAnswers;        // taken in order; cancel when empty

    QMessageBox::StandardButton message(QWidget*, QMessageBox::Icon, const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons) override;
    std::optional<QString> inputText(QWidget*, const QString& caption, const QString& prompt,
                                     const QString& initial) override;
    std::optional<QString> password(QWidget*, const QString& caption, const QString& prompt) override;
    QString browseFolder(QWidget*, const QString& caption, const QString& start) override;

    QStringList texts() const;
};

} // namespace platform
