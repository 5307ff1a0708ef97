#pragma once
// The program's dialogs: Qt's message and input boxes, and TPasswordDlg for the password question.
#include "Dialogs.h"

#include <QLocale>

class QCoreApplication;
class QTranslator;

class AppDialogs : public platform::Dialogs {
public:
    // fallback answers everything but the password question.
    explicit AppDialogs(platform::Dialogs& fallback) : m_fallback(fallback) {}
    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                        const QString& text, QMessageBox::StandardButtons buttons) override {
        return m_fallback.message(parent, icon, caption, text, buttons);
    }
    QMessageBox::StandardButton messageWithButtonTexts(QWidget* parent, QMessageBox::Icon icon,
                                                       const QString& caption, const QString& text,
                                                       QMessageBox::StandardButtons buttons,
                                                       const ButtonTexts& texts) override {
        return m_fallback.messageWithButtonTexts(parent, icon, caption, text, buttons, texts);
    }
    std::optional<QString> inputText(QWidget* parent, const QString& caption, const QString& prompt,
                                     const QString& initial) override {
        return m_fallback.inputText(parent, caption, prompt, initial);
    }
    std::optional<QString> password(QWidget* parent, const QString& caption, const QString& prompt) override;
    QString browseFolder(QWidget* parent, const QString& caption, const QString& start) override {
        return m_fallback.browseFolder(parent, caption, start);
    }

private:
    platform::Dialogs& m_fallback;
};

// Qt's own texts (the standard buttons, the file and input dialogs) in Chinese, as the program's own
// texts are: the catalogue of the locale when it is a Chinese one, else the simplified Chinese one.
// Looked for in the program's folder "translations/", then in Qt's. Returns the translator, which the
// application owns, or nullptr when no catalogue was found (Qt's texts then stay in English).
QTranslator* InstallQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale::system());
