/*
 * A modal dialog that runs one specimen's acquisition. It builds the range display, the value
 * panels, the range buttons and the chart. Samples come either from a driver polled on a timer or
 * from a display reader's signal, and each goes to the SampleCore, which measures and plots
 * through this window's view methods. While a message box is open (m_boxDepth above zero),
 * incoming samples are queued in m_pending and a detected break is deferred; leaveBox replays both
 * in order. Closing passes once through done(), which moves Open to Closing to Closed, saves the
 * picture and curve text, and closes the link.
 */
#include "AcquisitionWindow.h"
#include "AppFiles.h"

#include "CompressionWindow.h"
#include "CurveChart.h"
#include "CurveFiles.h"
#include "SampleSources.h"
#include "TensileWindow.h"

#include "Clock.h"
#include "Dialogs.h"
#include "DisplayReader.h"
#include "totalvar.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLCDNumber>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace acquisition {

namespace {

// Display samples kept while a box is open: some minutes of a display at 10 samples a second.
constexpr int kMaxPendingSamples = 100000;

// The keys the window keeps for itself: F1 to F12, Escape, both Enter keys and the arrows. Every
// other key goes on to the focused control.
bool ownedKey(int key) {
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return true;
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

// Prefers the configured program folder and falls back to the executable's folder while appDir is
// still empty; either way the result ends with a slash.
QString programFolder() {
    if (!totalvar::appDir.isEmpty()) return totalvar::WithTrailingSlash(totalvar::appDir);
    return totalvar::WithTrailingSlash(QCoreApplication::applicationDirPath());
}

// A large green-on-black sunken panel for one value, sized to hold "-0000.000" plus padding.
QLabel* valuePanel(const QString& name, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 1.9);
    f.setBold(true);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, QColor(0, 230, 0));
    l->setPalette(pal);
    l->setAutoFillBackground(true);
    // A fixed size: a new text repaints the panel without laying the window out again.
    const QFontMetrics fm(f);
    l->setFixedSize(fm.horizontalAdvance(QStringLiteral("-0000.000")) + 16, fm.height() + 10);
    return l;
}

QLabel* plainLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

} // namespace

// m_core is built with this window as its view and with the same run, so the core's results land
// both here and in run.
AcquisitionWindow::AcquisitionWindow(Variant variant, const Names& names, TestRun& run, QWidget* parent)
    : QDialog(parent), m_run(run), m_core(variant, *this, run), m_names(names) {
    setWindowTitle(names.caption);
    buildControls();
    // Driver variants poll on the driver's timer and start with the measure button disabled.
    // Display variants read the serial display and watch the link with their own timer.
    if (isDriver(variant)) {
        m_driver = new DriverPoll(this);
        connect(m_driver->timer(), &QTimer::timeout, this, &AcquisitionWindow::TR_LoadTimer);
        BitBtnTest->setEnabled(false);
    } else {
        m_reader = new display::DisplayReader(this);
        m_reader->setObjectName(QStringLiteral("FyComm"));
        m_linkWatch = new QTimer(this);
        m_linkWatch->setObjectName(QStringLiteral("LinkWatch"));
        m_linkWatch->setInterval(kLinkWatchMs);
        connect(m_linkWatch, &QTimer::timeout, this, &AcquisitionWindow::checkDisplayLink);
        connect(m_reader, &display::DisplayReader::sampleArrived, this, &AcquisitionWindow::FyCommAddItem);
        connect(m_reader, &display::DisplayReader::portLost, this, &AcquisitionWindow::onPortLost);
    }
    // The window sees every key before its controls.
    qApp->installEventFilter(this);
}

AcquisitionWindow::~AcquisitionWindow() {
    // The application-wide filter is removed first, so no key reaches a window that is being
    // destroyed.
    qApp->removeEventFilter(this);
    // A window destroyed without being closed still gives the driver back.
    if (m_driver) m_driver->endAndFree();
    // The reader is also closed here, for a window destroyed without being closed.
    if (m_reader) m_reader->close();
}

