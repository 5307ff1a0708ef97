// The MX8 receive path on both links: what is stored, what counts as the answer, what is dropped.
#include "Mx8Fixture.h"

#include "core/ShareMem.h"
#include "core/Status.h"
#include "protocols/mx8/Mx8Protocol.h"
#include "protocols/Scanner.h"
#include "codecs/HexText.h"

#include <Calibration.h>
#include <Clock.h>

#include <cmath>
#include <limits>

using namespace vux;
using namespace mx8test;
using testsupport::RecordingHost;

namespace {

class Mx8Receive : public BlockTest {
protected:
    RecordingHost host;

    // Sends the request as the poll timer would, with an answer outstanding for a few ticks.
    void request(const QString& text, bool tcp) {
        pUIShareMem->LinkType = tcp ? 2 : 1;
        SendHexCmd(host, State(), text);
        pUIShareMem->NoReplyTicks = 5;
    }
    void feed(const QByteArray& bytes, bool tcp) {
        mx8::Receive(host, State(), reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(), tcp);
    }
    bool answered() const { return pUIShareMem->CanSend == 1 && pUIShareMem->NoReplyTicks == 0; }
};

// The poll block (registers 10..39, floats 5..19) with float i = 100 + i.
QVector<float> pollFloats(float raw8 = 108) {
    QVector<float> f;
    for (int i = 0; i < 15; ++i)
        f << float(100 + i);
    f[3] = raw8;
    return f;
}

const QString kPoll = mx8::PollCommand().text();

TEST_F(Mx8Receive, Table) {
    const QByteArray good = readAnswer(pollFloats());
    const QByteArray junk = testsupport::hex("00 7F 03 01 02 55");
    const struct {
        const char* what;
        bool tcp;
        QList<QByteArray> events;
        bool answered;
        bool stored;
    } cases[] = {
        {"whole answer, serial", false, {good}, true, true},
        {"whole answer, tcp", true, {good}, true, true},
        {"wrong CRC, serial", false, {badCrc(good)}, false, false},
        {"wrong CRC, tcp", true, {badCrc(good)}, false, false},
        {"wrong CRC high byte, serial", false, [&] { QByteArray b = good; b[b.size() - 1] = char(b[b.size() - 1] ^ 0x21); return QList<QByteArray>{b}; }(), false, false},
        {"wrong CRC then the answer in one event, serial", false, {badCrc(good) + good}, true, true},
        {"wrong CRC then the answer in one event, tcp", true, {badCrc(good) + good}, true, true},
        {"foreign station", false, {testsupport::hex("02") + good.mid(1)}, false, false},
        {"foreign function", true, {testsupport::hex("01 04") + good.mid(2)}, false, false},
        {"exception answer", false, {testsupport::hex("01 83 02 C0 F1")}, false, false},
        {"junk before the answer, serial", false, {junk + good}, true, true},
        {"junk before the answer, tcp", true, {junk + good}, true, true},
        {"split answer, serial: joined", false, {good.left(30), good.mid(30)}, true, true},
        {"byte by byte, serial", false, [&] { QList<QByteArray> e; for (char c : good) e << QByteArray(1, c); return e; }(), true, true},
        {"noise that looks like a long answer's head, then the answer", false, {testsupport::hex("01 03 F8") + good}, true, true},
        {"split answer, tcp: joined", true, {good.left(30), good.mid(30)}, true, true},
        {"split in the header, tcp", true, {good.left(2), good.mid(2)}, true, true},
        {"two answers in one event, serial", false, {good + good}, true, true},
        {"answer and the start of another, tcp", true, {good + good.left(9)}, true, true},
        {"byte count past the buffer, serial",
         false,
         {testsupport::hex("01 03 FF") + QByteArray(20, '\x11')},
         false,
         false},
        {"byte count past the buffer, then the answer, tcp",
         true,
         {testsupport::hex("01 03 FF") + QByteArray(20, '\x11'), good, QByteArray(200, '\0')},
         true,
         true},
        {"byte count 0, tcp", true, {testsupport::hex("01 03 00 20 F0") + good}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resetMx8Globals();
        pUIShareMem->CanSend = 1;
        request(kPoll, c.tcp);
        for (const QByteArray& e : c.events)
            feed(e, c.tcp);
        EXPECT_EQ(answered(), c.answered);
        EXPECT_EQ(State().fRegs[5], c.stored ? 100.0f : 0.0f);
        EXPECT_EQ(State().fRegs[19], c.stored ? 114.0f : 0.0f);
        EXPECT_GE(State().RxPos, 0);
        EXPECT_LE(State().RxPos, kRxBufSize);
    }
}

TEST_F(Mx8Receive, AnAnswerCutOffAndNeverFinishedCostsNothingButItself) {
    const QByteArray good = readAnswer(pollFloats());
    request(kPoll, false);
    feed(good.left(30), false);
    EXPECT_EQ(State().RxPos, 30); // kept for the rest
    EXPECT_FALSE(answered());
    // The rest never comes; the resent request's whole answer follows, and is taken.
    request(kPoll, false);
    feed(good, false);
    EXPECT_TRUE(answered());
    EXPECT_EQ(State().fRegs[5], 100.0f);
    EXPECT_EQ(State().RxPos, 0);
}

TEST_F(Mx8Receive, ConvertsAfterEveryReadAnswer) {
    // Force table of the worked example arrives with the start-up read of registers 72..131.
    State().fRegs[kRegRawLoad] = 31000;
    request(MakeReadCmd(72, 60), false);
    QVector<float> table(30, 0.0f);
    const float values[] = {0, 10, 50}, codes[] = {1000, 11000, 51000};
    for (int j = 0; j < 3; ++j) {
        table[j] = values[j];
        table[15 + j] = codes[j];
    }
    feed(readAnswer(table), false);
    ASSERT_TRUE(answered());
    EXPECT_EQ(State().fRegs[kRegLoadCode + 3], 51000.0f);
    EXPECT_EQ(State().ReadForce(), 30000.0f); // the new table at once

    // Then the poll: raw codes 6000 (force), 61000 and 0.
    request(kPoll, true);
    QVector<float> poll = pollFloats(6000);
    poll[5] = 20.4f; // displacement code, no table: 0 mm
    feed(readAnswer(poll), true);
    EXPECT_EQ(State().ReadForce(), 5000.0f);
    EXPECT_EQ(State().fPosi, 0.0f);
    EXPECT_EQ(host.stateText, QStringLiteral("6000_20_107"));
    ASSERT_FALSE(host.history.isEmpty());
    EXPECT_EQ(host.history.last(),
              QStringLiteral("接收————> ") + QString::fromLatin1(readAnswer(poll).toHex().toUpper()));
}

// A value that is no number (NaN, infinity, beyond ±3.4e38): over TCP nothing of the answer is stored,
// "万能机网口打开错误" is written and the socket closed; over the serial line that value is dropped (the
// register keeps what it held) with a status text, the rest is stored, and polling goes on.
TEST_F(Mx8Receive, ValuesThatAreNoNumbersAreNeverStored) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "serial");
        testsupport::TempRuntime rt;
        resetMx8Globals();
        host.socketCloses = 0;
        State().fRegs[5] = 55;
        State().fRegs[6] = 66;
        State().fRegs[7] = 77;
        QVector<float> f = pollFloats();
        f[0] = nan;
        f[1] = inf;
        f[2] = -3.40282e38f;
        request(kPoll, tcp);
        feed(readAnswer(f), tcp);
        EXPECT_EQ(State().fRegs[5], 55.0f);
        EXPECT_EQ(State().fRegs[6], 66.0f);
        EXPECT_EQ(State().fRegs[7], 77.0f);
        EXPECT_EQ(State().fRegs[8], tcp ? 0.0f : 108.0f);
        EXPECT_EQ(answered(), !tcp);
        EXPECT_EQ(host.socketCloses, tcp ? 1 : 0);
        const QString text = tcp ? QStringLiteral("万能机网口打开错误") : QStringLiteral("MX8万能机串口数据错误:非数或无穷大,未存入");
        EXPECT_EQ(ErrorStrText(), text);
        EXPECT_EQ(statusValue(rt, kErrorCodeKey), text);
        if (tcp) {
            EXPECT_EQ(statusValue(rt, kStateKey), QStringLiteral("连接失败"));
        }
    }
}

