// The MX4 and press answer handling, the frame scanners and the poll-timer supervision, driven through
// a recording host on a state block of their own.
#include "TestSupport.h"
#include "core/DriverHost.h"
#include "core/ShareMem.h"
#include "core/Status.h"
#include "protocols/Protocol.h"
#include "protocols/Scanner.h"
#include "protocols/mx4/Mx4Protocol.h"
#include "protocols/mx8/Mx8Protocol.h"
#include "protocols/press/PressProtocol.h"
#include "codecs/HexText.h"

#include <Clock.h>
#include <IniFile.h>

#include <cstring>
#include <gtest/gtest.h>

using namespace vux;
using testsupport::hex;
using testsupport::RecordingHost;

namespace {

QByteArray mx4Frame(uint8_t code, float value, uint8_t head = 0x07) {
    QByteArray f(9, '\0');
    f[0] = char(0xFD);
    f[1] = char(head);
    f[2] = char(code);
    uint32_t u;
    std::memcpy(&u, &value, 4);
    for (int k = 0; k < 4; ++k) f[4 + k] = char((u >> (8 * k)) & 0xFF);
    unsigned sum = 0;
    for (int k = 0; k < 8; ++k) sum += uint8_t(f[k]);
    f[8] = char(sum & 0xFF);
    return f;
}

QByteArray ready(uint8_t code, bool yes) {
    QByteArray f = mx4Frame(code, 0.0f);
    f[4] = char(yes ? 0x55 : 0x00);
    unsigned sum = 0;
    for (int k = 0; k < 8; ++k) sum += uint8_t(f[k]);
    f[8] = char(sum & 0xFF);
    return f;
}

QByteArray pressFrame(uint8_t channel, int32_t v) {
    QByteArray f = hex(QStringLiteral("A5 00 00 00 00 04 00 00 00 00 5A"));
    f[4] = char(channel);
    for (int k = 0; k < 4; ++k) f[6 + k] = char((uint32_t(v) >> (24 - 8 * k)) & 0xFF);
    return f;
}

class Proto : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&block, 0, sizeof block);
        pUIShareMem = &block;
        block.DevType = 1;
        block.LinkType = 1;
        block.PollCmd = 1;
        block.NextPollCmd = 2;
        block.CanSend = 1;
        block.TimeoutTicks = 60;
        State() = DriverState{};
    }
    void TearDown() override { pUIShareMem = nullptr; }
    // The request this frame answers has gone out.
    void ask(const QByteArray& frame) {
        QByteArray request = frame.left(3) + QByteArray(5, '\0');
        request.append(char(0xFD + uint8_t(frame[1]) + uint8_t(frame[2])));
        NoteRequestSent(State(), request, 0);
    }
    // The controller answers what it was asked: the request of each whole frame in the bytes goes
    // out before them (its code, or the press's channel), as the poll timer would have sent it.
    void askFor(const QByteArray& b, int len, uint8_t head0, bool (*whole)(const uint8_t*)) {
        for (qsizetype i = 0; i + len <= b.size(); ++i) {
            const auto* f = reinterpret_cast<const uint8_t*>(b.constData()) + i;
            if (f[0] != head0 || !whole(f)) continue;
            QByteArray request(reinterpret_cast<const char*>(f), len);
            if (len == mx4::kFrameLen) {
                for (int k = 3; k < 8; ++k) request[k] = 0;
                request[8] = char(0xFD + 0x07 + f[2]);
            } else {
                for (int k : {2, 3, 6, 7, 8, 9}) request[k] = 0;
            }
            NoteRequestSent(State(), request, 0);
        }
    }
    void feed(const QByteArray& b) {
        askFor(b, mx4::kFrameLen, 0xFD, [](const uint8_t* f) { return mx4::PacketValid(DriverState{}, f, mx4::kFrameLen); });
        feedUnasked(b);
    }
    void feedUnasked(const QByteArray& b) {
        mx4::StreamReceive(host, State(), reinterpret_cast<const uint8_t*>(b.constData()), b.size());
    }
    void feedPress(const QByteArray& b) {
        askFor(b, press::kFrameLen, 0xA5, [](const uint8_t* f) { return press::PacketValid(DriverState{}, f, press::kFrameLen); });
        feedPressUnasked(b);
    }
    void feedPressUnasked(const QByteArray& b) {
        press::SerialReceive(host, State(), reinterpret_cast<const uint8_t*>(b.constData()), b.size());
    }
    QStringList sentTexts() const {
        QStringList out;
        for (const auto& w : host.serialWrites) out << BytesToHexText(reinterpret_cast<const uint8_t*>(w.second.constData()), w.second.size(), QStringLiteral(" "));
        return out;
    }
    TUIShareMem block;
    RecordingHost host;
};