void AcquisitionWindow::buildControls() {
    resize(860, 600);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);

    // Panel1: range display, date, machine selector, buttons, channel.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto* top = new QHBoxLayout(Panel1);
    top->setContentsMargins(8, 4, 8, 4);
    // Captions, panels and range buttons take their object names from m_names, so each variant
    // keeps its own names.
    auto* rangeCaption = plainLabel(m_names.rangeCaptionLabel, QStringLiteral("当前量程"), Panel1);
    LCD = new QLCDNumber(4, Panel1);
    LCD->setObjectName(QStringLiteral("LCD"));
    LCD->setSegmentStyle(QLCDNumber::Flat);
    LCD->setFixedSize(110, 40);
    auto* lcdUnit = plainLabel(m_names.lcdUnitLabel, QStringLiteral("kN"), Panel1);
    rangeCaption->setBuddy(LCD);
    top->addWidget(rangeCaption);
    top->addWidget(LCD);
    top->addWidget(lcdUnit);
    top->addSpacing(16);
    top->addStretch(1);
    ComboBoxDevice = new QComboBox(Panel1);
    ComboBoxDevice->setObjectName(QStringLiteral("ComboBoxDevice"));
    // Each item is the prefix followed by the channel digit. ComboBoxDeviceChange and FormCreate
    // both depend on that form.
    ComboBoxDevice->addItems({kDeviceItemPrefix + u'1', kDeviceItemPrefix + u'2'});
    ComboBoxDevice->setAccessibleName(QStringLiteral("试验机"));
    connect(ComboBoxDevice, &QComboBox::currentIndexChanged, this, &AcquisitionWindow::ComboBoxDeviceChange);
    BitBtnTest = new QPushButton(QStringLiteral("测量"), Panel1);
    BitBtnTest->setObjectName(QStringLiteral("BitBtnTest"));
    // With no auto-default button, Enter never clicks a button; it reaches only FormKeyDown
    // through the event filter.
    BitBtnTest->setAutoDefault(false);
    connect(BitBtnTest, &QPushButton::clicked, this, &AcquisitionWindow::StartMeasuring);
    BitBtn2 = new QPushButton(QStringLiteral("退出"), Panel1);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setAutoDefault(false);
    PanelDevice = plainLabel(QStringLiteral("PanelDevice"), QString(), Panel1);
    PanelDevice->setFrameShape(QFrame::Panel);
    PanelDevice->setFrameShadow(QFrame::Sunken);
    PanelDevice->setMinimumWidth(150);
    top->addWidget(ComboBoxDevice);
    top->addWidget(BitBtnTest);
    top->addWidget(BitBtn2);
    top->addWidget(PanelDevice);
    root->addWidget(Panel1);

    // The state of the link to the machine: empty while values come.
    LinkState = new QLabel(this);
    LinkState->setObjectName(QStringLiteral("LinkState"));
    LinkState->setAccessibleName(QStringLiteral("连接状态"));
    LinkState->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold; padding: 0 8px;"));
    // The height is fixed, so text appearing or vanishing in the link line does not shift the
    // layout.
    LinkState->setFixedHeight(LinkState->fontMetrics().height() + 6);
    root->addWidget(LinkState);

    // Below: the values and the range buttons on the left, the chart beside them.
    auto* body = new QHBoxLayout;
    body->setContentsMargins(4, 0, 4, 0);
    m_leftColumn = new QWidget(this);
    auto* left = new QVBoxLayout(m_leftColumn);
    left->setContentsMargins(0, 0, 0, 0);

    Panel2 = new QFrame(m_leftColumn);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::StyledPanel);
    auto* values = new QGridLayout(Panel2);
    Label1 = plainLabel(QStringLiteral("Label1"), QStringLiteral("最新力值"), Panel2);
    auto* label2 = plainLabel(QStringLiteral("Label2"), QStringLiteral("最大力值"), Panel2);
    auto* speedCaption = plainLabel(m_names.speedCaptionLabel, QStringLiteral("加荷速度"), Panel2);
    latestPanel = valuePanel(m_names.latestPanel, m_names.startText, Panel2);
    peakPanel = valuePanel(m_names.peakPanel, m_names.startText, Panel2);
    jhspeed = valuePanel(QStringLiteral("jhspeed"), m_names.startText, Panel2);
    Label1->setBuddy(latestPanel);
    label2->setBuddy(peakPanel);
    speedCaption->setBuddy(jhspeed);
    const QString units[3] = {QStringLiteral("kN"), QStringLiteral("kN"), m_names.speedUnit};
    QLabel* panels[3] = {latestPanel, peakPanel, jhspeed};
    QLabel* captions[3] = {Label1, label2, speedCaption};
    // Three rows for the latest force, the peak force and the loading speed, each with its caption
    // across both columns and its panel beside a unit label.
    for (int r = 0; r < 3; ++r) {
        values->addWidget(captions[r], r * 2, 0, 1, 2);
        values->addWidget(panels[r], r * 2 + 1, 0);
        values->addWidget(plainLabel(QStringLiteral("LabelUnit%1").arg(r + 1), units[r], Panel2), r * 2 + 1,
                          1);
    }
    left->addWidget(Panel2);

    lcPanel = new QFrame(m_leftColumn);
    lcPanel->setObjectName(QStringLiteral("lcPanel"));
    lcPanel->setFrameShape(QFrame::StyledPanel);
    auto* buttons = new QHBoxLayout(lcPanel);
    // An exclusive group whose ids 1 to 3 are the range numbers; rangeButtons is indexed 1 to 3
    // the same way.
    m_rangeGroup = new QButtonGroup(this);
    m_rangeGroup->setExclusive(true);
    for (int tag = 1; tag <= 3; ++tag) {
        auto* b = new QToolButton(lcPanel);
        b->setObjectName(m_names.rangeButton + QString::number(tag));
        b->setCheckable(true);
        b->setProperty("tag", tag);
        b->setMinimumWidth(64);
        // Only the variant's design button starts checked; FormCreate then checks the button of
        // the current range.
        b->setChecked(tag == m_names.designRangeButton);
        m_rangeGroup->addButton(b, tag);
        // Clicks go through RangeButtonClick with the tag captured by value.
        connect(b, &QToolButton::clicked, this, [this, tag] { RangeButtonClick(tag); });
        buttons->addWidget(b);
        rangeButtons[tag] = b;
    }
    left->addWidget(lcPanel);
    left->addStretch(1);
    body->addWidget(m_leftColumn);

    ChartCurve = new CurveChart(this);
    ChartCurve->setObjectName(QStringLiteral("ChartCurve"));
    ChartCurve->setAxisTitles(QStringLiteral("kN"), QStringLiteral("S"));
    SeriesCurve = ChartCurve->addSeries(QStringLiteral("SeriesCurve"), Qt::red);
    // A second, green series; only tensile tests clear it in FormCreate.
    SeriesQfpoint = ChartCurve->addSeries(QStringLiteral("SeriesQfpoint"), QColor(0, 160, 0));
    body->addWidget(ChartCurve, 1);
    root->addLayout(body, 1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->showMessage(m_names.statusText);
    root->addWidget(StatusBar1);
}

