#pragma once
// "自动采集【抗压抗折试验】": one compression or flexural test of one specimen. TgetdateForm takes its
// samples from the digital display, TgetdateForm_ok polls the driver library every 200 ms; both
// close by themselves when the specimen breaks and leave the peak force in the test's run.
#include "AcquisitionWindow.h"

class QLabel;

namespace acquisition {

class CompressionWindow : public AcquisitionWindow {
    Q_OBJECT
public:
    QLabel* LabelDateTime = nullptr;

public slots:
    // F4 and the exit button: the test counts as not done.
    void DiscardTest();

protected:
    CompressionWindow(Variant variant, TestRun& run, QWidget* parent);
    void FormKeyDown(int key) override;
    void breakAction() override;
    void closeLink() override;
    void startMeasuringSteps() override;
};

class TgetdateForm : public CompressionWindow {
    Q_OBJECT
public:
    explicit TgetdateForm(TestRun& run, QWidget* parent = nullptr);
};

class TgetdateForm_ok : public CompressionWindow {
    Q_OBJECT
public:
    explicit TgetdateForm_ok(TestRun& run, QWidget* parent = nullptr);
};

} // namespace acquisition
