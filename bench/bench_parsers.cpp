// Parser throughput: answers per second through each protocol's receive handler, as the driver runs
// it (history lines built, values stored, the poll state moved on), without the links around it.
#include "BenchSupport.h"

#include "protocols/mx4/Mx4Protocol.h"
#include "protocols/mx8/Mx8Protocol.h"
#include "protocols/press/PressProtocol.h"
#include "codecs/HexText.h"
#include "protocols/Scanner.h"

#include <benchmark/benchmark.h>

using namespace benchsupport;
using namespace vux;

namespace {

// The pointer is valid only while the QByteArray lives and is not changed.
const uint8_t* bytes(const QByteArray& a) { return reinterpret_cast<const uint8_t*>(a.constData()); }

// The request each answer answers, noted as the send routine notes it: every answer is matched to its
// request, so the figures include the matching.
void ask(const QByteArray& answer) {
    // An answer that is not 9 bytes long, such as the 11-byte press frame, is noted as its own
    // request.
    QByteArray request = answer;
    if (request.size() == 9) {
        // A 9-byte answer becomes its request by zeroing bytes 3..7 and putting FD + 07 + cmd in
        // byte 8. For cmd 01 that is 0x105, and the char keeps 05.
        for (int k = 3; k < 8; ++k) request[k] = 0;
        request[8] = char(0xFD + 0x07 + uint8_t(answer[2]));
    }
    // Noted before each receive so that the handler finds a pending request for every answer, as
    // in the driver.
    NoteRequestSent(State(), request, 0);
}

// One answer per receive event, each after its request.
void Mx4Stream(benchmark::State& state, int linkType, bool shown = true) {
    FreshState(1, linkType);
    NullHost host;
    host.shown = shown;
    const QByteArray force = Mx4Answer(0x01, 1234.5f), posi = Mx4Answer(0x02, 15.0f);
    // odd flips on each iteration, so force and position answers alternate, starting with force.
    bool odd = false;
    for (auto _ : state) {
        const QByteArray& f = (odd = !odd) ? force : posi;
        ask(f);
        mx4::StreamReceive(host, State(), bytes(f), f.size());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("frames");
}
// Only the link type differs: 1 here, 2 for the TCP variant.
void BM_Mx4Serial(benchmark::State& s) { Mx4Stream(s, 1); }
void BM_Mx4Tcp(benchmark::State& s) { Mx4Stream(s, 2); }
BENCHMARK(BM_Mx4Serial);
BENCHMARK(BM_Mx4Tcp);
// The same with the monitor hidden and logging off: no history line is built.
void BM_Mx4SerialHidden(benchmark::State& s) {
    // shown false makes NullHost report that no history is wanted.
    Mx4Stream(s, 1, false);
}
BENCHMARK(BM_Mx4SerialHidden);
// An answer arriving byte by byte, as a 4800-baud line hands it over.
void BM_Mx4SerialByteByByte(benchmark::State& state) {
    FreshState(1, 1);
    NullHost host;
    host.shown = false;
    const QByteArray f = Mx4Answer(0x01, 1234.5f);
    for (auto _ : state) {
        ask(f);
        // Nine calls of one byte each per iteration, so the figure is per whole frame, not per
        // byte.
        for (qsizetype i = 0; i < f.size(); ++i) mx4::StreamReceive(host, State(), bytes(f) + i, 1);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("frames");
}
BENCHMARK(BM_Mx4SerialByteByByte);

void PressSerial(benchmark::State& state, bool shown) {
    FreshState(2, 1);
    NullHost host;
    host.shown = shown;
    // Channels 0 and 1 alternate, each value sent big-endian by PressAnswer.
    const QByteArray force = PressAnswer(0, 12345), peak = PressAnswer(1, 23456);
    bool odd = false;
    for (auto _ : state) {
        const QByteArray& f = (odd = !odd) ? force : peak;
        ask(f);
        press::SerialReceive(host, State(), bytes(f), f.size());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("frames");
}
void BM_PressSerial(benchmark::State& s) {
    PressSerial(s, true);
}
void BM_PressSerialHidden(benchmark::State& s) {
    PressSerial(s, false);
}
BENCHMARK(BM_PressSerial);
BENCHMARK(BM_PressSerialHidden);

// The poll answer (registers 10..39), converted through the calibration tables every time.
void Mx8Receive(benchmark::State& state, int linkType, bool shown = true) {
    FreshState(3, linkType);
    // The register image needs the tables, since every answer is converted through them.
    FillCalibration();
    NullHost host;
    host.shown = shown;
    const QByteArray poll = *mx8::PollCommand().lineBytes();
    // 15 floats fill the 30 registers of the poll answer; the entries not set stay zero.
    float regs[15] = {};
    regs[3] = 12345.0f;
    regs[5] = 4000.0f;
    regs[7] = 100.0f;
    const QByteArray answer = Mx8ReadAnswer(regs, 15);
    for (auto _ : state) {
        // The poll request is noted again on every iteration, so each answer has a request to
        // match.
        NoteRequestSent(State(), poll, 0);
        // The last argument is true only for link type 2, the TCP variant.
        mx8::Receive(host, State(), bytes(answer), answer.size(), linkType == 2);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("frames");
}
void BM_Mx8Serial(benchmark::State& s) { Mx8Receive(s, 1); }
void BM_Mx8Tcp(benchmark::State& s) { Mx8Receive(s, 2); }
BENCHMARK(BM_Mx8Serial);
BENCHMARK(BM_Mx8Tcp);
void BM_Mx8SerialHidden(benchmark::State& s) {
    Mx8Receive(s, 1, false);
}
BENCHMARK(BM_Mx8SerialHidden);

QByteArray usbData(const QByteArray& payload) {
    QByteArray r;
    // The payload length is a single byte placed after the leading byte, so a payload stays below
    // 256 bytes; three MX4 frames give 27.
    r.append(char(0x12)).append(char(payload.size())).append(payload);
    return r;
}

void BM_Mx4UsbPerChannel(benchmark::State& state) {
    FreshState(1, 3);
    NullHost host;
    const QByteArray force = usbData(Mx4Answer(0x01, 1234.5f)), posi = usbData(Mx4Answer(0x02, 15.0f));
    bool odd = false;
    for (auto _ : state) {
        const QByteArray& r = (odd = !odd) ? force : posi;
        // Every report arrives on channel 0.
        mx4::UsbReport(host, State(), 0, bytes(r), int(r.size()));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("reports");
}
BENCHMARK(BM_Mx4UsbPerChannel);

void BM_Mx4UsbReadAll(benchmark::State& state) {
    TUIShareMem& b = FreshState(1, 3);
    b.ReadAll = 1;
    // ReadAll is set with both poll commands zero, so one 27-byte report carries three answers
    // (commands 1, 2 and 4) back to back.
    b.PollCmd = b.NextPollCmd = 0;
    NullHost host;
    const QByteArray r = usbData(Mx4Answer(0x01, 1.5f) + Mx4Answer(0x02, 20.0f) + Mx4Answer(0x04, 1.0f));
    for (auto _ : state) mx4::UsbReport(host, State(), 0, bytes(r), int(r.size()));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("reports");
}
BENCHMARK(BM_Mx4UsbReadAll);

void BM_PressUsb(benchmark::State& state) {
    FreshState(2, 3);
    NullHost host;
    const QByteArray r = usbData(PressAnswer(0, 12345));
    for (auto _ : state) press::UsbReport(host, State(), 0, bytes(r), int(r.size()));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("reports");
}
BENCHMARK(BM_PressUsb);

// The codecs the handlers lean on.
void BM_HexToSingleLE(benchmark::State& state) {
    // 18 hex digits, that is the 9 bytes of one MX4 frame.
    const QString text = QStringLiteral("FD070100CDCC8C3F00");
    for (auto _ : state) benchmark::DoNotOptimize(HexToSingleLE(text, 9));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HexToSingleLE);

void BM_CalcHexSum(benchmark::State& state) {
    const QString text = QStringLiteral("FD 07 E2 00 00 00 00 00");
    for (auto _ : state) benchmark::DoNotOptimize(CalcHexSum(text));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CalcHexSum);

void BM_CalcModbusCRC(benchmark::State& state) {
    float regs[30] = {};
    // 30 zero floats give 3 header bytes, 120 data bytes and 2 CRC bytes: 125 in all.
    const QByteArray answer = Mx8ReadAnswer(regs, 30);
    for (auto _ : state) benchmark::DoNotOptimize(CalcModbusCRC(bytes(answer), answer.size(), 0, answer.size() - 3));
    // Counted without the 2 CRC bytes: 123 per iteration.
    state.SetBytesProcessed(state.iterations() * (answer.size() - 2));
}
BENCHMARK(BM_CalcModbusCRC);

} // namespace

BENCHMARK_MAIN();
