/*
 * Walks a HID report descriptor item by item and totals, per report id, the bits each Input,
 * Output and Feature main item declares, using the Report Size and Report Count globals in force.
 * Push and Pop save and restore those globals on a fixed stack. Long items are skipped whole, and
 * a truncated item stops the walk and clears complete. The largest total of each kind becomes a
 * byte length through lengthOf.
 */
#include "ReportDescriptor.h"

#include <algorithm>
#include <map>

namespace vux::hid {

namespace {
struct Globals {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};
constexpr int kMaxPushDepth = 16;
constexpr uint64_t kBitCap = uint64_t(kMaxReportLength) * 8;

int lengthOf(const std::map<uint32_t, uint64_t>& bits) {
    uint64_t most = 0;
    for (const auto& [id, n] : bits) most = std::max(most, n);
    if (most == 0) return 0;
    // For example 63 reports of 8 bits make 504 bits, so 63 data bytes plus 1 gives 64; the id
    // byte is added even when no Report ID item occurred.
    const uint64_t bytes = (most + 7) / 8 + 1; // data bytes plus the report id byte
    return int(std::min<uint64_t>(bytes, kMaxReportLength));
}
} // namespace

ReportLengths ParseReportDescriptor(const uint8_t* data, size_t size) {
    ReportLengths r;
    Globals g;
    Globals stack[kMaxPushDepth];
    int depth = 0;
    std::map<uint32_t, uint64_t> input, output, feature;
    size_t i = 0;
    while (i < size) {
        const uint8_t prefix = data[i];
        if (prefix == 0xFE) { // long item: size byte, tag byte, data
            if (i + 2 >= size) {
                r.complete = false;
                break;
            }
            const size_t len = data[i + 1];
            if (i + 3 + len > size) {
                r.complete = false;
                break;
            }
            i += 3 + len;
            continue;
        }
        // Size code 3 means four data bytes, and 0, 1 and 2 mean that many; the loop below reads
        // the value little-endian.
        const size_t len = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + len > size) {
            r.complete = false;
            break;
        }
        uint32_t value = 0;
        for (size_t k = 0; k < len; ++k) value |= uint32_t(data[i + 1 + k]) << (8 * k);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (type == 1) { // global
            switch (tag) {
            case 7: g.reportSize = value; break;
            case 9: g.reportCount = value; break;
            case 8:
                g.reportId = value;
                r.numbered = true;
                break;
            case 10:
                // A Push past kMaxPushDepth is dropped, and a Pop with nothing saved keeps the
                // current globals.
                if (depth < kMaxPushDepth) stack[depth++] = g;
                break;
            case 11:
                if (depth > 0) g = stack[--depth];
                break;
            default: break;
            }
        } else if (type == 0) { // main
            std::map<uint32_t, uint64_t>* target = tag == 8 ? &input : tag == 9 ? &output : tag == 11 ? &feature : nullptr;
            if (target) {
                // Main items before any Report ID item count under id 0; the sum saturates at
                // kBitCap, so lengthOf's cap is reached rather than wrapped.
                uint64_t& bits = (*target)[g.reportId];
                bits = std::min(kBitCap, bits + uint64_t(g.reportSize) * uint64_t(g.reportCount));
            }
        }
        i += 1 + len;
    }
    r.input = lengthOf(input);
    r.output = lengthOf(output);
    r.feature = lengthOf(feature);
    return r;
}

} // namespace vux::hid
