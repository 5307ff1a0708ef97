// MX4 over USB: input reports through the report handler, in per-channel and read-all mode (flags
// bit 1), between poll ticks and the exported switches.
#include "FuzzSupport.h"
#include "UsbOps.h"

#include "protocols/mx4/Mx4Protocol.h"

using namespace fuzzsupport;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunUsbOps(1, data, size, [](FuzzHost& host, uint8_t id, const uint8_t* d, int n) {
        vux::mx4::UsbReport(host, vux::State(), id, d, n);
    });
    return 0;
}
