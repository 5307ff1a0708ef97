#pragma once
// The op codes the stream targets share. After the header (flags byte, and for the MX4 and the press a
// poll-state byte), each op byte says what happens next:
//   op & 3 == 0: a burst of (op >> 2) + 1 bytes arrives (1..64)
//   op & 3 == 1: a burst of ((op >> 2) & 3) * 256 + next byte + 1 bytes arrives (1..1024, so a whole
//                answer of any length, or more than the receive buffer holds)
//   op & 3 == 2: ((op >> 2) & 7) + 1 poll ticks
//   op & 3 == 3: the target's own op with the argument op >> 2
#include "FuzzSupport.h"

#include <functional>

namespace fuzzsupport {

inline void RunStreamOps(Input& in, FuzzHost& host,
                         const std::function<void(const uint8_t*, qsizetype)>& receive,
                         const std::function<void(uint8_t)>& own) {
    while (!in.empty()) {
        const uint8_t op = in.byte();
        switch (op & 3) {
        case 0:
        case 1: {
            const size_t n = (op & 3) == 0 ? size_t(op >> 2) + 1 : (size_t((op >> 2) & 3) << 8 | in.byte()) + 1;
            const std::vector<uint8_t> burst = in.take(n);
            if (burst.empty()) break;
            receive(burst.data(), qsizetype(burst.size()));
            break;
        }
        case 2:
            for (int k = ((op >> 2) & 7) + 1; k > 0; --k) {
                PollTick(host);
                CheckState();
            }
            break;
        default:
            own(uint8_t(op >> 2));
            break;
        }
        CheckState();
    }
}

} // namespace fuzzsupport