TEST_F(Mx8Receive, LateAnswerToAnotherRequestIsNotStored) {
    State().fRegs[97] = 7;
    request(MakeReadCmd(194, 60), true);
    // The answer to the poll sent before: 15 floats where 30 are awaited.
    feed(readAnswer(pollFloats()), true);
    EXPECT_EQ(State().fRegs[97], 7.0f);
    EXPECT_EQ(State().fRegs[5], 0.0f);
    EXPECT_FALSE(answered());
    // The awaited answer that follows is taken.
    QVector<float> table(30, 3.0f);
    feed(readAnswer(table), true);
    EXPECT_TRUE(answered());
    EXPECT_EQ(State().fRegs[97], 3.0f);
    EXPECT_EQ(State().fRegs[126], 3.0f);
    EXPECT_EQ(State().fRegs[127], 0.0f);
}

TEST_F(Mx8Receive, RegistersBeyondTheImageAreNotStored) {
    // Registers 686..705 would be floats 343..352; the image ends at 344.
    request(MakeReadCmd(686, 20), false);
    feed(readAnswer(QVector<float>(10, 9.0f)), false);
    EXPECT_EQ(State().fRegs[343], 0.0f);
    EXPECT_EQ(State().fRegs[344], 0.0f);
    EXPECT_FALSE(answered());
    EXPECT_EQ(State().RxPos, 0);
    // The last start-up read ends inside it.
    request(MakeReadCmd(682, 6), false);
    feed(readAnswer({1, 2, 3}), false);
    EXPECT_TRUE(answered());
    EXPECT_EQ(State().fRegs[341], 1.0f);
    EXPECT_EQ(State().fRegs[343], 3.0f);
}

