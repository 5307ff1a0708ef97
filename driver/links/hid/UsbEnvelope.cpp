/*
 * Builds the zero-filled output report of the USB envelope and formats report bytes as upper-case
 * hex history lines.
 */
#include "UsbEnvelope.h"

#include <QtGlobal>
#include <cstring>

namespace vux::hid {

QByteArray OutputReport(uint8_t channel, const QByteArray& bytes, qsizetype totalCount, int length) {
    QByteArray report(qMax(3, length), '\0');
    report[1] = char(channel);
    // Only the low byte of the count fits, so a count of 300 is sent as 44.
    report[2] = char(uint8_t(totalCount));
    // Copies no more than the command holds, the count names, or the report leaves after its three
    // head bytes: 100 bytes into a 64-byte report send 61.
    const qsizetype sent = qMin<qsizetype>(qMin(bytes.size(), totalCount), report.size() - 3);
    std::memcpy(report.data() + 3, bytes.constData(), size_t(sent));
    return report;
}

namespace {
void appendBytes(QString& s, const uint8_t* bytes, int count) {
    static const char digits[] = "0123456789ABCDEF";
    for (int k = 0; k < count; ++k) {
        s += QLatin1Char(digits[bytes[k] >> 4]);
        s += QLatin1Char(digits[bytes[k] & 15]);
        s += QLatin1Char(' ');
    }
}
} // namespace

QString ReportLine(const QString& prefix, const uint8_t* bytes, int count) {
    QString s;
    s.reserve(prefix.size() + 3 * qMax(0, count));
    s += prefix;
    appendBytes(s, bytes, count);
    return s;
}

QString InputLine(uint8_t reportId, const uint8_t* data, int count) {
    QString s;
    s.reserve(8 + 3 * (1 + qMax(0, count)));
    s += QStringLiteral("接收<-- ");
    appendBytes(s, &reportId, 1);
    appendBytes(s, data, count);
    return s;
}

} // namespace vux::hid
