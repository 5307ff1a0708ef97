// The driver's start and stop, its state block, the exports' effects, the status records, the settings
// dialog and the monitor, through the exports and the real files of a temporary runtime folder.
#include "DriverRuntime.h"
#include "TestPictures.h"
#include "TestSupport.h"
#include "core/Settings.h"
#include "core/ShareMem.h"
#include "core/Status.h"
#include "SettingsDialog.h"
#include "LinkSession.h"
#include "MonitorWindow.h"
#include "vux_dll.h"

#include <Clock.h>
#include <Dialogs.h>
#include <IniFile.h>
#include <TextCodec.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <clocale>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <functional>
#include <vector>

using namespace vux;
using testsupport::TempRuntime;

namespace {

const QString kConn = QStringLiteral("连接参数");
const QString kMode = QStringLiteral("运行模式");
const QString kStat = QStringLiteral("连接状态");

class Spine : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setClock(&clock);
        platform::setDialogs(&dialogs);
        // Press over TCP opens no link: the state machinery runs without any port.
        rt.writeSetup({{kConn, QStringLiteral("设备类型"), QStringLiteral("2")},
                       {kConn, QStringLiteral("连接类型"), QStringLiteral("2")}});
    }
    void TearDown() override {
        Dll_Free();
        platform::setClock(nullptr);
        platform::setDialogs(nullptr);
    }
    platform::IniFile setup() const { return platform::IniFile(rt.file(QStringLiteral("vuxsetup.ini"))); }
    void set(const QString& section, const QString& key, const QString& value) {
        setup().writeString(section, key, value);
    }

    TempRuntime rt;
    platform::ManualClock clock;
    platform::ScriptedDialogs dialogs;
};

TEST_F(Spine, MissingFileGivesAllDefaults) {
    QFile::remove(rt.file(QStringLiteral("vuxsetup.ini")));
    // Keep the default serial link off any real port: Com1 in the runtime folder goes nowhere.
    QFile::link(rt.file(QStringLiteral("nowhere")), rt.file(QStringLiteral("Com1")));
    ASSERT_EQ(Dll_Init(), 1);
    const TUIShareMem& b = *pUIShareMem;
    EXPECT_EQ(b.DevType, 1);
    EXPECT_EQ(b.LinkType, 1);
    EXPECT_EQ(b.ComPort, 1);
    EXPECT_EQ(b.BaudRate, 9600);
    EXPECT_EQ(State().IPAddress, QStringLiteral("192.168.0.100"));
    EXPECT_EQ(b.IPPort, 8001);
    EXPECT_EQ(b.RWInterval, 150);
    EXPECT_EQ(b.Vid, 1155);
    EXPECT_EQ(b.Pid, 22352);
    EXPECT_EQ(b.TimeoutTicks, 60);
    EXPECT_EQ(b.IsShow, 0);
    EXPECT_EQ(b.IsLog, 0);
    EXPECT_EQ(b.CurveStart, 200);
    EXPECT_EQ(b.JudgeStartForce, 2000);
    EXPECT_EQ(b.EndForce, 2000);
    EXPECT_EQ(b.BreakPercent, 50.0f);
    EXPECT_EQ(b.YieldRange1, 50.0f);
    EXPECT_EQ(b.YieldRange2, 90.0f);
    EXPECT_EQ(b.UseExtn, 0);
    EXPECT_EQ(b.ReadAll, 0);
    EXPECT_EQ(b.PollCmd, 1);
    EXPECT_EQ(b.NextPollCmd, 2);
    EXPECT_EQ(b.CanSend, 1);
    EXPECT_EQ(R_ReH(), -1.0f);
    EXPECT_EQ(R_ReL(), -1.0f);
    EXPECT_EQ(IsRefresh(), 1);
    // The port does not open: its failure text is kept, and Dll_Init still succeeds.
    EXPECT_TRUE(setup().readString(kStat, QStringLiteral("Open_Com_WNJ错误代码")).startsWith(QStringLiteral("普通万能机串口打开错误:")));
    EXPECT_EQ(setup().readString(kStat, QStringLiteral("状态")), QStringLiteral("连接失败"));
    EXPECT_TRUE(platform::fromGbk(GetErrorStr()).startsWith(QStringLiteral("普通万能机串口打开错误:")));
}

