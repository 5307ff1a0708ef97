/*
 * Edits the institution table through a QSqlTableModel held back for manual submit, with a grid, a
 * record navigator and mapped fields. TUnitForm keeps the current row in m_row and the edit state
 * in m_editing. showRow is the one place that moves the mapper and the grid, and m_moving stops
 * the grid's resulting row change from coming back into MoveTo. Leaving an edited row posts it
 * first, and a failed post keeps the operator on that row. Post fills the digest column before
 * submitting, so a row saved there carries a digest of its number and name.
 */
#include "UnitWindow.h"

#include "Dialogs.h"
#include "TestDatabase.h"
#include "ValueFormat.h"
#include "WindowFonts.h"

#include <QCheckBox>
#include <QDataWidgetMapper>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlRecord>
#include <QTableView>

namespace {
// These are column positions in the model and must match the column order the select statement
// returns.
enum Column { ColId, ColUnitNo, ColUnitName, ColnLevel, Colflag, Colencryption };
} // namespace

UnitTableModel::UnitTableModel(QObject* parent, const QSqlDatabase& d) : QSqlTableModel(parent, d) {
    // The model writes the table's name in quotes: the server keeps plain names in lower case.
    setTable(db::EngineOf(d) == db::Engine::PostgreSQL ? QStringLiteral("base_compa") : QStringLiteral("Base_COMPA"));
    // Changes stay in the model until submitAll; revertAll drops them.
    setEditStrategy(QSqlTableModel::OnManualSubmit);
}

QString UnitTableModel::selectStatement() const {
    // The rows come from numbered statement 14, translated for this connection's engine, in place
    // of the model's own select.
    return db::TranslateStatement(14, {}, db::EngineOf(database())).sql;
}

QVariant UnitTableModel::data(const QModelIndex& index, int role) const {
    // The list shows the yes/no column as the tick box's values; the tick box itself reads 1 or 0.
    if (role == Qt::DisplayRole && index.column() == Colflag) {
        // Reads EditRole so the stored number is tested; any non-zero value shows True.
        const QVariant v = QSqlTableModel::data(index, Qt::EditRole);
        return v.isNull() ? QVariant()
                          : QVariant(v.toInt() ? QStringLiteral("True") : QStringLiteral("False"));
    }
    return QSqlTableModel::data(index, role);
}

bool UnitTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // An emptied Id or nLevel field stores a NULL of whole-number type instead of an empty text.
    const bool wholeNumber = index.column() == ColId || index.column() == ColnLevel;
    if (role == Qt::EditRole && wholeNumber && value.typeId() == QMetaType::QString &&
        value.toString().trimmed().isEmpty())
        return QSqlTableModel::setData(index, QVariant(QMetaType(QMetaType::LongLong)), role);
    return QSqlTableModel::setData(index, value, role);
}

QVariant UnitTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case ColId:
            return QStringLiteral("Id");
        case ColUnitNo:
            return QStringLiteral("编号");
        case ColUnitName:
            return QStringLiteral("单位名称");
        case ColnLevel:
            return QStringLiteral("nLevel");
        case Colflag:
            return QStringLiteral("Flag");
        }
    }
    // Every column title is centred.
    if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return QSqlTableModel::headerData(section, orientation, role);
}