TEST_F(Proto, Mx4PollCycleWithoutReadAll) {
    block.UseExtn = 1;
    block.ReadSpeed = 1;
    // force → displacement → force → extension → force → rate → force → displacement
    const int expected[] = {2, 1, 4, 1, 6, 1, 2};
    feed(mx4Frame(0x01, 1000.0f));
    EXPECT_EQ(block.PollCmd, expected[0]);
    feed(mx4Frame(0x02, 2500.0f));
    EXPECT_EQ(block.PollCmd, expected[1]);
    EXPECT_FLOAT_EQ(State().fPosi, 2.5f);
    feed(mx4Frame(0x01, 1001.0f));
    EXPECT_EQ(block.PollCmd, expected[2]);
    feed(mx4Frame(0x04, 500.0f));
    EXPECT_FLOAT_EQ(State().fExtn, 0.5f);
    feed(mx4Frame(0x01, 1002.0f));
    EXPECT_EQ(block.PollCmd, expected[4]);
    feed(mx4Frame(0x06, 300.0f));
    EXPECT_FLOAT_EQ(State().fLoadSpeed, 300.0f);
    EXPECT_EQ(block.PollCmd, 1);
    feed(mx4Frame(0x01, 1003.0f));
    EXPECT_EQ(block.PollCmd, 2);
    EXPECT_EQ(State().ReadForce(), 1003.0f);
    EXPECT_EQ(block.CanSend, 1);
}

TEST_F(Proto, Mx4ScannerResynchronisesAndKeepsSplitFrames) {
    const QByteArray f = mx4Frame(0x01, 12.3f);
    ask(f);
    feedUnasked(QByteArray("\x00\xFD\x01\x07", 4) + f.left(5));
    EXPECT_EQ(State().ReadForce(), 0.0f);
    EXPECT_EQ(State().RxPos, 5); // the begun frame waits for the rest; the noise before it is gone
    feedUnasked(f.mid(5));
    EXPECT_FLOAT_EQ(State().ReadForce(), 12.3f);
    EXPECT_EQ(State().RxPos, 0);
    // The frame's line, after one summary line for the noise before it.
    ASSERT_EQ(host.history.size(), 2);
    EXPECT_EQ(host.history[0], QStringLiteral("丢弃——> 4字节 00FD0107"));
    EXPECT_TRUE(host.history[1].startsWith(QStringLiteral("接收————> FD0701")));
}

// A frame whose checksum is wrong changes nothing: not the force, not the poll state, not CanSend, and
// it is not logged as received; a real frame that begins inside it is found.
TEST_F(Proto, Mx4BadChecksumIsRejectedAndARealFrameInsideItIsFound) {
    block.CanSend = 0;
    block.NoReplyTicks = 4;
    State().StoreForce(1234.5f);
    QByteArray bad = mx4Frame(0x01, 5.0f);
    bad[8] = char(bad[8] + 1);
    feed(bad);
    EXPECT_EQ(State().ReadForce(), 1234.5f);
    EXPECT_EQ(block.PollCmd, 1);
    EXPECT_EQ(block.CanSend, 0);
    EXPECT_EQ(block.NoReplyTicks, 4);
    EXPECT_TRUE(host.history.isEmpty()); // nothing passed its check yet
    // A bad frame whose last bytes begin the real one: FD 07 01 00 00 FD 07 01 00 + the rest.
    // (Its checksum, 0x85, has the top bit set: the whole byte is compared.)
    const QByteArray good = mx4Frame(0x01, 3.0f);
    ASSERT_EQ(uint8_t(good[8]), 0x85);
    QByteArray overlapping = mx4Frame(0x01, 0).left(5) + good;
    feed(overlapping);
    EXPECT_FLOAT_EQ(State().ReadForce(), 3.0f);
    EXPECT_EQ(block.PollCmd, 2);
    EXPECT_EQ(block.CanSend, 1);
    EXPECT_EQ(block.NoReplyTicks, 0);
    // The rejected bytes of both bursts in one line, then the good frame.
    ASSERT_EQ(host.history.size(), 2);
    EXPECT_TRUE(host.history[0].startsWith(QStringLiteral("丢弃——> 14字节 FD070100"))) << host.history[0].toStdString();
    EXPECT_EQ(host.history[1], QStringLiteral("接收————> ") + QString::fromLatin1(good.toHex().toUpper()));
}

// A flooding line: 10 KB of junk (frame heads among it) in pieces, whatever their size, make one
// summary line when the burst ends, not a line per candidate frame.
TEST_F(Proto, JunkGivesOneLinePerBurstForEveryController) {
    for (int dev : {1, 2, 3}) {
        SCOPED_TRACE(dev);
        block.DevType = dev;
        State() = DriverState{};
        host.history.clear();
        QByteArray junk;
        uint32_t x = 7;
        while (junk.size() < 10 * 1024) {
            x = x * 1103515245u + 12345u;
            const uint8_t heads[] = {0xFD, 0x07, 0xA5, 0x00, 0x01, 0x03, 0x10, uint8_t(x >> 16)};
            junk.append(char(heads[(x >> 8) % 8]));
        }
        const ProtocolDescriptor& p = *ProtocolFor(dev);
        for (qsizetype at = 0, n = 1; at < junk.size(); at += n, n = n % 97 + 1)
            ReceiveStream(host, State(), p, reinterpret_cast<const uint8_t*>(junk.constData()) + at,
                          qMin(n, junk.size() - at), false);
        EXPECT_LE(State().Rejected.count, 10 * 1024);
        ReportRejected(host, State());
        // Junk may hold a few frames that pass their check by chance: each is logged, and each ends a
        // burst; between two of them the junk has one line.
        const qsizetype passed = host.history.filter(QStringLiteral("接收————> ")).size();
        const qsizetype summaries = host.history.filter(QStringLiteral("丢弃——> ")).size();
        EXPECT_LE(passed, 8);
        EXPECT_LE(summaries, passed + 1);
        EXPECT_EQ(host.history.size(), passed + summaries) << host.history.join(u'\n').toStdString();
        host.history.clear();
        // No value came out of it (nothing was asked), and the next burst has its own line.
        EXPECT_EQ(State().ReadForce(), 0.0f);
        State().RxPos = 0;
        ReceiveStream(host, State(), p, reinterpret_cast<const uint8_t*>("\x11\x22"), 2, false);
        ReportRejected(host, State());
        ASSERT_EQ(host.history.size(), 1);
        EXPECT_TRUE(host.history.last().startsWith(QStringLiteral("丢弃——> 2字节 1122"))) << host.history.last().toStdString();
    }
}