// Uses a Chinese locale for the weekday name, so the text does not depend on the system locale.
QString AcquisitionWindow::longDateWithWeekday(const QDateTime& t) {
    const QLocale zh(QLocale::Chinese, QLocale::China);
    return t.date().toString(QStringLiteral("yyyy年M月d日")) + u' ' + zh.dayName(t.date().dayOfWeek());
}

QString AcquisitionWindow::deviceText() const {
    return QStringLiteral("通道") + QString::number(totalvar::channelNo) + u':' + totalvar::machineModel;
}

void AcquisitionWindow::setRangeCaptions() {
    // Each caption is "[tag]" followed by that range's value, so tag 3 shows "[3]" and ranges[3].
    for (int tag = 1; tag <= 3; ++tag)
        rangeButtons[tag]->setText(u'[' + QString::number(tag) + u']' +
                                   QString::number(totalvar::ranges[tag]));
}

void AcquisitionWindow::showRange() {
    LCD->display(totalvar::curRange);
}

void AcquisitionWindow::applyForceAxis() {
    // The axis top comes from the core and the tick step from AxisIncrement; both are recomputed
    // whenever the range changes.
    ChartCurve->setLeftAxis(m_core.plotTop, AxisIncrement(m_core.plotTop));
}

// Prepares a new test: it resets the forces, picks the starting range, clears and scales the
// chart, checks the save folder, then opens the link and starts measuring. The axes are set after
// the range because the plot top depends on it.
void AcquisitionWindow::FormCreate() {
    const bool tensile = isTensile(variant());
    if (tensile) {
        m_run.maxForce = 0;
        m_run.yieldForce = 0;
    }
    // With two channels, the device box chooses the channel and the measure button is hidden.
    BitBtnTest->setVisible(!totalvar::dualChannel);
    ComboBoxDevice->setVisible(totalvar::dualChannel);
    if (tensile) {
        // With automatic switching, a tensile test starts on range 3; UpdateCurRange then takes
        // that range number's value.
        if (totalvar::autoSwitch) totalvar::curRangeNo = 3;
        totalvar::UpdateCurRange();
    } else if (totalvar::autoSwitch) {
        // Compression variants with automatic switching set both the value and the number of range
        // 3 directly.
        totalvar::curRange = totalvar::ranges[3];
        totalvar::curRangeNo = 3;
    }

    SeriesCurve->clear();
    m_core.clearPlot();
    if (tensile) {
        SeriesQfpoint->clear();
        ChartCurve->setTitle(QString());
    }
    // The plot top is computed only after the range is settled, and then applied to the axis.
    m_core.updatePlotTop();
    applyForceAxis();
    ChartCurve->setBottomAxis(SampleCore::kFirstTimeAxisMax, SampleCore::kFirstTimeAxisIncrement);

    PanelDevice->setText(deviceText());
    showRange();
    // A range number outside 1 to 3 leaves the buttons as they are.
    if (totalvar::curRangeNo >= 1 && totalvar::curRangeNo <= 3)
        rangeButtons[totalvar::curRangeNo]->setChecked(true);
    {
        // Blocked so that selecting the current channel does not run ComboBoxDeviceChange and
        // reload its ranges.
        const QSignalBlocker block(ComboBoxDevice);
        ComboBoxDevice->setCurrentIndex(
            ComboBoxDevice->findText(kDeviceItemPrefix + QString::number(totalvar::channelNo)));
    }
    setRangeCaptions();

    m_run.maxForce = 0;

    // If the data folder is unset or cannot be made, both global save flags are cleared and the
    // operator is told in a box.
    if (totalvar::isSaveGraph || totalvar::isSaveData) {
        if (totalvar::DataDir.isEmpty() || !QDir().mkpath(totalvar::DataDir)) {
            totalvar::isSaveGraph = false;
            totalvar::isSaveData = false;
            box(QMessageBox::Information, QString(),
                QStringLiteral("不能创建文件夹:\r\n") + totalvar::DataDir + QStringLiteral("!\r\n") +
                    kSaveFolderFailedText);
        }
    }

    if (m_reader) {
        // The open runs as a box, so samples that arrive during it are queued.
        const auto opened =
            withBox([&] { return m_reader->open(totalvar::serialPort, programFolder(), this); });
        // A bad port number is shown only in the link line: no box, no link watch and no
        // measuring.
        if (opened == display::DisplayReader::OpenResult::BadPortNumber) {
            showLinkState(m_reader->errorText());
            return;
        }
        if (opened == display::DisplayReader::OpenResult::Closed) {
            // Why first (the system's reason, and how to mend a missing right), then the verdict.
            showLinkState(m_reader->errorText());
            box(QMessageBox::Critical, QString(), m_reader->errorText());
            withBox([&] { return m_reader->checkPortAtOpening(this); });
            // The measure button is disabled, so a closed port cannot start a measurement.
            BitBtnTest->setEnabled(false);
            return;
        }
        // The silence clock starts now, so the link watch allows kDisplaySilentMs before it
        // reports that no data is coming.
        m_lastValueMs = platform::clock().tickMs();
        m_linkWatch->start();
        StartMeasuring();
    } else if (startDriver()) {
        StartMeasuring();
    }
}

