#pragma once
// Pieces the MX8 tests share: a state block of their own, Modbus answers, calibration tables, the rows of
// ExpResult.mdb, and a controller on loopback TCP.
#include "TestSupport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QVector>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

#include <Clock.h>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace mx8test {

// The system clock, with the wall-clock time moved by a number of days that is this process's own. The
// state block is named after the time of Dll_Init, so two test programs that start the driver in the same
// second (ctest -j) would otherwise share one block.
class ProcessClock : public platform::Clock {
public:
    ProcessClock();
    ~ProcessClock() override;
    qint64 tickMs() const override;
    QDateTime now() const override;
};

// The commands in the order sent, a resent command counted once.
QStringList withoutRepeats(const QStringList& commands);

// A fresh state block for an MX8 (DevType 3) with the default test parameters, and every global the
// MX8 path uses cleared; unmapped again at the end of the test.
class BlockTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

void resetMx8Globals();

// A table of (value, code) points, point 1 first, into fRegs.
void setTable(int valueBase, int codeBase, const std::vector<std::pair<float, float>>& points);
// Force 0..100 kN on codes 0..100000 (1 code = 1 N), displacement 0..100 mm on codes 0..100000.
void setLinearTables();

// A read answer of station 1 with the floats, most significant byte first, and its CRC.
QByteArray readAnswer(const QVector<float>& floats);
// The same from raw data bytes (any byte count byte).
QByteArray readAnswerBytes(const QByteArray& data, int byteCount);
// A write answer (function 0x10) for the register.
QByteArray writeAnswer(uint16_t address);
// Frame with the CRC's low byte flipped.
QByteArray badCrc(QByteArray frame);

// ExpResult.mdb as the build made it, copied into the runtime folder.
void copyExpResult(const testsupport::TempRuntime& rt);

struct Row {
    QString sampleId;
    int dataNo = 0;
    double tick = 0, posi = 0, load = 0, others = 0; // others: the sum of the seven columns always 0
};
// The rows of DataList, by ID, read through a connection of the test's own.
std::vector<Row> readRows(const QString& dbPath);
// Runs a statement on the file through the test's own connection; false on failure.
bool execOn(const QString& dbPath, const QString& sql);

// [连接状态] of vuxsetup.ini.
QString statusValue(const testsupport::TempRuntime& rt, const QString& key);

// An MX8 on loopback TCP: answers reads from and writes into its image of 345 floats, and logs every
// request as upper-case hex without blanks.
class FakeMx8 : public QObject {
public:
    FakeMx8();
    quint16 port() const { return m_server.serverPort(); }
    QStringList requests;
    float regs[345] = {};
    bool silent = false;

private:
    void onData(QTcpSocket* s);
    QTcpServer m_server;
    QByteArray m_buf;
};

} // namespace mx8test
