#pragma once
// What the driver knows of each controller's conversation, once per controller: how long an answer
// that starts at a byte is (packet_size), whether a whole one passes its checks (packet_valid), whether
// it answers a given request (answer_fits), the answer table that acts on it (packet_handle), the USB
// handler, the request of the poll state in force, the requests sent first after a link opens, and how
// long the answer to a request is. One receive loop (Scanner.h) serves the serial and TCP streams of
// every controller through these; the serial link asks the descriptor whether the bytes it holds end
// with a whole answer, and hands them over at once when they do.
#include "../codecs/Command.h"
#include "../core/Controllers.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdint>

namespace vux {

class DriverHost;
struct DriverState;
struct TUIShareMem;

// How a whole, valid answer relates to a request sent: it does not answer it, it is one piece of a
// longer answer (more pieces follow), or it completes the answer.
enum class AnswerFit { No, Part, Whole };

struct ProtocolDescriptor {
    Device device;
    const char* name;
    // Length of the answer that begins at buf (n bytes are there; the length may be larger: need more),
    // or 0 when no answer of this controller begins at buf.
    int (*packet_size)(const DriverState& st, const uint8_t* buf, qsizetype n);
    // A whole answer of that length passes the controller's checks (checksum, CRC, end byte).
    bool (*packet_valid)(const DriverState& st, const uint8_t* buf, int len);
    // Whether a whole valid answer answers the request; part: pieces of its answer taken before.
    AnswerFit (*answer_fits)(const uint8_t* request, qsizetype requestLen, const uint8_t* answer, int len,
                             int part);
    // Acts on one whole valid answer to the request it fits (tcp: it came over TCP).
    void (*packet_handle)(DriverHost& host, DriverState& st, const uint8_t* answer, int len,
                          const QByteArray& request, bool tcp);
    // One HID input report (data after the report id); null where the controller has no USB link.
    void (*usb_report)(DriverHost& host, DriverState& st, uint8_t reportId, const uint8_t* data, int size);
    // The poll request of the block's poll state (empty: the state sends nothing).
    Command (*poll)(const TUIShareMem& b);
    // The requests that go before the polling once the link is open (empty for most).
    CommandList (*startup)();
    // Bytes of the answer to a request (for the time the pair takes on the line).
    int (*answer_length)(const uint8_t* request, qsizetype n);
    // The one length packet_size gives wherever an answer begins, or 0 (or null) when it varies: then
    // only the tail of the bytes held can be a whole answer.
    int (*packet_length)(const DriverState& st) = nullptr;
};

// The descriptor of a controller kind (DevType 1..3), or null.
const ProtocolDescriptor* ProtocolFor(int devType);
inline const ProtocolDescriptor* ProtocolFor(Device d) {
    return ProtocolFor(int(d));
}

// True when the bytes end with a whole, valid answer of the protocol: nothing more is awaited.
bool EndsWithWholeAnswer(const ProtocolDescriptor& p, const DriverState& st, const uint8_t* buf, qsizetype n);

} // namespace vux
