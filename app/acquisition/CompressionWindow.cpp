/*
 * The compression and flexural acquisition window. It gives the shared base its own captions and
 * control names, adds the opening date to the top panel, and maps function keys to actions.
 * Measuring starts from either the digital display or the driver. F8, F12 and a detected break
 * close the window as accepted. Discarding zeroes the run's peak and closes it as rejected.
 */
#include "CompressionWindow.h"

#include "SampleSources.h"

#include "Clock.h"
#include "DisplayReader.h"
#include "totalvar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace acquisition {

namespace {

AcquisitionWindow::Names compressionNames() {
    AcquisitionWindow::Names n;
    n.caption = QStringLiteral("自动采集【抗压抗折试验】");
    n.rangeCaptionLabel = QStringLiteral("Label4");
    n.lcdUnitLabel = QStringLiteral("Label6");
    n.speedCaptionLabel = QStringLiteral("Label3");
    n.rangeButton = QStringLiteral("getlc");
    n.designRangeButton = 2;
    n.latestPanel = QStringLiteral("zxpower");
    n.peakPanel = QStringLiteral("zdpower");
    n.speedUnit = QStringLiteral("kN/s");
    n.startText = QStringLiteral("0.00");
    n.statusText =
        QStringLiteral("F1-退出最小值  F5-第一档  F6-第二档  F7-第三档 F8-保存数据  F12-结束采集  ");
    return n;
}

} // namespace

CompressionWindow::CompressionWindow(Variant variant, TestRun& run, QWidget* parent)
    : AcquisitionWindow(variant, compressionNames(), run, parent) {
    LabelDateTime = new QLabel(longDateWithWeekday(platform::clock().now()), Panel1);
    LabelDateTime->setObjectName(QStringLiteral("LabelDateTime"));
    // The cast relies on Panel1 having a horizontal box layout; the date label goes in at index 4.
    static_cast<QHBoxLayout*>(Panel1->layout())->insertWidget(4, LabelDateTime);
    connect(BitBtn2, &QPushButton::clicked, this, &CompressionWindow::DiscardTest);
}

void CompressionWindow::FormKeyDown(int key) {
    switch (key) {
    case Qt::Key_F1:
        askExitMinimum();
        break;
    case Qt::Key_F4:
        DiscardTest();
        break;
    case Qt::Key_F5:
    case Qt::Key_F6:
    case Qt::Key_F7:
        // F5..F7 are consecutive key codes, so F6 gives rangeButtons[2]; index 0 is never used.
        clickIfActive(rangeButtons[key - Qt::Key_F5 + 1]);
        break;
    case Qt::Key_F8:
    case Qt::Key_F12:
        closeWindow(QDialog::Accepted);
        break;
    case Qt::Key_F9:
        StartMeasuring();
        break;
    default:
        break; // every other key of the window does nothing here
    }
}

void CompressionWindow::breakAction() {
    closeWindow(QDialog::Accepted);
}

void CompressionWindow::DiscardTest() {
    // With the peak zeroed and the Rejected result, the run holds no force from this test.
    m_run.maxForce = 0;
    peakPanel->setText(QStringLiteral("0.000"));
    closeWindow(QDialog::Rejected);
}

void CompressionWindow::startMeasuringSteps() {
    if (m_reader) {
        // The port check runs inside withBox, so samples that arrive while its box is open are
        // queued; if the check fails, measuring does not start.
        if (!withBox([&] { return m_reader->checkPortForMeasure(this); })) return;
        m_core.startMeasuring(0);
        BitBtnTest->setEnabled(false);
        return;
    }
    // Without a running driver (its start failed) F9 tries the start again.
    if (!m_driver->running() && !startDriver()) return;
    m_core.startMeasuring(platform::clock().tickMs());
    BitBtnTest->setEnabled(false);
    // Polling begins only after the core has its start tick.
    m_driver->startPolling();
}

void CompressionWindow::closeLink() {
    // The display's port goes with the window; the driver is ended and freed now.
    if (m_driver) m_driver->endAndFree();
}

// FormCreate runs last, after the compression constructor has added the date label and the discard
// connection.
TgetdateForm::TgetdateForm(TestRun& run, QWidget* parent) : CompressionWindow(Variant::TgetdateForm, run, parent) {
    setObjectName(QStringLiteral("TgetdateForm"));
    FormCreate();
}

TgetdateForm_ok::TgetdateForm_ok(TestRun& run, QWidget* parent)
    : CompressionWindow(Variant::TgetdateForm_ok, run, parent) {
    setObjectName(QStringLiteral("TgetdateForm_ok"));
    FormCreate();
}

} // namespace acquisition
