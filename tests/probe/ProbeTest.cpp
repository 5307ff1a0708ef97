// The console against a missing, foreign or scripted library: binding, buttons, plotting and the
// result loop.
#include "ProbeFixture.h"

#include <TextCodec.h>

#include <QChartView>
#include <QLabel>
#include <QLocale>

namespace {

using CallsFn = const char* (*)();
using SetInitFn = void (*)(uint8_t);
using SetValuesFn = void (*)(float, float, float, float, float, float, float);
using SetCtrlDataFn = void (*)(const char*);

// Holds every visible part of the console that a call into the library could change, so two
// snapshots can be compared with the defaulted ==.
struct Snapshot {
    QStringList edits;
    QString caption, memo, debugCaption;
    qsizetype points;
    bool timer, checked;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const TForm2& f) {
    return {{f.Et_Load->text(), f.Et_posi->text(), f.Et_Extn->text(), f.Et_SPD->text(), f.Et_FM->text(),
             f.Et_ReH->text(), f.Et_ReL->text()},
            f.windowTitle(),
            f.Memo1->toPlainText(),
            f.Btn_Debug->text(),
            f.Series1->count(),
            f.Timer1->isActive(),
            f.CB_Speed->isChecked()};
}

} // namespace

// Runs the console against the scripted stub library, whose extra Stub_ exports log the calls and
// set the values returned.
class ProbeStubTest : public ProbeFixture {
protected:
    // The console on the scripted library, initialised; Timer1 is stopped so each test ticks by hand.
    TForm2& initialised() {
        // Timer1 is stopped below, so ticks come only from direct Timer1Timer calls, which keeps
        // call logs and plot points exact.
        copyLibrary(QStringLiteral(PROBE_STUB_LIB));
        TForm2& f = makeForm();
        f.Btn_Ini->click();
        EXPECT_TRUE(dialogs.asked.isEmpty());
        EXPECT_EQ(f.windowTitle(), QStringLiteral("初始化成功"));
        EXPECT_TRUE(f.Timer1->isActive());
        f.Timer1->stop();
        // With RTLD_NOLOAD, dlopen returns only a library that is already loaded, so these hooks
        // are null unless the form loaded the stub.
        calls = loaded<CallsFn>("Stub_Calls");
        clearCalls = loaded<void (*)()>("Stub_ClearCalls");
        setValues = loaded<SetValuesFn>("Stub_SetValues");
        setCtrlData = loaded<SetCtrlDataFn>("Stub_SetCtrlData");
        EXPECT_TRUE(calls && clearCalls && setValues && setCtrlData);
        // Clears the Dll_Init entry so each test's call log starts empty.
        clearCalls();
        return f;
    }
    // Sets the load in newtons, zeroes the other live values and passes -1 for both yield forces,
    // which the buttons show as 0.00.
    void setLoad(float n) { setValues(n, 0, 0, 0, 0, -1, -1); }
    // The answer is handed to the stub as GBK bytes.
    void answer(const QString& json) { setCtrlData(platform::toGbk(json).constData()); }
    // The stub's log is the called exports' names, each followed by ';'.
    QString callLog() const { return QString::fromLatin1(calls()); }

    CallsFn calls = nullptr;
    void (*clearCalls)() = nullptr;
    SetValuesFn setValues = nullptr;
    SetCtrlDataFn setCtrlData = nullptr;
};

