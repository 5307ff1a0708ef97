// Press over USB: input reports through the report handler, between poll ticks and the exported
// switches (StartTest sets ReadFM, so the maximum force is polled too).
#include "FuzzSupport.h"
#include "UsbOps.h"

#include "protocols/press/PressProtocol.h"

using namespace fuzzsupport;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunUsbOps(2, data, size, [](FuzzHost& host, uint8_t id, const uint8_t* d, int n) {
        vux::press::UsbReport(host, vux::State(), id, d, n);
    });
    return 0;
}
