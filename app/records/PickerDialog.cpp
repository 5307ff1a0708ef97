/*
 * Implements the data picker. OpenList copies every row of a numbered statement into a
 * QStandardItemModel as text, and PickerSortFilter sits between that model and the table to filter
 * and sort. showEvent sizes the columns and resets the result to empty texts, then PickFromList
 * runs the dialog modally. ChooseCurrent is reached by a double-click or by Enter in the list; it
 * copies the current row's texts into Results and accepts. OpenList has to run before the dialog
 * is shown, because showEvent takes FieldCount and the empty Results from the loaded columns.
 */
#include "PickerDialog.h"

#include "Dialogs.h"
#include "ListColumns.h"
#include "TestDatabase.h"
#include "WindowFonts.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kFirstColumnWidth = 100;
} // namespace

// Exact-value filter on one column (the typed text is compared as it is, never built into a filter
// expression) and a sort over a list of columns.
class PickerSortFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setExactFilter(int column, const QString& text) {
        m_filterColumn = column;
        m_filterText = text;
        // Once set, filtering stays on. An empty text then keeps only the rows whose cell is
        // empty.
        m_filtering = true;
        invalidateFilter();
    }

    // A plain click sorts by that column alone (again: the other way round); with Ctrl it is added
    // as a further key, or turned round when it is one already.
    void clickColumn(int column, bool addKey) {
        const auto it =
            std::find_if(m_keys.begin(), m_keys.end(), [&](const auto& k) { return k.first == column; });
        if (addKey) {
            if (it != m_keys.end())
                it->second = it->second == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
            else
                m_keys.append({column, Qt::AscendingOrder});
        } else {
            // Only a single ascending key on this same column turns round. Any other state,
            // including several keys, starts again with this column ascending.
            const Qt::SortOrder order =
                (m_keys.size() == 1 && it != m_keys.end() && it->second == Qt::AscendingOrder)
                    ? Qt::DescendingOrder
                    : Qt::AscendingOrder;
            m_keys = {{column, order}};
        }
        // Clearing with sort(-1) first makes the next call a fresh sort over all keys. Ascending
        // is passed because lessThan applies each key's own order.
        sort(-1);
        sort(m_keys.first().first, Qt::AscendingOrder);
    }
    const QList<QPair<int, Qt::SortOrder>>& keys() const { return m_keys; }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (!m_filtering) return true;
        const QString v = sourceModel()->index(row, m_filterColumn, parent).data().toString();
        // Matches the whole text, ignoring case: "ab" keeps "AB" but not "abc".
        return v.compare(m_filterText, Qt::CaseInsensitive) == 0;
    }
    bool lessThan(const QModelIndex& a, const QModelIndex& b) const override {
        for (const auto& [column, order] : m_keys) {
            const QString x = sourceModel()->index(a.row(), column).data().toString();
            const QString y = sourceModel()->index(b.row(), column).data().toString();
            // Texts compare as strings, so numbers sort by their characters: "10" comes before
            // "9".
            const int c = x.compare(y);
            if (c != 0) return order == Qt::AscendingOrder ? c < 0 : c > 0;
        }
        // When rows are equal on every key, the source row order decides, which keeps the sort
        // stable.
        return a.row() < b.row();
    }

private:
    int m_filterColumn = 0;
    QString m_filterText;
    bool m_filtering = false;
    QList<QPair<int, Qt::SortOrder>> m_keys;
};

Tfrm_SelectDataForm::Tfrm_SelectDataForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frm_SelectDataForm"));
    setWindowTitle(QStringLiteral("选择数据"));
    setFont(NewSongtiFont(13));
    setFixedSize(534, 503);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    edtID = new QLineEdit;
    edtID->setObjectName(QStringLiteral("edtID"));
    edtID->setAccessibleName(QStringLiteral("查找的值"));
    edtID->setFixedWidth(160);
    btnOK = new QToolButton;
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setText(QStringLiteral("选择"));
    btnOK->setToolTip(QStringLiteral("选择数据"));
    btnClose = new QToolButton;
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setText(QStringLiteral("退出"));
    btnClose->setToolTip(QStringLiteral("退出"));
    cmbFields = new QComboBox;
    cmbFields->setObjectName(QStringLiteral("cmbFields"));
    cmbFields->setAccessibleName(QStringLiteral("查找的列"));
    cmbFields->setMinimumWidth(200);
    ToolBar1->addWidget(edtID);
    ToolBar1->addWidget(btnOK);
    ToolBar1->addWidget(btnClose);
    ToolBar1->addWidget(cmbFields);
    layout->addWidget(ToolBar1);

    CdsList = new QStandardItemModel(this);
    m_view = new PickerSortFilter(this);
    m_view->setSourceModel(CdsList);
    grdList = new QTableView(this);
    grdList->setObjectName(QStringLiteral("grdList"));
    grdList->setModel(m_view);
    grdList->setFrameShape(QFrame::NoFrame);
    grdList->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdList->setSelectionMode(QAbstractItemView::SingleSelection);
    grdList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdList->verticalHeader()->setDefaultSectionSize(20);
    grdList->horizontalHeader()->setSectionsClickable(true);
    grdList->horizontalHeader()->setHighlightSections(false);
    // The filter installed on the list catches Enter, which eventFilter hands to ChooseCurrent.
    grdList->installEventFilter(this);
    layout->addWidget(grdList);

    connect(edtID, &QLineEdit::returnPressed, this, &Tfrm_SelectDataForm::ApplyFilter);
    connect(btnOK, &QToolButton::clicked, this, &Tfrm_SelectDataForm::ApplyFilter);
    connect(btnClose, &QToolButton::clicked, this, &Tfrm_SelectDataForm::ApplyFilter);
    connect(grdList, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        grdList->setCurrentIndex(i);
        ChooseCurrent();
    });
    connect(grdList->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Holding Ctrl during the click adds a key, or turns an existing one round, instead of
        // replacing the sort.
        m_view->clickColumn(column, QApplication::keyboardModifiers() & Qt::ControlModifier);
        const auto& keys = m_view->keys();
        grdList->horizontalHeader()->setSortIndicatorShown(true);
        // The indicator shows only the first key; further keys have no indicator.
        grdList->horizontalHeader()->setSortIndicator(keys.first().first, keys.first().second);
    });

    if (parent) move(parent->window()->geometry().center() - rect().center());
}

