/*
 * Table model over the specimen rows that one prepared statement returns, with two extra columns
 * of computed strength and group results. open() reads the rows once, forward-only, into compact
 * Row values and feeds each one to m_results, which supplies the text of the two result columns.
 * Edits are held for one row at a time in m_edits until post() writes them to TestNo with one
 * UPDATE, or cancel() drops them; stored() shows the pending values in place of the read ones.
 * removeSpecimen deletes a specimen and its curve points in one transaction, then drops the row
 * from both the list and m_results.
 */
#include "DetailListModel.h"

#include "TestDatabase.h"
#include "ValueFormat.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>

namespace {

// editable marks the columns setData accepts and flags makes editable; whole columns are stored
// and shown as integers.
struct ColumnSpec {
    const char* field;
    const char* title;
    int width;
    bool editable;
    bool whole; // whole-number column
};

// Indexed by column number through fieldName, title, width and editableColumn, so the order has to
// follow the model's column constants. ColStrength and ColGroupResult have no entry here.
const ColumnSpec kColumns[DetailListModel::ColumnCount] = {
    {"Id", "Id", 0, false, true},
    {"TestNo", "检测编号", 70, false, false},
    {"No", "样品编号", 60, false, false},
    {"ExperimentNo", "试块序号", 0, false, true},
    {"Age_Int", "龄期", 41, false, true},
    {"PlayTime", "试验时间", 118, false, false},
    {"sampleShape", "试样的形状", 0, true, true},
    {"Area", "试样的面积", 0, true, false},
    {"GaugeLength", "标距", 0, true, false},
    {"UpYieldDot", "上屈服点力值", 82, false, false},
    {"DownYieldDot", "下屈服点力值", 82, false, false},
    {"MaxDot", "最大值(力值)", 83, false, false},
    {"SampleWidth", "试样的宽度", 0, true, false},
    {"SampleThick", "试样的厚度(高度)", 0, true, false},
    {"SampleDia", "试样的直径(长度)", 0, true, false},
    {"SampleMinDia", "最小直径", 0, true, false},
    {"SampleOutDia", "外径", 0, true, false},
    {"SampleInnerDia", "内径", 0, true, false},
};

// The list's background (light yellow); read-only columns are drawn in the button face's colour.
const QColor kListColour(255, 255, 225);

// True only for the table's columns, so the two result columns fail it and are handled separately
// in title and data.
bool valid(int column) {
    return column >= 0 && column < DetailListModel::ColumnCount;
}

// After the shown columns, the one other field a row keeps.
constexpr int kSampleIdSlot = DetailListModel::ColumnCount;

// Where a slot's value is kept in a row: a text (0..2) or a number.
int textIndex(int slot) {
    switch (slot) {
    case DetailListModel::ColTestNo:
        return 0;
    case DetailListModel::ColNo:
        return 1;
    case DetailListModel::ColPlayTime:
        return 2;
    default:
        return -1;
    }
}
// Numbers are packed by counting the non-text slots before slot. Example: ColExperimentNo (slot 3)
// has only Id before it that is not text, giving 1; sampleShape (slot 6) follows Id, ExperimentNo
// and Age_Int, giving 3; kSampleIdSlot (18) gives 15.
int numberIndex(int slot) {
    int n = 0;
    for (int s = 0; s < slot; ++s)
        if (textIndex(s) < 0) ++n;
    return n;
}
bool wholeSlot(int slot) {
    // The sample id is always whole.
    return slot == kSampleIdSlot ||
           (slot >= 0 && slot < DetailListModel::ColumnCount && kColumns[slot].whole);
}

} // namespace

DetailListModel::DetailListModel(const QString& connection, QObject* parent)
    : QAbstractTableModel(parent), m_connection(connection) {}

QString DetailListModel::fieldName(int column) {
    return valid(column) ? QString::fromLatin1(kColumns[column].field) : QString();
}

QString DetailListModel::title(int column) {
    if (column == ColStrength) return results::kStrengthTitle;
    if (column == ColGroupResult) return results::kGroupTitle;
    return valid(column) ? QString::fromUtf8(kColumns[column].title) : QString();
}

int DetailListModel::width(int column) {
    return valid(column) ? kColumns[column].width : 0;
}