// An MX4 answer answers only the request that asked for its code: a second answer to one request, or
// an answer with another code, changes nothing; the combined read takes its three frames in order.
TEST_F(Proto, Mx4AnswersOnlyTheRequestThatAskedForThem) {
    block.UseExtn = 1;
    ask(mx4Frame(0x01, 0));
    feedUnasked(mx4Frame(0x02, 9000.0f)); // the displacement, where the force was asked
    EXPECT_EQ(State().fPosi, 0.0f);
    EXPECT_EQ(block.CanSend, 1); // untouched
    EXPECT_EQ(ErrorStrText(), QString::fromUtf8(kNotAwaitedText));
    feedUnasked(mx4Frame(0x01, 10.0f));
    EXPECT_EQ(State().ReadForce(), 10.0f);
    EXPECT_EQ(block.PollCmd, 2);
    feedUnasked(mx4Frame(0x01, 99.0f)); // the same answer again: nothing asked for it
    EXPECT_EQ(State().ReadForce(), 10.0f);
    EXPECT_EQ(block.PollCmd, 2);
    // The combined read, in read-all mode: force (kN), displacement, extension, in that order only.
    block.ReadAll = 1;
    block.PollCmd = 0;
    block.NextPollCmd = 0;
    NoteRequestSent(State(), hex(QStringLiteral("FD 08 00 00 00 00 00 00 05")), 0);
    feedUnasked(mx4Frame(0x02, 1000.0f)); // out of order: not the first piece
    EXPECT_EQ(State().fPosi, 0.0f);
    feedUnasked(mx4Frame(0x01, 1.5f) + mx4Frame(0x02, 2000.0f) + mx4Frame(0x04, 300.0f));
    EXPECT_EQ(State().ReadForce(), 1500.0f);
    EXPECT_EQ(State().fPosi, 2.0f);
    EXPECT_FLOAT_EQ(State().fExtn, 0.3f);
    feedUnasked(mx4Frame(0x04, 700.0f)); // a fourth frame answers nothing
    EXPECT_FLOAT_EQ(State().fExtn, 0.3f);
    // The next combined read goes out once the force frame is in, before the other two: its answer is
    // its own, not a duplicate of the first.
    const QByteArray combined = hex(QStringLiteral("FD 08 00 00 00 00 00 00 05"));
    NoteRequestSent(State(), combined, 0);
    feedUnasked(mx4Frame(0x01, 2.5f));
    NoteRequestSent(State(), combined, 0);
    feedUnasked(mx4Frame(0x02, 3000.0f) + mx4Frame(0x04, 400.0f));
    feedUnasked(mx4Frame(0x01, 3.5f) + mx4Frame(0x02, 4000.0f) + mx4Frame(0x04, 500.0f));
    EXPECT_EQ(State().ReadForce(), 3500.0f);
    EXPECT_EQ(State().fPosi, 4.0f);
    EXPECT_FLOAT_EQ(State().fExtn, 0.5f);
}

// After a reopen with an MX8 command unanswered, the first tick sends it, however long the resend
// interval; and a time-out never comes before the request's answer could be in at the baud rate.
TEST_F(Proto, ReopenSendsAtOnceAndTheTimeOutWaitsForTheLine) {
    testsupport::TempRuntime rt;
    block.DevType = 3;
    block.BaudRate = 4800;
    block.RWInterval = 10;
    block.TimeoutTicks = 6; // repeatCnt 1
    block.CanSend = 0;
    block.NoReplyTicks = 0;
    State().LastCmd = Command(ReadRequest(72, 60)); // 285 ms on the line at 4800 baud
    State().ResendDue = true;
    TickSpec tick;
    ASSERT_TRUE(PollTickSpec(block, &tick));
    EXPECT_EQ(SuperviseTick(host, State(), tick), TickOutcome::Polled);
    ASSERT_EQ(host.serialWrites.size(), 1);
    EXPECT_EQ(host.serialWrites.last().second, ReadRequest(72, 60));
    const int wait = ResendTicks(10, 4800, 8, 125);
    ASSERT_GT(wait, 6);
    while (block.NoReplyTicks <= wait) ASSERT_EQ(SuperviseTick(host, State(), tick), TickOutcome::Polled) << block.NoReplyTicks;
    EXPECT_EQ(SuperviseTick(host, State(), tick), TickOutcome::TimedOut);
}

