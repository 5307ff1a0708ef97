/*
 * Driver test console. Btn_IniClick dlopens vux_dll.so, and every other action looks up its export
 * by name when used, doing nothing if the export is absent. After a successful Dll_Init, Timer1
 * polls live values every 50 ms. While m_plotting (set by StartTest) it plots force against time.
 * While m_waiting (set by EndTest) it polls R_CtrlData until the controller reports success. An
 * event filter resizes the memo with the chart, and keeps the debug caption in line with the
 * library's monitor window. Closing stops the timer before calling Dll_Free.
 */
#include "ProbeWindow.h"

#include "vux_dll.h"

#include <Clock.h>
#include <Dialogs.h>
#include <TextCodec.h>

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QValueAxis>

#include <cstring>
#include <dlfcn.h>

namespace {
// A text from the library longer than this is none the driver writes; it is cut there.
constexpr size_t kMaxDriverText = 64 * 1024;
// Memo1 keeps this many lines; older ones scroll away.
constexpr int kMemoLines = 2000;
// Fixed diameter the console asks the results for (mm).
constexpr float kDiameter = 12.0f;
// The library's monitor window, as its objectName says.
const QString kMonitorName = QStringLiteral("Frm_dll");
// Btn_Debug's caption is compared against these to choose the next SetDebug value, so the caption
// is also the debug state.
const QString kDebugOn = QStringLiteral("开启调试模式");
const QString kDebugOff = QStringLiteral("关闭调试模式");
// Room above the plot area that Memo1 sits in.
constexpr int kMemoHeight = 84;

// Axis ranges at construction and at each test start; Timer1Timer only ever widens them.
constexpr double kInitialTimeMax = 30;
constexpr double kInitialForceMax = 100;
} // namespace

// QString::number ignores the locale, so the separator is always ".". For example, -0.004 formats
// as "-0.00" and becomes "0.00".
QString Fixed2(double v) {
    QString s = QString::number(v, 'f', 2);
    if (s == QLatin1String("-0.00")) s = QStringLiteral("0.00");
    return s;
}