bool DetailListModel::editableColumn(int column) {
    return valid(column) && kColumns[column].editable;
}

// Every earlier state is reset first, including any unposted edit. On failure the list is empty,
// m_open is false and the function returns false; editingChanged is emitted either way.
bool DetailListModel::open(int statement, const QStringList& values, QString* error) {
    beginResetModel();
    m_statement = statement;
    m_values = values;
    m_rows.clear();
    m_editRow = -1;
    m_edits.clear();
    m_open = false;
    m_results.clear();
    if (db::EnsureOpen(m_connection, error)) {
        // Without readable rules the list shows no strengths, never wrong ones.
        m_results.setRules(results::ReadRules(m_connection).value_or(results::RuleSet()));
        QSqlQuery q(db::Database(m_connection));
        // Read once from first to last: no second copy of the rows in the query.
        bool ran = db::PrepareStatement(q, statement, values, error);
        if (ran) {
            q.setForwardOnly(true);
            ran = q.exec();
            if (!ran && error) *error = db::DatabaseErrorText(q.lastError());
        }
        if (ran) {
            const QSqlRecord header = q.record();
            // Maps each slot to its result column, or -1 when the statement lacks that field; a
            // missing field is stored as empty.
            QList<int> from(kSampleIdSlot + 1, -1);
            for (int c = 0; c < ColumnCount; ++c)
                from[c] = header.indexOf(fieldName(c));
            from[kSampleIdSlot] = header.indexOf(QStringLiteral("TestMain_Id"));
            // PMItemNo is passed only on a sample's first row, while m_results does not yet know
            // the sample; on its later rows an empty text goes in.
            const int item = header.indexOf(QStringLiteral("PMItemNo"));
            while (q.next()) {
                Row row;
                for (int i = 0; i < int(from.size()); ++i)
                    set(row, i, from[i] >= 0 ? q.value(from[i]) : QVariant());
                const QVariant maxDot = get(row, ColMaxDot), yield = get(row, ColDownYieldDot);
                const qint64 sample = get(row, kSampleIdSlot).toLongLong();
                // MaxDot and DownYieldDot reach m_results as optional values: a null field becomes
                // nullopt, not 0.
                m_results.append(sample, item >= 0 && !m_results.knowsItem(sample) ? q.value(item).toString() : QString(),
                                 get(row, ColExperimentNo).toInt(),
                                 maxDot.isNull() ? std::nullopt : std::optional<double>(maxDot.toDouble()),
                                 yield.isNull() ? std::nullopt : std::optional<double>(yield.toDouble()));
                m_rows.append(std::move(row));
            }
            // An error after the last row read discards the rows already taken, so the list never
            // shows part of a result.
            m_open = q.lastError().type() == QSqlError::NoError;
            if (!m_open) {
                if (error) *error = db::DatabaseErrorText(q.lastError());
                m_rows.clear();
                m_results.clear();
            }
        }
    }
    endResetModel();
    emit editingChanged();
    return m_open;
}

bool DetailListModel::reopen(QString* error) {
    return open(m_statement, m_values, error);
}

void DetailListModel::close() {
    beginResetModel();
    m_rows.clear();
    m_results.clear();
    m_open = false;
    m_editRow = -1;
    m_edits.clear();
    endResetModel();
    emit editingChanged();
}

// A pending edit on the row being edited takes the place of the value that was read.
QVariant DetailListModel::stored(int row, int column) const {
    if (row == m_editRow && m_edits.contains(column)) return m_edits.value(column);
    return get(m_rows.at(row), column);
}

// An empty bit gives a null QVariant. Whole slots are rounded to the nearest integer with llround,
// so a stored 2.6 shows as 3.
QVariant DetailListModel::get(const Row& r, int slot) {
    if (const int t = textIndex(slot); t >= 0) return r.texts[size_t(t)];
    const int n = numberIndex(slot);
    if (r.empty & (1u << n)) return {};
    const double d = r.numbers[size_t(n)];
    return wholeSlot(slot) ? QVariant(qlonglong(std::llround(d))) : QVariant(d);
}

