// The links on real endpoints: the serial link's bursts on a pseudo-terminal, the TCP link on loopback.
#include "LinkedPty.h"
#include "TestSupport.h"
#include "core/DriverState.h"
#include "links/SerialLink.h"
#include "links/TcpLink.h"
#include "protocols/Protocol.h"
#include "codecs/ModbusRtu.h"
#include "core/DriverHost.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace vux;

namespace {

// The link hands a burst over when it ends with a whole answer of the controller, as the session sets it.
void checkAnswersOf(SerialLink& link, const ProtocolDescriptor& p, const DriverState& st) {
    link.setAnswerCheck([&p, &st](const QByteArray& b) {
        return EndsWithWholeAnswer(p, st, reinterpret_cast<const uint8_t*>(b.constData()), b.size());
    });
}

// A read answer of station 1 with `count` registers of data, and its CRC.
QByteArray hexAnswer(int count) {
    QByteArray a;
    a.append(char(0x01)).append(char(0x03)).append(char(2 * count));
    for (int i = 0; i < 2 * count; ++i) a.append(char(i * 37 + 11));
    const int crc = CalcModbusCRC(reinterpret_cast<const uint8_t*>(a.constData()), a.size(), 0, a.size() - 1);
    a.append(char(crc & 0xFF)).append(char(crc >> 8));
    return a;
}

TEST(SerialLinkBursts, QuietGapJoinsChunksAndAChatteringLineStillDelivers) {
    QTemporaryDir dir;
    testsupport::LinkedPty pty(dir.path(), 4);
    ASSERT_TRUE(pty.ok());
    SerialLink link(QStringLiteral("Comm_test"));
    QString error;
    ASSERT_TRUE(link.open(4, 9600, dir.path(), &error)) << error.toStdString();
    QList<QByteArray> bursts;
    QObject::connect(&link, &SerialLink::bytesReceived, [&](const QByteArray& b) { bursts << b; });

    // One answer written in two pieces with a pause far shorter than the gap arrives as one burst (the
    // gap is long here, so a busy machine cannot make the pause look like a quiet line).
    link.setGapMs(3000);
    pty.write(QByteArray("\xFD\x07\x01\x00", 4));
    testsupport::pump(20);
    pty.write(QByteArray("\x00\x00\x00\x00\x05", 5));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !bursts.isEmpty(); }, 15000));
    EXPECT_EQ(bursts.first().size(), 9);

    // A line that never falls quiet for the gap still hands over its bytes, well before the size bound:
    // bytes every 30 ms against a gap of 100 ms, until three bursts came.
    link.setGapMs(kReadIntervalGapMs);
    bursts.clear();
    QElapsedTimer t;
    t.start();
    while (bursts.size() < 3 && t.elapsed() < 30000) {
        pty.write(QByteArray(9, '\x11'));
        testsupport::pump(30);
    }
    EXPECT_GE(bursts.size(), 3);
    for (const QByteArray& b : bursts) EXPECT_LE(b.size(), kMaxBurstBytes);
}

// A long answer at a low baud rate is never cut for age: the link may hold a burst for the time the
// awaited answer takes on the line (the MX8's 125-byte start-up answer: 260 ms at 4800 baud, more than
// the two gaps a burst was held at most before), and it comes out whole once its last byte is in.
// (On a byte-paced line: RealLine.Mx8StartsUpAt4800BaudBytePaced.)
TEST(SerialLinkBursts, ALongAnswerAtALowBaudRateComesWhole) {
    QTemporaryDir dir;
    testsupport::LinkedPty pty(dir.path(), 6);
    ASSERT_TRUE(pty.ok());
    SerialLink link(QStringLiteral("Comm_test"));
    QString error;
    ASSERT_TRUE(link.open(6, 4800, dir.path(), &error)) << error.toStdString();
    DriverState st;
    st.LastTx = ReadRequest(72, 60);
    checkAnswersOf(link, *ProtocolFor(3), st);
    EXPECT_EQ(link.maxBurstAgeMs(), 2 * kReadIntervalGapMs); // nothing awaited yet
    link.expectAnswer(125);
    EXPECT_EQ(link.maxBurstAgeMs(), kReadIntervalGapMs + int(std::ceil(WithMarginMs(LineMs(125, 4800)))));
    QList<QByteArray> bursts;
    QObject::connect(&link, &SerialLink::bytesReceived, [&](const QByteArray& b) { bursts << b; });
    QByteArray answer = hexAnswer(60);
    ASSERT_GT(LineMs(answer.size(), 4800), 2.0 * kReadIntervalGapMs);
    EXPECT_GT(link.maxBurstAgeMs(), int(LineMs(answer.size(), 4800)) + kReadIntervalGapMs);
    pty.write(answer.left(70));
    pty.write(answer.mid(70));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !bursts.isEmpty(); }, 15000));
    EXPECT_EQ(bursts.first(), answer);
}

