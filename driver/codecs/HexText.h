#pragma once
// Hex texts and value codecs shared by the controller protocols: the decoders of answers given as text or
// as bytes, and hex text to and from bytes. Requests themselves are Commands (Command.h); the Modbus
// pieces are in ModbusRtu.h.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "ModbusRtu.h"

namespace vux {

// Low 8 bits of the sum of the byte pairs; -1 for an empty text or one that is not hex.
int CalcHexSum(const QString& text);
// Four bytes at character position p (counted from 1), first byte most significant. 0 for the all-ones
// and -infinity patterns, any NaN or infinity, and a text too short or not hex.
float HexToSingleBE(const QString& text, int p);
// Four bytes at position p, first byte least significant, rounded to one decimal (half to even).
// 0 for NaN, infinity, all-ones, and a text that cannot be decoded.
float HexToSingleLE(const QString& text, int p);
// Four bytes at position p as a signed 32-bit integer, first byte most significant; 0 when undecodable.
double HexToInt32BE(const QString& text, int p);
// The same three decoders on the four bytes themselves, as the answer handlers read their frames.
float SingleFromBE(const uint8_t* b);
float SingleFromLE(const uint8_t* b);
double Int32FromBE(const uint8_t* b);
// Lines joined with the trimmed separator.
QString JoinList(const QStringList& list, const QString& separator);
// The data-source string of a test-point database: entries separated by ";".
QString MakeConnStr(const QString& file, const QString& password);
// The file named by the "Data Source=" entry of such a string.
QString ConnStrDataSource(const QString& connStr);

// Blanks removed, two digits per byte; an odd last digit is ignored. nullopt when a pair is not hex.
std::optional<QByteArray> HexTextToBytes(const QString& text);
// Two upper-case hex digits per byte, separated by sep.
QString BytesToHexText(const uint8_t* data, qsizetype n, const QString& sep = QString());

} // namespace vux
