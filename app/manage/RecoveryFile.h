#pragma once
// The bytes of a recovery file: one finished test that is not stored yet (its sample row and
// specimen number, item, kind, peak and yield force, curve file stem, times and every curve point).
//
//   QUARNEL-UNSAVED-TEST <format version>\n
//   <SHA-256 of the rest, 64 lower-case hex digits>\n
//   <the test as a JSON object, UTF-8>
//
// The reader trusts nothing of it: the size is bounded before anything is read, the digest must
// match, every field is checked for its type and range.
#include "TestRun.h"

#include <QByteArray>
#include <QString>

namespace recovery {

inline constexpr int kFormatVersion = 1;
// Far above the longest test (five points a second for hours) and far below what would hurt.
inline constexpr qint64 kMaxFileBytes = qint64(64) << 20;
inline constexpr int kMaxPoints = 1000000;

QByteArray Encode(const TestRun& run);

enum class DecodeResult {
    Ok,
    NotOurs,      // no header of ours: not a recovery file
    OtherVersion, // written by a program version whose format this one does not know
    Damaged,      // cut short, changed or not whole
    BadContent,   // whole, but a field is missing or out of range
    TooLarge,
};
// Fills out (which must be fresh) from bytes; on failure *reason says why in the operator's words.
DecodeResult Decode(const QByteArray& bytes, TestRun& out, QString* reason = nullptr);

} // namespace recovery