void DetailListModel::set(Row& r, int slot, const QVariant& v) {
    if (const int t = textIndex(slot); t >= 0) {
        r.texts[size_t(t)] = v.toString();
        return;
    }
    const int n = numberIndex(slot);
    bool ok = false;
    // A null value, or one that does not convert to a number, is stored as 0 with its empty bit
    // set, so it reads back as null.
    const double d = v.isNull() ? 0.0 : v.toDouble(&ok);
    r.numbers[size_t(n)] = ok ? d : 0.0;
    if (ok)
        r.empty &= ~(1u << n);
    else
        r.empty |= 1u << n;
}

int DetailListModel::slotOf(const QString& field) {
    for (int c = 0; c < ColumnCount; ++c)
        if (fieldName(c) == field) return c;
    // The fields are searched by linear scan; any name other than the shown fields and TestMain_Id
    // gives -1.
    return field == QStringLiteral("TestMain_Id") ? kSampleIdSlot : -1;
}

QVariant DetailListModel::value(int row, const QString& field) const {
    const int slot = slotOf(field);
    // A row out of range or an unknown field gives a null value.
    if (row < 0 || row >= m_rows.size() || slot < 0) return {};
    return stored(row, slot);
}

int DetailListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DetailListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(AllColumnCount);
}

QVariant DetailListModel::data(const QModelIndex& index, int role) const {
    // The result columns are answered first, because valid() rejects them. They are drawn in the
    // read-only colour.
    if (index.isValid() && index.row() < m_rows.size() &&
        (index.column() == ColStrength || index.column() == ColGroupResult)) {
        if (role == Qt::DisplayRole)
            return index.column() == ColStrength ? m_results.specimenText(index.row())
                                                 : m_results.groupText(index.row());
        if (role == Qt::BackgroundRole) return QApplication::palette().color(QPalette::Button);
        return {};
    }
    if (!index.isValid() || index.row() >= m_rows.size() || !valid(index.column())) return {};
    const int c = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // Numbers as the data layer renders them: shortest form, "." whatever the locale; edited as
        // text, so the cell is a plain line (no spin box with its own limits).
        const QVariant v = stored(index.row(), c);
        // A null field shows as empty text. A double is shown through MaxDotText; a whole number
        // shows in its plain decimal form.
        if (v.isNull()) return QString();
        if (v.typeId() == QMetaType::Double) return db::MaxDotText(v.toDouble());
        return v.toString();
    }
    case Qt::BackgroundRole:
        return editableColumn(c) ? kListColour : QApplication::palette().color(QPalette::Button);
    default:
        return {};
    }
}

bool DetailListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || !editableColumn(index.column())) return false;
    const int row = index.row();
    if (m_editRow >= 0 && m_editRow != row) return false; // the window posts before it moves
    const QString text = value.toString().trimmed();
    QVariant v;
    // Blank input stores a typed null of the column's kind, so posting writes NULL to the field.
    if (text.isEmpty()) {
        v = kColumns[index.column()].whole ? QVariant(QMetaType(QMetaType::LongLong))
                                           : QVariant(QMetaType(QMetaType::Double));
    } else if (kColumns[index.column()].whole) {
        int n = 0;
        // ParseIntegerText fills an int, so whole columns accept only values that fit in an int.
        if (!ParseIntegerText(text, n)) {
            emit entryRefused(InvalidIntegerMessage(value.toString()));
            return false;
        }
        v = qlonglong(n);
    } else {
        bool ok = false;
        const double d = text.toDouble(&ok); // "." whatever the locale
        // Non-finite results of the conversion are refused as well.
        if (!ok || !std::isfinite(d)) {
            emit entryRefused(InvalidFloatMessage(value.toString()));
            return false;
        }
        v = d;
    }
    // Only an unchanged value on the row already being edited is a no-op. On a row with no edit
    // yet, even an unchanged entry opens the edit.
    if (stored(row, index.column()) == v && m_editRow == row) return true;
    const bool started = m_editRow < 0;
    m_editRow = row;
    m_edits.insert(index.column(), v);
    emit dataChanged(index, index);
    // editingChanged fires only when an edit begins, not on each further cell.
    if (started) emit editingChanged();
    return true;
}

Qt::ItemFlags DetailListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (editableColumn(index.column())) f |= Qt::ItemIsEditable;
    return f;
}