// While a duplicate may still come, a tick sends nothing new.
TEST_F(Proto, NoRequestGoesOutWhileADuplicateIsAwaited) {
    platform::ManualClock clock;
    platform::setClock(&clock);
    block.CanSend = 1;
    TickSpec tick;
    tick.poll = mx4::PollCommand(1, false);
    State().HoldUntilMs = platform::clock().tickMs() + 60000;
    DriverState::Outstanding copy;
    copy.request = hex(QStringLiteral("FD 07 01 00 00 00 00 00 05"));
    copy.dup = true;
    State().InFlight.append(copy);
    SuperviseTick(host, State(), tick);
    EXPECT_TRUE(host.serialWrites.isEmpty());
    State().HoldUntilMs = platform::clock().tickMs() - 1; // its time has passed
    SuperviseTick(host, State(), tick);
    EXPECT_EQ(host.serialWrites.size(), 1);
    EXPECT_TRUE(State().InFlight.size() == 1 && !State().InFlight.first().dup);
    platform::setClock(nullptr);
}

// The force request went out twice (the resend before a slow answer): the first answer moves the poll
// state on, the resend's copy of it is dropped and must not move it again (a state skipped).
TEST_F(Proto, TheDuplicateOfAResendRunsTheAnswerTableOnce) {
    block.CanSend = 0;
    const QByteArray f = mx4Frame(0x01, 3.0f);
    ask(f);
    ask(f);
    feedUnasked(f);
    EXPECT_FLOAT_EQ(State().ReadForce(), 3.0f);
    ASSERT_EQ(block.PollCmd, 2);
    EXPECT_EQ(block.CanSend, 1);
    EXPECT_GT(State().HoldUntilMs, 0);
    block.CanSend = 0;
    feedUnasked(f);
    EXPECT_EQ(block.PollCmd, 2);
    EXPECT_EQ(block.CanSend, 0);
    EXPECT_TRUE(State().InFlight.isEmpty());
    EXPECT_NE(ErrorStrText(), QString::fromUtf8(kNotAwaitedText)); // a duplicate is expected, no fault
}

// An MX8 request waits while the controller is still sending (the copy of an answer right behind it
// would fit a read of the same length); the tick is not counted. The MX4's answers name their request,
// so it keeps its pace.
TEST_F(Proto, NoNewMx8RequestWhileTheControllerIsStillSending) {
    for (bool mx8 : {true, false}) {
        SCOPED_TRACE(mx8 ? "mx8" : "mx4");
        State() = DriverState{};
        host.serialWrites.clear();
        block.DevType = mx8 ? 3 : 1;
        block.CanSend = 1;
        block.NoReplyTicks = 0;
        TickSpec tick;
        tick.mx8 = mx8;
        tick.poll = mx8 ? mx8::PollCommand() : mx4::PollCommand(1, false);
        host.lineBusy = true;
        EXPECT_EQ(SuperviseTick(host, State(), tick), mx8 ? TickOutcome::HeldForLine : TickOutcome::Polled);
        EXPECT_EQ(host.serialWrites.size(), mx8 ? 0 : 1);
        if (mx8) {
            EXPECT_EQ(block.CanSend, 1);
            EXPECT_EQ(block.NoReplyTicks, 0);
            host.lineBusy = false;
            SuperviseTick(host, State(), tick);
            EXPECT_EQ(host.serialWrites.size(), 1);
        }
    }
    host.lineBusy = false;
}

TEST_F(Proto, Mx4LongBurstNeverOverflowsTheBuffer) {
    QByteArray burst(1000, '\xFD');
    burst += mx4Frame(0x01, 42.0f);
    feed(burst);
    EXPECT_FLOAT_EQ(State().ReadForce(), 42.0f);
    EXPECT_LE(State().RxPos, kRxBufSize);
    // Answer after answer, each to its request: none is lost, the buffer never grows.
    for (int i = 0; i < 60; ++i) {
        feed(mx4Frame(0x01, float(i)));
        ASSERT_EQ(State().RxPos, 0);
    }
    EXPECT_FLOAT_EQ(State().ReadForce(), 59.0f);
    EXPECT_TRUE(State().InFlight.isEmpty());
}

TEST_F(Proto, Mx4ValuesAndReadAllUnits) {
    feed(mx4Frame(0x01, 1.26f)); // rounded to one decimal
    EXPECT_FLOAT_EQ(State().ReadForce(), 1.3f);
    QByteArray ones = mx4Frame(0x01, 0);
    for (int k = 4; k < 8; ++k) ones[k] = char(0xFF);
    ones[8] = char((0xFD + 0x07 + 0x01 + 4 * 0xFF) & 0xFF);
    feed(ones);
    EXPECT_EQ(State().ReadForce(), 0.0f);
    block.ReadAll = 1;
    block.PollCmd = 0;
    feed(mx4Frame(0x01, 12.5f) + mx4Frame(0x02, 3000.0f) + mx4Frame(0x04, 100.0f));
    EXPECT_FLOAT_EQ(State().ReadForce(), 12500.0f);
    EXPECT_FLOAT_EQ(State().fPosi, 3.0f);
    EXPECT_FLOAT_EQ(State().fExtn, 0.1f);
    EXPECT_EQ(block.PollCmd, 0);
    block.ReadSpeed = 1;
    feed(mx4Frame(0x01, 1.0f));
    EXPECT_EQ(block.PollCmd, 6);
    feed(mx4Frame(0x06, 50.0f));
    EXPECT_EQ(block.PollCmd, 0);
}

