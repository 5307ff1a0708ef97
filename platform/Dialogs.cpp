/*
 * Routes every dialog request through dialogs(), which returns the responder installed by
 * setDialogs or else a function-local QtDialogs that shows modal Qt boxes. ScriptedDialogs records
 * each request as a kind, caption and text, and answers from its two queues, so tests can check
 * what was asked and in what order.
 */
#include "Dialogs.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>

namespace platform {

namespace {
class QtDialogs : public Dialogs {
public:
    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                        const QString& text, QMessageBox::StandardButtons buttons) override {
        QMessageBox box(icon, caption, text, buttons, parent);
        // exec() returns the pressed button's value as an int, hence the cast back to
        // StandardButton.
        return QMessageBox::StandardButton(box.exec());
    }
    QMessageBox::StandardButton messageWithButtonTexts(QWidget* parent, QMessageBox::Icon icon,
                                                       const QString& caption, const QString& text,
                                                       QMessageBox::StandardButtons buttons,
                                                       const ButtonTexts& texts) override {
        QMessageBox box(icon, caption, text, buttons, parent);
        // A label for a button that was not requested finds no QAbstractButton and is skipped.
        for (const auto& [button, label] : texts)
            if (QAbstractButton* b = box.button(button)) b->setText(label);
        return QMessageBox::StandardButton(box.exec());
    }
    std::optional<QString> inputText(QWidget* parent, const QString& caption, const QString& prompt,
                                     const QString& initial) override {
        bool ok = false;
        const QString s = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, initial, &ok);
        // ok is false only on cancel; an empty text accepted with OK is still returned as a value.
        if (!ok) return std::nullopt;
        return s;
    }
    std::optional<QString> password(QWidget* parent, const QString& caption, const QString& prompt) override {
        bool ok = false;
        const QString s = QInputDialog::getText(parent, caption, prompt, QLineEdit::Password, QString(), &ok);
        if (!ok) return std::nullopt;
        return s;
    }
    QString browseFolder(QWidget* parent, const QString& caption, const QString& start) override {
        return QFileDialog::getExistingDirectory(parent, caption, start);
    }
};

Dialogs* g_dialogs = nullptr;
} // namespace

Dialogs& dialogs() {
    static QtDialogs qt;
    return g_dialogs ? *g_dialogs : qt;
}
void setDialogs(Dialogs* d) { g_dialogs = d; }

QMessageBox::StandardButton ScriptedDialogs::message(QWidget*, QMessageBox::Icon, const QString& caption,
                                                     const QString& text, QMessageBox::StandardButtons) {
    asked.append({QStringLiteral("message"), caption, text});
    // Each call consumes one scripted answer; an exhausted script answers Ok whatever buttons were
    // offered.
    return buttonAnswers.isEmpty() ? QMessageBox::Ok : buttonAnswers.takeFirst();
}

std::optional<QString> ScriptedDialogs::inputText(QWidget*, const QString& caption, const QString& prompt,
                                                  const QString& initial) {
    // Prompt and initial text are joined with '|' so a test can check both from one recorded text.
    asked.append({QStringLiteral("input"), caption, prompt + u'|' + initial});
    return textAnswers.isEmpty() ? std::nullopt : textAnswers.takeFirst();
}

std::optional<QString> ScriptedDialogs::password(QWidget*, const QString& caption, const QString& prompt) {
    asked.append({QStringLiteral("password"), caption, prompt});
    return textAnswers.isEmpty() ? std::nullopt : textAnswers.takeFirst();
}

QString ScriptedDialogs::browseFolder(QWidget*, const QString& caption, const QString& start) {
    asked.append({QStringLiteral("folder"), caption, start});
    // Shares the text queue with inputText and password; a scripted nullopt and an empty queue
    // both give the empty path that means cancel.
    return textAnswers.isEmpty() ? QString() : textAnswers.takeFirst().value_or(QString());
}

QStringList ScriptedDialogs::texts() const {
    QStringList out;
    for (const auto& a : asked) out << a.text;
    return out;
}

} // namespace platform
