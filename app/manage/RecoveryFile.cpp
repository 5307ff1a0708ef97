/*
 * Writes one finished test as three parts and reads such bytes back: a header line with the magic
 * and the format version, the lower-case hex SHA-256 of the payload, and the test as compact JSON.
 * Encode turns non-finite numbers and empty optionals into JSON null and invalid times into empty
 * text. Decode checks in a fixed order: size, header, version, digest, JSON shape, each field,
 * then the points. Each Reader clears its ok flag on a bad field but keeps reading, and the three
 * flags are tested together. The fields of out are written as they are read, so a failed Decode
 * can leave out partly filled; dxMemData is assigned only on success.
 */
#include "RecoveryFile.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

namespace recovery {

namespace {

// The first line must begin with this magic followed by one space; the version number follows the
// space.
const QByteArray kMagic = QByteArrayLiteral("QUARNEL-UNSAVED-TEST");
// The same format writes and reads every time, so the milliseconds survive the round trip.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
// The widest text column of a sample row holds 100 characters (counted as the database counts them,
// a character outside the BMP is one).
constexpr int kMaxTextLength = 100;
// The bound on curveFileStem, the only text checked against this length instead of kMaxTextLength.
constexpr int kMaxStemLength = 1000;

// JSON cannot hold NaN or infinity, so a non-finite value is written as null.
QJsonValue number(double v) {
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}
QJsonValue number(const std::optional<double>& v) {
    return v ? number(*v) : QJsonValue();
}
// An invalid time is written as empty text, which Reader::time reads back as no time.
QString timeText(const QDateTime& t) {
    return t.isValid() ? t.toString(kTimeFormat) : QString();
}

// The reader's checks: each returns false on a field of the wrong type or range.
struct Reader {
    // The object being checked; ok starts true and only ever goes to false.
    const QJsonObject& o;
    bool ok = true;

    // An absent or null key gives empty text and fails only when required. The length is counted
    // in UCS-4 code points, so a character outside the BMP counts once: 100 such characters pass
    // with kMaxTextLength, and 101 fail. A required text of only spaces fails as well.
    QString text(const char* key, bool required, int maxLength) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) {
            if (required) ok = false;
            return QString();
        }
        if (!v.isString() || v.toString().toUcs4().size() > maxLength ||
            (required && v.toString().trimmed().isEmpty())) {
            ok = false;
            return QString();
        }
        return v.toString();
    }
    // An absent key fails here too, since it is not a double; a failed field reads as 0.
    double finite(const char* key, double lo, double hi) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isDouble() || !std::isfinite(v.toDouble()) || v.toDouble() < lo || v.toDouble() > hi) {
            ok = false;
            return 0;
        }
        return v.toDouble();
    }
    // Reuses finite, then refuses a fraction: 3.5 fails, 3.0 gives 3. Because ok is shared, once
    // any earlier field has failed, this returns 0 even for a good value.
    qint64 whole(const char* key, qint64 lo, qint64 hi) {
        const double d = finite(key, double(lo), double(hi));
        if (ok && d != std::floor(d)) ok = false;
        return ok ? qint64(d) : 0;
    }
    // Unlike finite, an absent or null key is no failure but an empty optional; only a present
    // non-number or non-finite number fails.
    std::optional<double> optionalNumber(const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        if (!v.isDouble() || !std::isfinite(v.toDouble())) {
            ok = false;
            return std::nullopt;
        }
        return v.toDouble();
    }
    // Empty text gives an invalid QDateTime; a required time that is missing has already failed in
    // text, and text that does not match kTimeFormat fails here.
    QDateTime time(const char* key, bool required) {
        const QString t = text(key, required, 40);
        if (t.isEmpty()) return QDateTime();
        const QDateTime d = QDateTime::fromString(t, kTimeFormat);
        if (!d.isValid()) ok = false;
        return d;
    }
    // A missing or non-object key fails and gives an empty object, so the readers built on it fail
    // on their required fields too.
    QJsonObject object(const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isObject()) ok = false;
        return v.toObject();
    }
};