bool AcquisitionWindow::startDriver() {
    // init's flag is true only for TgetdateForm_ok.
    if (m_driver->init(variant() == Variant::TgetdateForm_ok)) {
        m_lastValueMs = platform::clock().tickMs();
        m_noAnswerMs = DriverPoll::DriverTimeoutMs(programFolder());
        showLinkState(QString());
        return true;
    }
    // A failed start shows the reason both in the link line and in a box, and the caller then does
    // not start measuring.
    showLinkState(kDriverInitFailedText);
    box(QMessageBox::Information, kDriverInitFailedCaption, kDriverInitFailedText);
    return false;
}

void AcquisitionWindow::StartMeasuring() {
    // Ignored once closing has begun.
    if (m_closeState != CloseState::Open) return;
    startMeasuringSteps();
}

// ---- Samples ----

void AcquisitionWindow::FyCommAddItem(int timeMs, float load, float position, float extension) {
    // Samples that arrive after closing has begun are dropped.
    if (m_closeState != CloseState::Open) return;
    // Any sample counts as proof that the link is alive and clears a link message that is shown.
    m_lastValueMs = platform::clock().tickMs();
    if (!m_linkText.isEmpty()) showLinkState(QString());
    if (m_boxDepth > 0) {
        // Handled once the box is closed, in order.
        if (m_pending.size() < kMaxPendingSamples) m_pending.append({false, timeMs, load, position, extension});
        return;
    }
    processDisplaySample(timeMs, load, position, extension);
}

