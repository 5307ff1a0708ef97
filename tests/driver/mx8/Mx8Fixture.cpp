/*
 * Test support for the MX8 driver: a process-shifted clock, a fixture that maps a per-process
 * state block with fixed parameters, builders for Modbus answer frames with CRC, SQLite reads and
 * writes through short-lived named connections, and a fake controller on loopback TCP.
 * BlockTest::SetUp must map the block before any of its fields are written, and TearDown closes
 * the test-point store before unmapping it. The fake controller parses the requests it receives
 * and answers them from its own float image.
 */
#include "Mx8Fixture.h"

#include "DriverRuntime.h"
#include "core/ShareMem.h"
#include "core/Status.h"
#include "recording/Recorder.h"
#include "recording/TestPointStore.h"
#include "codecs/HexText.h"

#include <Calibration.h>
#include <IniFile.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QVariant>
#include <cstring>

namespace mx8test {

using namespace vux;

// Registers this object as the platform clock; the destructor sets it back to null, so the
// registration lasts only as long as the object.
ProcessClock::ProcessClock() {
    platform::setClock(this);
}
ProcessClock::~ProcessClock() {
    platform::setClock(nullptr);
}

qint64 ProcessClock::tickMs() const {
    // The timer is a function-local static started on the first call, so every ProcessClock shares
    // it and ticks count from that first call, not from construction.
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

QDateTime ProcessClock::now() const {
    // Shifts the date by pid modulo 100000 days; for example, pid 123456 moves it 23456 days
    // ahead.
    return QDateTime::currentDateTime().addDays(QCoreApplication::applicationPid() % 100000);
}

// Only adjacent repeats collapse, so A A B A becomes A B A.
QStringList withoutRepeats(const QStringList& commands) {
    QStringList out;
    for (const QString& c : commands)
        if (out.isEmpty() || out.last() != c) out << c;
    return out;
}

void resetMx8Globals() {
    State() = DriverState{};
    SetErrorStr(QString());
}

void BlockTest::SetUp() {
    resetMx8Globals();
    // The pid in the name keeps parallel test processes on separate blocks; a failed ASSERT leaves
    // SetUp before pUIShareMem is used.
    const MapResult m = MapBlock(QStringLiteral("vux_test_mx8_%1").arg(QCoreApplication::applicationPid()));
    ASSERT_TRUE(m.ok) << m.message.toStdString();
    TUIShareMem& b = *pUIShareMem;
    // The whole block is zeroed first, so every field not set below starts at 0.
    std::memset(&b, 0, sizeof b);
    b.DevType = 3;
    b.LinkType = 1;
    b.ComPort = 1;
    b.BaudRate = 9600;
    b.RWInterval = 150;
    b.TimeoutTicks = 60;
    b.CanSend = 1;
    b.CurveStart = 200;
    b.JudgeStartForce = 2000;
    b.EndForce = 2000;
    b.BreakPercent = 50;
    b.YieldRange1 = 50;
    b.YieldRange2 = 90;
    b.LastCmd = kLastCmdRef;
    b.slFuncList = kFuncListRef;
    b.ErrorStr = kErrorStrRef;
}

void BlockTest::TearDown() {
    CloseTestPointStore();
    UnmapBlock();
    resetMx8Globals();
}

// Register base+j holds point j for j = 1..kCalPointCount; with two points given, point 3 onward
// is written as 0, which clears any earlier table.
void setTable(int valueBase, int codeBase, const std::vector<std::pair<float, float>>& points) {
    for (int j = 1; j <= kCalPointCount; ++j) {
        const bool set = size_t(j) <= points.size();
        State().fRegs[valueBase + j] = set ? points[size_t(j - 1)].first : 0.0f;
        State().fRegs[codeBase + j] = set ? points[size_t(j - 1)].second : 0.0f;
    }
}

void setLinearTables() {
    setTable(kRegLoadValue, kRegLoadCode, {{0, 0}, {100, 100000}});
    setTable(kRegPosiValue, kRegPosiCode, {{0, 0}, {100, 100000}});
}

namespace {
void appendCrc(QByteArray& f) {
    // The CRC covers every byte so far and is appended low byte first.
    const int crc = CalcModbusCRC(reinterpret_cast<const uint8_t*>(f.constData()), f.size(), 0, f.size() - 1);
    f.append(char(crc & 0xFF)).append(char(crc >> 8));
}
} // namespace

QByteArray readAnswerBytes(const QByteArray& data, int byteCount) {
    QByteArray f;
    // byteCount is written as given, truncated to one byte and never checked against data, so
    // frames with inconsistent lengths can be built.
    f.append(char(0x01)).append(char(0x03)).append(char(byteCount));
    f.append(data);
    appendCrc(f);
    return f;
}

QByteArray readAnswer(const QVector<float>& floats) {
    QByteArray data;
    for (float v : floats) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        // Each float's bit pattern goes most significant byte first; for example, 1.0f becomes 3F
        // 80 00 00.
        data.append(char(u >> 24)).append(char(u >> 16)).append(char(u >> 8)).append(char(u));
    }
    return readAnswerBytes(data, int(data.size()));
}

QByteArray writeAnswer(uint16_t address) {
    QByteArray f;
    f.append(char(0x01)).append(char(0x10)).append(char(address >> 8)).append(char(address & 0xFF));
    // The answer echoes the address and a count of 2 registers, which is one float.
    f.append(char(0)).append(char(2));
    appendCrc(f);
    return f;
}

QByteArray badCrc(QByteArray frame) {
    // XOR with 0x5A always changes the byte, so the CRC can never match.
    frame[frame.size() - 2] = char(frame[frame.size() - 2] ^ 0x5A);
    return frame;
}

void copyExpResult(const testsupport::TempRuntime& rt) {
    const QString src = QStringLiteral(QUARNEL_RUNTIME_DIR) + QStringLiteral("/ExpResult.mdb");
    ASSERT_TRUE(QFile::exists(src)) << "the build makes " << src.toStdString();
    QFile::remove(rt.file(QStringLiteral("ExpResult.mdb")));
    ASSERT_TRUE(QFile::copy(src, rt.file(QStringLiteral("ExpResult.mdb"))));
    // Owner read/write is set so that the copy can be written even when the built source is
    // read-only.
    QFile(rt.file(QStringLiteral("ExpResult.mdb"))).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

namespace {
template <typename F> auto withConnection(const QString& path, F&& f) {
    // Each call gets a fresh connection name. The database handle sits in an inner scope so it is
    // gone before removeDatabase runs. If open fails, the result stays default-constructed: an
    // empty vector or false.
    static int n = 0;
    const QString name = QStringLiteral("mx8test_%1").arg(++n);
    decltype(f(std::declval<QSqlDatabase&>())) result{};
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) result = f(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}
} // namespace

std::vector<Row> readRows(const QString& dbPath) {
    return withConnection(dbPath, [](QSqlDatabase& db) {
        std::vector<Row> rows;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("select SampleID, DataNo, TickCount, PosiValue, LoadValue, ExtnValue + "
                                   "ExpdValue + ExpdValue1 + ExpdValue2 + PressValue + PressValue1 + "
                                   "PressValue2 from DataList order by ID")))
            return rows;
        while (q.next())
            rows.push_back({q.value(0).toString(), q.value(1).toInt(), q.value(2).toDouble(),
                            q.value(3).toDouble(), q.value(4).toDouble(), q.value(5).toDouble()});
        return rows;
    });
}

