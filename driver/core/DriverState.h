#pragma once
// Everything the driver keeps between two events, in one object with its start values. The runtime owns
// one and hands it to the protocol handlers beside the host; a reset is one assignment of a fresh object.
// The state block (ShareMem.h) stays where the configuration and the polling state live.
#include "../codecs/Command.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace vux {

constexpr int kRxBufSize = 304;
constexpr int kRegCount = 345;
constexpr int kTxBufSize = 512;

struct DriverState {
    // Newest values. Forces in N, displacement and extension in mm; the yield forces are -1 until known.
    float fLoadBuf[3] = {0, 0, 0}; // slots 1 and 2
    uint8_t LoadBufIdx = 1;        // the slot the next force goes to
    uint8_t bRefresh = 0;
    float fPosi = 0, fExtn = 0, fLoadSpeed = 0, fReL = -1, fReH = -1, fFM = 0;

    // Receive buffer that the serial and TCP handlers share.
    int32_t RxPos = 0;
    uint8_t RxBuf[kRxBufSize] = {};
    // Bytes of the last request sent over serial or TCP (the MX8 answer is checked against them).
    QByteArray LastTx;
    // The lengths a resend waits for, taken as a request goes out so the poll ticks do not work them out
    // again from the command's text: the request and its answer by the rule of the controller it went
    // to. They hold for that command under that rule only.
    struct SentLengths {
        Command cmd;
        int (*rule)(const uint8_t* request, qsizetype n) = nullptr;
        int request = 0;
        int answer = 0;
    } LastTxLengths;

    // Requests on the serial or TCP line whose answers are awaited, in the order sent (a resend is a
    // copy of its own). An answer is taken only for the request it fits; once it is taken, a copy sent
    // after it can still bring the same answer again, which is dropped (dup). Bounded: the oldest goes.
    struct Outstanding {
        QByteArray request;
        qint64 sentMs = 0;
        qint64 seq = 0;        // its place among everything sent
        int parts = 0;         // pieces of a longer answer taken so far (the MX4's combined read)
        qint64 answerBegan = 0; // the last seq sent when its first piece came (copies up to it are resends)
        bool dup = false;      // its request was answered already: what it brings is a duplicate
    };
    QList<Outstanding> InFlight;
    qint64 SendSeq = 0;
    // While a duplicate may still come, no new request goes out (its answer could not be told from the
    // duplicate) until this time (ms of the clock's tick count); 0: no hold.
    qint64 HoldUntilMs = 0;
    // A link opened again with an unanswered MX8 command: the next tick sends it at once.
    bool ResendDue = false;
    // The time-out text (GBK) that stands until an answer comes again; empty when none stands.
    QByteArray TimeoutShown;
    // Bytes the scanner rejected since its last summary line: how many, the first of them, when.
    struct RejectedBurst {
        qint64 count = 0;
        QByteArray head;
        qint64 firstMs = 0, lastMs = 0;
    } Rejected;

    // Texts and the command queue the block refers to by handle: the last command sent (resent while
    // it is not answered) and the commands that go before the regular polling.
    QString IPAddress;
    Command LastCmd;
    CommandList slFuncList;
    QByteArray ErrorStr; // GBK

    // The test state before its last change by an export or the recorder.
    int32_t PrevTestState = 0;
    // Monitor counters.
    int32_t CntSend = 0, CntRev = 0, Cnt01 = 0, Cnt12 = 0, Cnt99 = 0;

    // The MX8's holding registers as floats (float k = registers 2k and 2k+1).
    float fRegs[kRegCount] = {};

    // Recorder of the MX8 path: step (0 idle, 1 started, 2 waiting for the curve start, 3 recording, 4
    // recording after the start-judging force), DataNo of the next row, tick (ms) at the curve start,
    // time of the curve's first row (s).
    int32_t SaveStep = 0;
    int32_t PointNo = 0;
    int64_t StartTick = 0;
    double TimeBase = 0.2;
    // The driver's own evaluation of an MX8 test has run since the last StartTest.
    bool Mx8Evaluated = false;

    // Press over serial: which extra request followed the last force answer (3 maximum force, 2 rate).
    int PressLastExtra = 2;

    // Writes a force into the slot that is not the newest, then flips to it.
    void StoreForce(float v, bool refresh = true) {
        if (LoadBufIdx != 1 && LoadBufIdx != 2) LoadBufIdx = 1;
        fLoadBuf[LoadBufIdx] = v;
        LoadBufIdx = uint8_t(3 - LoadBufIdx);
        if (refresh) bRefresh = 1;
    }
    // The slot written last (R_Load); clears bRefresh.
    float ReadForce() {
        const int idx = (LoadBufIdx == 1 || LoadBufIdx == 2) ? 3 - LoadBufIdx : 1;
        bRefresh = 0;
        return fLoadBuf[idx];
    }
};

// The state of the running driver (the runtime's own).
DriverState& State();

} // namespace vux
