#pragma once
// The in-memory table of curve points that the acquisition windows fill and test management
// stores: PlayTime (s), LoadValue (kN), PositionValue, ExtendValue. The driver-library windows
// leave position and extension empty.
#include <QAbstractTableModel>
#include <QList>
#include <optional>

// Doubles, so a time of 0.2 s stays 0.2 on its way to the database and the curve text.
struct CurvePoint {
    double PlayTime = 0;
    double LoadValue = 0;
    std::optional<double> PositionValue;
    std::optional<double> ExtendValue;
};

class CurvePointTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Field { PlayTime, LoadValue, PositionValue, ExtendValue, FieldCount };

    explicit CurvePointTable(QObject* parent = nullptr);

    // The field names, in column order.
    static QStringList fieldNames();

    void append(const CurvePoint& p);
    void append(double playTime, double loadValue);
    void append(double playTime, double loadValue, double positionValue, double extendValue);
    void clear();
    // The table holds these points instead of its own.
    void assign(QList<CurvePoint> points);
    const QList<CurvePoint>& values() const { return m_points; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // A double per field; an empty field is a null QVariant.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<CurvePoint> m_points;
};