void AcquisitionWindow::processPending(const PendingSample& s) {
    // Queued driver readings carry the speed in speedOrPosition and replay through driverTick with
    // their original tick; display samples carry the position there.
    if (s.fromDriver)
        m_core.driverTick(s.load, s.speedOrPosition, s.timeMs);
    else
        processDisplaySample(int(s.timeMs), float(s.load), float(s.speedOrPosition), s.extension);
}

void AcquisitionWindow::processDisplaySample(int timeMs, float load, float position, float extension) {
    m_core.displaySample(timeMs, load, position, extension);
}

void AcquisitionWindow::TR_LoadTimer() {
    // Polls only while the window is open and the driver runs.
    if (m_closeState != CloseState::Open || !m_driver || !m_driver->running()) return;
    // Asked before R_Load, which clears it.
    const bool fresh = m_driver->refreshed();
    const double load = m_driver->loadKn();
    const qint64 now = platform::clock().tickMs();
    // The link line follows this priority: a fresh reading clears it, otherwise the driver's own
    // error text is shown, otherwise the no-answer text after m_noAnswerMs of silence.
    if (fresh) {
        m_lastValueMs = now;
        showLinkState(QString());
    } else if (const QString error = m_driver->errorText(); !error.isEmpty()) {
        showLinkState(error);
    } else if (now - m_lastValueMs >= m_noAnswerMs && m_linkText.isEmpty()) {
        // A reason shown already (the driver's own time-out, which it may clear while retrying) stays
        // until values flow again, so the line does not flicker between two words for one silence.
        showLinkState(kNoAnswerText);
    }
    // Only TgetdateForm_ok reads a speed; the other variants pass NaN.
    const double speed = variant() == Variant::TgetdateForm_ok ? m_driver->speedKn()
                                                               : std::numeric_limits<double>::quiet_NaN();
    if (m_boxDepth > 0) {
        // The box must not run ProcessForce inside it, but the reading is kept: a peak or a break that
        // comes while the operator answers F1 or F2 is not lost.
        if (m_pending.size() < kMaxPendingSamples)
            m_pending.append({true, platform::clock().tickMs(), load, speed, 0.0f});
        return;
    }
    m_core.driverTick(load, speed, platform::clock().tickMs());
}

