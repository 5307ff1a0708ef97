#pragma once
// Report lengths from a HID report descriptor. hidapi 0.13 does not tell the output report length,
// so it is read from the descriptor the kernel exposes for every hidraw node.
#include <cstddef>
#include <cstdint>

namespace vux::hid {

struct ReportLengths {
    bool numbered = false; // a Report ID item occurs
    // Longest report of each kind in bytes, the report id byte included; 0 when there is none.
    int input = 0;
    int output = 0;
    int feature = 0;
    bool complete = true; // false when the descriptor ended inside an item
};

// Walks the short and long items; never reads past size. Lengths are capped at kMaxReportLength.
ReportLengths ParseReportDescriptor(const uint8_t* data, size_t size);

constexpr int kMaxReportLength = 16385;

} // namespace vux::hid