// Pins the designed layout: caption, size, button and label texts, each label's buddy, axis titles
// and ranges, the series colour and the 50 ms timer, which stays stopped until initialisation.
TEST_F(ProbeStubTest, WindowStartsWithTheControlsAnOperatorExpects) {
    TForm2& f = makeForm();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Form2"));
    EXPECT_EQ(f.size(), QSize(899, 542));
    const QList<QPair<QString, QString>> buttons = {
        {"Btn_Ini", "初始化DLL"},      {"Btn_setParam", "设置试验参数"}, {"Btn_Zero", "清零"},
        {"Btn_Debug", "开启调试模式"}, {"Button1", "开始试验"},          {"Button2", "结束试验"},
        {"Btn_ReadFm", "读取最大力"},  {"Button3", "读取上屈服"},        {"Button4", "读取下屈服"}};
    for (const auto& [name, caption] : buttons) {
        auto* b = f.findChild<QPushButton*>(name);
        ASSERT_TRUE(b) << qPrintable(name);
        EXPECT_EQ(b->text(), caption);
    }
    EXPECT_EQ(f.findChild<QCheckBox*>("CB_Speed")->text(), QStringLiteral("读取力值速率"));
    const QList<QStringList> edits = {{"Et_Load", "力值(kN)：", ""},    {"Et_posi", "位移(mm)：", ""},
                                      {"Et_Extn", "引伸计(mm)：", ""},  {"Et_SPD", "速率(kN/s)：", ""},
                                      {"Et_FM", "最大力(kN)：", "0"},   {"Et_ReH", "上屈服力(kN)：", "0"},
                                      {"Et_ReL", "下屈服力(kN)：", "0"}};
    for (const QStringList& e : edits) {
        auto* edit = f.findChild<QLineEdit*>(e[0]);
        // Each label is found by its edit's name plus "Label".
        auto* label = f.findChild<QLabel*>(e[0] + "Label");
        ASSERT_TRUE(edit && label) << qPrintable(e[0]);
        EXPECT_EQ(label->text(), e[1]);
        EXPECT_EQ(label->buddy(), edit);
        EXPECT_EQ(edit->text(), e[2]);
    }
    EXPECT_EQ(f.BottomAxis->titleText(), QStringLiteral("时间(s)"));
    EXPECT_EQ(f.LeftAxis->titleText(), QStringLiteral("力值(kN)"));
    EXPECT_EQ(f.BottomAxis->min(), 0);
    EXPECT_EQ(f.BottomAxis->max(), 30);
    EXPECT_EQ(f.LeftAxis->max(), 100);
    EXPECT_EQ(f.Series1->pen().color(), QColor(Qt::red));
    EXPECT_EQ(f.Memo1->parentWidget(), static_cast<QWidget*>(f.CT_1));
    EXPECT_EQ(f.Memo1->toPlainText(), QStringLiteral("Memo1"));
    EXPECT_EQ(f.Timer1->interval(), 50);
    EXPECT_FALSE(f.Timer1->isActive());
}