TUnitForm::TUnitForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("UnitForm"));
    setWindowTitle(QStringLiteral("单位设置"));
    setFont(SongtiFont(16));
    setFixedSize(552, 404);

    QString error;
    // The open's error text is not shown here. A closed database makes select below fail, and that
    // failure is reported.
    db::EnsureOpen(db::kMainConnection, &error);
    adsUnit = new UnitTableModel(this, db::Database(db::kMainConnection));

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(0, 0, 552, 236);
    DBGrid1->setModel(adsUnit);
    // The grid is read-only; all editing goes through the mapped fields below.
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->setDefaultSectionSize(22);
    DBGrid1->verticalHeader()->setFixedWidth(14);
    DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    DBGrid1->horizontalHeader()->setHighlightSections(false);
    // The digest column stays hidden, and only the first five columns get widths.
    DBGrid1->setColumnHidden(Colencryption, true);
    const int widths[] = {53, 77, 255, 54, 45};
    for (int i = 0; i < 5; ++i)
        DBGrid1->setColumnWidth(i, widths[i]);

    RzDBNavigator1 = new RecordNavigator(this);
    RzDBNavigator1->setObjectName(QStringLiteral("RzDBNavigator1"));
    RzDBNavigator1->setGeometry(8, 244, 248, 27);
    btnRules = new QPushButton(QStringLiteral("评定规则…"), this);
    btnRules->setObjectName(QStringLiteral("btnRules"));
    btnRules->setGeometry(412, 244, 132, 27);
    btnRules->setAutoDefault(false);

    auto label = [this](const char* name, const QString& text, int x, int y, int w) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(x, y, w, 24);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    auto edit = [this](const char* name, int x, int y, int w) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(x, y, w, 26);
        return e;
    };
    Label1 = label("Label1", QStringLiteral("Id："), 8, 290, 48);
    RzDBEdit1 = edit("RzDBEdit1", 58, 289, 64);
    Label2 = label("Label2", QStringLiteral("编号："), 128, 290, 56);
    RzDBEdit2 = edit("RzDBEdit2", 186, 289, 110);
    Label4 = label("Label4", QStringLiteral("nLevel:"), 300, 290, 64);
    RzDBEdit4 = edit("RzDBEdit4", 366, 289, 56);
    RzDBCheckBox1 = new QCheckBox(QStringLiteral("Flag"), this);
    RzDBCheckBox1->setObjectName(QStringLiteral("RzDBCheckBox1"));
    RzDBCheckBox1->setGeometry(440, 290, 80, 24);
    Label3 = label("Label3", QStringLiteral("单位名称："), 8, 334, 96);
    RzDBEdit3 = edit("RzDBEdit3", 106, 333, 416);
    Label1->setBuddy(RzDBEdit1);
    Label2->setBuddy(RzDBEdit2);
    Label3->setBuddy(RzDBEdit3);
    Label4->setBuddy(RzDBEdit4);
    RzDBEdit1->setAccessibleName(QStringLiteral("Id"));
    RzDBEdit2->setAccessibleName(QStringLiteral("编号"));
    RzDBEdit3->setAccessibleName(QStringLiteral("单位名称"));
    RzDBEdit4->setAccessibleName(QStringLiteral("nLevel"));
    setTabOrder(DBGrid1, RzDBEdit1);
    setTabOrder(RzDBEdit1, RzDBEdit2);
    setTabOrder(RzDBEdit2, RzDBEdit4);
    setTabOrder(RzDBEdit4, RzDBCheckBox1);
    setTabOrder(RzDBCheckBox1, RzDBEdit3);
    setTabOrder(RzDBEdit3, btnRules);

    m_mapper = new QDataWidgetMapper(this);
    m_mapper->setModel(adsUnit);
    // Typed values reach the model only on submit, which happens in Post.
    m_mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    m_mapper->addMapping(RzDBEdit1, ColId);
    m_mapper->addMapping(RzDBEdit2, ColUnitNo);
    m_mapper->addMapping(RzDBEdit3, ColUnitName);
    m_mapper->addMapping(RzDBEdit4, ColnLevel);
    m_mapper->addMapping(RzDBCheckBox1, Colflag);

    for (QLineEdit* e : {RzDBEdit1, RzDBEdit2, RzDBEdit3, RzDBEdit4})
        connect(e, &QLineEdit::textEdited, this, &TUnitForm::fieldEdited);
    connect(RzDBCheckBox1, &QCheckBox::clicked, this, &TUnitForm::fieldEdited);
    connect(RzDBNavigator1, &RecordNavigator::clicked, this, &TUnitForm::RzDBNavigator1Click);
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur) {
                // Ignores changes made by showRow itself and a click on the row already shown.
                if (m_moving || !cur.isValid() || cur.row() == m_row) return;
                // When the move is refused (a post that failed), the grid is put back on the
                // current row.
                if (!MoveTo(cur.row())) showRow(m_row);
            });

    // On creation the data set is closed and opened: every institution.
    if (!adsUnit->select()) platform::dialogs().error(this, db::DatabaseErrorText(adsUnit->lastError()));
    // An empty table shows cleared fields with row -1.
    showRow(adsUnit->rowCount() > 0 ? 0 : -1);
    if (parent) move(parent->window()->geometry().center() - rect().center());
}

void TUnitForm::showRow(int row) {
    // m_moving stays set across the mapper and grid updates so the currentRowChanged handler
    // ignores them.
    m_moving = true;
    m_row = row;
    if (row >= 0) {
        m_mapper->setCurrentIndex(row);
        // The grid's current cell is placed in the number column, which is visible.
        DBGrid1->setCurrentIndex(adsUnit->index(row, ColUnitNo));
    } else {
        for (QLineEdit* e : {RzDBEdit1, RzDBEdit2, RzDBEdit3, RzDBEdit4})
            e->clear();
        RzDBCheckBox1->setChecked(false);
    }
    m_moving = false;
    updateNavigator();
}