QVariant DetailListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section >= 0 && section < AllColumnCount) {
        if (role == Qt::DisplayRole) return title(section);
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool DetailListModel::post(QString* error) {
    if (m_editRow < 0) return true;
    // An edit row with no edited cells is cancelled instead of written.
    if (m_edits.isEmpty()) {
        cancel();
        return true;
    }
    if (!db::EnsureOpen(m_connection, error)) return false;
    QStringList sets;
    QVariantList binds;
    // One "field=?" per edited column, with the bound values in the same order. The row's Id is
    // bound last, for the WHERE clause.
    for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it) {
        sets << fieldName(it.key()) + QStringLiteral("=?");
        binds << it.value();
    }
    QSqlQuery q(db::Database(m_connection));
    // Only the specimen's own table is written; the columns named come from the fixed list above.
    q.prepare(QStringLiteral("update TestNo set ") + sets.join(u',') + QStringLiteral(" where Id=?"));
    for (const QVariant& b : binds)
        q.addBindValue(b);
    q.addBindValue(get(m_rows.at(m_editRow), ColId));
    if (!q.exec()) {
        if (error) *error = db::DatabaseErrorText(q.lastError());
        return false;
    }
    // Removed meanwhile (another program, another window): the edit is not shown as stored.
    if (q.numRowsAffected() != 1) {
        if (error) *error = QStringLiteral("这条试验记录已不在数据库中，修改没有保存。");
        return false;
    }
    // The local row takes the values only after the database accepted them; through set, a typed
    // null turns into an empty slot.
    Row& r = m_rows[m_editRow];
    for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it)
        set(r, it.key(), it.value());
    const int row = m_editRow;
    m_editRow = -1;
    m_edits.clear();
    // The whole row is repainted, so cells the view drew from the pending edits now show the
    // stored values.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    emit editingChanged();
    return true;
}

void DetailListModel::cancel() {
    if (m_editRow < 0) return;
    const int row = m_editRow;
    m_editRow = -1;
    m_edits.clear();
    // The row is repainted so the read values replace the dropped edits.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    emit editingChanged();
}

bool DetailListModel::removeSpecimen(int row, QString* error) {
    if (row < 0 || row >= m_rows.size()) return false;
    // Any pending edit is dropped first, even one on another row.
    cancel();
    if (!db::EnsureOpen(m_connection, error)) return false;
    QSqlDatabase d = db::Database(m_connection);
    const Row& r = m_rows.at(row);
    // The keys are taken before the transaction. r stays valid until removeAt, because nothing
    // changes m_rows before then.
    const QVariant id = get(r, ColId);
    const QVariant sample = get(r, kSampleIdSlot);
    const QVariant specimen = get(r, ColExperimentNo);
    if (!d.transaction()) {
        if (error) *error = db::DatabaseErrorText(d.lastError());
        return false;
    }
    auto fail = [&](const QSqlError& e) {
        if (error) *error = db::DatabaseErrorText(e);
        d.rollback();
        return false;
    };
    {
        QSqlQuery q(d);
        q.prepare(QStringLiteral("delete from TestNo where Id=?"));
        q.addBindValue(id);
        if (!q.exec()) {
            const QSqlError e = q.lastError();
            // The statement is finished before the rollback, so no active query stays on the
            // connection.
            q.finish();
            return fail(e);
        }
    }
    {
        // The curve points go with their specimen, unless another specimen row still names the same
        // sample and number (left by older software): those points are its curve.
        QSqlQuery q(d);
        // This runs after the TestNo delete, so the removed row no longer counts in the NOT EXISTS
        // test.
        q.prepare(
            QStringLiteral("delete from OriginalData where TestMain_Id=? and ExperimentNo=? and not exists "
                           "(select 1 from TestNo where TestMain_Id=? and ExperimentNo=?)"));
        q.addBindValue(sample);
        q.addBindValue(specimen);
        q.addBindValue(sample);
        q.addBindValue(specimen);
        if (!q.exec()) {
            const QSqlError e = q.lastError();
            q.finish();
            return fail(e);
        }
    }
    if (!d.commit()) return fail(d.lastError());
    // The model's rows change only after the commit succeeds; on any failure the list still shows
    // the specimen.
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    m_results.removeRow(row);
    endRemoveRows();
    // The rest of the sample has a group of its own now.
    if (!m_rows.isEmpty()) emit dataChanged(index(0, ColStrength), index(int(m_rows.size()) - 1, ColGroupResult));
    return true;
}
