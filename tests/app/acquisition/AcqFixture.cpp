/*
 * Provides the fixture for acquisition-window tests. FakeDriver stands in for the driver table
 * with capture-less lambdas over static fields that log calls and return the scripted load, speed,
 * freshness and error. RecordingDialogs logs each message box, then defers to the scripted
 * answers. SetUp installs the driver, fake clock and dialogs and resets the global settings;
 * TearDown drains events before removing them. tick feeds one load sample by setting the force,
 * advancing the clock and calling the timer handler directly.
 */
#include "AcqFixture.h"

#include "TestPictures.h"
#include "totalvar.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QTimer>

namespace acqtest {

void FakeDriver::reset() {
    initResult = true;
    load = speed = 0;
    fresh = true;
    error.clear();
    calls.clear();
    reads = 0;
}

const acquisition::DriverApi& FakeDriver::api() {
    // The table is built once but its lambdas read the statics, so reset() also affects calls
    // through an already-installed table; entries are positional and must follow DriverApi's field
    // order.
    static const acquisition::DriverApi table{
        [] {
            calls << QStringLiteral("Dll_Init");
            return uint8_t(initResult ? 1 : 0);
        },
        [] {
            calls << QStringLiteral("Dll_Free");
            return uint8_t(1);
        },
        [] {
            // Only load reads are counted, so tests can check how often the window polled.
            ++reads;
            return load;
        },
        [] { return speed; },
        [](uint8_t on) { calls << QStringLiteral("SetReadSpeed(%1)").arg(on); },
        [] { calls << QStringLiteral("ToClear"); },
        [] { calls << QStringLiteral("StartTest"); },
        [] { calls << QStringLiteral("EndTest"); },
        [] { return uint8_t(fresh ? 1 : 0); },
        [] { return error.constData(); },
    };
    return table;
}

QMessageBox::StandardButton RecordingDialogs::message(QWidget* parent, QMessageBox::Icon icon,
                                                      const QString& caption, const QString& text,
                                                      QMessageBox::StandardButtons buttons) {
    boxes.append({icon, caption, text, buttons});
    // onAsk runs while the box is "open", letting a test act at that moment before the scripted
    // answer returns.
    if (onAsk) onAsk();
    return ScriptedDialogs::message(parent, icon, caption, text, buttons);
}

std::optional<QString> RecordingDialogs::inputText(QWidget* parent, const QString& caption,
                                                   const QString& prompt, const QString& initial) {
    if (onAsk) onAsk();
    return ScriptedDialogs::inputText(parent, caption, prompt, initial);
}

QStringList RecordingDialogs::boxTexts() const {
    QStringList out;
    for (const Box& b : boxes)
        out << b.text;
    return out;
}

void AcqTest::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    FakeDriver::reset();
    acquisition::setDriverApi(&FakeDriver::api());
    platform::setClock(&clock);
    platform::setDialogs(&dialogs);
    defaults();
}

void AcqTest::TearDown() {
    // Pending events are drained while the fakes are still installed, so late handlers do not
    // reach a null driver, clock or dialogs.
    settle();
    platform::setDialogs(nullptr);
    platform::setClock(nullptr);
    acquisition::setDriverApi(nullptr);
    totalvar::ResetTotalVar();
}

void AcqTest::defaults() {
    totalvar::ResetTotalVar();
    // The directory is empty, so reading it yields every default.
    ASSERT_TRUE(totalvar::ReadAcsParams(dir())); // no Acsparm.sys: every default
    totalvar::DataDir = dataDir();
    totalvar::machineModel = QStringLiteral("PD-2000A");
    run.clearMeasurement();
    run.testKind = 1;
    run.curveFileStem = QStringLiteral("20260102-T1-S1-1");
}

void AcqTest::onlyManualTicks(QWidget& w) {
    // Blocking the window's own timer leaves tick() as the only source of load samples.
    if (auto* t = w.findChild<QTimer*>(QStringLiteral("TR_Load"))) t->blockSignals(true);
}

void AcqTest::tick(acquisition::AcquisitionWindow& w, double kN) {
    // The driver reports N, e.g. 12.5 kN gives 12500, and each sample is 200 ms of fake time after
    // the last.
    FakeDriver::load = float(kN * 1000.0);
    clock.advance(200);
    w.TR_LoadTimer();
    settle();
}

void AcqTest::ticks(acquisition::AcquisitionWindow& w, const QList<double>& kN) {
    for (double f : kN)
        tick(w, f);
}

void AcqTest::sample(acquisition::AcquisitionWindow& w, int ms, float kN, float pos, float ext) {
    w.FyCommAddItem(ms, kN, pos, ext);
    settle();
}

void AcqTest::press(QWidget& w, int key) {
    QTest::keyClick(&w, Qt::Key(key));
    settle();
}

void AcqTest::settle() {
    // Posted events are delivered first, then the loop handles whatever they queued.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QString AcqTest::savePicture(QWidget& w, const QString& name) {
    const QString path = testsupport::picturePath(name + QStringLiteral(".png"));
    w.grab().save(path);
    std::printf("picture: %s\n", qPrintable(path));
    return path;
}

} // namespace acqtest