TForm2::TForm2(const QString& libraryFolder, QWidget* parent)
    : QWidget(parent),
      m_folder(libraryFolder.isEmpty() ? QCoreApplication::applicationDirPath() : libraryFolder) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    resize(899, 542);

    // Every button is 108×30 at the given position and named, so findChild by name works.
    auto button = [this](const QString& name, const QString& caption, int left, int top) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setGeometry(left, top, 108, 30);
        return b;
    };
    Btn_Ini = button(QStringLiteral("Btn_Ini"), QStringLiteral("初始化DLL"), 8, 8);
    Btn_setParam = button(QStringLiteral("Btn_setParam"), QStringLiteral("设置试验参数"), 122, 8);
    Btn_Zero = button(QStringLiteral("Btn_Zero"), QStringLiteral("清零"), 8, 44);
    // The starting caption equals kDebugOn, so the first click turns debugging on.
    Btn_Debug = button(QStringLiteral("Btn_Debug"), QStringLiteral("开启调试模式"), 122, 44);
    Button1 = button(QStringLiteral("Button1"), QStringLiteral("开始试验"), 8, 80);
    Button2 = button(QStringLiteral("Button2"), QStringLiteral("结束试验"), 122, 80);
    Btn_ReadFm = button(QStringLiteral("Btn_ReadFm"), QStringLiteral("读取最大力"), 8, 116);
    Button3 = button(QStringLiteral("Button3"), QStringLiteral("读取上屈服"), 122, 116);
    Button4 = button(QStringLiteral("Button4"), QStringLiteral("读取下屈服"), 8, 152);
    CB_Speed = new QCheckBox(QStringLiteral("读取力值速率"), this);
    CB_Speed->setObjectName(QStringLiteral("CB_Speed"));
    CB_Speed->setGeometry(124, 152, 108, 30);

    // Rows step by 42 pixels from y=200; the result edits start at "0".
    Et_Load = labelledEdit(QStringLiteral("Et_Load"), QStringLiteral("力值(kN)："), 200, QString());
    Et_posi = labelledEdit(QStringLiteral("Et_posi"), QStringLiteral("位移(mm)："), 242, QString());
    Et_Extn = labelledEdit(QStringLiteral("Et_Extn"), QStringLiteral("引伸计(mm)："), 284, QString());
    Et_SPD = labelledEdit(QStringLiteral("Et_SPD"), QStringLiteral("速率(kN/s)："), 326, QString());
    Et_FM = labelledEdit(QStringLiteral("Et_FM"), QStringLiteral("最大力(kN)："), 368, QStringLiteral("0"));
    Et_ReH =
        labelledEdit(QStringLiteral("Et_ReH"), QStringLiteral("上屈服力(kN)："), 410, QStringLiteral("0"));
    Et_ReL =
        labelledEdit(QStringLiteral("Et_ReL"), QStringLiteral("下屈服力(kN)："), 452, QStringLiteral("0"));

    // addSeries hands the series to the chart, and the QChartView below takes the chart.
    Series1 = new QLineSeries();
    Series1->setObjectName(QStringLiteral("Series1"));
    QPen pen(Qt::red);
    pen.setWidth(2);
    Series1->setPen(pen);
    Chart = new QChart();
    Chart->addSeries(Series1);
    Chart->legend()->hide();
    BottomAxis = new QValueAxis();
    BottomAxis->setObjectName(QStringLiteral("BottomAxis"));
    BottomAxis->setTitleText(QStringLiteral("时间(s)"));
    BottomAxis->setLabelFormat(QStringLiteral("%d"));
    BottomAxis->setRange(0, kInitialTimeMax);
    LeftAxis = new QValueAxis();
    LeftAxis->setObjectName(QStringLiteral("LeftAxis"));
    LeftAxis->setTitleText(QStringLiteral("力值(kN)"));
    LeftAxis->setLabelFormat(QStringLiteral("%d"));
    LeftAxis->setRange(0, kInitialForceMax);
    Chart->addAxis(BottomAxis, Qt::AlignBottom);
    Chart->addAxis(LeftAxis, Qt::AlignLeft);
    // Attaching needs the axes to be on the chart already, so this follows addAxis.
    Series1->attachAxis(BottomAxis);
    Series1->attachAxis(LeftAxis);
    // Memo1 lives in the chart's top margin, so result lines never hide the curve.
    Chart->setMargins(QMargins(8, kMemoHeight + 8, 8, 4));
    CT_1 = new QChartView(Chart, this);
    CT_1->setObjectName(QStringLiteral("CT_1"));
    CT_1->setRenderHint(QPainter::Antialiasing);
    CT_1->setGeometry(240, 8, 651, 526);

    // A child of the chart view, so it moves with it; placeMemo sets its size.
    Memo1 = new QPlainTextEdit(CT_1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Past 2000 blocks the oldest lines are dropped.
    Memo1->setMaximumBlockCount(kMemoLines);
    Memo1->setPlainText(QStringLiteral("Memo1"));
    // The view's resize events reach eventFilter, which calls placeMemo again.
    CT_1->installEventFilter(this);
    placeMemo();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Not started here; only a successful Dll_Init starts it.
    Timer1->setInterval(50);

    connect(Btn_Ini, &QPushButton::clicked, this, &TForm2::Btn_IniClick);
    connect(Btn_setParam, &QPushButton::clicked, this, &TForm2::Btn_setParamClick);
    connect(Btn_Zero, &QPushButton::clicked, this, &TForm2::Btn_ZeroClick);
    connect(Btn_Debug, &QPushButton::clicked, this, &TForm2::Btn_DebugClick);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
    connect(Btn_ReadFm, &QPushButton::clicked, this, &TForm2::Btn_ReadFmClick);
    connect(Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm2::Button4Click);
    connect(CB_Speed, &QCheckBox::clicked, this, &TForm2::CB_SpeedClick);
    connect(Timer1, &QTimer::timeout, this, &TForm2::Timer1Timer);
}

// The library stays loaded: its window and threads outlive Dll_Free.
TForm2::~TForm2() = default;

// The edit sits at x=112 and is 120 wide; its label fills x=4 to 110, right-aligned, and is named
// after the edit with "Label" added.
QLineEdit* TForm2::labelledEdit(const QString& name, const QString& label, int top, const QString& text) {
    auto* edit = new QLineEdit(text, this);
    edit->setObjectName(name);
    edit->setGeometry(112, top, 120, 28);
    auto* l = new QLabel(label, this);
    l->setObjectName(name + QStringLiteral("Label"));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setGeometry(4, top, 106, 28);
    l->setBuddy(edit);
    return edit;
}

void TForm2::placeMemo() {
    // Leaves 8 pixels each side: a 651-wide view gives a 635-wide memo in the top margin kept free
    // for it.
    Memo1->setGeometry(8, 6, CT_1->width() - 16, kMemoHeight);
}

