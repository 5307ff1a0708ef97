/*
 * A list model over CurvePoint values. Every change goes through insert or reset notifications, so
 * attached views stay in step with the list. data() serves each field as a double, and an absent
 * position or extension comes back as a null QVariant. Rows are flat: any valid parent has no rows
 * and no columns.
 */
#include "CurvePointTable.h"

CurvePointTable::CurvePointTable(QObject* parent) : QAbstractTableModel(parent) {}

QStringList CurvePointTable::fieldNames() {
    return {QStringLiteral("PlayTime"), QStringLiteral("LoadValue"), QStringLiteral("PositionValue"),
            QStringLiteral("ExtendValue")};
}

void CurvePointTable::append(const CurvePoint& p) {
    const int row = int(m_points.size());
    // The insert notifications frame the append, so a view adds exactly one row at the end instead
    // of rereading everything.
    beginInsertRows(QModelIndex(), row, row);
    m_points.append(p);
    endInsertRows();
}

void CurvePointTable::append(double playTime, double loadValue) {
    append(CurvePoint{playTime, loadValue, {}, {}});
}

void CurvePointTable::append(double playTime, double loadValue, double positionValue, double extendValue) {
    append(CurvePoint{playTime, loadValue, positionValue, extendValue});
}

void CurvePointTable::clear() {
    // Clearing an empty table sends no reset, so views are not reset for nothing.
    if (m_points.isEmpty()) return;
    beginResetModel();
    m_points.clear();
    endResetModel();
}

void CurvePointTable::assign(QList<CurvePoint> points) {
    beginResetModel();
    // The incoming list is moved in within one reset, after which views reread every row.
    m_points = std::move(points);
    endResetModel();
}

int CurvePointTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_points.size());
}

int CurvePointTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FieldCount;
}

QVariant CurvePointTable::data(const QModelIndex& index, int role) const {
    // Rows past the end, invalid indexes and roles other than display and edit all give a null
    // value.
    if (!index.isValid() || index.row() >= m_points.size() ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const CurvePoint& p = m_points[index.row()];
    switch (index.column()) {
    case PlayTime:
        return p.PlayTime;
    case LoadValue:
        return p.LoadValue;
    case PositionValue:
        return p.PositionValue ? QVariant(*p.PositionValue) : QVariant();
    case ExtendValue:
        return p.ExtendValue ? QVariant(*p.ExtendValue) : QVariant();
    default:
        return QVariant();
    }
}

QVariant CurvePointTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= FieldCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return fieldNames().at(section);
}
