#pragma once
// The op codes of the USB report targets. Header: a flags byte (ApplyFlags; the link is USB), a
// poll-state byte (ApplyPollStates) and a byte whose bit 0 unchecks "交替读取". Then per op byte:
//   op < 0x80: an input report of op data bytes (0..127; more than 64 must be ignored)
//   op & 0xC0 == 0x80: (op & 7) + 1 poll ticks
//   op & 0xC0 == 0xC0: an exported switch
#include "FuzzSupport.h"

#include <functional>

namespace fuzzsupport {

inline void RunUsbOps(int devType, const uint8_t* data, size_t size,
                      const std::function<void(FuzzHost&, uint8_t, const uint8_t*, int)>& report) {
    Input in(data, size);
    vux::TUIShareMem& b = FreshState(devType);
    ApplyFlags(b, in.byte());
    ApplyPollStates(b, in.byte());
    b.LinkType = 3;
    FuzzHost host;
    host.charge = !(in.byte() & 1);
    while (!in.empty()) {
        const uint8_t op = in.byte();
        if (op < 0x80) {
            const std::vector<uint8_t> r = in.take(op);
            // The reader hands the data after the report id; an empty report still has its count.
            report(host, 0, r.empty() ? nullptr : r.data(), int(r.size()));
        } else if ((op & 0xC0) == 0x80) {
            for (int k = (op & 7) + 1; k > 0; --k) {
                PollTick(host);
                CheckState();
            }
        } else {
            ExportCall(op);
        }
        CheckState();
    }
}

} // namespace fuzzsupport