TEST_F(Spine, StartAndStopRecords) {
    ASSERT_EQ(Dll_Init(), 1);
    EXPECT_EQ(setup().readString(kStat, QStringLiteral("Dll_Init")), platform::stampMs(clock.now()));
    EXPECT_EQ(setup().readString(kStat, QStringLiteral("错误代码"), QStringLiteral("x")), QString());
    clock.advance(1234);
    EXPECT_EQ(Dll_Free(), 1);
    EXPECT_EQ(setup().readString(kStat, QStringLiteral("Dll_Free")), platform::stampMs(clock.now()));
    EXPECT_EQ(pUIShareMem, nullptr);
    // Outside the calling order nothing crashes and the commands do nothing.
    StartTest();
    EndTest();
    ToClear();
    SetReadFM(1);
    SetDebug(1);
    EXPECT_EQ(R_CtrlData(12.0f), nullptr);
    EXPECT_EQ(R_Load(), 0.0f);
    EXPECT_EQ(Dll_Free(), 1);
}

// Another user of the workstation makes the block the driver would map, with the name it would use,
// before the driver starts: the driver must map a zeroed block of its own and leave the planted one be.
TEST_F(Spine, APlantedBlockIsNeverAdopted) {
    struct Planted {
        QByteArray name;
        int fd;
    };
    std::vector<Planted> planted;
    // The names of the seconds around the start, with this process's id.
    for (int s = -2; s <= 2; ++s) {
        const QByteArray name = '/' + BlockName(clock.now().addSecs(s)).toUtf8();
        shm_unlink(name.constData());
        const mode_t old = umask(0);
        const int fd = shm_open(name.constData(), O_RDWR | O_CREAT | O_EXCL, 0666);
        umask(old);
        ASSERT_GE(fd, 0) << name.constData();
        ASSERT_EQ(ftruncate(fd, sizeof(TUIShareMem)), 0);
        auto* p = static_cast<TUIShareMem*>(mmap(nullptr, sizeof(TUIShareMem), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        ASSERT_NE(p, MAP_FAILED);
        std::memset(p, 0x5A, sizeof(TUIShareMem));
        p->TestState = 10;
        p->ClearReq = 1;
        munmap(p, sizeof(TUIShareMem));
        planted.push_back({name, fd});
    }
    ASSERT_EQ(Dll_Init(), 1);
    // A zeroed block of its own, then the start's own values.
    EXPECT_EQ(pUIShareMem->TestState, 0);
    EXPECT_EQ(pUIShareMem->ClearReq, 0);
    EXPECT_EQ(pUIShareMem->UsbChannel, 0);
    EXPECT_EQ(pUIShareMem->LastCmdCode, 0);
    StartTest();
    ToClear();
    EXPECT_EQ(pUIShareMem->TestState, 10);
    Dll_Free();
    // The planted objects are exactly as they were, still there.
    for (const Planted& p : planted) {
        struct stat st {};
        ASSERT_EQ(fstat(p.fd, &st), 0);
        EXPECT_EQ(size_t(st.st_size), sizeof(TUIShareMem));
        EXPECT_EQ(st.st_mode & 0777, 0666u);
        QByteArray bytes(sizeof(TUIShareMem), '\0');
        ASSERT_EQ(pread(p.fd, bytes.data(), size_t(bytes.size()), 0), ssize_t(bytes.size()));
        TUIShareMem seen;
        std::memcpy(&seen, bytes.constData(), sizeof seen);
        EXPECT_EQ(seen.TestState, 10);
        EXPECT_EQ(seen.ClearReq, 1);
        EXPECT_EQ(uint8_t(bytes[0]), 0x5A);
        const int again = shm_open(p.name.constData(), O_RDONLY, 0);
        EXPECT_GE(again, 0) << "the driver removed another's object";
        if (again >= 0) close(again);
        close(p.fd);
        shm_unlink(p.name.constData());
    }
    // Nothing of this driver's is in /dev/shm either.
    const QString ours = QStringLiteral("VUX_DLL_READ_SHAREMEM_*_") + QString::number(QCoreApplication::applicationPid());
    EXPECT_TRUE(QDir(QStringLiteral("/dev/shm")).entryList({ours}, QDir::Files).isEmpty());
}

TEST_F(Spine, TwoProgramsStartingInTheSameSecondGetBlocksOfTheirOwn) {
    ASSERT_EQ(Dll_Init(), 1);
    StartTest();
    ASSERT_EQ(pUIShareMem->TestState, 10);
    // Another program maps the block of the very second this driver started in.
    QProcess peer;
    peer.start(QCoreApplication::applicationDirPath() + QStringLiteral("/driver_block_peer"),
               {clock.now().toString(Qt::ISODate)});
    ASSERT_TRUE(peer.waitForStarted(5000));
    ASSERT_TRUE(peer.waitForReadyRead(10000));
    const QString line = QString::fromUtf8(peer.readLine()).trimmed();
    const QString ours = BlockName(clock.now());
    EXPECT_TRUE(line.startsWith(QStringLiteral("TestState=0 name=VUX_DLL_READ_SHAREMEM_V160528_") +
                                clock.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u'_'))
        << line.toStdString();
    EXPECT_FALSE(line.endsWith(ours)) << line.toStdString();
    EXPECT_TRUE(ours.endsWith(u'_' + QString::number(QCoreApplication::applicationPid())));
    // The peer marked its own block; ours is untouched.
    EXPECT_EQ(pUIShareMem->TestState, 10);
    peer.closeWriteChannel();
    EXPECT_TRUE(peer.waitForFinished(5000));
    EXPECT_EQ(peer.exitCode(), 0);
}

// Starts and stops keep their one key each: the settings file does not grow, and the time-stamped keys
// earlier versions left behind go.
TEST_F(Spine, StartsAndStopsDoNotGrowTheSettingsFile) {
    set(kStat, QStringLiteral("2019-05-06 07:08:09.123"), QStringLiteral("Dll_Init"));
    set(kStat, QStringLiteral("错误代码_2019-05-06 07:08:10.000"), QStringLiteral("Dll_close异常：x"));
    ASSERT_EQ(Dll_Init(), 1);
    Dll_Free();
    const auto lines = [&] { return rt.readFile(QStringLiteral("vuxsetup.ini")).count('\n'); };
    const qsizetype before = lines();
    for (int i = 0; i < 200; ++i) {
        clock.advance(1500);
        ASSERT_EQ(Dll_Init(), 1) << i;
        ASSERT_EQ(Dll_Free(), 1) << i;
    }
    EXPECT_EQ(lines(), before);
    EXPECT_FALSE(setup().keyExists(kStat, QStringLiteral("2019-05-06 07:08:09.123")));
    EXPECT_FALSE(setup().keyExists(kStat, QStringLiteral("错误代码_2019-05-06 07:08:10.000")));
    EXPECT_EQ(setup().readString(kStat, QStringLiteral("Dll_Free")), platform::stampMs(clock.now()));
}

// A vuxsetup.ini that is a FIFO, a device or far too large: the start fails at once with a clear
// message and leaves the thing as it is; a LogInfo.ini that is a FIFO costs the log, nothing else.
TEST_F(Spine, ASettingsFileThatIsNoPlainFileStopsTheStartAtOnce) {
    const QString path = rt.file(QStringLiteral("vuxsetup.ini"));
    const struct {
        const char* what;
        std::function<void()> make;
        const char* message;
    } cases[] = {
        {"fifo", [&] { ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0); }, "不是普通文件"},
        {"device", [&] { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path)); }, "不是普通文件"},
        {"too large", [&] { rt.writeFile(QStringLiteral("vuxsetup.ini"), QByteArray(2 << 20, ';')); }, "文件超过"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        c.make();
        EXPECT_EQ(Dll_Init(), 0);
        const QString error = platform::fromGbk(GetErrorStr());
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
        EXPECT_EQ(pUIShareMem, nullptr);
    }
    struct stat st {};
    QFile::remove(path);
    ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_EQ(Dll_Init(), 0);
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The log as a FIFO: the driver starts, logs nothing into it, and stops.
    QFile::remove(path);
    rt.writeSetup({{kConn, QStringLiteral("设备类型"), QStringLiteral("2")},
                   {kConn, QStringLiteral("连接类型"), QStringLiteral("2")},
                   {kMode, QStringLiteral("IsLog"), QStringLiteral("1")}});
    const QString log = rt.file(QStringLiteral("LogInfo.ini"));
    QFile::remove(log);
    ASSERT_EQ(mkfifo(QFile::encodeName(log).constData(), 0600), 0);
    ASSERT_EQ(Dll_Init(), 1);
    WriteLog(QStringLiteral("a line"));
    EXPECT_EQ(Dll_Free(), 1);
    ASSERT_EQ(stat(QFile::encodeName(log).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The log moves aside at its size bound, the one before it kept; it never grows past what is read back.
TEST_F(Spine, TheLogRotatesAtItsSizeBound) {
    ASSERT_EQ(Dll_Init(), 1);
    const QString line(200, u'x');
    for (int i = 0; i < int(kLogRotateBytes / 200) * 2 + 50; ++i) WriteLog(line);
    const QFileInfo now(rt.file(QStringLiteral("LogInfo.ini"))), before(rt.file(QStringLiteral("LogInfo.ini.1")));
    ASSERT_TRUE(before.exists());
    EXPECT_LE(now.size(), kLogRotateBytes);
    EXPECT_LE(before.size(), kLogRotateBytes);
    EXPECT_GT(before.size(), kLogRotateBytes / 2);
    EXPECT_TRUE(platform::IniFile(now.filePath()).sectionExists(QStringLiteral("Log")));
    EXPECT_EQ(Dll_Free(), 1);
}

TEST_F(Spine, FailedStartIsRecordedAndALaterStartSucceeds) {
    set(kMode, QStringLiteral("断裂判断百分比"), QStringLiteral("abc"));
    EXPECT_EQ(Dll_Init(), 0);
    const QString code = setup().readString(kStat, QStringLiteral("错误代码"));
    EXPECT_TRUE(code.startsWith(QStringLiteral("初始化失败："))) << code.toStdString();
    EXPECT_TRUE(code.endsWith(QStringLiteral("Locate：Read Test Setup Params."))) << code.toStdString();
    EXPECT_EQ(setup().readString(kStat, QStringLiteral("状态")), QStringLiteral("连接失败"));
    EXPECT_TRUE(platform::fromGbk(GetErrorStr()).contains(QStringLiteral("abc")));
    EXPECT_EQ(pUIShareMem, nullptr);
    EXPECT_EQ(Dll_Free(), 1); // skips what was never created
    set(kMode, QStringLiteral("断裂判断百分比"), QStringLiteral("40.5"));
    ASSERT_EQ(Dll_Init(), 1);
    EXPECT_EQ(pUIShareMem->BreakPercent, 40.5f);
    EXPECT_STREQ(GetErrorStr(), "");
}

TEST_F(Spine, SecondInitRestartsTheDriver) {
    ASSERT_EQ(Dll_Init(), 1);
    TFrm_dll* first = TFrm_dll::current();
    StartTest();
    clock.advance(1000);
    ASSERT_EQ(Dll_Init(), 1);
    EXPECT_TRUE(first == nullptr || first->inert() || first != TFrm_dll::current());
    EXPECT_EQ(pUIShareMem->TestState, 0); // a new block
    EXPECT_FALSE(TFrm_dll::current()->inert());
}

TEST_F(Spine, TestStateTableOfTheExports) {
    set(kConn, QStringLiteral("设备类型"), QStringLiteral("1"));
    set(kConn, QStringLiteral("连接类型"), QStringLiteral("2"));
    set(kConn, QStringLiteral("网口地址"), QStringLiteral("127.0.0.1"));
    set(kConn, QStringLiteral("端口号"), QStringLiteral("1"));
    ASSERT_EQ(Dll_Init(), 1);
    TUIShareMem& b = *pUIShareMem;
    StartTest();
    EXPECT_EQ(b.TestState, 10);
    EXPECT_EQ(b.ReadFM, 0);
    SetReadFM(7);
    EXPECT_EQ(b.ReadFM, 1);
    StartTest(); // second call changes nothing, ReadFM included
    EXPECT_EQ(b.ReadFM, 1);
    EXPECT_EQ(State().PrevTestState, 0);
    EndTest();
    EXPECT_EQ(b.TestState, 9);
    EXPECT_EQ(State().PrevTestState, 10);
    SetReadFM(0);
    EndTest();
    EXPECT_EQ(b.TestState, 9);
    EXPECT_EQ(State().PrevTestState, 10);
    EXPECT_EQ(b.ReadFM, 1);
    ToClear();
    EXPECT_EQ(b.ClearReq, 1);
    EXPECT_EQ(b.TestState, 9); // not an MX8: no tare state
    SetReadSpeed(uint8_t(0x81));
    EXPECT_EQ(b.ReadSpeed, 1);

    b.DevType = 3;
    b.ClearReq = 0;
    b.TestState = 10;
    ToClear();
    EXPECT_EQ(b.ClearReq, 1);
    EXPECT_EQ(b.TestState, 10); // a running MX8 test only records the request
    b.TestState = 0;
    ToClear();
    EXPECT_EQ(b.TestState, 8);

    b.DevType = 2;
    b.TestState = 0;
    StartTest();
    EXPECT_EQ(b.ReadFM, 1);
}

TEST_F(Spine, ForceDoubleBufferIsClearedAtStart) {
    ASSERT_EQ(Dll_Init(), 1);
    State().StoreForce(123.0f);
    EXPECT_EQ(IsRefresh(), 1);
    EXPECT_EQ(R_Load(), 123.0f);
    EXPECT_EQ(IsRefresh(), 0);
    EXPECT_EQ(R_Load(), 123.0f);
    State().StoreForce(124.0f);
    State().StoreForce(125.0f);
    EXPECT_EQ(R_Load(), 125.0f);
    Dll_Free();
    EXPECT_EQ(R_Load(), 125.0f); // the globals stay readable after the stop
    clock.advance(1000);
    ASSERT_EQ(Dll_Init(), 1);
    // The previous specimen's last force is gone.
    EXPECT_EQ(R_Load(), 0.0f);
    EXPECT_EQ(State().LoadBufIdx, 1);
}

TEST_F(Spine, NumberTextsKeepThePointUnderADecimalCommaLocale) {
    const char* had = std::setlocale(LC_ALL, "de_DE.UTF-8");
    ASSERT_NE(had, nullptr) << "the locale de_DE.UTF-8 is missing: scripts/deps.sh makes it";
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    set(kMode, QStringLiteral("屈服区间1"), QStringLiteral("45.5"));
    set(kConn, QStringLiteral("设备类型"), QStringLiteral("2"));
    ASSERT_EQ(Dll_Init(), 1);
    EXPECT_EQ(pUIShareMem->YieldRange1, 45.5f);
    State().fFM = 155432.5f;
    const QString text = platform::fromGbk(R_CtrlData(20.0f));
    EXPECT_TRUE(text.contains(QStringLiteral("\"Fm\":\"155.43\""))) << text.toStdString();
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, "C");
}

// ---- settings dialog -------------------------------------------------------------------------------

TEST_F(Spine, DialogValidatesEverythingBeforeItWritesAnything) {
    set(kConn, QStringLiteral("端口号"), QStringLiteral("9000"));
    set(kConn, QStringLiteral("网口地址"), QStringLiteral("10.0.0.9"));
    const QByteArray before = rt.readFile(QStringLiteral("vuxsetup.ini"));
    TFrm_setParam dlg(nullptr);
    // Values the lists do not hold are shown as they are.
    EXPECT_EQ(dlg.CB_Port->currentText(), QStringLiteral("9000"));
    EXPECT_FALSE(dlg.CB_Port->isEnabled());
    EXPECT_EQ(dlg.CB_IP->currentText(), QStringLiteral("10.0.0.9"));
    dlg.Et_repeat->setText(QString());
    dlg.Btn_Save->click();
    EXPECT_EQ(rt.readFile(QStringLiteral("vuxsetup.ini")), before); // nothing written
    ASSERT_EQ(dialogs.asked.size(), 1);
    EXPECT_TRUE(dialogs.asked[0].text.contains(QStringLiteral("is not a valid integer value")));
    dlg.CB_Com->setCurrentIndex(-1);
    dlg.Et_repeat->setText(QStringLiteral("5"));
    dlg.Btn_Save->click();
    EXPECT_EQ(rt.readFile(QStringLiteral("vuxsetup.ini")), before);
    EXPECT_EQ(dialogs.asked.size(), 2);
}

TEST_F(Spine, DialogSaveRereadsIntoTheRunningDriver) {
    set(kConn, QStringLiteral("设备类型"), QStringLiteral("2"));
    set(kConn, QStringLiteral("连接类型"), QStringLiteral("2"));
    ASSERT_EQ(Dll_Init(), 1);
    EXPECT_EQ(pUIShareMem->TimeoutTicks, 60);
    TFrm_setParam dlg(LinkSession::current());
    // Missing keys show the dialog's defaults.
    EXPECT_EQ(dlg.Et_ms->text(), QStringLiteral("100"));
    EXPECT_EQ(dlg.Et_repeat->text(), QStringLiteral("30"));
    EXPECT_TRUE(dlg.RB_ylj_mx4->isChecked());
    EXPECT_TRUE(dlg.RB_socket->isChecked());
    EXPECT_FALSE(dlg.CB_Com->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.CB_IP->isVisibleTo(&dlg));
    dlg.RB_Com->click();
    EXPECT_TRUE(dlg.CB_Com->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.CB_IP->isVisibleTo(&dlg));
    dlg.RB_socket->click();
    dlg.Et_DLBFB->setText(QStringLiteral("60"));
    dlg.Et_ms->setText(QStringLiteral("0"));
    dlg.Btn_Save->click();
    EXPECT_EQ(dialogs.asked.size(), 0);
    const platform::IniFile ini = setup();
    EXPECT_EQ(ini.readString(kConn, QStringLiteral("读写频率")), QStringLiteral("0"));
    EXPECT_EQ(ini.readString(kConn, QStringLiteral("repeatCnt")), QStringLiteral("30"));
    EXPECT_EQ(ini.readString(kConn, QStringLiteral("断裂判断百分比")), QStringLiteral("60"));
    // The test parameters the operator saves are the ones the driver uses.
    EXPECT_EQ(ini.readString(kMode, QStringLiteral("断裂判断百分比")), QStringLiteral("60"));
    EXPECT_EQ(pUIShareMem->BreakPercent, 60.0f);
    EXPECT_EQ(pUIShareMem->TimeoutTicks, 90); // repeatCnt × 3 after a re-read
    EXPECT_EQ(pUIShareMem->RWInterval, kMinRWInterval);
    EXPECT_EQ(pUIShareMem->ReadFM, 1); // IsReadCtrlData defaults to 1
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(Spine, DialogKeyFilterLetsOnlyDigitsThrough) {
    TFrm_setParam dlg(nullptr);
    dlg.Et_ms->clear();
    for (const QString& k : {QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("."), QStringLiteral("2")}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, k);
        QCoreApplication::sendEvent(dlg.Et_ms, &press);
    }
    EXPECT_EQ(dlg.Et_ms->text(), QStringLiteral("12"));
    dlg.Et_ms->insert(QStringLiteral("3x4")); // a paste goes through the validator
    EXPECT_EQ(dlg.Et_ms->text(), QStringLiteral("12"));
}

// ---- monitor ---------------------------------------------------------------------------------------

TEST_F(Spine, MonitorHistoryAndLogRules) {
    set(kMode, QStringLiteral("IsLog"), QStringLiteral("1"));
    rt.writeFile(QStringLiteral("LogInfo.ini"), "[Log]\n(1)old=USB event\n");
    ASSERT_EQ(Dll_Init(), 1);
    TFrm_dll* w = TFrm_dll::current();
    auto* list = w->findChild<QListWidget*>(QStringLiteral("HistoryListBox"));
    auto* show = w->findChild<QCheckBox*>(QStringLiteral("CB_Show"));
    EXPECT_FALSE(w->isVisible()); // IsShow = 0: never shown
    ASSERT_NE(LinkSession::current(), nullptr);
    EXPECT_TRUE(LinkSession::current()->HistoryWanted()); // logged though hidden
    w->AddToHistory(QStringLiteral("发送——> A5 00_0"));
    EXPECT_EQ(list->count(), 0); // hidden: logged, not listed
    platform::IniFile log(rt.file(QStringLiteral("LogInfo.ini")));
    QStringList keys = log.readSectionKeys(QStringLiteral("Log"));
    ASSERT_EQ(keys.size(), 2);
    EXPECT_TRUE(keys[1].startsWith(QStringLiteral("(2)")));

    SetDebug(1);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->pos(), QPoint(1, 1));
    w->AddToHistory(QStringLiteral("发送--> 01 03 "));
    w->AddToHistory(QStringLiteral("接收<-- 00 12 "));
    w->AddToHistory(QStringLiteral("接收————> FD07"));
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(HistoryLineColor(list->item(0)->text()), QColor(Qt::red));
    EXPECT_EQ(HistoryLineColor(list->item(1)->text()), QColor(Qt::blue));
    EXPECT_EQ(HistoryLineColor(list->item(2)->text()), QColor(Qt::black));
    EXPECT_EQ(HistoryLineColor(QStringLiteral("发送——> x")), QColor(Qt::black));
    // The monitor as the technician sees it.
    const QString picture = testsupport::picturePath(QStringLiteral("driver-monitor.png"));
    EXPECT_TRUE(w->grab().save(picture));
    std::printf("monitor picture: %s\n", qPrintable(picture));

    // Save appends after the log's own lines and keeps the running numbering.
    w->SaveBtnClick();
    keys = log.readSectionKeys(QStringLiteral("Log"));
    ASSERT_EQ(keys.size(), 8);
    EXPECT_EQ(keys[0], QStringLiteral("(1)old"));
    EXPECT_TRUE(keys[7].startsWith(QStringLiteral("(8)")));

    show->setChecked(false);
    EXPECT_FALSE(LinkSession::current()->HistoryWanted());
    w->AddToHistory(QStringLiteral("hidden line"));
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(log.readSectionKeys(QStringLiteral("Log")).size(), 8);

    w->ClearBtnClick();
    EXPECT_EQ(list->count(), 0);
    const QByteArray logBefore = rt.readFile(QStringLiteral("LogInfo.ini"));
    w->SaveBtnClick(); // empty list: the file stays as it is
    EXPECT_EQ(rt.readFile(QStringLiteral("LogInfo.ini")), logBefore);

    show->setChecked(true);
    SetDebug(0);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(pUIShareMem->IsShow, 0);
    // Hidden and not logging: nothing would be kept, so the protocols format no lines.
    EXPECT_TRUE(LinkSession::current()->HistoryWanted());
    pUIShareMem->IsLog = 0;
    EXPECT_FALSE(LinkSession::current()->HistoryWanted());
    SetDebug(1);
    EXPECT_TRUE(LinkSession::current()->HistoryWanted());
    SetDebug(0);
}

TEST_F(Spine, LogLinesGoToTheirSectionWhereverItStands) {
    set(kMode, QStringLiteral("IsLog"), QStringLiteral("1"));
    rt.writeFile(QStringLiteral("LogInfo.ini"), "; notes\r\n[Log]\r\n(1)a=b\r\n");
    ASSERT_EQ(Dll_Init(), 1);
    TFrm_dll::current()->AddToHistory(QStringLiteral("line\ntwo"));
    QByteArray log = rt.readFile(QStringLiteral("LogInfo.ini"));
    EXPECT_TRUE(log.startsWith("; notes\r\n[Log]\r\n(1)a=b\r\n(2)")) << log.constData();
    EXPECT_TRUE(log.endsWith("=line two\r\n")) << log.constData();
    Dll_Free();
    // [Log] not last: the line still lands in its own section.
    rt.writeFile(QStringLiteral("LogInfo.ini"), "[Log]\n(1)a=b\n[Tail]\ny=2\n");
    clock.advance(1000);
    ASSERT_EQ(Dll_Init(), 1);
    TFrm_dll::current()->AddToHistory(QStringLiteral("x"));
    TFrm_dll::current()->AddToHistory(QStringLiteral("y"));
    platform::IniFile ini(rt.file(QStringLiteral("LogInfo.ini")));
    EXPECT_EQ(ini.readSectionKeys(QStringLiteral("Log")).size(), 3);
    EXPECT_EQ(ini.readSectionKeys(QStringLiteral("Tail")), QStringList{QStringLiteral("y")});
    // A GBK log carried over from the old workstation is converted once, then appended to.
    Dll_Free();
    rt.writeFile(QStringLiteral("LogInfo.ini"), platform::toGbk(QStringLiteral("[Log]\n(1)旧=插上USB设备\n")));
    clock.advance(1000);
    ASSERT_EQ(Dll_Init(), 1);
    TFrm_dll::current()->AddToHistory(QStringLiteral("新"));
    TFrm_dll::current()->AddToHistory(QStringLiteral("再"));
    const QString text = QString::fromUtf8(rt.readFile(QStringLiteral("LogInfo.ini")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Log]\n(1)旧=插上USB设备\n(2)"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("=再\n")));
}

TEST_F(Spine, MonitorKeepsTheNewestLines) {
    ASSERT_EQ(Dll_Init(), 1);
    SetDebug(1);
    TFrm_dll* w = TFrm_dll::current();
    auto* list = w->findChild<QListWidget*>(QStringLiteral("HistoryListBox"));
    for (int i = 0; i < TFrm_dll::kHistoryLimit + 5; ++i) w->AddToHistory(QString::number(i));
    EXPECT_EQ(list->count(), TFrm_dll::kHistoryLimit);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("5"));
}

TEST_F(Spine, PauseAndContinueRestartTheCounters) {
    set(kConn, QStringLiteral("连接类型"), QStringLiteral("3")); // press over USB: TM_YLJ runs
    ASSERT_EQ(Dll_Init(), 1);
    TFrm_dll* w = TFrm_dll::current();
    QTimer* poll = LinkSession::current()->PollTimer();
    EXPECT_EQ(poll->objectName(), QStringLiteral("TM_YLJ"));
    ASSERT_TRUE(poll->isActive());
    State().CntRev = 7;
    State().LastTx = QByteArray(1, char(1));
    w->BitBtn1Click(); // pause keeps them
    EXPECT_FALSE(poll->isActive());
    EXPECT_EQ(State().CntRev, 7);
    w->BitBtn1Click(); // continue restarts them
    EXPECT_TRUE(poll->isActive());
    EXPECT_EQ(State().CntRev, 0);
    EXPECT_TRUE(State().LastTx.isEmpty());
    EXPECT_EQ(w->findChild<QLineEdit*>(QStringLiteral("Et_Rev"))->text(), QStringLiteral("0"));
}

} // namespace
