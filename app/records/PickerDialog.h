#pragma once
// The base-data picker: the rows of one statement, filtered by an exact value of one column and
// sorted by one or several columns; the operator chooses one row and gets its texts back.
#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QStandardItemModel;
class QTableView;
class QToolBar;
class QToolButton;
class PickerSortFilter;

class Tfrm_SelectDataForm : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_SelectDataForm(QWidget* parent = nullptr);

    // CdsList := the rows of statement n on the main connection (all rows loaded).
    bool OpenList(int statement, const QStringList& values, QString* error = nullptr);
    // Shows the picker modally; the texts of the chosen row, one per column, or empty texts.
    QStringList PickFromList();

    QToolBar* ToolBar1;
    QLineEdit* edtID;
    QToolButton* btnOK;
    QToolButton* btnClose;
    QComboBox* cmbFields;
    QTableView* grdList;

    // The list data set and the field names (titles) of its columns.
    QStandardItemModel* CdsList;
    QStringList FieldNames;
    int FieldCount = 0;
    QStringList Results;

    // Filtering: the selected column must equal edtID's text.
    void ApplyFilter();
    // The current row's texts become the result, and the picker closes.
    void ChooseCurrent();
    // Rows shown in the list after filtering, and the text of a shown cell.
    int shownRowCount() const;
    QString shownText(int row, int column) const;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    PickerSortFilter* m_view;
};

// The caller's form: opens statement n in a new picker and returns its result. A statement that
// cannot run reaches the error display and gives empty texts.
QStringList PickFromList(QWidget* parent, int statement, const QStringList& values = {});