TEST(SerialLinkBursts, AWholeAnswerGoesAtOnceAnythingElseWaitsForTheGap) {
    QTemporaryDir dir;
    testsupport::LinkedPty pty(dir.path(), 5);
    ASSERT_TRUE(pty.ok());
    SerialLink link(QStringLiteral("Comm_test"));
    QString error;
    ASSERT_TRUE(link.open(5, 9600, dir.path(), &error)) << error.toStdString();
    // A gap far longer than any wait below: a burst that comes early came through the answer check.
    link.setGapMs(4000);
    DriverState st;
    checkAnswersOf(link, *ProtocolFor(1), st);
    QList<QByteArray> bursts;
    QObject::connect(&link, &SerialLink::bytesReceived, [&](const QByteArray& b) { bursts << b; });

    // Noise, then an answer split in two: handed over when its last byte is in, noise and all.
    pty.write(QByteArray("\x00\xFD", 2));
    pty.write(QByteArray("\xFD\x07\x01\x00", 4));
    testsupport::pump(50);
    EXPECT_TRUE(bursts.isEmpty());
    pty.write(QByteArray("\x00\x00\x00\x00\x05", 5));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !bursts.isEmpty(); }, 2000));
    EXPECT_EQ(bursts.first(), QByteArray("\x00\xFD\xFD\x07\x01\x00\x00\x00\x00\x00\x05", 11));

    // A frame with a wrong checksum is no whole answer: it waits for the gap.
    bursts.clear();
    pty.write(QByteArray("\xFD\x07\x01\x00\x00\x00\x00\x00\x06", 9));
    testsupport::pump(300);
    EXPECT_TRUE(bursts.isEmpty());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !bursts.isEmpty(); }, 8000));
    EXPECT_EQ(bursts.first().size(), 9);
}

// The far end counts as still sending while bytes wait in the link and for 3.5 characters' time after
// the last one (at 1200 baud 29.2 ms): a whole answer handed over at once is no end of the line's
// traffic, since a copy may follow right behind it.
TEST(SerialLinkBursts, ReceivingUntilTheSilenceAfterTheLastByte) {
    QTemporaryDir dir;
    testsupport::LinkedPty pty(dir.path(), 5);
    ASSERT_TRUE(pty.ok());
    SerialLink link(QStringLiteral("Comm_test"));
    QString error;
    ASSERT_TRUE(link.open(5, 1200, dir.path(), &error)) << error.toStdString();
    link.setGapMs(4000);
    DriverState st;
    checkAnswersOf(link, *ProtocolFor(1), st);
    EXPECT_FALSE(link.receiving());
    int bursts = 0;
    bool receivingAtTheAnswer = false;
    double silenceLeft = 0;
    QObject::connect(&link, &SerialLink::bytesReceived, [&](const QByteArray&) {
        ++bursts;
        receivingAtTheAnswer = link.receiving();
        silenceLeft = link.silenceLeftMs();
    });
    pty.write(QByteArray("\xFD\x07\x01\x00\x00\x00\x00\x00\x05", 9));
    ASSERT_TRUE(testsupport::waitUntil([&] { return bursts == 1; }, 2000));
    EXPECT_TRUE(receivingAtTheAnswer);
    EXPECT_GT(silenceLeft, 0.0);
    EXPECT_LE(silenceLeft, 29.2);
    EXPECT_TRUE(testsupport::waitUntil([&] { return !link.receiving(); }, 2000));
    // Bytes that make no whole answer wait for the gap: the line is busy however long ago they came.
    const auto before = link.lastArrival();
    pty.write(QByteArray("\xFD\x07", 2));
    ASSERT_TRUE(testsupport::waitUntil([&] { return link.lastArrival() != before; }, 2000));
    testsupport::pump(100);
    EXPECT_LE(link.silenceLeftMs(), 0.0);
    EXPECT_TRUE(link.receiving());
    EXPECT_EQ(bursts, 1);
}

// What the controller sends comes out whole and in order, in pieces of at most 500 bytes; writes reach
// it; a refused connect is found later (as missing answers), not at the open.
TEST(TcpLinkPieces, ReadsInBoundedPiecesAndWrites) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    TcpLink link(QStringLiteral("CS_test"));
    EXPECT_EQ(link.kind(), LinkKind::Tcp);
    QString error;
    ASSERT_TRUE(link.open(QStringLiteral("127.0.0.1"), server.serverPort(), &error)) << error.toStdString();
    ASSERT_TRUE(testsupport::waitUntil([&] { return server.hasPendingConnections(); }, 5000));
    QTcpSocket* peer = server.nextPendingConnection();
    QList<QByteArray> pieces;
    QObject::connect(&link, &Link::bytesReceived, [&](const QByteArray& b) { pieces << b; });
    QByteArray sent;
    for (int i = 0; i < 1700; ++i) sent += char(i % 251);
    peer->write(sent);
    QByteArray got;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        got.clear();
        for (const QByteArray& p : pieces) got += p;
        return got.size() >= sent.size();
    }, 5000));
    EXPECT_EQ(got, sent);
    for (const QByteArray& p : pieces) EXPECT_LE(p.size(), kMaxSocketRead);
    EXPECT_TRUE(link.write(QByteArray("\x01\x03", 2)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return peer->bytesAvailable() >= 2; }, 5000));
    EXPECT_EQ(peer->readAll(), QByteArray("\x01\x03", 2));
    link.close();
    EXPECT_FALSE(link.isOpen());
    EXPECT_FALSE(link.write(QByteArray(1, 'x')));

    const quint16 refused = server.serverPort();
    server.close();
    EXPECT_TRUE(link.open(QStringLiteral("127.0.0.1"), refused, &error));
    EXPECT_TRUE(testsupport::waitUntil([&] { return !link.isOpen(); }, 5000));
}

} // namespace