// A write answer names the register written: a late answer to the write of 170 is no answer to the
// write of 190 that followed it.
TEST_F(Mx8Receive, AWriteAnswerMustNameTheRegisterWritten) {
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "serial");
        resetMx8Globals();
        request(MakeWriteFloatCmd(190, 1000), tcp);
        feed(writeAnswer(170), tcp);
        EXPECT_FALSE(answered());
        EXPECT_EQ(ErrorStrText(), QString::fromUtf8(kNotAwaitedText));
        feed(writeAnswer(190), tcp);
        EXPECT_TRUE(answered());
    }
}

// The answer to a resend of a request already answered comes too: it is dropped, and the next request
// (the same length of answer) is not sent until it came, so it can never take that answer's values.
TEST_F(Mx8Receive, TheDuplicateOfAResendIsDroppedAndHoldsTheNextRequest) {
    platform::ManualClock clock;
    platform::setClock(&clock);
    QVector<float> displacement(30), extension(30);
    for (int k = 0; k < 30; ++k) {
        displacement[k] = float(97 + k);
        extension[k] = float(219 + k);
    }
    request(MakeReadCmd(194, 60), false);
    clock.advance(200);
    request(MakeReadCmd(194, 60), false); // the resend, before the slow controller's first answer
    clock.advance(100);
    feed(readAnswer(displacement), false);
    EXPECT_TRUE(answered());
    EXPECT_EQ(State().fRegs[97], 97.0f);
    // Until the duplicate comes (or its time has passed) the next request waits.
    EXPECT_TRUE(HoldingForDuplicate(State(), clock.tickMs()));
    clock.advance(250);
    feed(readAnswer(displacement), false);
    // It came; a controller that answers every request twice may still bring more until its time.
    EXPECT_TRUE(HoldingForDuplicate(State(), clock.tickMs()));
    clock.advance(200);
    EXPECT_FALSE(HoldingForDuplicate(State(), clock.tickMs()));
    request(MakeReadCmd(438, 60), false);
    feed(readAnswer(extension), false);
    EXPECT_TRUE(answered());
    EXPECT_EQ(State().fRegs[219], 219.0f);
    EXPECT_EQ(State().fRegs[97], 97.0f);
    // A duplicate that never comes holds nothing beyond its time.
    request(MakeReadCmd(560, 60), false);
    request(MakeReadCmd(560, 60), false);
    feed(readAnswer(extension), false);
    EXPECT_TRUE(HoldingForDuplicate(State(), clock.tickMs()));
    EXPECT_FALSE(HoldingForDuplicate(State(), clock.tickMs() + 60000));
    platform::setClock(nullptr);
}

TEST_F(Mx8Receive, WriteAnswers) {
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "serial");
        resetMx8Globals();
        request(MakeWriteFloatCmd(170, 600), tcp);
        // A read answer is no answer to a write.
        feed(readAnswer(pollFloats()), tcp);
        EXPECT_FALSE(answered());
        feed(badCrc(writeAnswer(170)), tcp);
        EXPECT_FALSE(answered());
        EXPECT_EQ(State().RxPos, 0);
        const QByteArray w = writeAnswer(170);
        feed(w.left(5), tcp);
        EXPECT_EQ(State().RxPos, 5);
        EXPECT_FALSE(answered());
        feed(w.mid(5), tcp);
        EXPECT_TRUE(answered());
        EXPECT_EQ(State().RxPos, 0);
        EXPECT_EQ(State().fRegs[85], 0.0f);
        EXPECT_EQ(State().fRegs[5], 0.0f);
    }
}

TEST_F(Mx8Receive, ArbitraryBytesStayInBounds) {
    // A fixed pseudo-random stream with answer-like heads mixed in.
    uint32_t x = 12345;
    auto next = [&x] {
        x = x * 1103515245u + 12345u;
        return uint8_t(x >> 16);
    };
    for (bool tcp : {false, true}) {
        request(kPoll, tcp);
        for (int event = 0; event < 400; ++event) {
            QByteArray bytes;
            const int n = next() % 90;
            for (int i = 0; i < n; ++i)
                bytes.append(char(next() % 4 == 0 ? 0x01 : next() % 3 == 0 ? 0x03 : next()));
            feed(bytes, tcp);
            ASSERT_GE(State().RxPos, 0);
            ASSERT_LE(State().RxPos, kRxBufSize);
        }
        for (float v : State().fRegs)
            EXPECT_TRUE(std::isfinite(v));
    }
}

} // namespace
