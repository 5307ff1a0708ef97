// Press over the serial line: each burst is one receive event searched for its first frame, between
// poll ticks and the exported switches. Header: a flags byte (bit 0 is ignored: serial only) and a
// poll-state byte.
#include "FuzzSupport.h"
#include "StreamOps.h"

#include "protocols/press/PressProtocol.h"

using namespace fuzzsupport;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    vux::TUIShareMem& b = FreshState(2);
    ApplyFlags(b, in.byte());
    ApplyPollStates(b, in.byte());
    b.LinkType = 1;
    FuzzHost host;
    RunStreamOps(
        in, host, [&](const uint8_t* p, qsizetype n) { vux::press::SerialReceive(host, vux::State(), p, n); },
        [&](uint8_t arg) { ExportCall(arg); });
    return 0;
}
