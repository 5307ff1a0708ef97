#pragma once
// Shared pieces of the acquisition window tests: a scripted driver in place of vux_dll, dialogs that
// record what was asked (with icon and buttons), the manual clock, a runtime folder with a data folder,
// and a pseudo-terminal that plays the digital display's port.
#include "AcquisitionWindow.h"
#include "DriverApi.h"
#include "TestRun.h"

#include "Clock.h"
#include "Dialogs.h"
#include "LinkedPty.h"
#include "WaitUntil.h"

#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace acqtest {

using testsupport::waitUntil;

// The driver library as the windows see it: results and values set by the test, calls recorded.
struct FakeDriver {
    static inline bool initResult = true;
    static inline float load = 0;    // N
    static inline float speed = 0;   // N/s
    static inline bool fresh = true; // IsRefresh: a new force since the last R_Load
    static inline QByteArray error;  // GetErrorStr
    static inline QStringList calls; // every call but the getters
    static inline int reads = 0;     // R_Load calls
    static void reset();
    static const acquisition::DriverApi& api();
};

// Records every box with its icon and buttons; answers from the script; onAsk runs while the "box is
// open", as a real modal box would run the event loop.
class RecordingDialogs : public platform::ScriptedDialogs {
public:
    struct Box {
        QMessageBox::Icon icon;
        QString caption, text;
        QMessageBox::StandardButtons buttons;
    };
    QList<Box> boxes;
    std::function<void()> onAsk;

    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                        const QString& text, QMessageBox::StandardButtons buttons) override;
    std::optional<QString> inputText(QWidget* parent, const QString& caption, const QString& prompt,
                                     const QString& initial) override;
    QStringList boxTexts() const;
};

// The display's port for the windows: a pseudo-terminal linked as <dir>/Com<n>.
using testsupport::LinkedPty;

class AcqTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // totalvar as the start-up read leaves it without a parameter file (300/150/60 kN, range 2, ...),
    // and a compression run of specimen T1-S1-1 with nothing measured.
    void defaults();
    QString dir() const { return m_dir.path() + u'/'; }
    QString dataDir() const { return dir() + QStringLiteral("data/"); }
    // The window's own 200 ms poll timer stays running but no longer reaches the window: the tests'
    // ticks are the only driver readings, however slowly a loaded machine runs the test.
    static void onlyManualTicks(QWidget& w);
    // One driver tick 200 ms after the last, with this force (kN); queued actions run after it.
    void tick(acquisition::AcquisitionWindow& w, double kN);
    void ticks(acquisition::AcquisitionWindow& w, const QList<double>& kN);
    // One display sample; queued actions run after it.
    void sample(acquisition::AcquisitionWindow& w, int ms, float kN, float pos = 0, float ext = 0);
    static void press(QWidget& w, int key);
    static void settle();
    // The picture of a window for a person to look at: build/test-pictures/<name>.png.
    static QString savePicture(QWidget& w, const QString& name);

    platform::ManualClock clock;
    RecordingDialogs dialogs;
    // The test the windows fill.
    TestRun run;
    QTemporaryDir m_dir;
};

} // namespace acqtest