bool execOn(const QString& dbPath, const QString& sql) {
    return withConnection(dbPath, [&](QSqlDatabase& db) {
        QSqlQuery q(db);
        return q.exec(sql);
    });
}

QString statusValue(const testsupport::TempRuntime& rt, const QString& key) {
    return platform::IniFile(rt.file(QStringLiteral("vuxsetup.ini")))
        .readString(kStatusSection, key, QString());
}

FakeMx8::FakeMx8() {
    // Port 0 lets the system pick a free port, which port() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            // One receive buffer is shared, so it is cleared for each new connection.
            m_buf.clear();
            QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s); });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

void FakeMx8::onData(QTcpSocket* s) {
    m_buf += s->readAll();
    // A read request is 8 bytes and a 0x10 write is 13. Requests are not CRC-checked, any other
    // function code is taken as 8 bytes and gets no answer, and every request is logged even when
    // silent.
    while (m_buf.size() >= 8) {
        const int fn = quint8(m_buf[1]);
        const int len = fn == 0x10 ? 13 : 8;
        if (m_buf.size() < len) return;
        const QByteArray req = m_buf.left(len);
        m_buf.remove(0, len);
        requests << QString::fromLatin1(req.toHex().toUpper());
        if (silent) continue;
        const int addr = quint8(req[2]) << 8 | quint8(req[3]);
        if (fn == 0x03) {
            const int count = quint8(req[4]) << 8 | quint8(req[5]);
            QVector<float> out;
            // The register address is halved to a float index; address 20 with count 30 gives
            // floats 10..24, and the range is cut off at 345.
            for (int k = addr / 2; k < addr / 2 + count / 2 && k < 345; ++k)
                out << regs[k];
            s->write(readAnswer(out));
        } else if (fn == 0x10) {
            // Bytes 7..10 are the float after the header 01 10, address, count 00 02 and byte
            // count.
            uint32_t u = uint32_t(quint8(req[7])) << 24 | uint32_t(quint8(req[8])) << 16 |
                         uint32_t(quint8(req[9])) << 8 | quint8(req[10]);
            float v;
            std::memcpy(&v, &u, 4);
            if (addr / 2 < 345) regs[addr / 2] = v;
            s->write(writeAnswer(uint16_t(addr)));
        }
    }
}

} // namespace mx8test
