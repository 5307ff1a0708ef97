/*
 * Binds each controller kind to its protocol functions in a fixed descriptor, hands out the right
 * one by DevType, and tells whether received bytes end with one whole, valid answer.
 */
#include "Protocol.h"

#include "../codecs/ModbusRtu.h"
#include "mx4/Mx4Protocol.h"
#include "mx8/Mx8Protocol.h"
#include "press/PressProtocol.h"

namespace vux {

namespace {
// MX8 polls with the same request whatever the block says.
Command mx8Poll(const TUIShareMem&) {
    return mx8::PollCommand();
}
CommandList noStartup() {
    return {};
}
// The press answers every request with a frame of the same length.
int pressAnswer(const uint8_t*, qsizetype) {
    return press::kFrameLen;
}
int mx4Length(const DriverState&) {
    return mx4::kFrameLen;
}
int pressLength(const DriverState&) {
    return press::kFrameLen;
}

// Fields are positional, in the struct's order: the MX4 has no startup requests and a fixed answer
// length.
constexpr ProtocolDescriptor kMx4{Device::Mx4,        "MX4",           mx4::PacketSize,    mx4::PacketValid,
                                  mx4::AnswerFits,    mx4::HandleAnswer, mx4::UsbReport, mx4::PollCommandOf,
                                  noStartup,          mx4::AnswerLength, mx4Length};
constexpr ProtocolDescriptor kPress{Device::Press,       "press",            press::PacketSize,
                                    press::PacketValid,  press::AnswerFits,  press::HandleAnswer,
                                    press::UsbReport,    press::PollCommandOf, noStartup,
                                    pressAnswer,         pressLength};
// MX8 has no USB handler, and its answer length is worked out from the Modbus request.
constexpr ProtocolDescriptor kMx8{Device::Mx8,      "MX8",           mx8::PacketSize, mx8::PacketValid,
                                  mx8::AnswerFits,  mx8::HandleAnswer, nullptr,       mx8Poll,
                                  mx8::StartupReads, ModbusAnswerLength, mx8::PacketLength};
} // namespace

const ProtocolDescriptor* ProtocolFor(int devType) {
    switch (devType) {
    case int(Device::Mx4):
        return &kMx4;
    case int(Device::Press):
        return &kPress;
    case int(Device::Mx8):
        return &kMx8;
    default:
        return nullptr;
    }
}

bool EndsWithWholeAnswer(const ProtocolDescriptor& p, const DriverState& st, const uint8_t* buf,
                         qsizetype n) {
    // A burst held for long is not scanned again from its start on every arrival.
    if (const int len = p.packet_length ? p.packet_length(st) : 0; len > 0) {
        if (n < len) return false;
        const uint8_t* tail = buf + (n - len);
        return p.packet_size(st, tail, len) == len && p.packet_valid(st, tail, len);
    }
    // Otherwise the first start whose answer length exactly reaches the end decides; its validity
    // is the result, and later starts are not tried.
    for (qsizetype i = 0; i < n; ++i) {
        const int len = p.packet_size(st, buf + i, n - i);
        if (len > 0 && len == n - i) return p.packet_valid(st, buf + i, len);
    }
    return false;
}

} // namespace vux
