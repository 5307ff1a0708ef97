#pragma once
// The export window: the specimens of a date range or a test-number range in a list with ticks,
// exported as a database file of their own under Export/ ("导出" the ticked ones' samples, "全部导出"
// the whole range).
#include "ExportBuilder.h"
#include "ResultColumns.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QList>
#include <QSqlQuery>
#include <QVector>
#include <optional>

class DateField;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class RadioGroup;

// The in-memory list the grid shows: a copy of the query's columns and rows; only the tick changes.
class ExportListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The columns in their order: field name, title, shown.
    struct Column {
        QString field, title;
        bool shown;
    };
    static const QList<Column>& columns();
    static int columnOf(const QString& field);

    explicit ExportListModel(QObject* parent = nullptr);
    // The rows of a query with the tick each starts with (the stored flag), read on any thread.
    struct Rows {
        QVector<QVector<QVariant>> values; // by the columns' order (flag's slot unused)
        QVector<bool> ticks;
        QString error;
        results::RuleSet rules; // for the strength columns
    };
    // Reads q from before its first row to its end.
    static Rows read(QSqlQuery& q);
    // Runs the query statement n with its values on connection and reads it.
    static Rows read(const QString& connection, int n, const QStringList& values);
    // Replaces the content by rows.
    void setRows(Rows&& rows);
    void close(); // the list becomes empty
    bool isOpen() const { return !m_rows.isEmpty(); }

    bool ticked(int row) const { return m_ticks.value(row); }
    void setTicked(int row, bool on);
    QVariant value(int row, const QString& field) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVector<QVector<QVariant>> m_rows;
    QVector<bool> m_ticks;
    results::ResultColumns m_results;
};

class TfrmDataEpt : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDataEpt(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    RadioGroup* rd1; // item 0 test date, item 1 test number
    DateField *testdate, *testdate1;
    QLineEdit *edtMin, *edtmax;
    QLabel *Label1, *Label2, *Label5;
    QPushButton* Button2; // 查询
    QPushButton* Button3; // 全选
    QPushButton* Button4; // 反选
    QPushButton* Button5; // 导出
    QPushButton* Button1; // 全部导出
    QTableView* dxDBGrid1;
    ExportListModel* dxMemData1;
    QLabel* Panel1;

    void Button2Click(); // query
    void Button3Click(); // tick all
    void Button4Click(); // invert the ticks
    void Button5Click(); // export the ticked specimens' samples
    void Button1Click(); // export the whole range
    void dxDBGrid1DblClick();

    // Above this many rows the query reads them on a worker thread under the progress dialog.
    int rowsReadInPlace = 3000;

    // The file of the last export (empty until one succeeded).
    QString lastExportFile() const { return m_lastFile; }

private:
    bool dateMode() const;
    // The range in the fields as they stand, after the query's checks (the message shown when it
    // fails them).
    std::optional<records::ExportSelection> checkedRange();
    void runExport(const records::ExportSelection& selection, const QString& fileName);

    QString m_lastFile;
};
