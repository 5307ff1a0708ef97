/*
 * Turns a test's forces and specimen diameter into the R_CtrlData text. BuildCtrlData picks the
 * object by DevType, either a failure with its reason or the success values from tensileResults.
 * It then serialises the object compactly and re-encodes it to GBK. An unknown DevType yields an
 * empty array rather than text.
 */
#include "CtrlData.h"

#include "TextCodec.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cmath>

namespace {

// Trunc(value * scale) / 100 as "%.2f"; the + 0.0 turns a cut -0.x into "0.00", never "-0.00".
QString cut2(double value, double scale) {
    // Forces pass value/10 with scale 1, so 123456 N becomes 12345.6, is cut to 12345 and shows as
    // 123.45 kN.
    const double v = std::trunc(value * scale) / 100.0 + 0.0;
    return QString::number(v, 'f', 2);
}

QJsonObject failure(const QString& reason) {
    QJsonObject o;
    o.insert(QStringLiteral("results"), QStringLiteral("失败"));
    o.insert(QStringLiteral("reason"), reason);
    return o;
}

QJsonObject tensileResults(const CtrlDataInput& in) {
    const double x = in.x;
    // π·d²/4, so d = 10 mm gives about 78.54 mm².
    const double area = (x / 2.0) * x / 2.0 * 3.1415926; // mm²
    QJsonObject o;
    o.insert(QStringLiteral("results"), QStringLiteral("成功"));
    o.insert(QStringLiteral("FeH"), cut2(in.fReH / 10.0, 1.0));
    o.insert(QStringLiteral("FeL"), cut2(in.fReL / 10.0, 1.0));
    o.insert(QStringLiteral("Fm"), cut2(in.fFM / 10.0, 1.0));
    // N/mm² scaled by 100 before the cut: 31416 N over 78.54 mm² is 400.0, giving 400.00 MPa.
    o.insert(QStringLiteral("ReH"), cut2(in.fReH / area, 100.0));
    o.insert(QStringLiteral("ReL"), cut2(in.fReL / area, 100.0));
    o.insert(QStringLiteral("Rm"), cut2(in.fFM / area, 100.0));
    return o;
}

// A diameter that is not a finite positive number cannot give a cross-section.
bool diameterOk(float x) {
    return std::isfinite(x) && x > 0.0f;
}

} // namespace

QByteArray BuildCtrlData(const CtrlDataInput& in) {
    QJsonObject o;
    switch (in.DevType) {
    case 1:
        // Unread results are reported before the diameter is checked.
        if (in.ReadFM)
            o = failure(QStringLiteral("读取未完成"));
        else if (!diameterOk(in.x))
            o = failure(QStringLiteral("直径异常"));
        else
            o = tensileResults(in);
        break;
    // Neither ReadFM nor the diameter is checked here, so Fm is reported whatever the test's
    // state.
    case 2:
        o.insert(QStringLiteral("results"), QStringLiteral("成功"));
        o.insert(QStringLiteral("Fm"), cut2(in.fFM / 10.0, 1.0));
        break;
    case 3:
        // The driver's own evaluation: its values are final only once a recorded test has ended.
        if (in.mx8Recording || !in.mx8Evaluated)
            o = failure(QStringLiteral("读取未完成"));
        else if (!diameterOk(in.x))
            o = failure(QStringLiteral("直径异常"));
        else
            o = tensileResults(in);
        break;
    default:
        return {};
    }
    const QByteArray utf8 = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return platform::toGbk(QString::fromUtf8(utf8));
}
