#pragma once
// A program folder with its Acsparm.sys, the shared parameters read from it, scripted dialogs and a
// manual clock (2026-01-02 03:04:05).
#include "Clock.h"
#include "Dialogs.h"
#include "TestPictures.h"
#include "TestSupport.h"
#include "TextCodec.h"
#include "totalvar.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

class SetupFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        totalvar::ResetTotalVar();
        platform::setDialogs(&dialogs);
        platform::setClock(&clock);
        dir = m_tmp.path() + u'/';
    }
    void TearDown() override {
        platform::setDialogs(nullptr);
        platform::setClock(nullptr);
        totalvar::ResetTotalVar();
    }

    QString acsPath() const { return dir + totalvar::kAcsparmName; }
    // Writes Acsparm.sys (GBK) and reads it as the program does at start.
    void start(const QString& acsparm = QString()) {
        if (!acsparm.isNull()) writeAcs(acsparm);
        ASSERT_TRUE(totalvar::ReadAcsParams(m_tmp.path()));
    }
    void writeAcs(const QString& text) const {
        QFile f(acsPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(platform::toGbk(text));
    }
    QByteArray acsBytes() const {
        QFile f(acsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString acsText() const { return platform::fromGbk(acsBytes()); }
    QString acsValue(const QString& section, const QString& key) const {
        return totalvar::AcsparmFile().readString(section, key, QStringLiteral("<none>"));
    }
    QStringList messages() const { return dialogs.texts(); }

    // Shows a dialog offscreen and makes it the active window, so keys and focus behave as on screen.
    static void showActive(QWidget& w) {
        w.show();
        w.activateWindow();
        ASSERT_TRUE(testsupport::waitUntil([&] { return w.isActiveWindow(); }, 5000));
    }
    // Writes a picture of the widget under the build's picture folder and returns its path.
    static QString picture(QWidget& w, const QString& name) {
        const QString path = testsupport::picturePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(w.grab().save(path)) << path.toStdString();
        std::printf("picture: %s\n", qPrintable(path));
        return path;
    }

    platform::ScriptedDialogs dialogs;
    platform::ManualClock clock;
    QString dir; // the program folder, with "/"

private:
    QTemporaryDir m_tmp;
};