void AcquisitionWindow::onPortLost(const QString& reason) {
    if (m_closeState != CloseState::Open) return;
    showLinkState(reason);
    // The reason is shown in the link line first and then in a warning box; samples queue during
    // that box like any other.
    box(QMessageBox::Warning, display::kInfoCaption, reason);
}

void AcquisitionWindow::checkDisplayLink() {
    if (!m_reader || m_closeState != CloseState::Open) return;
    // A closed port shows the reader's own reason, or a general one if it has none. Silence is
    // checked only while the port is open.
    if (!m_reader->portOpen()) {
        showLinkState(m_reader->errorText().isEmpty() ? display::kPortUnusableText : m_reader->errorText());
        return;
    }
    if (platform::clock().tickMs() - m_lastValueMs >= kDisplaySilentMs) showLinkState(kNoDisplayDataText);
}

void AcquisitionWindow::showLinkState(const QString& text) {
    // Unchanged text is not set again, so repeated calls from the timers do nothing, and the
    // tooltip always matches the line.
    if (text == m_linkText) return;
    m_linkText = text;
    LinkState->setText(text);
    LinkState->setToolTip(text);
}

// ---- SampleView ----

void AcquisitionWindow::showLatestForce(const QString& text) {
    latestPanel->setText(text);
    // A new latest force replaces any yield value the panel was showing.
    m_latestShowsYield = false;
}

void AcquisitionWindow::showPeakForce(const QString& text) {
    peakPanel->setText(text);
}

void AcquisitionWindow::showLoadingSpeed(const QString& text) {
    jhspeed->setText(text);
}

void AcquisitionWindow::setDeviceSelectable(bool on) {
    ComboBoxDevice->setEnabled(on);
}

void AcquisitionWindow::plotPoint(double t, double f) {
    SeriesCurve->append(QPointF(t, f));
}

void AcquisitionWindow::setTimeAxis(double max, int increment) {
    ChartCurve->setBottomAxis(max, increment);
}

void AcquisitionWindow::pressRangeButton(int rangeNo) {
    RangeButtonClick(rangeNo);
}

void AcquisitionWindow::breakDetected() {
    // The F12 action runs after the sample handler has returned, never inside a box of the window.
    if (m_breakQueued) return;
    m_breakQueued = true;
    // Non-tensile tests signal their end at once; tensile ones only run the break action when it
    // is dequeued.
    if (!isTensile(variant())) emit testEnded();
    QMetaObject::invokeMethod(this, &AcquisitionWindow::runQueuedBreak, Qt::QueuedConnection);
}

void AcquisitionWindow::runQueuedBreak() {
    if (!m_breakQueued || m_boxDepth > 0) return; // leaveBox queues it again
    m_breakQueued = false;
    // A window that began closing in the meantime runs no break action.
    if (m_closeState == CloseState::Open) breakAction();
}

// ---- Controls ----

void AcquisitionWindow::RangeButtonClick(int tag) {
    // Tags outside 1 to 3 are ignored.
    if (tag < 1 || tag > 3) return;
    // The chosen range becomes current globally, and the button, the display and the force axis
    // then follow it.
    totalvar::SelectRange(tag);
    rangeButtons[tag]->setChecked(true);
    showRange();
    m_core.updatePlotTop();
    applyForceAxis();
}

