/*
 * Turns one controller answer into the timed writes that carry it. shapeAnswer draws from the
 * given generator in a fixed order: drop, checksum spoiling, truncation, leading junk, doubling
 * and splitting. Doubling sends two shaped copies of the same answer, and splitting cuts it into
 * pieces with short random pauses between them.
 */
#include "Misbehaviour.h"

#include <algorithm>

namespace vuxsim {

bool roll(QRandomGenerator& rng, double p) {
    if (!(p > 0)) return false;
    if (p >= 1) return true;
    return rng.generateDouble() < p;
}

QByteArray junk(QRandomGenerator& rng, int min, int max, char avoid) {
    // bounded's upper end is exclusive, hence max + 1; when min >= max exactly min bytes are made.
    const int n = min >= max ? min : int(rng.bounded(min, max + 1));
    QByteArray out;
    out.reserve(n);
    while (out.size() < n) {
        const char c = char(rng.bounded(256));
        if (c != avoid) out.append(c);
    }
    return out;
}

QList<Chunk> shapeAnswer(QByteArray answer, const Misbehaviour& m, QRandomGenerator& rng,
                         const std::function<QByteArray(QByteArray)>& corrupt, char avoid) {
    if (answer.isEmpty() || m.silent || roll(rng, m.drop)) return {};
    if (roll(rng, m.badChecksum) && corrupt) answer = corrupt(answer);
    // Keeps 1 to size - 1 bytes, so at least one byte is lost.
    if (answer.size() > 1 && roll(rng, m.half))
        answer.truncate(qsizetype(rng.bounded(1, int(answer.size()))));
    if (roll(rng, m.garbage)) answer.prepend(junk(rng, 1, 8, avoid));
    const int delay = qMax(0, m.delayMs);
    if (roll(rng, m.twice)) {
        // The same answer again, right behind the first (a controller that answers a request twice).
        QList<Chunk> once = shapeAnswer(answer, Misbehaviour{.split = m.split, .delayMs = m.delayMs}, rng, {}, avoid);
        QList<Chunk> again = shapeAnswer(answer, Misbehaviour{.split = m.split}, rng, {}, avoid);
        return once + again;
    }
    if (answer.size() > 1 && roll(rng, m.split)) {
        // Distinct cut points, in order: every piece holds at least one byte.
        const int pieces = int(rng.bounded(2, qMin(kMaxSplitPieces, int(answer.size())) + 1));
        QList<qsizetype> cuts;
        while (cuts.size() < pieces - 1) {
            const qsizetype at = qsizetype(rng.bounded(1, int(answer.size())));
            if (!cuts.contains(at)) cuts.append(at);
        }
        std::sort(cuts.begin(), cuts.end());
        QList<Chunk> out;
        qsizetype from = 0;
        for (qsizetype at : cuts) {
            // The first piece waits the turnaround; each later piece waits 0 to kSplitPauseMs
            // after the previous one.
            out.append(Chunk{out.isEmpty() ? delay : int(rng.bounded(kSplitPauseMs + 1)), answer.sliced(from, at - from)});
            from = at;
        }
        out.append(Chunk{int(rng.bounded(kSplitPauseMs + 1)), answer.sliced(from)});
        return out;
    }
    return {Chunk{delay, answer}};
}

} // namespace vuxsim
