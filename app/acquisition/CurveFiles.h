#pragma once
// The files a test leaves beside its database record: the curve text and the picture of the window,
// both named <DataDir><stem> with ".txt" and ".bmp". Test management and export find the picture again
// by the same stem rule.
#include <QByteArray>
#include <QDateTime>
#include <QString>

class CurvePointTable;
class QImage;

namespace acquisition {

// The stem of a test that has none: the moment as "yyyymmdd-hhmmss".
QString MomentStem(const QDateTime& t);

// A value with a fixed number of decimals (the "0.00" and "0" formats of the curve text): rounded
// half away from zero on its 15 significant digits, so 1.225 gives "1.23"; never "-0.00".
QString FormatFixed(double v, int decimals);

// The curve text: the four field names, then one line per point; TAB between fields, CR LF after
// every line; PlayTime and LoadValue with "0.00", PositionValue and ExtendValue with "0" (an empty
// value as an empty text).
QByteArray CurveText(const CurvePointTable& points);

// Each writes the whole file or leaves none (a file written before stays as it was); false with the
// reason in error.
bool SaveCurveText(const QString& path, const CurvePointTable& points, QString* error = nullptr);
bool SaveWindowPicture(const QString& path, const QImage& picture, QString* error = nullptr);

} // namespace acquisition
