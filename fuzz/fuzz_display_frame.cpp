// The digital display's line frames: bytes in pieces through the parser and the line decoder, the
// sample times through the timeline, and encoded samples read back.
#include "FuzzSupport.h"

#include <DisplayFrame.h>

#include <cmath>
#include <cstring>

using namespace fuzzsupport;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitOnce();
    return 0;
}

// Each op byte picks a step: 0xFF resets the parser and the timeline, 0xFE checks an
// encode-and-decode round trip of a sample, and any other value n feeds up to n further bytes as
// one piece to the line decoder and to the parser.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    display::FrameParser parser;
    display::SampleTimeline timeline;
    // These values carry over from one piece to the next, so the checks for rising times and
    // growing counters compare against earlier pieces.
    int lastTime = 0;
    quint64 lastFrames = 0, lastDropped = 0;
    while (!in.empty()) {
        const uint8_t op = in.byte();
        if (op == 0xFF) {
            parser.reset();
            timeline.reset();
            // The time check restarts with the new timeline, while the frame and dropped-line
            // counts are kept as they are.
            lastTime = 0;
            continue;
        }
        if (op == 0xFE) {
            // An encoded sample decodes to the same counter and to values within the last digit.
            display::Sample s{};
            // The counter is read as two 16-bit halves, high half first: bytes 00 01 00 02 give
            // 0x00010002 = 65538, and past the end of the input the halves read as zero.
            s.ms = quint32(in.u16()) << 16 | in.u16();
            uint32_t bits[3];
            for (uint32_t& b : bits) b = uint32_t(in.u16()) << 16 | in.u16();
            // Copying raw bits lets any float pattern reach encodeFrame, including NaN, infinities
            // and denormals.
            std::memcpy(&s.load, &bits[0], 4);
            std::memcpy(&s.position, &bits[1], 4);
            std::memcpy(&s.extension, &bits[2], 4);
            const QByteArray line = display::encodeFrame(s);
            Check(line.size() <= display::kMaxLineBytes, "an encoded line fits the parser's bound");
            const auto back = display::decodeLine(line);
            Check(back.has_value(), "an encoded line decodes");
            Check(back->ms == s.ms, "the counter reads back");
            for (auto [a, b] : {std::pair{s.load, back->load}, std::pair{s.position, back->position},
                                std::pair{s.extension, back->extension}}) {
                // Only finite values below 9e6 in magnitude are compared, with a tolerance of
                // 0.0005 plus a millionth of the value; for a = 1000 that allows 0.0015.
                if (std::isfinite(a) && std::fabs(a) < 9e6f)
                    Check(std::fabs(double(a) - double(b)) <= 0.0005 + std::fabs(a) * 1e-6, "value reads back");
            }
            continue;
        }
        const std::vector<uint8_t> piece = in.take(op);
        const QByteArrayView view(reinterpret_cast<const char*>(piece.data()), qsizetype(piece.size()));
        if (const auto one = display::decodeLine(view)) Check(std::isfinite(one->load), "decoded load finite");
        for (const display::Sample& s : parser.feed(view)) {
            Check(std::isfinite(s.load) && std::isfinite(s.position) && std::isfinite(s.extension),
                  "parsed values finite");
            // timeFor may give no time for a counter, and only the times it does give must rise.
            if (const auto t = timeline.timeFor(s.ms)) {
                Check(*t > lastTime, "sample times strictly increase");
                lastTime = *t;
            }
        }
        const auto& c = parser.counters();
        Check(c.frames >= lastFrames && parser.droppedLines() >= lastDropped, "counters only grow");
        lastFrames = c.frames;
        lastDropped = parser.droppedLines();
    }
    return 0;
}
