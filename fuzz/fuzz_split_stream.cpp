// The property of the split-stream test, with the input choosing the cuts: a conversation of the
// driver with vuxsim's model of a controller gives the same values in the same order whether its
// answers arrive whole or cut into the input's pieces with the input's noise between them.
// Header: the controller (byte % 3 + 1) and read-all (bit 2). Then per answer: a byte whose low
// nibble is the count of noise bytes that follow (bytes equal to the answer's start byte are moved
// off it), then piece sizes (1..255, 0 = the rest) until the answer is whole.
#include "FuzzSupport.h"
#include "SplitConversation.h"

using namespace fuzzsupport;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t head = in.byte();
    const int devType = head % 3 + 1;
    const bool readAll = (head & 4) != 0;
    constexpr int kExchanges = 24;
    const std::vector<convo::Snapshot> whole =
        convo::Run(devType, kExchanges, [](int, const QByteArray&) { return convo::Delivery{}; }, readAll);
    const char start = convo::startByte(devType);
    const std::vector<convo::Snapshot> split = convo::Run(
        devType, kExchanges,
        [&](int, const QByteArray& answer) {
            convo::Delivery d;
            for (int n = in.byte() & 15; n > 0; --n) {
                char c = char(in.byte());
                if (c == start) c = char(c ^ 0x40);
                d.noise.append(c);
            }
            for (qsizetype left = answer.size(); left > 0 && !in.empty();) {
                const int n = in.byte();
                const qsizetype piece = n == 0 ? left : qMin<qsizetype>(n, left);
                d.pieces << int(piece);
                d.pausesMs << 1;
                left -= piece;
            }
            return d;
        },
        readAll);
    Check(split.size() == whole.size(), "as many answers split as whole");
    for (size_t k = 0; k < whole.size() && k < split.size(); ++k)
        Check(split[k] == whole[k], "the same values in the same order, however the answers were cut");
    return 0;
}