bool Tfrm_SelectDataForm::OpenList(int statement, const QStringList& values, QString* error) {
    QSqlQuery q = db::RunStatement(statement, db::kMainConnection, values, error);
    // A failed statement leaves the previous rows and field names as they were, and error carries
    // the reason.
    if (!q.isActive()) return false;
    CdsList->clear();
    const QSqlRecord r = q.record();
    FieldNames.clear();
    for (int i = 0; i < r.count(); ++i)
        FieldNames << r.fieldName(i);
    CdsList->setColumnCount(r.count());
    CdsList->setHorizontalHeaderLabels(FieldNames);
    while (q.next()) {
        QList<QStandardItem*> row;
        for (int i = 0; i < r.count(); ++i)
            row << new QStandardItem(q.value(i).toString());
        CdsList->appendRow(row);
    }
    // One list column per field, in order.
    for (int i = 0; i < r.count(); ++i)
        grdList->setColumnHidden(i, false);
    cmbFields->clear();
    cmbFields->addItems(FieldNames);
    cmbFields->setCurrentIndex(0);
    return true;
}

void Tfrm_SelectDataForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // FieldCount and the empty Results are taken each time the picker shows. A dialog closed
    // without a choice therefore returns one empty text per column.
    FieldCount = CdsList->columnCount();
    Results = QStringList(FieldCount, QString());
    grdList->horizontalHeader()->setSectionsMovable(false);
    // The first column keeps its width; the others as wide as their texts and titles need, at most
    // the picker's width.
    if (FieldCount > 0) grdList->setColumnWidth(0, kFirstColumnWidth);
    for (int c = 1; c < FieldCount; ++c)
        FitColumnToContents(grdList, c, 0, width());
    // Refills the field choice only when its count no longer matches the columns.
    if (cmbFields->count() != FieldCount) {
        cmbFields->clear();
        cmbFields->addItems(FieldNames);
    }
    cmbFields->setCurrentIndex(FieldCount > 0 ? 0 : -1);
    // The first shown row becomes current, so Enter chooses it straight away.
    if (m_view->rowCount() > 0) grdList->setCurrentIndex(m_view->index(0, 0));
}

QStringList Tfrm_SelectDataForm::PickFromList() {
    exec();
    return Results;
}

void Tfrm_SelectDataForm::ApplyFilter() {
    const int column = cmbFields->currentIndex();
    // With no field to look in (an empty list), nothing is filtered.
    if (column < 0) return;
    m_view->setExactFilter(column, edtID->text());
    // The first matching row becomes current.
    if (m_view->rowCount() > 0) grdList->setCurrentIndex(m_view->index(0, 0));
}

void Tfrm_SelectDataForm::ChooseCurrent() {
    const QModelIndex cur = grdList->currentIndex();
    // With no current row, Results keeps what showEvent set (empty texts), and the picker still
    // closes as accepted.
    if (cur.isValid()) {
        Results.clear();
        // Reads through the proxy, so the row is the one shown after filtering and sorting.
        for (int c = 0; c < m_view->columnCount(); ++c)
            Results << m_view->index(cur.row(), c).data().toString();
    }
    accept();
}

int Tfrm_SelectDataForm::shownRowCount() const {
    return m_view->rowCount();
}

QString Tfrm_SelectDataForm::shownText(int row, int column) const {
    return m_view->index(row, column).data().toString();
}

bool Tfrm_SelectDataForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == grdList && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Both the main Return key and the keypad Enter choose the row; other keys go on to the
        // list.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ChooseCurrent();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

QStringList PickFromList(QWidget* parent, int statement, const QStringList& values) {
    Tfrm_SelectDataForm picker(parent);
    QString error;
    if (!picker.OpenList(statement, values, &error)) {
        platform::dialogs().error(parent, error);
        // The picker was never shown, so FieldCount is still 0 and the result is an empty list.
        return QStringList(picker.FieldCount, QString());
    }
    return picker.PickFromList();
}