// Sees both the chart view and any monitor window watchMonitor hooked. It never consumes an event,
// so both still get all of theirs.
bool TForm2::eventFilter(QObject* watched, QEvent* e) {
    if (watched == CT_1 && e->type() == QEvent::Resize) placeMemo();
    if ((e->type() == QEvent::Show || e->type() == QEvent::Hide) && watched->isWidgetType() &&
        watched->objectName() == kMonitorName)
        followMonitor(static_cast<QWidget*>(watched));
    return QWidget::eventFilter(watched, e);
}

// Hooks every top-level widget with the monitor's name and, if one is already visible, sets the
// caption from it at once.
void TForm2::watchMonitor() {
    // The library made its window in this process; a new start makes a new one.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != kMonitorName) continue;
        w->installEventFilter(this);
        if (w->isVisible()) followMonitor(w);
    }
}

void TForm2::followMonitor(const QWidget* monitor) {
    // A minimised monitor still counts as shown.
    Btn_Debug->setText(monitor->isVisible() ? kDebugOff : kDebugOn);
}

QString TForm2::libraryPath() const {
    // With the default folder, /opt/x gives /opt/x/vux_dll.so.
    return m_folder + QStringLiteral("/vux_dll.so");
}

void* TForm2::sym(const char* name) const {
    // Before a successful load every lookup yields null, so every action is skipped.
    if (!m_lib) return nullptr;
    return dlsym(m_lib, name);
}

void TForm2::Btn_IniClick() {
    // Loading again only adds a reference; the library is never unloaded.
    void* h = dlopen(QFile::encodeName(libraryPath()).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // The loader's reason, for the technician at the terminal.
        const char* why = dlerror();
        // dlerror can return null; the path is printed then.
        qWarning("drvprobe: %s", why ? why : qPrintable(libraryPath()));
        platform::dialogs().message(this, QMessageBox::Critical, QStringLiteral("初始化失败"),
                                    QStringLiteral("Dll_Init功能无效"));
        return;
    }
    // Set before Dll_Init is called, so the other buttons can reach the library's exports even if
    // initialisation reports failure.
    m_lib = h;
    const auto init = fn<vux_bool_fn>("Dll_Init");
    // A library without Dll_Init, or a zero result, counts as failure; only success starts
    // polling.
    if (init && init() != 0) {
        setWindowTitle(QStringLiteral("初始化成功"));
        Timer1->start();
        watchMonitor();
    } else {
        if (const auto errorStr = fn<vux_text_fn>("GetErrorStr")) {
            // The error text is GBK and read only up to kMaxDriverText bytes, even without a
            // terminating zero.
            if (const char* p = errorStr(); p && *p)
                qWarning("drvprobe: %s",
                         qPrintable(platform::fromGbk(QByteArray(p, qsizetype(strnlen(p, kMaxDriverText))))));
        }
        platform::dialogs().message(this, QMessageBox::Information, QStringLiteral("提示"),
                                    QStringLiteral("初始化失败"));
    }
}

void TForm2::Btn_DebugClick() {
    const auto setDebug = fn<vux_switch_fn>("SetDebug");
    if (!setDebug) return;
    // Trimmed so stray spaces in the caption still choose the right direction.
    if (Btn_Debug->text().trimmed() == kDebugOn) {
        setDebug(1);
        Btn_Debug->setText(kDebugOff);
    } else {
        setDebug(0);
        Btn_Debug->setText(kDebugOn);
    }
    // Turning debug on can create the monitor window, so a new one must be hooked and the caption
    // set from its visibility.
    watchMonitor();
}

void TForm2::CB_SpeedClick() {
    if (const auto setReadSpeed = fn<vux_switch_fn>("SetReadSpeed"))
        setReadSpeed(CB_Speed->isChecked() ? 1 : 0);
}

void TForm2::Btn_ZeroClick() {
    if (const auto toClear = fn<vux_void_fn>("ToClear")) toClear();
}

void TForm2::Btn_setParamClick() {
    if (const auto setTestParam = fn<vux_void_fn>("SetTestParam")) setTestParam();
}

// Without the StartTest export nothing is reset. Otherwise the curve starts again from the current
// tick with both axes back at their initial ranges, and any pending result poll stops.
void TForm2::Button1Click() {
    const auto startTest = fn<vux_void_fn>("StartTest");
    if (!startTest) return;
    startTest();
    m_startTick = platform::clock().tickMs();
    LeftAxis->setRange(0, kInitialForceMax);
    BottomAxis->setRange(0, kInitialTimeMax);
    Series1->clear();
    m_plotting = true;
    m_waiting = false;
}

