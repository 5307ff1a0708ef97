#pragma once
// Texts of values shared by the windows: the one text form of a force, the digest texts stored
// beside institution rows and specimen results, and the parse of an operator's integer.
#include <QString>

// "%5.1f" from 100 kN up, "%5.2f" from 10 kN up, "%5.3f" below; the format is chosen by the
// magnitude before rounding, so 99.999 gives "100.00". Always "." as the decimal separator.
QString FormatForce(double x);
// A force as it is stored and plotted: the number FormatForce shows, parsed back.
double StoredForce(double kN);

// Keccak-512 as first published (padding 0x01) of the UTF-8 bytes, 128 lower-case hex digits.
QString Sha3Digest(const QString& text);
// SHA-512 of the UTF-8 bytes, 128 lower-case hex digits.
QString Sha512Digest(const QString& text);

// An integer typed by the operator: decimal or "0x" hexadecimal, blanks around it allowed.
bool ParseIntegerText(const QString& text, int& out);
// "“abc”不是有效的整数值": the report of a text that is not an integer.
QString InvalidIntegerMessage(const QString& text);
// "“abc”不是有效的浮点数值": the report of a text that is not a number.
QString InvalidFloatMessage(const QString& text);
// "“abc”不是有效的日期": the report of a text that is not a date.
QString InvalidDateMessage(const QString& text);