TEST_F(Proto, Mx4ZeroingIsThreeStepsEachAfterTheAnswer) {
    block.ClearReq = 1;
    feed(mx4Frame(0x01, 10.0f));
    EXPECT_EQ(block.PollCmd, 8);
    feed(mx4Frame(0x08, 0));
    EXPECT_EQ(block.PollCmd, 16);
    feed(mx4Frame(0x10, 0));
    EXPECT_EQ(block.PollCmd, 32);
    EXPECT_EQ(block.ClearReq, 1);
    feed(mx4Frame(0x20, 0));
    EXPECT_EQ(block.PollCmd, 1);
    EXPECT_EQ(block.ClearReq, 0);
}

TEST_F(Proto, Mx4EndOfTestResults) {
    block.ReadFM = 1;
    feed(mx4Frame(0x01, 10.0f));
    EXPECT_EQ(block.PollCmd, 9);
    feed(ready(0xE0, false)); // not ready: back to normal polling, asked again later
    EXPECT_EQ(block.PollCmd, 2);
    feed(mx4Frame(0x01, 10.0f));
    EXPECT_EQ(block.PollCmd, 9);
    feed(ready(0xE0, true));
    EXPECT_EQ(sentTexts().last(), QStringLiteral("FD 07 E2 00 00 00 00 00 E6"));
    EXPECT_EQ(block.CanSend, 0);
    feed(mx4Frame(0xE2, 140000.0f));
    EXPECT_EQ(State().fReL, 140000.0f);
    EXPECT_EQ(block.PollCmd, 10);
    feed(ready(0xD0, true));
    EXPECT_EQ(sentTexts().last(), QStringLiteral("FD 07 D2 00 00 00 00 00 D6"));
    feed(mx4Frame(0xD2, 145000.0f));
    EXPECT_EQ(State().fReH, 145000.0f);
    EXPECT_EQ(sentTexts().last(), QStringLiteral("FD 07 05 00 00 00 00 00 09"));
    feed(mx4Frame(0x05, 190000.0f));
    EXPECT_EQ(State().fFM, 190000.0f);
    EXPECT_EQ(block.ReadFM, 0);
    EXPECT_EQ(block.PollCmd, 1);
    // The follow-up requests went out once each, at the moment of their answer.
    EXPECT_EQ(sentTexts().size(), 3);
}

TEST_F(Proto, Mx4ReadAllNotReadyResumesWithTheCombinedRequest) {
    block.ReadAll = 1;
    block.PollCmd = 0;
    block.NextPollCmd = 0;
    block.ReadFM = 1;
    feed(mx4Frame(0x01, 1.0f) + mx4Frame(0x02, 1.0f) + mx4Frame(0x04, 1.0f));
    EXPECT_EQ(block.PollCmd, 9);
    feed(ready(0xE0, false));
    EXPECT_NE(mx4::PollRequest(block.PollCmd, true), nullptr);
}

TEST_F(Proto, Mx4QueueEntriesAndRawCode) {
    State().slFuncList = {Command::FromText(QStringLiteral("A")), Command::FromText(QStringLiteral("B"))};
    feed(mx4Frame(0xD1, 0));
    EXPECT_EQ(CommandTexts(State().slFuncList), QStringList{QStringLiteral("B")});
    feed(mx4Frame(0xE1, 0));
    EXPECT_TRUE(State().slFuncList.isEmpty());
    QByteArray raw = mx4Frame(0x11, 0);
    raw[4] = 1;
    raw[5] = 2;
    raw[6] = 3;
    raw[7] = 4;
    unsigned sum = 0;
    for (int k = 0; k < 8; ++k) sum += uint8_t(raw[k]);
    raw[8] = char(sum);
    State().bRefresh = 0;
    feed(raw);
    EXPECT_EQ(State().ReadForce(), float(1 + 16 * 2 + 256 * 3 + 4096 * 4));
    EXPECT_EQ(block.PollCmd, 2);
}

TEST_F(Proto, PressSerialSearch) {
    block.DevType = 2;
    feedPress(pressFrame(0, 12345));
    EXPECT_EQ(State().ReadForce(), 123450.0f);
    EXPECT_EQ(block.PollCmd, 3);
    // Maximum force only above 1000 N.
    feedPress(pressFrame(1, 100));
    EXPECT_EQ(State().fFM, 0.0f);
    EXPECT_EQ(block.PollCmd, 1);
    feedPress(pressFrame(1, 101));
    EXPECT_EQ(State().fFM, 1010.0f);
    // Two answers to one request: the second is no answer (it answers nothing awaited).
    askFor(pressFrame(0, 1), press::kFrameLen, 0xA5, [](const uint8_t*) { return true; });
    feedPressUnasked(pressFrame(0, 1) + pressFrame(0, 2));
    EXPECT_EQ(State().ReadForce(), 10.0f);
    // A frame in pieces is taken when its last byte is in; noise before it, even bytes that look like
    // a frame's head, is passed over.
    block.NoReplyTicks = 5;
    askFor(pressFrame(0, 3), press::kFrameLen, 0xA5, [](const uint8_t*) { return true; });
    feedPressUnasked(QByteArray("\x00\x00\xA5\x00", 4) + pressFrame(0, 3).left(6));
    EXPECT_EQ(State().ReadForce(), 10.0f);
    EXPECT_EQ(block.NoReplyTicks, 5);
    feedPressUnasked(pressFrame(0, 3).mid(6));
    EXPECT_EQ(State().ReadForce(), 30.0f);
    EXPECT_EQ(block.NoReplyTicks, 0);
    // An answer on another channel than the one asked for is not taken.
    block.PollCmd = 3;
    askFor(pressFrame(1, 0), press::kFrameLen, 0xA5, [](const uint8_t*) { return true; });
    feedPressUnasked(pressFrame(0, 5));
    EXPECT_EQ(State().ReadForce(), 30.0f);
    EXPECT_EQ(block.PollCmd, 3);
    // Negative values are signed.
    feedPress(pressFrame(0, -2));
    EXPECT_EQ(State().ReadForce(), -20.0f);
}