// Plotting stops and Timer1 starts polling R_CtrlData on its next tick.
void TForm2::Button2Click() {
    const auto endTest = fn<vux_void_fn>("EndTest");
    if (!endTest) return;
    endTest();
    m_plotting = false;
    m_waiting = true;
    // Each wait shows its first answer, even when it reads like the last test's.
    m_lastResultLine.clear();
}

void TForm2::showResult(const char* exportName, QLineEdit* edit) {
    // The value is divided by 1000 for the kN edits: 45678 shows as "45.68".
    if (const auto get = fn<vux_float_fn>(exportName)) edit->setText(Fixed2(double(get()) / 1000.0));
}

void TForm2::Btn_ReadFmClick() {
    showResult("R_FM", Et_FM);
}
void TForm2::Button3Click() {
    showResult("R_ReH", Et_ReH);
}
void TForm2::Button4Click() {
    showResult("R_ReL", Et_ReL);
}

void TForm2::Timer1Timer() {
    // Force and rate are divided by 1000; position and extension are shown as read.
    if (const auto f = fn<vux_float_fn>("R_Load")) Et_Load->setText(Fixed2(double(f()) / 1000.0));
    if (const auto f = fn<vux_float_fn>("R_Posi")) Et_posi->setText(Fixed2(double(f())));
    if (const auto f = fn<vux_float_fn>("R_Extn")) Et_Extn->setText(Fixed2(double(f())));
    if (const auto f = fn<vux_float_fn>("R_loadSpeed")) Et_SPD->setText(Fixed2(double(f()) / 1000.0));

    // A point only when the shown force changes: a steady force adds nothing to the curve.
    const QString shown = Et_Load->text();
    if (shown != m_lastPlotted) {
        m_lastPlotted = shown;
        bool ok = false;
        const double force = shown.toDouble(&ok);
        if (m_plotting && ok) {
            // Seconds since StartTest; a reading of 31.4 s widens the time axis to qint64(37.68) =
            // 37.
            const double t = double(platform::clock().tickMs() - m_startTick) / 1000.0;
            Series1->append(t, force);
            if (t > BottomAxis->max()) BottomAxis->setMax(double(qint64(t * 1.2)));
            // Likewise 120.5 kN widens the force axis to 144; an axis never shrinks during a run.
            if (force > LeftAxis->max()) LeftAxis->setMax(double(qint64(force * 1.2)));
        }
    }

    if (m_waiting) pollResults();
}

// Asks for results at the fixed diameter, parses the GBK answer as JSON, and on success fills the
// result edits and stops waiting. Every distinct answer, success or not, is logged once in Memo1.
void TForm2::pollResults() {
    const auto ctrlData = fn<vux_ctrldata_fn>("R_CtrlData");
    if (!ctrlData) return;
    const char* p = ctrlData(kDiameter);
    if (!p) return;
    const QByteArray gbk(p, qsizetype(strnlen(p, kMaxDriverText)));
    // A blank answer is ignored and the poll repeats on the next tick.
    if (gbk.trimmed().isEmpty()) return;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(platform::fromGbk(gbk).toUtf8(), &err);
    // Text that is not a JSON object is dropped silently and waiting continues.
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return;
    const QJsonObject o = doc.object();

    if (o.value(QStringLiteral("results")).toString().trimmed() == QStringLiteral("成功")) {
        m_waiting = false;
        // A member the controller does not report (the press has no yield forces) leaves its edit alone.
        auto show = [&o](const QString& key, QLineEdit* edit) {
            const QJsonValue v = o.value(key);
            if (v.isString())
                edit->setText(v.toString());
            else if (v.isDouble())
                edit->setText(QString::number(v.toDouble(), 'g', 15));
        };
        show(QStringLiteral("FeL"), Et_ReL);
        show(QStringLiteral("FeH"), Et_ReH);
        show(QStringLiteral("Fm"), Et_FM);
    }
    // The same answer again (a failure repeats every tick until success) adds no line.
    const QString line = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    if (line != m_lastResultLine) {
        m_lastResultLine = line;
        Memo1->appendPlainText(line);
    }
}

void TForm2::showEvent(QShowEvent* e) {
    // Only a show requested by the program resets the flags; a show from the window system, such
    // as restoring from minimised, keeps a running test plotting.
    if (!e->spontaneous()) {
        m_plotting = false;
        m_waiting = false;
    }
    QWidget::showEvent(e);
}

void TForm2::closeEvent(QCloseEvent* e) {
    // Stopped first, so no tick calls into the library after Dll_Free; the library itself stays
    // loaded.
    Timer1->stop();
    if (const auto dllFree = fn<vux_bool_fn>("Dll_Free")) dllFree();
    QWidget::closeEvent(e);
}
