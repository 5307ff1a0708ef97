#pragma once
// A console over a temporary folder that plays the program's folder, with scripted dialogs and a
// manual tick count.
#include "ProbeWindow.h"

#include <Clock.h>
#include <Dialogs.h>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <memory>
#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class ProbeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        platform::setDialogs(&dialogs);
        platform::setClock(&clock);
    }
    void TearDown() override {
        // Closing frees a running driver even when a test stopped half-way.
        if (form) form->close();
        form.reset();
        platform::setDialogs(nullptr);
        platform::setClock(nullptr);
    }

    QString folder() const { return dir.path(); }
    QString libraryFile() const { return dir.filePath(QStringLiteral("vux_dll.so")); }
    void copyLibrary(const QString& from) {
        ASSERT_TRUE(QFile::copy(from, libraryFile())) << qPrintable(from);
    }

    TForm2& makeForm() {
        form = std::make_unique<TForm2>(folder());
        return *form;
    }

    // An export of the library the console loaded (the same handle: loading is by path).
    template <class F> F loaded(const char* name) const {
        void* h = dlopen(QFile::encodeName(libraryFile()).constData(), RTLD_NOW | RTLD_NOLOAD);
        return h ? reinterpret_cast<F>(dlsym(h, name)) : nullptr;
    }

    // Every control that calls into the library, pressed once.
    void pressEverything(TForm2& f) {
        for (QPushButton* b : {f.Btn_setParam, f.Btn_Zero, f.Btn_Debug, f.Button1, f.Button2, f.Btn_ReadFm,
                               f.Button3, f.Button4})
            b->click();
        f.CB_Speed->click();
    }

    QTemporaryDir dir;
    platform::ScriptedDialogs dialogs;
    platform::ManualClock clock;
    std::unique_ptr<TForm2> form;
};