TEST_F(Proto, PressSerialReadsTheRateWhileAskedFor) {
    block.DevType = 2;
    block.ReadSpeed = 1;
    QList<int> seq;
    for (int i = 0; i < 4; ++i) {
        feedPress(pressFrame(0, 100));
        seq << block.PollCmd;
        feedPress(pressFrame(seq.last() == 3 ? 1 : 2, 500));
        seq << block.PollCmd;
    }
    EXPECT_EQ(seq, QList<int>({3, 1, 2, 1, 3, 1, 2, 1}));
    EXPECT_EQ(State().fLoadSpeed, 5000.0f);
}

TEST_F(Proto, SendHexCmdFillsTheSendStateAndHistory) {
    block.NoReplyTicks = 4;
    EXPECT_TRUE(SendHexCmd(host, State(), QStringLiteral("01 03 00 0A 00 1E E5 C0")));
    EXPECT_EQ(host.serialWrites.last().second, hex(QStringLiteral("0103000A001EE5C0")));
    ASSERT_GE(State().LastTx.size(), 2);
    EXPECT_EQ(uint8_t(State().LastTx[0]), 0x01);
    EXPECT_EQ(uint8_t(State().LastTx[1]), 0x03);
    EXPECT_EQ(block.LastCmdCode, 0x000A);
    EXPECT_EQ(block.CanSend, 0);
    EXPECT_EQ(State().LastCmd.text(), QStringLiteral("01 03 00 0A 00 1E E5 C0"));
    EXPECT_EQ(host.history.last(), QStringLiteral("发送——> 01 03 00 0A 00 1E E5 C0_4"));
    EXPECT_TRUE(SendHexCmd(host, State(), QStringLiteral("FD070")));
    EXPECT_EQ(host.serialWrites.last().second, hex(QStringLiteral("FD07"))); // odd last digit ignored
    const int writes = host.serialWrites.size();
    EXPECT_FALSE(SendHexCmd(host, State(), QStringLiteral("ZZ 01")));
    EXPECT_EQ(host.serialWrites.size(), writes);
    block.LinkType = 3; // USB: records the command only
    EXPECT_FALSE(SendHexCmd(host, State(), QStringLiteral("FD 07")));
    EXPECT_EQ(host.serialWrites.size(), writes);
    EXPECT_EQ(State().LastCmd.text(), QStringLiteral("FD 07"));
}

TEST_F(Proto, SupervisionQueueFirstResendEverySixTicksAndTimeout) {
    testsupport::TempRuntime rt;
    TickSpec desc;
    desc.timeoutText = "万能机连接超时";
    desc.poll = mx4::PollCommand(1, false);
    State().slFuncList = {Command::FromText(QStringLiteral("FD 07 08 00 00 00 00 00 0C"))};
    SuperviseTick(host, State(), desc);
    EXPECT_EQ(sentTexts().last(), QStringLiteral("FD 07 08 00 00 00 00 00 0C"));
    EXPECT_EQ(State().slFuncList.size(), 1); // stays until its answer removes it
    int sent = host.serialWrites.size();
    // No answer: resent on ticks 6, 12, ... only.
    for (int t = 1; t <= 12; ++t) SuperviseTick(host, State(), desc);
    EXPECT_EQ(host.serialWrites.size(), sent + 2);
    block.NoReplyTicks = 61;
    EXPECT_EQ(SuperviseTick(host, State(), desc), TickOutcome::TimedOut);
    const platform::IniFile ini(rt.file(QStringLiteral("vuxsetup.ini")));
    EXPECT_EQ(ini.readString(QStringLiteral("连接状态"), QStringLiteral("错误代码")), QStringLiteral("万能机连接超时"));
    EXPECT_EQ(ErrorStrText(), QStringLiteral("万能机连接超时"));
}

