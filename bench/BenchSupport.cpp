/*
 * Builds what the protocol benchmarks feed the handlers: a shared-memory block reset to a known
 * start, answer frames laid out byte by byte as each controller sends them, and calibration tables
 * in the register image. FreshState points pUIShareMem at one static block and resets State(), so
 * each benchmark calling it first starts clean. It returns the block for callers to change
 * further.
 */
#include "BenchSupport.h"

#include "core/DriverState.h"
#include "codecs/HexText.h"

#include <Calibration.h>

#include <cstring>

namespace benchsupport {

using namespace vux;

namespace {
// The only block; every FreshState call zeroes and reuses it, so a second call wipes the state of
// the first.
TUIShareMem g_block;
}

TUIShareMem& FreshState(int devType, int linkType) {
    std::memset(&g_block, 0, sizeof g_block);
    pUIShareMem = &g_block;
    g_block.DevType = devType;
    g_block.LinkType = linkType;
    g_block.RWInterval = 150;
    g_block.TimeoutTicks = 60;
    g_block.LastCmd = kLastCmdRef;
    g_block.slFuncList = kFuncListRef;
    g_block.ErrorStr = kErrorStrRef;
    g_block.PollCmd = 1;
    g_block.NextPollCmd = 2;
    g_block.CanSend = 1;
    g_block.UsbChannel = 1;
    State() = DriverState{};
    return g_block;
}

QByteArray Mx4Answer(uint8_t cmd, float value) {
    QByteArray f(9, '\0');
    f[0] = char(0xFD);
    f[1] = 0x07;
    f[2] = char(cmd);
    // Byte 3 stays zero from the constructor.
    std::memcpy(f.data() + 4, &value, 4); // little-endian machine, as the frame wants
    unsigned sum = 0;
    // The checksum in byte 8 is the low byte of the sum of bytes 0..7.
    for (int i = 0; i < 8; ++i) sum += uint8_t(f[i]);
    f[8] = char(sum & 0xFF);
    return f;
}

QByteArray PressAnswer(uint8_t channel, int32_t value) {
    const uint32_t u = uint32_t(value);
    // Eleven bytes: channel at 4, a 4 at 5, the value big-endian in 6..9; for example 12345 gives
    // 00 00 30 39.
    const char f[11] = {char(0xA5), 0, 0, 0, char(channel), 4, char(u >> 24), char(u >> 16), char(u >> 8),
                        char(u), 0x5A};
    return QByteArray(f, 11);
}

QByteArray Mx8ReadAnswer(const float* values, int count) {
    QByteArray f;
    // The count byte is four per float, so 15 floats give 60.
    f.append(char(0x01)).append(char(0x03)).append(char(4 * count));
    for (int i = 0; i < count; ++i) {
        uint32_t u;
        std::memcpy(&u, &values[i], 4);
        f.append(char(u >> 24)).append(char(u >> 16)).append(char(u >> 8)).append(char(u));
    }
    const int crc = CalcModbusCRC(reinterpret_cast<const uint8_t*>(f.constData()), f.size(), 0, f.size() - 1);
    // The CRC of the bytes built so far goes on low byte first.
    f.append(char(crc & 0xFF)).append(char(crc >> 8));
    return f;
}

void FillCalibration() {
    std::memset(State().fRegs, 0, sizeof State().fRegs);
    // Only entries 1..5 of each table are set; entry 0 stays zero from the memset. j = 3 gives 100
    // kN at code 20000, that is 50 kN per 10000 codes.
    for (int j = 1; j <= 5; ++j) {
        State().fRegs[kRegLoadValue + j] = float(j - 1) * 50.0f; // kN
        State().fRegs[kRegLoadCode + j] = float(j - 1) * 10000.0f;
        State().fRegs[kRegPosiValue + j] = float(j - 1) * 100.0f;
        State().fRegs[kRegPosiCode + j] = float(j - 1) * 8000.0f;
        State().fRegs[kRegExtn1Value + j] = float(j - 1) * 5.0f;
        State().fRegs[kRegExtn1Code + j] = float(j - 1) * 4000.0f;
    }
}

} // namespace benchsupport
