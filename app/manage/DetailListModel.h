#pragma once
// The detail list of test management: the specimens of the joined statement S12 (all) or S13 (one
// test number), read whole. Edits of the editable columns and deletes are written to the table
// TestNo only (and a deleted specimen's curve points with it); the sample rows stay.
#include "ResultColumns.h"

#include <QAbstractTableModel>
#include <QMap>
#include <QStringList>
#include <array>

class DetailListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The shown columns, in order.
    enum Column {
        ColId,
        ColTestNo,
        ColNo,
        ColExperimentNo,
        ColAge_Int,
        ColPlayTime,
        ColsampleShape,
        ColArea,
        ColGaugeLength,
        ColUpYieldDot,
        ColDownYieldDot,
        ColMaxDot,
        ColSampleWidth,
        ColSampleThick,
        ColSampleDia,
        ColSampleMinDia,
        ColSampleOutDia,
        ColSampleInnerDia,
        ColumnCount, // the stored columns
        // Computed from the stored forces and the item's rule whenever shown; never stored.
        ColStrength = ColumnCount, // 强度(MPa)
        ColGroupResult,            // the sample's group result, on each of its rows
        AllColumnCount
    };

    DetailListModel(const QString& connection, QObject* parent = nullptr);

    static QString fieldName(int column);
    static QString title(int column);
    // Width in the list; 0 for the list's default.
    static int width(int column);
    static bool editableColumn(int column);

    // Runs statement 12 (values empty) or 13 (the test number) and reads every row.
    bool open(int statement, const QStringList& values, QString* error = nullptr);
    // The same statement and values again.
    bool reopen(QString* error = nullptr);
    void close();
    bool isOpen() const { return m_open; }
    int statement() const { return m_statement; }
    QStringList statementValues() const { return m_values; }

    // A value of a row by field name (also the fields not shown, e.g. TestMain_Id), edits included.
    QVariant value(int row, const QString& field) const;

    // Edit in progress: the row and whether any value was changed.
    bool editing() const { return m_editRow >= 0; }
    int editRow() const { return m_editRow; }
    // Writes the edited values of the row to TestNo; the edit stays in progress when it fails.
    bool post(QString* error = nullptr);
    void cancel();
    // Deletes the specimen of a row and its curve points in one transaction.
    bool removeSpecimen(int row, QString* error = nullptr);
    // The strengths and group results of the rows.
    const results::ResultColumns& resultColumns() const { return m_results; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // A typed value that the column cannot take, as the operator reads it.
    void entryRefused(const QString& message);
    void editingChanged();

private:
    QVariant stored(int row, int column) const;
    // Position of a field in a kept row: the shown columns, then the sample's id.
    static int slotOf(const QString& field);

    QString m_connection;
    int m_statement = 12;
    QStringList m_values;
    bool m_open = false;
    // A kept row: the shown columns and TestMain_Id, not the whole joined record (the list of every
    // specimen of a database holds a hundred thousand rows). Texts: TestNo, No, PlayTime; every other
    // slot a number, with a bit for an empty one.
    struct Row {
        std::array<QString, 3> texts;
        std::array<double, 16> numbers{};
        quint32 empty = 0;
    };
    static QVariant get(const Row& r, int slot);
    static void set(Row& r, int slot, const QVariant& v);
    QList<Row> m_rows;
    int m_editRow = -1;
    QMap<int, QVariant> m_edits; // column -> new value of the edited row
    results::ResultColumns m_results;
};