void AcquisitionWindow::ComboBoxDeviceChange(int index) {
    const QString text = ComboBoxDevice->itemText(index);
    // Only an item of the prefix plus a digit selects a channel, and that first character after
    // the prefix is the channel number, so prefix + '2' loads channel 2's ranges.
    if (!text.startsWith(kDeviceItemPrefix) || text.size() <= kDeviceItemPrefix.size()) return;
    const QChar digit = text.at(kDeviceItemPrefix.size());
    if (!digit.isDigit()) return;
    // After the channel's ranges load, the captions and the current range are refreshed before the
    // device text.
    totalvar::LoadChannelRanges(digit.digitValue());
    setRangeCaptions();
    totalvar::UpdateCurRange();
    showRange();
    PanelDevice->setText(deviceText());
}

void AcquisitionWindow::askExitMinimum() {
    withBox([&] {
        totalvar::AskExitMinimum(this);
        return 0;
    });
}

void AcquisitionWindow::clickIfActive(QAbstractButton* button) {
    // Acts as a mouse click would: only when the button is enabled and visible in this window.
    if (button && button->isEnabled() && button->isVisibleTo(this)) button->click();
}

QMessageBox::StandardButton AcquisitionWindow::box(QMessageBox::Icon icon, const QString& caption,
                                                   const QString& text,
                                                   QMessageBox::StandardButtons buttons) {
    // Every message box of the window passes through here, so samples are queued while it is open.
    return withBox([&] { return platform::dialogs().message(this, icon, caption, text, buttons); });
}

void AcquisitionWindow::leaveBox() {
    // Only the end of the outermost box replays anything; nested boxes just unwind.
    if (--m_boxDepth > 0) return;
    // A replayed sample can close and destroy the window, so the loop checks self on each round.
    const QPointer<AcquisitionWindow> self(this);
    // Stops as soon as a replayed sample opens a new box or the window starts closing; the
    // remaining samples wait for that box's end.
    while (self && m_boxDepth == 0 && !m_pending.isEmpty() && m_closeState == CloseState::Open) {
        processPending(m_pending.takeFirst());
    }
    // A break deferred while the box was open is queued again now.
    if (self && m_breakQueued)
        QMetaObject::invokeMethod(this, &AcquisitionWindow::runQueuedBreak, Qt::QueuedConnection);
}

// ---- Keys ----

bool AcquisitionWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Only key presses and shortcut overrides are looked at; every other event passes.
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // Keys aimed at other top-level windows, including this window's own message boxes, are left
    // alone.
    if (!w || w->window() != this) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!ownedKey(key->key())) return false;
    if (type == QEvent::ShortcutOverride) {
        // Taken before any shortcut or control sees it.
        event->accept();
        return true;
    }
    // The press is consumed even while closing, but FormKeyDown runs only while the window is
    // open.
    if (m_closeState == CloseState::Open) FormKeyDown(key->key());
    return true;
}

// ---- Closing ----

void AcquisitionWindow::closeWindow(int result) {
    // Closing always goes through done, so the closing steps run only once.
    done(result);
}

bool AcquisitionWindow::testRunning() const {
    // A specimen under load: its curve is on the chart. The few hundredths of an unloaded machine's
    // noise are no test.
    return m_core.measuring && !m_core.finished && !m_core.plotted().isEmpty();
}

