#pragma once
// The institutions window: the rows of Base_COMPA in a list, the current row in data fields, a
// navigator without insert. Every post stores the digest of code and name beside the row.
#include "RecordNavigator.h"

#include <QDialog>
#include <QSqlTableModel>

class QCheckBox;
class QDataWidgetMapper;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

// Base_COMPA as statement S14 reads it, updatable.
class UnitTableModel : public QSqlTableModel {
    Q_OBJECT
public:
    explicit UnitTableModel(QObject* parent, const QSqlDatabase& db);
    QString selectStatement() const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A whole-number field left blank stores no value (NULL), not an empty text the column refuses.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};

class TUnitForm : public QDialog {
    Q_OBJECT
public:
    explicit TUnitForm(QWidget* parent = nullptr);

    QTableView* DBGrid1;
    RecordNavigator* RzDBNavigator1;
    QLabel *Label1, *Label2, *Label3, *Label4;
    QLineEdit* RzDBEdit1; // Id
    QLineEdit* RzDBEdit2; // UnitNo
    QLineEdit* RzDBEdit3; // UnitName
    QLineEdit* RzDBEdit4; // nLevel
    QCheckBox* RzDBCheckBox1;
    QPushButton* btnRules; // 评定规则: the rule window, opened by whoever shows this window
    UnitTableModel* adsUnit;

    bool editing() const { return m_editing; }
    int currentRow() const { return m_row; }
    // Stores the edit of the current row (the digest first); false when it stays in edit mode.
    bool Post();
    void Cancel();
    // Moves to a row; an edit in progress is posted first, and a failed post keeps the row.
    bool MoveTo(int row);
    // Deletes the current row after the operator's yes.
    void DeleteCurrent();

private:
    void adsUnitBeforePost(int row);
    void RzDBNavigator1Click(RecordNavigator::Button b);
    void fieldEdited();
    void showRow(int row);
    void updateNavigator();

    QDataWidgetMapper* m_mapper;
    int m_row = -1;
    bool m_editing = false;
    bool m_moving = false;
};