void TUnitForm::updateNavigator() {
    RzDBNavigator1->updateState(m_row, adsUnit->rowCount(), m_editing);
}

void TUnitForm::fieldEdited() {
    if (m_row < 0) return;
    m_editing = true;
    updateNavigator();
}

void TUnitForm::adsUnitBeforePost(int row) {
    const QString code = adsUnit->data(adsUnit->index(row, ColUnitNo)).toString();
    const QString name = adsUnit->data(adsUnit->index(row, ColUnitName)).toString();
    // Written into the row's hidden column just before submitAll, from the values the mapper has
    // just submitted.
    adsUnit->setData(adsUnit->index(row, Colencryption), db::InstitutionDigest(code, name));
}

bool TUnitForm::Post() {
    // Nothing to save counts as success, so MoveTo and the navigator carry on.
    if (m_row < 0 || !m_editing) return true;
    QString error;
    // Checked before any change reaches the model.
    if (!db::DatabaseFileInPlace(db::kMainConnection, &error)) {
        platform::dialogs().error(this, error);
        return false;
    }
    const int row = m_row;
    // The mapper submits first, then the digest is set, so the digest is computed from the typed
    // number and name.
    m_mapper->submit();
    adsUnitBeforePost(row);
    if (!adsUnit->submitAll()) {
        platform::dialogs().error(this, db::DatabaseErrorText(adsUnit->lastError()));
        // On failure the edit stays open and the changes stay in the model, so the operator can
        // correct them or cancel.
        return false;
    }
    m_editing = false;
    // min keeps the row inside the list if fewer rows come back after submitAll; with none left it
    // becomes -1.
    showRow(std::min(row, adsUnit->rowCount() - 1));
    return true;
}

void TUnitForm::Cancel() {
    // Drops every unsubmitted change; showRow then reloads the fields from the model.
    adsUnit->revertAll();
    m_editing = false;
    showRow(m_row);
}

bool TUnitForm::MoveTo(int row) {
    if (row < 0 || row >= adsUnit->rowCount()) return false;
    // A pending edit is posted first. If that fails, the move is refused and the form stays on the
    // current row.
    if (m_editing && !Post()) return false;
    showRow(row);
    return true;
}

void TUnitForm::DeleteCurrent() {
    if (m_row < 0) return;
    if (platform::dialogs().message(this, QMessageBox::Question, windowTitle(),
                                    QStringLiteral("删除这条记录吗？"),
                                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    QString error;
    if (!db::DatabaseFileInPlace(db::kMainConnection, &error)) {
        platform::dialogs().error(this, error);
        return;
    }
    const int row = m_row;
    // Pending edits are dropped first so that submitAll writes only the removal.
    adsUnit->revertAll();
    adsUnit->removeRow(row);
    if (!adsUnit->submitAll()) {
        platform::dialogs().error(this, db::DatabaseErrorText(adsUnit->lastError()));
        // A failed delete is undone and the table read again, so the grid matches the database.
        adsUnit->revertAll();
        adsUnit->select();
    }
    m_editing = false;
    // The row after the deleted one takes its place. Deleting the last row steps back one, and an
    // emptied table gives -1.
    showRow(std::min(row, adsUnit->rowCount() - 1));
}

void TUnitForm::RzDBNavigator1Click(RecordNavigator::Button b) {
    switch (b) {
    case RecordNavigator::First:
        MoveTo(0);
        break;
    case RecordNavigator::Prior:
        // At the first row m_row-1 is -1 and MoveTo refuses it; Next past the end is refused the
        // same way.
        MoveTo(m_row - 1);
        break;
    case RecordNavigator::Next:
        MoveTo(m_row + 1);
        break;
    case RecordNavigator::Last:
        MoveTo(adsUnit->rowCount() - 1);
        break;
    case RecordNavigator::Delete:
        DeleteCurrent();
        break;
    case RecordNavigator::Edit:
        // Edit only marks the row as being edited; typing in a field does the same through
        // fieldEdited.
        if (m_row >= 0) {
            m_editing = true;
            RzDBEdit1->setFocus();
            updateNavigator();
        }
        break;
    case RecordNavigator::Post:
        Post();
        break;
    case RecordNavigator::Cancel:
        Cancel();
        break;
    default:
        break;
    }
}
