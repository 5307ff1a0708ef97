#pragma once
// Faults a controller or its line can show, applied to each answer before it is written.
#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

#include <functional>

namespace vuxsim {

struct Misbehaviour {
    double garbage = 0;     // probability of junk bytes before an answer
    double badChecksum = 0; // probability of a spoilt checksum (CRC, end mark)
    double split = 0;       // probability of an answer in several writes with short pauses between
    double drop = 0;        // probability of no answer at all
    double half = 0;        // probability of only the first part of an answer, the rest never comes
    double twice = 0;       // probability of the same answer sent twice, one after the other
    int delayMs = 0;        // the controller's turnaround: every answer begins this late
    bool silent = false;    // nothing is answered
};

// A split answer leaves in 2 to kMaxSplitPieces writes with up to kSplitPauseMs between them, the way a
// serial-to-network converter or a USB adapter hands an answer on in pieces.
constexpr int kMaxSplitPieces = 4;
constexpr int kSplitPauseMs = 10;

struct Chunk {
    int delayMs = 0; // after the previous chunk (the first: after the request)
    QByteArray bytes;
};

// True with probability p; p <= 0 never and p >= 1 always, without drawing.
bool roll(QRandomGenerator& rng, double p);
// min..max random bytes, none equal to `avoid`.
QByteArray junk(QRandomGenerator& rng, int min, int max, char avoid);
// The writes that carry `answer` under the misbehaviours; empty when it is not sent.
QList<Chunk> shapeAnswer(QByteArray answer, const Misbehaviour& m, QRandomGenerator& rng,
                         const std::function<QByteArray(QByteArray)>& corrupt, char avoid);

} // namespace vuxsim