// A folder without the library, a file that is no library, and a library that is not the driver.
TEST_F(ProbeStubTest, WithoutTheDriverNothingHappensButTheMessage) {
    enum Prepare { Missing, NotALibrary, Foreign };
    struct Case {
        const char* what;
        Prepare prepare;
        QString caption, text;
    };
    const QList<Case> cases = {
        {"missing", Missing, "初始化失败", "Dll_Init功能无效"},
        {"not a library", NotALibrary, "初始化失败", "Dll_Init功能无效"},
        {"foreign library", Foreign, "提示", "初始化失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's file so each case starts from its own library file.
        QFile::remove(libraryFile());
        dialogs.asked.clear();
        if (c.prepare == NotALibrary) {
            QFile file(libraryFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("MZ\x90 a program of another system");
        } else if (c.prepare == Foreign) {
            copyLibrary(QStringLiteral(PROBE_FOREIGN_LIB));
        }
        TForm2& f = makeForm();
        const Snapshot before = snapshot(f);

        pressEverything(f);
        // A direct call to the tick handler must not reach the library before initialisation
        // either.
        f.Timer1Timer();
        EXPECT_TRUE(dialogs.asked.isEmpty());
        Snapshot after = snapshot(f);
        after.checked = before.checked; // the check box ticks itself; nothing is called
        EXPECT_TRUE(after == before);

        // A failed load shows exactly one message. A missing or unloadable file gets one caption
        // and text pair, and a library without the driver's exports gets another.
        f.Btn_Ini->click();
        ASSERT_EQ(dialogs.asked.size(), 1);
        EXPECT_EQ(dialogs.asked[0].caption, c.caption);
        EXPECT_EQ(dialogs.asked[0].text, c.text);
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Form2"));
        EXPECT_FALSE(f.Timer1->isActive());

        // A foreign library is loaded but has none of the exports: still nothing happens.
        pressEverything(f);
        f.Timer1Timer();
        // Closing must raise no further message and call nothing in a library that was never
        // bound.
        f.close();
        EXPECT_EQ(dialogs.asked.size(), 1);
        EXPECT_EQ(f.Et_Load->text(), QString());
        EXPECT_EQ(f.Et_FM->text(), QStringLiteral("0"));
        EXPECT_EQ(f.Btn_Debug->text(), QStringLiteral("开启调试模式"));
    }
}

TEST_F(ProbeStubTest, FailedInitStaysQuietAndASecondPressInitialisesAgain) {
    copyLibrary(QStringLiteral(PROBE_STUB_LIB));
    // Loaded here first to script it; the console's load of the same file gets the same library.
    void* lib = dlopen(QFile::encodeName(libraryFile()).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib);
    const auto setInit = reinterpret_cast<SetInitFn>(dlsym(lib, "Stub_SetInitResult"));
    // 0 makes the stub's Dll_Init report failure. The console shows one message and leaves the
    // timer off.
    setInit(0);
    TForm2& f = makeForm();

    f.Btn_Ini->click();
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(dialogs.asked[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(dialogs.asked[0].text, QStringLiteral("初始化失败"));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Form2"));
    EXPECT_FALSE(f.Timer1->isActive());

    // With success, the second press initialises without another message, and the log shows that
    // both presses called Dll_Init.
    setInit(1);
    f.Btn_Ini->click();
    EXPECT_EQ(dialogs.asked.size(), 1);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("初始化成功"));
    EXPECT_TRUE(f.Timer1->isActive());
    EXPECT_EQ(QString::fromLatin1(loaded<CallsFn>("Stub_Calls")()), QStringLiteral("Dll_Init;Dll_Init;"));
}

TEST_F(ProbeStubTest, ButtonsCallTheirExportsAndDebugIsSilentWithoutSetDebug) {
    TForm2& f = initialised();
    f.Btn_Zero->click();
    f.Btn_setParam->click();
    f.CB_Speed->click();
    f.CB_Speed->click();
    f.Btn_Debug->click();
    f.Button1->click();
    f.Button2->click();
    // Each control calls its one export in press order. The check box passes its new state, 1 and
    // then 0, and Btn_Debug adds nothing to the log.
    EXPECT_EQ(callLog(),
              QStringLiteral("ToClear;SetTestParam;SetReadSpeed(1);SetReadSpeed(0);StartTest;EndTest;"));
    EXPECT_EQ(f.Btn_Debug->text(), QStringLiteral("开启调试模式"));
    EXPECT_TRUE(dialogs.asked.isEmpty());

    // Results as "%.2f" of kN, rounded (the result text cuts instead); -1 N (not known yet) shows 0.00.
    setValues(0, 0, 0, 0, 155435.0f, -1.0f, 98765.0f);
    f.Btn_ReadFm->click();
    f.Button3->click();
    f.Button4->click();
    // 155435 N is shown as 155.44 kN and 98765 N as 98.77, two decimals with rounding.
    EXPECT_EQ(f.Et_FM->text(), QStringLiteral("155.44"));
    EXPECT_EQ(f.Et_ReH->text(), QStringLiteral("0.00"));
    EXPECT_EQ(f.Et_ReL->text(), QStringLiteral("98.77"));

    clearCalls();
    f.close();
    // Closing an initialised console frees the driver with a single Dll_Free call.
    EXPECT_EQ(callLog(), QStringLiteral("Dll_Free;"));
}

TEST_F(ProbeStubTest, LiveValuesUseAPointWhateverTheLocale) {
    TForm2& f = initialised();
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    setValues(12345.678f, 3.14159f, -0.004f, 6000.0f, 0, -1, -1);
    f.Timer1Timer();
    QLocale::setDefault(saved);
    // Load and speed are divided by 1000: 12345.678 gives 12.35 and 6000 gives 6.00. Position is
    // shown as given, and -0.004 shows as 0.00 with no minus sign.
    EXPECT_EQ(f.Et_Load->text(), QStringLiteral("12.35"));
    EXPECT_EQ(f.Et_posi->text(), QStringLiteral("3.14"));
    EXPECT_EQ(f.Et_Extn->text(), QStringLiteral("0.00"));
    EXPECT_EQ(f.Et_SPD->text(), QStringLiteral("6.00"));
}

// Before the start, the shown load text is only remembered. After Button1, a point is added when
// the two-decimal text differs from the last one shown, and its x is the time since the start in
// seconds. Once a point goes beyond an axis, that axis grows to Trunc(value * 1.2).
TEST_F(ProbeStubTest, CurveTakesAPointOnlyWhenTheShownForceChangesAndAxesGrow) {
    TForm2& f = initialised();
    // Before the start the force is shown and remembered, not plotted.
    setLoad(500);
    f.Timer1Timer();
    EXPECT_EQ(f.Series1->count(), 0);

    // Button1 puts a widened time axis back to 30 s and the force axis back to 100 kN.
    f.BottomAxis->setMax(77);
    f.Button1->click();
    EXPECT_EQ(f.BottomAxis->max(), 30);
    EXPECT_EQ(f.LeftAxis->max(), 100);

    struct Step {
        qint64 advanceMs;
        float loadN;
        qsizetype points; // after the tick
        double timeMax, forceMax;
    };
    const QList<Step> steps = {
        {50, 500, 0, 30, 100},         // same text as last shown before the start
        {50, 504, 0, 30, 100},         // "0.50" again
        {50, 1000, 1, 30, 100},        // "1.00" at 0.15 s
        {50, 1001, 1, 30, 100},        // "1.00"
        {29800, 2000, 2, 30, 100},     // at 30.0 s: not beyond the axis yet
        {500, 2500, 3, 36, 100},       // 30.5 s: Trunc(30.5 * 1.2)
        {1500, 150000, 4, 36, 180},    // 32.0 s, 150 kN: Trunc(150 * 1.2)
        {1000, 150000, 4, 36, 180},    // steady force, no point
        {9000, 150004.9f, 4, 36, 180}, // "150.00" still
        {0, 150005.1f, 5, 50, 180},    // 42.0 s, "150.01": Trunc(42 * 1.2)
    };
    for (const Step& s : steps) {
        // The clock moves before the tick, so the tick sees the new elapsed time.
        clock.advance(s.advanceMs);
        setLoad(s.loadN);
        f.Timer1Timer();
        SCOPED_TRACE(s.loadN);
        EXPECT_EQ(f.Series1->count(), s.points);
        EXPECT_EQ(f.BottomAxis->max(), s.timeMax);
        EXPECT_EQ(f.LeftAxis->max(), s.forceMax);
    }
    const QList<QPointF> pts = f.Series1->points();
    // The first point is at 0.15 s, three 50 ms steps after the start, at 1.00 kN.
    EXPECT_DOUBLE_EQ(pts[0].x(), 0.15);
    EXPECT_DOUBLE_EQ(pts[0].y(), 1.0);
    EXPECT_DOUBLE_EQ(pts[3].y(), 150.0);
    EXPECT_DOUBLE_EQ(pts[4].x(), 42.0);
    for (qsizetype i = 1; i < pts.size(); ++i)
        EXPECT_LT(pts[i - 1].x(), pts[i].x());

    // The end stops plotting; a new start clears the curve and the axes.
    f.Button2->click();
    // After Button2, ticks still update the edits but add no points; the next Button1 clears the
    // series and both axes.
    setLoad(7000);
    f.Timer1Timer();
    EXPECT_EQ(f.Series1->count(), 5);
    f.Button1->click();
    EXPECT_EQ(f.Series1->count(), 0);
    EXPECT_EQ(f.BottomAxis->max(), 30);
    EXPECT_EQ(f.LeftAxis->max(), 100);
}

TEST_F(ProbeStubTest, ResultLoopSkipsBadTextsAndStopsOnSuccess) {
    TForm2& f = initialised();
    // Not waiting: no result is asked for.
    f.Timer1Timer();
    EXPECT_EQ(callLog(), QString());

    f.Button2->click();
    clearCalls();
    // Null, empty, broken and non-object texts: nothing for that tick.
    for (const char* bad :
         {static_cast<const char*>(nullptr), "", "   ", "{\"results\":", "null", "[1,2]", "\xff\xfe{"}) {
        // Each bad text ends its tick with no memo line. The console keeps waiting and calls
        // R_CtrlData(120) again on every tick, seven calls in all.
        setCtrlData(bad);
        f.Timer1Timer();
    }
    EXPECT_EQ(f.Memo1->toPlainText(), QStringLiteral("Memo1"));
    EXPECT_TRUE(f.waitingForResults());
    EXPECT_EQ(callLog(), QStringLiteral("R_CtrlData(120);").repeated(7));

    // A failure answer repeated every tick is one line.
    answer(QStringLiteral(R"({"results":"失败","reason":"读取未完成"})"));
    for (int i = 0; i < 5; ++i)
        f.Timer1Timer();
    // The memo line is the answer written back with its keys sorted. Identical answers on
    // following ticks add one line only, and a failure answer leaves the console waiting with the
    // edits unchanged.
    EXPECT_EQ(f.Memo1->toPlainText(),
              QStringLiteral("Memo1\n{\"reason\":\"读取未完成\",\"results\":\"失败\"}"));
    EXPECT_EQ(f.Et_FM->text(), QStringLiteral("0"));

    // The padded results text still counts as success. The edits take FeH, FeL and Fm; ReH, ReL
    // and Rm only reach the memo.
    answer(QStringLiteral(R"({ "results" : " 成功 ", "FeH":"133.21", "FeL":"127.80", "Fm":"180.04",
                              "ReH":"1177.71", "ReL":"1130.00", "Rm":"1591.55" })"));
    f.Timer1Timer();
    EXPECT_FALSE(f.waitingForResults());
    EXPECT_EQ(f.Et_ReH->text(), QStringLiteral("133.21"));
    EXPECT_EQ(f.Et_ReL->text(), QStringLiteral("127.80"));
    EXPECT_EQ(f.Et_FM->text(), QStringLiteral("180.04"));
    const QStringList lines = f.Memo1->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2], QStringLiteral(R"({"FeH":"133.21","FeL":"127.80","Fm":"180.04","ReH":"1177.71",)"
                                       R"("ReL":"1130.00","Rm":"1591.55","results":" 成功 "})"));

    // Done waiting: the result is not asked for again.
    clearCalls();
    f.Timer1Timer();
    EXPECT_EQ(callLog(), QString());

    // The next test's answer shows even when it reads the same; the press reports Fm only.
    f.Button1->click();
    f.Button2->click();
    f.Timer1Timer();
    // The stub still returns the earlier success answer, and it is added again as the fourth line
    // because a new test began.
    EXPECT_EQ(f.Memo1->toPlainText().split('\n').size(), 4);
    answer(QStringLiteral(R"({"results":"成功","Fm":"450.12"})"));
    // Button2 alone starts another wait. An answer with only Fm changes the Fm edit and leaves the
    // yield edits as they were.
    f.Button2->click();
    f.Timer1Timer();
    EXPECT_EQ(f.Et_FM->text(), QStringLiteral("450.12"));
    EXPECT_EQ(f.Et_ReH->text(), QStringLiteral("133.21"));
    EXPECT_EQ(f.Et_ReL->text(), QStringLiteral("127.80"));
}

// Button1 clears the wait for results, and show() clears both the plotting and the waiting flags.
TEST_F(ProbeStubTest, ShowingTheWindowClearsBothFlags) {
    TForm2& f = initialised();
    f.Button1->click();
    EXPECT_TRUE(f.plotting());
    f.Button2->click();
    EXPECT_TRUE(f.waitingForResults());
    f.Button1->click();
    EXPECT_FALSE(f.waitingForResults());
    f.Button2->click();
    f.show();
    EXPECT_FALSE(f.plotting());
    EXPECT_FALSE(f.waitingForResults());
}
