#include "Misbehaviour.h"

namespace vuxsim {

bool roll(QRandomGenerator& rng, double p) {
    if (!(p > 0)) return false;
    if (p >= 1) return true;
    return rng.generateDouble() < p;
}

QByteArray junk(QRandomGenerator& rng, int min, int max, char avoid) {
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
    if (answer.size() > 1 && roll(rng, m.half))
        answer.truncate(qsizetype(rng.bounded(1, int(answer.size()))));
    if (roll(rng, m.garbage)) answer.prepend(junk(rng, 1, 8, avoid));
    const int delay = qMax(0, m.delayMs);
    if (answer.size() > 1 && roll(rng, m.split)) {
        const qsizetype at = qsizetype(rng.bounded(1, int(answer.size())));
        return {Chunk{delay, answer.first(at)}, Chunk{kSplitPauseMs, answer.sliced(at)}};
    }
    return {Chunk{delay, answer}};
}

} // namespace vuxsim
