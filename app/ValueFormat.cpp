/*
 * Formats forces for display and storage, digests text to hex, parses integers typed by the
 * operator and builds the messages for invalid values.
 */
#include "ValueFormat.h"

#include "IniFile.h"

#include <QCryptographicHash>
#include <cmath>
#include <limits>

QString FormatForce(double x) {
    const double m = std::fabs(x);
    // The format follows the magnitude, so negative forces get the same precision as positive
    // ones; for example, 1.5 gives "1.500".
    if (m >= 100) return QString::asprintf("%5.1f", x);
    if (m >= 10) return QString::asprintf("%5.2f", x);
    return QString::asprintf("%5.3f", x);
}

QString Sha3Digest(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Keccak_512).toHex());
}

QString Sha512Digest(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha512).toHex());
}

bool ParseIntegerText(const QString& text, int& out) {
    qint64 v = 0;
    if (!platform::IniFile::parseInteger(text, v)) return false;
    // Values outside the int range are refused rather than truncated; 3000000000 parses as a
    // 64-bit value and then fails here.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    out = int(v);
    return true;
}

QString InvalidIntegerMessage(const QString& text) {
    return QStringLiteral("“") + text + QStringLiteral("”不是有效的整数值");
}

QString InvalidFloatMessage(const QString& text) {
    return QStringLiteral("“") + text + QStringLiteral("”不是有效的浮点数值");
}

QString InvalidDateMessage(const QString& text) {
    return QStringLiteral("“") + text + QStringLiteral("”不是有效的日期");
}

double StoredForce(double kN) {
    // Rounds through the shown text, so the stored number equals what the panel showed; 12.3456 kN
    // is stored as 12.35.
    return FormatForce(kN).trimmed().toDouble();
}
