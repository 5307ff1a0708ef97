// MX8 over the serial line and TCP: requests go out through the driver's own send routine (so the
// expected answer head and register address are the driver's), answers come back in bursts.
// Header: one flags byte (bit 0: TCP). The target's own op (argument a):
//   a & 1: an exported switch
//   else request (a >> 1) % 16: 0 the poll, 1..11 the start-up reads, 12 a float write, 13 a read of any
//   address and count (4 more input bytes), 14 a queued start-up sequence, 15 a poll tick burst of 20.
#include "FuzzSupport.h"
#include "StreamOps.h"

#include "protocols/mx8/Mx8Protocol.h"
#include "codecs/HexText.h"

#include <cstring>

using namespace fuzzsupport;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    vux::TUIShareMem& b = FreshState(3);
    ApplyFlags(b, in.byte());
    const bool tcp = b.LinkType == 2;
    const vux::CommandList startup = vux::mx8::StartupReads();
    FuzzHost host;
    RunStreamOps(
        in, host, [&](const uint8_t* p, qsizetype n) { vux::mx8::Receive(host, vux::State(), p, n, tcp); },
        [&](uint8_t arg) {
            if (arg & 1) {
                ExportCall(uint8_t(arg >> 1));
                return;
            }
            const int which = (arg >> 1) % 16;
            if (which == 0) {
                vux::SendHexCmd(host, vux::State(), vux::mx8::PollCommand());
            } else if (which <= 11) {
                vux::SendHexCmd(host, vux::State(), startup[which - 1]);
            } else if (which == 12) {
                const uint16_t address = in.u16();
                const uint32_t bits = uint32_t(in.u16()) << 16 | in.u16();
                float v;
                std::memcpy(&v, &bits, 4);
                vux::SendHexCmd(host, vux::State(), vux::Command(vux::WriteFloatRequest(address, v)));
            } else if (which == 13) {
                const uint16_t address = in.u16();
                vux::SendHexCmd(host, vux::State(), vux::Command(vux::ReadRequest(address, in.u16())));
            } else if (which == 14) {
                vux::State().slFuncList = startup;
            } else {
                for (int k = 0; k < 20; ++k) {
                    PollTick(host);
                    CheckState();
                }
            }
        });
    return 0;
}
