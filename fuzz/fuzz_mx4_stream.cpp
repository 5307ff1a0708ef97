// MX4 over the serial line and TCP: bursts of bytes through the frame scanner, between poll ticks and
// the exported switches. Header: a flags byte (ApplyFlags) and a poll-state byte (ApplyPollStates).
#include "FuzzSupport.h"
#include "StreamOps.h"

#include "protocols/mx4/Mx4Protocol.h"

using namespace fuzzsupport;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    vux::TUIShareMem& b = FreshState(1);
    ApplyFlags(b, in.byte());
    ApplyPollStates(b, in.byte());
    FuzzHost host;
    RunStreamOps(
        in, host, [&](const uint8_t* p, qsizetype n) { vux::mx4::StreamReceive(host, vux::State(), p, n); },
        [&](uint8_t arg) {
            if (arg & 1)
                ExportCall(uint8_t(arg >> 1));
            else
                host.accept = !host.accept; // the port refuses writes from now on (or takes them again)
        });
    return 0;
}