// A point is an array of exactly four: time and load must be finite numbers, while position and
// extension may each be null (no value) or a finite number.
bool readPoint(const QJsonValue& v, CurvePoint& p) {
    if (!v.isArray()) return false;
    const QJsonArray a = v.toArray();
    if (a.size() != 4 || !a[0].isDouble() || !a[1].isDouble()) return false;
    p.PlayTime = a[0].toDouble();
    p.LoadValue = a[1].toDouble();
    if (!std::isfinite(p.PlayTime) || !std::isfinite(p.LoadValue)) return false;
    // The same check serves both optional slots: index 2 fills PositionValue, index 3 ExtendValue.
    for (int i : {2, 3}) {
        std::optional<double>& field = i == 2 ? p.PositionValue : p.ExtendValue;
        if (a[i].isNull()) {
            field.reset();
        } else if (a[i].isDouble() && std::isfinite(a[i].toDouble())) {
            field = a[i].toDouble();
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

// The sample Id is written as a double because JSON numbers are doubles; Decode accepts it only up
// to 2^53, where every integer is still exact.
QByteArray Encode(const TestRun& run) {
    QJsonObject sample{
        {QStringLiteral("Id"), double(run.sample.Id)},
        {QStringLiteral("UnitNo"), run.sample.UnitNo},
        {QStringLiteral("TestNo"), run.sample.TestNo},
        {QStringLiteral("No"), run.sample.No},
        {QStringLiteral("JCNo"), run.sample.JCNo},
        {QStringLiteral("PMItemNo"), run.sample.PMItemNo},
        {QStringLiteral("Age_Int"), run.sample.Age_Int},
        {QStringLiteral("Dates"),
         run.sample.Dates.isValid() ? QJsonValue(run.sample.Dates.toString(Qt::ISODate)) : QJsonValue()},
    };
    QJsonObject item{
        {QStringLiteral("PMItemNo"), run.item.PMItemNo},
        {QStringLiteral("PMItemName"), run.item.PMItemName},
        {QStringLiteral("Spec_Length"), number(run.item.Spec_Length)},
        {QStringLiteral("Spec_Width"), number(run.item.Spec_Width)},
        {QStringLiteral("Spec_High"), number(run.item.Spec_High)},
    };
    // Each point becomes a four-element array in the order Decode's readPoint expects.
    QJsonArray points;
    for (const CurvePoint& p : run.dxMemData.values())
        points.append(QJsonArray{number(p.PlayTime), number(p.LoadValue), number(p.PositionValue),
                                 number(p.ExtendValue)});
    const QJsonObject test{
        {QStringLiteral("program"), QStringLiteral("quarnel")},
        {QStringLiteral("sample"), sample},
        {QStringLiteral("ExperimentNo"), run.ExperimentNo},
        {QStringLiteral("item"), item},
        {QStringLiteral("testKind"), run.testKind},
        {QStringLiteral("curveFileStem"), run.curveFileStem},
        {QStringLiteral("maxForce"), number(run.maxForce)},
        {QStringLiteral("yieldForce"), number(run.yieldForce)},
        {QStringLiteral("started"), timeText(run.started)},
        {QStringLiteral("ended"), timeText(run.ended)},
        {QStringLiteral("PlayTime"), timeText(run.PlayTime)},
        {QStringLiteral("points"), points},
    };
    // The digest covers only these payload bytes, not the header line.
    const QByteArray payload = QJsonDocument(test).toJson(QJsonDocument::Compact);
    return kMagic + ' ' + QByteArray::number(kFormatVersion) + '\n' +
           QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex() + '\n' + payload;
}

// The size is tested before any search, so an oversized input is refused without being scanned.
DecodeResult Decode(const QByteArray& bytes, TestRun& out, QString* reason) {
    auto fail = [reason](DecodeResult r, const QString& text) {
        if (reason) *reason = text;
        return r;
    };
    if (bytes.size() > kMaxFileBytes) return fail(DecodeResult::TooLarge, QStringLiteral("恢复文件过大"));
    // Without any newline, first stays empty and the header test below fails.
    const qsizetype firstEnd = bytes.indexOf('\n');
    const QByteArray first = bytes.left(firstEnd < 0 ? qsizetype(0) : firstEnd);
    // Empty bytes, or bytes that are only the first characters of the magic, are taken as a file
    // cut short (Damaged); anything else without the header is NotOurs.
    if (!first.startsWith(kMagic + ' '))
        return fail(bytes.isEmpty() || kMagic.startsWith(bytes) ? DecodeResult::Damaged : DecodeResult::NotOurs,
                    bytes.isEmpty() || kMagic.startsWith(bytes) ? QStringLiteral("恢复文件不完整")
                                                                : QStringLiteral("不是试验结果的恢复文件"));
    bool versionOk = false;
    // The version is the text after the magic and its space; anything that is not an integer is
    // damage, not another version.
    const int version = first.mid(kMagic.size() + 1).toInt(&versionOk);
    if (!versionOk) return fail(DecodeResult::Damaged, QStringLiteral("恢复文件已损坏"));
    if (version != kFormatVersion)
        return fail(DecodeResult::OtherVersion,
                    QStringLiteral("恢复文件来自另一版本的程序（格式%1，本程序读格式%2）").arg(version).arg(kFormatVersion));
    // The digest line must end in a newline; without one the file was cut short inside or right
    // after it.
    const qsizetype secondEnd = bytes.indexOf('\n', firstEnd + 1);
    if (secondEnd < 0) return fail(DecodeResult::Damaged, QStringLiteral("恢复文件不完整"));
    const QByteArray digest = bytes.mid(firstEnd + 1, secondEnd - firstEnd - 1);
    const QByteArray payload = bytes.mid(secondEnd + 1);
    // toHex gives lower-case digits, so a digest written in capitals does not match either.
    if (digest != QCryptographicHash::hash(payload, QCryptographicHash::Sha256).toHex())
        return fail(DecodeResult::Damaged, QStringLiteral("恢复文件不完整或已损坏（校验不符）"));

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return fail(DecodeResult::BadContent, QStringLiteral("恢复文件的内容无法读取"));
    const QJsonObject test = doc.object();
    // The top-level reader first checks that sample and item are objects and that points is an
    // array, before any field is read.
    Reader r{test};
    const QJsonObject sampleObject = r.object("sample");
    const QJsonObject itemObject = r.object("item");
    const QJsonValue pointsValue = test.value(QLatin1String("points"));
    if (!r.ok || !pointsValue.isArray())
        return fail(DecodeResult::BadContent, QStringLiteral("恢复文件缺少试验数据"));

    Reader s{sampleObject};
    // Id must be a whole number from 1 to 2^53.
    out.sample.Id = s.whole("Id", 1, qint64(1) << 53);
    out.sample.UnitNo = s.text("UnitNo", false, kMaxTextLength);
    out.sample.TestNo = s.text("TestNo", true, kMaxTextLength);
    out.sample.No = s.text("No", true, kMaxTextLength);
    out.sample.JCNo = s.text("JCNo", false, kMaxTextLength);
    out.sample.PMItemNo = s.text("PMItemNo", false, kMaxTextLength);
    // Age_Int may be any int, negative ones included.
    out.sample.Age_Int = int(s.whole("Age_Int", std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    // At most 10 characters, the length of an ISO date; empty text means no date, and text that
    // does not parse fails through s.ok.
    const QString dates = s.text("Dates", false, 10);
    out.sample.Dates = dates.isEmpty() ? QDate() : QDate::fromString(dates, Qt::ISODate);
    if (!dates.isEmpty() && !out.sample.Dates.isValid()) s.ok = false;

    Reader i{itemObject};
    out.item.PMItemNo = i.text("PMItemNo", false, kMaxTextLength);
    out.item.PMItemName = i.text("PMItemName", false, kMaxTextLength);
    out.item.Spec_Length = i.optionalNumber("Spec_Length");
    out.item.Spec_Width = i.optionalNumber("Spec_Width");
    out.item.Spec_High = i.optionalNumber("Spec_High");

    // 1 to 100, the same range as the window's specimen number box.
    out.ExperimentNo = int(r.whole("ExperimentNo", 1, 100));
    // The kind is 1 or 2, the two values the window's runTest is called with.
    out.testKind = int(r.whole("testKind", 1, 2));
    out.curveFileStem = r.text("curveFileStem", false, kMaxStemLength);
    out.maxForce = r.finite("maxForce", -1e9, 1e9);
    out.yieldForce = r.finite("yieldForce", -1e9, 1e9);
    out.started = r.time("started", false);
    // Only the end time is required; started and PlayTime may be empty.
    out.ended = r.time("ended", true);
    out.PlayTime = r.time("PlayTime", false);
    // One failed field in any of the three objects fails the whole file with the same message.
    if (!r.ok || !s.ok || !i.ok)
        return fail(DecodeResult::BadContent, QStringLiteral("恢复文件中有无效的试验数据"));

    const QJsonArray points = pointsValue.toArray();
    // The count is bounded before any point is read or memory is reserved.
    if (points.size() > kMaxPoints) return fail(DecodeResult::TooLarge, QStringLiteral("恢复文件中的曲线点过多"));
    QList<CurvePoint> read;
    read.reserve(points.size());
    for (const QJsonValue& v : points) {
        CurvePoint p;
        if (!readPoint(v, p)) return fail(DecodeResult::BadContent, QStringLiteral("恢复文件中有无效的曲线点"));
        read.append(p);
    }
    // Reached only when every point has passed, so the curve is never partly replaced.
    out.dxMemData.assign(std::move(read));
    return DecodeResult::Ok;
}

} // namespace recovery