// A resend waits at least the time the request and its answer take on the line (plus a margin); where
// six ticks already take that long, every sixth tick as always.
TEST_F(Proto, ResendWaitsForTheAnswersTimeOnTheLine) {
    const struct {
        int interval, baud, request, answer, ticks;
    } cases[] = {
        {10, 9600, 8, 65, 12},   // the MX8's poll: 76 ms on the line
        {20, 9600, 8, 65, 6},    // six ticks (120 ms) are long enough already
        {10, 115200, 8, 65, 6},  //
        {10, 9600, 9, 9, 6},     // the MX4
        {10, 9600, 11, 11, 6},   // the press
        {10, 9600, 8, 129, 20},  // the longest start-up read of the MX8
        {100, 1200, 8, 65, 8},   // a slow line
        {150, 1200, 8, 65, 6},   //
        {0, 9600, 8, 65, 6},     // no interval or baud rate known: the old rule
        {10, 0, 8, 65, 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResendTicks(c.interval, c.baud, c.request, c.answer), c.ticks)
            << c.interval << " ms " << c.baud << " baud " << c.request << "+" << c.answer;

    // Through the MX8's tick on a serial line: sent once, then again only after the answer's time.
    testsupport::TempRuntime rt;
    block.DevType = 3;
    block.BaudRate = 9600;
    for (const auto& [interval, resendAt] : {std::pair{10, 12}, std::pair{20, 6}}) {
        SCOPED_TRACE(interval);
        block.RWInterval = interval;
        block.NoReplyTicks = 0;
        block.CanSend = 1;
        State() = DriverState{};
        host.serialWrites.clear();
        TickSpec tick;
        ASSERT_TRUE(PollTickSpec(block, &tick));
        SuperviseTick(host, State(), tick);
        ASSERT_EQ(host.serialWrites.size(), 1);
        for (int t = 1; t < resendAt; ++t) SuperviseTick(host, State(), tick);
        EXPECT_EQ(host.serialWrites.size(), 1);
        SuperviseTick(host, State(), tick);
        EXPECT_EQ(host.serialWrites.size(), 2);
        EXPECT_EQ(host.serialWrites.last().second, hex(QStringLiteral("01 03 00 0A 00 1E E5 C0")));
    }
    // A last command that was not sent in this run (a queue entry never sent) waits by its own lengths,
    // not by those of the request sent before: 8 + 125 bytes take 20 ticks of 10 ms.
    block.RWInterval = 10;
    block.CanSend = 0;
    block.NoReplyTicks = 1;
    State().LastCmd = Command(ReadRequest(72, 60));
    host.serialWrites.clear();
    TickSpec tick;
    ASSERT_TRUE(PollTickSpec(block, &tick));
    for (int t = 1; t < 20; ++t) SuperviseTick(host, State(), tick);
    EXPECT_TRUE(host.serialWrites.isEmpty());
    SuperviseTick(host, State(), tick);
    ASSERT_EQ(host.serialWrites.size(), 1);
    EXPECT_EQ(host.serialWrites.last().second, ReadRequest(72, 60));
}

TEST_F(Proto, FollowUpRequestIsNotSentTwice) {
    TickSpec desc;
    desc.poll = mx4::PollCommand(9, false);
    block.CanSend = 1;
    SuperviseTick(host, State(), desc); // E0 request, NoReplyTicks becomes 1
    block.NoReplyTicks = 0;
    feed(ready(0xE0, true)); // sends E2 at once and resets the tick count
    const int sent = host.serialWrites.size();
    SuperviseTick(host, State(), desc); // tick 0 with an answer outstanding: no resend
    EXPECT_EQ(host.serialWrites.size(), sent);
}

TEST_F(Proto, UsbTimeoutTogglesTheChannel) {
    testsupport::TempRuntime rt;
    TickSpec desc;
    desc.usb = true;
    desc.timeoutText = "万能机USB连接超时";
    block.UsbChannel = 1;
    block.NoReplyTicks = 61;
    block.CanSend = 0;
    EXPECT_EQ(SuperviseTick(host, State(), desc), TickOutcome::TimedOut);
    EXPECT_EQ(block.UsbChannel, 2);
    EXPECT_EQ(block.CanSend, 1);
    EXPECT_EQ(block.NoReplyTicks, 0);
    SuperviseTick(host, State(), desc);
    EXPECT_TRUE(host.usbSends.isEmpty()); // nothing to poll without a poll text
}

TEST_F(Proto, UsbReadAllRepeatedReadyAnswerQueuesOneRead) {
    block.LinkType = 3;
    block.ReadAll = 1;
    block.PollCmd = 10;
    QByteArray report(2, '\0');
    report[0] = char(0x12);
    report[1] = char(9);
    report += ready(0xD0, true);
    for (int i = 0; i < 50; ++i)
        mx4::UsbReport(host, State(), 0, reinterpret_cast<const uint8_t*>(report.constData()), int(report.size()));
    EXPECT_EQ(CommandTexts(State().slFuncList), QStringList{QStringLiteral("FD 07 D2 00 00 00 00 00 D6")});
}

} // namespace