void AcquisitionWindow::closeEvent(QCloseEvent* event) {
    // A close request while the closing steps run is refused.
    if (m_closeState == CloseState::Closing) {
        event->ignore();
        return;
    }
    if (m_closeState == CloseState::Open && testRunning()) {
        // A click on the title bar's close must not store a specimen half loaded as its result.
        event->ignore();
        // Answering anything but yes keeps the window open and the test running.
        if (box(QMessageBox::Question, windowTitle(), kCloseWhileRunningText, QMessageBox::Yes | QMessageBox::No) !=
            QMessageBox::Yes)
            return;
        // The box may have let the window start closing in the meantime.
        if (m_closeState != CloseState::Open) return;
        // What F12 does; a test that F12 cannot end yet (too few points for the yield search)
        // closes as F8 leaves it.
        breakAction();
        if (m_closeState == CloseState::Open && !m_core.finished) closeWindow(QDialog::Accepted);
        return;
    }
    // With no test running, or once already closed, the window closes as rejected; done skips the
    // closing steps if it is already Closed.
    done(QDialog::Rejected);
    event->accept();
}

void AcquisitionWindow::done(int result) {
    // Re-entry during the closing steps, for example from a box inside them, is ignored.
    if (m_closeState == CloseState::Closing) return;
    if (m_closeState == CloseState::Open) {
        m_closeState = CloseState::Closing;
        const QPointer<AcquisitionWindow> self(this);
        // The steps show boxes, and the window may be destroyed during them; self tells whether it
        // still exists afterwards.
        runClosingSteps();
        if (!self) return;
        m_closeState = CloseState::Closed;
        // Samples queued during the last boxes are dropped, so nothing is measured after closing.
        m_pending.clear();
    }
    // Also reached when the window is already Closed, so a second done only ends the dialog.
    QDialog::done(result);
}

void AcquisitionWindow::runClosingSteps() {
    // Picture and text share the stem; a test without one is named after the moment.
    if (m_run.curveFileStem.isEmpty()) m_run.curveFileStem = MomentStem(platform::clock().now());
    // The stem is made file-safe and fitted once, and the picture and the text share it.
    const QString stem = appfiles::CurveFileName(m_run.curveFileStem);
    auto reportNotSaved = [this](const QString& path, const QString& reason) {
        box(QMessageBox::Critical, QString(),
            kFileNotSavedText + QStringLiteral("\r\n") + path +
                (reason.isEmpty() ? QString() : u'\n' + reason));
    };
    // Each step runs even when the one before it failed.
    if (totalvar::isSaveGraph) {
        QString folder = totalvar::DataDir;
        // A missing data folder is reported, and the picture is then saved in the program folder
        // instead.
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            box(QMessageBox::Critical, QString(), QStringLiteral("不能创建文件夹") + folder + u'!',
                QMessageBox::Yes);
            folder = programFolder();
        }
        // The picture is the window as it is shown, grabbed before the link closes.
        const QImage picture = grab().toImage();
        const QString path = totalvar::WithTrailingSlash(folder) + stem + QStringLiteral(".bmp");
        QString error;
        if (!SaveWindowPicture(path, picture, &error)) reportNotSaved(path, error);
    }
    if (totalvar::isSaveData) {
        // The text file is written under DataDir as it stands, with no fallback folder.
        const QString path = totalvar::DataDir + stem + QStringLiteral(".txt");
        QString error;
        if (!SaveCurveText(path, m_run.dxMemData, &error)) reportNotSaved(path, error);
    }
    // The link closes after both saves, whatever their result.
    closeLink();
}

// acsType 0 picks the plain variants and 1 the "_ok" ones; any other acsType gives no window.
// testKind 2 gets the tensile windows and every other kind the compression ones, so a tensile run
// with acsType 1 gets Tconcreteform_ok.
std::unique_ptr<AcquisitionWindow> CreateAcquisitionWindow(TestRun& run, int acsType, QWidget* parent) {
    if (acsType != 0 && acsType != 1) return nullptr;
    if (run.testKind == 2) {
        if (acsType == 0) return std::make_unique<Tconcreteform>(run, parent);
        return std::make_unique<Tconcreteform_ok>(run, parent);
    }
    if (acsType == 0) return std::make_unique<TgetdateForm>(run, parent);
    return std::make_unique<TgetdateForm_ok>(run, parent);
}

} // namespace acquisition