namespace {

// Answers that used to leave a poll state without a request: polling stalled until the sixth tick
// resent. Each must leave a state that names its request, the one normal polling resumes with.
struct StallCase {
    const char* name;
    bool usb;
    bool readAll;
    int pollCmd;
    uint8_t code;
    int expected;
};

class Liveness : public Proto, public ::testing::WithParamInterface<StallCase> {};

TEST_P(Liveness, AnAnswerThatLeavesNoRequestResumesNormalPolling) {
    const StallCase& c = GetParam();
    block.ReadAll = c.readAll;
    block.PollCmd = c.pollCmd;
    block.NextPollCmd = c.readAll ? 0 : 2;
    const QByteArray frame = mx4Frame(c.code, 0.0f);
    if (c.usb) {
        block.LinkType = 3;
        QByteArray report(2, '\0');
        report[0] = char(0x12);
        report[1] = char(9);
        report += frame;
        mx4::UsbReport(host, State(), 0, reinterpret_cast<const uint8_t*>(report.constData()), int(report.size()));
    } else {
        feed(frame);
    }
    EXPECT_EQ(block.PollCmd, c.expected);
    EXPECT_NE(mx4::PollRequest(block.PollCmd, block.ReadAll), nullptr);
    // And the next tick sends that request at once.
    host.serialWrites.clear();
    host.usbSends.clear();
    block.CanSend = 1;
    TickSpec tick;
    tick.usb = c.usb;
    tick.poll = mx4::PollCommand(block.PollCmd, block.ReadAll);
    SuperviseTick(host, State(), tick);
    EXPECT_EQ(host.serialWrites.size() + host.usbSends.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Mx4, Liveness,
    ::testing::Values(StallCase{"RawCodeInReadAll", false, true, 0, 0x11, 0},
                      StallCase{"ZeroingAnswerInState9Serial", false, false, 9, 0x08, 1},
                      StallCase{"ZeroingAnswerInState10Serial", false, false, 10, 0x10, 1},
                      StallCase{"ZeroingAnswerInState6ReadAll", false, true, 6, 0x20, 0},
                      StallCase{"ZeroingAnswerInState9Usb", true, true, 9, 0x08, 0},
                      StallCase{"ZeroingAnswerInState10UsbPerChannel", true, false, 10, 0x08, 1}),
    [](const ::testing::TestParamInfo<StallCase>& i) { return std::string(i.param.name); });

} // namespace

namespace {

// When the serial link may hand its bytes over without waiting for the quiet gap.
TEST(WholeAnswer, EachProtocolKnowsWhenItsAnswerIsComplete) {
    DriverState st;
    auto ends = [&](int dev, const QByteArray& b) {
        return EndsWithWholeAnswer(*ProtocolFor(dev), st, reinterpret_cast<const uint8_t*>(b.constData()), b.size());
    };
    const QByteArray force = mx4Frame(0x01, 1.5f);
    EXPECT_TRUE(ends(1, force));
    EXPECT_TRUE(ends(1, hex(QStringLiteral("00 FD")) + force)); // noise before it
    EXPECT_TRUE(ends(1, force + force));
    EXPECT_TRUE(ends(1, QByteArray(300, char(0xFD)) + force)); // a long burst held
    EXPECT_FALSE(ends(1, force.left(8)));
    EXPECT_FALSE(ends(1, force + force.left(3))); // the next one has begun
    QByteArray badSum = force;
    badSum[8] = char(badSum[8] + 1);
    EXPECT_FALSE(ends(1, badSum));

    const QByteArray press = pressFrame(0, 12345);
    EXPECT_TRUE(ends(2, press));
    EXPECT_FALSE(ends(2, press.left(10)));
    QByteArray badEnd = press;
    badEnd[10] = 0;
    EXPECT_FALSE(ends(2, badEnd));

    // The MX8's answer is as long as the request sent asked for, whatever its own byte count says.
    st.LastTx = hex(QStringLiteral("01 03 00 0A 00 1E E5 C0")); // 30 registers: 60 data bytes
    QByteArray answer = hex(QStringLiteral("01 03 3C")) + QByteArray(60, '\0');
    const int crc = CalcModbusCRC(reinterpret_cast<const uint8_t*>(answer.constData()), answer.size(), 0,
                                  answer.size() - 1);
    answer.append(char(crc & 0xFF)).append(char(crc >> 8));
    EXPECT_TRUE(ends(3, answer));
    EXPECT_FALSE(ends(3, answer.left(64)));
    QByteArray shortCount = answer;
    shortCount[2] = char(0x08); // claims 8 bytes: not the answer to this request
    EXPECT_FALSE(ends(3, shortCount));
    st.LastTx = hex(MakeWriteFloatCmd(170, 500.0f));
    QByteArray written = st.LastTx.left(6);
    const int wcrc = CalcModbusCRC(reinterpret_cast<const uint8_t*>(written.constData()), 6, 0, 5);
    written.append(char(wcrc & 0xFF)).append(char(wcrc >> 8));
    EXPECT_TRUE(ends(3, written));
    EXPECT_FALSE(ends(3, answer)); // a read answer does not answer a write
}

} // namespace

namespace {

TEST_F(Proto, UsbCombinedAnswerAfterAChannelAnswerKeepsPolling) {
    // A displacement answer leaves NextPollCmd = 2, which the read-all table does not hold; the next
    // combined answer must not make it the poll state.
    block.LinkType = 3;
    block.ReadAll = 1;
    block.PollCmd = 0;
    block.NextPollCmd = 2;
    QByteArray report(2, '\0');
    report[0] = char(0x12);
    report[1] = char(27);
    report += mx4Frame(0x01, 1.0f) + mx4Frame(0x02, 2.0f) + mx4Frame(0x04, 3.0f);
    mx4::UsbReport(host, State(), 0, reinterpret_cast<const uint8_t*>(report.constData()), int(report.size()));
    EXPECT_EQ(State().ReadForce(), 1000.0f);
    EXPECT_EQ(block.PollCmd, 0);
    EXPECT_NE(mx4::PollRequest(block.PollCmd, true), nullptr);
}

} // namespace
