/*
 * Lets the user pick a test-date range or a test-number range, lists the matching specimens with a
 * tick each, and exports them as a database file of their own. A query runs in three steps:
 * checkedRange validates the fields, a count(*) over the same statement decides whether the rows
 * are read on the GUI thread or under RunLongStep, and setRows hands the copied rows to the model.
 * The main connection is then closed. Both export buttons build an ExportSelection for runExport,
 * which runs BuildExportFile on a worker and empties the list on success, so the next export needs
 * a new query.
 */
#include "ExportWindow.h"

#include "AppFiles.h"
#include "Backup.h"
#include "Clock.h"
#include "CurveImageWindow.h"
#include "CurveReviewWindow.h"
#include "DateField.h"
#include "Dialogs.h"
#include "LongStep.h"
#include "RadioGroup.h"
#include "TestDatabase.h"
#include "WindowFonts.h"
#include "totalvar.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

using records::ExportMode;

// ---- The list ----

const QList<ExportListModel::Column>& ExportListModel::columns() {
    // The order here fixes every model column index, so the flag tick column must stay at 0.
    // Strength and GroupResult must stay last, because data() treats every column from Strength
    // onward as computed text rather than a stored value.
    static const QList<Column> list = {
        {"flag", "选择", true},
        {"UnitNo", "机构编号", false},
        {"TestNo", "检测编号", true},
        {"No", "样品编号", true},
        {"ExperimentNo", "试块序号", true},
        {"JCNo", "类型编号", true},
        {"PMItemNo", "项目编号", true},
        {"Age_Int", "龄期", true},
        {"Dates", "试验日期", true},
        {"Id", "Id", true},
        {"TestMain_Id", "TestMain_Id", false},
        {"PlayTime", "试验时间", true},
        {"TestPreceptName", "试验方案名", false},
        {"LoadUnitName", "力的单位名称", false},
        {"DeformUnitName", "变形的单位名称", false},
        {"PressUnitName", "强度的单位名称", false},
        {"SaveFileName", "存盘文件名", false},
        {"sampleShape", "试样的形状", true},
        {"Area", "试样的面积", true},
        {"GaugeLength", "标距", true},
        {"UpYieldDot", "上屈服点力值", true},
        {"DownYieldDot", "下屈服点力值", true},
        {"MaxDot", "最大值(力值)", true},
        {"SampleWidth", "宽度", true},
        {"SampleThick", "厚度", true},
        {"SampleDia", "直径", true},
        {"SampleMinDia", "最小直径", true},
        {"SampleOutDia", "外径", true},
        {"SampleInnerDia", "内径", true},
        {"DeformSensorName", "DeformSensorName", false},
        // Computed from the stored forces and the item's rule; not columns of the query.
        {"Strength", results::kStrengthTitle, true},
        {"GroupResult", results::kGroupTitle, true},
    };
    return list;
}

// Linear search that ignores case, giving -1 for an unknown name; for example "testmain_id" gives
// 10.
int ExportListModel::columnOf(const QString& field) {
    const auto& cols = columns();
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].field.compare(field, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

ExportListModel::ExportListModel(QObject* parent) : QAbstractTableModel(parent) {}

ExportListModel::Rows ExportListModel::read(QSqlQuery& q) {
    Rows rows;
    const QSqlRecord rec = q.record();
    // Where each of our columns is in the query (the first of a name: TestMain's before TestNo.*).
    QVector<int> from(columns().size(), -1);
    // Walking backwards lets the earliest field of a repeated name win, since each later
    // assignment overwrites. For example, Id at query fields 15 and 0 first sets 15 and then 0.
    for (int i = rec.count() - 1; i >= 0; --i)
        if (const int c = columnOf(rec.fieldName(i)); c >= 0) from[c] = i;
    // If the query has no flag field, every row starts unticked.
    const int flag = from[columnOf(QStringLiteral("flag"))];
    while (q.next()) {
        QVector<QVariant> row(columns().size());
        for (int c = 0; c < from.size(); ++c)
            if (from[c] >= 0) row[c] = q.value(from[c]);
        rows.values.append(std::move(row));
        // Ticks are appended in step with values, so row r of each vector is the same specimen.
        rows.ticks.append(flag >= 0 && q.value(flag).toInt() != 0);
    }
    // An error during reading keeps the rows read so far next to the error text; the caller shows
    // the error and does not show those rows.
    if (q.lastError().isValid()) rows.error = db::DatabaseErrorText(q.lastError());
    return rows;
}

ExportListModel::Rows ExportListModel::read(const QString& connection, int n, const QStringList& values) {
    // Read once, front to back: the list keeps its own copy of the rows.
    const db::TranslatedStatement t = db::TranslateStatement(n, values, db::EngineOf(connection));
    // The aggregate order is values, ticks, error, rules, so each early return carries only the
    // error.
    if (!t.ok()) return Rows{{}, {}, t.error, {}};
    QSqlQuery q(db::Database(connection));
    q.setForwardOnly(true);
    if (!q.prepare(t.sql)) return Rows{{}, {}, db::DatabaseErrorText(q.lastError()), {}};
    for (const QVariant& v : t.values)
        q.addBindValue(v);
    if (!q.exec()) return Rows{{}, {}, db::DatabaseErrorText(q.lastError()), {}};
    // Rules are read only after the rows were read without error, on the same connection.
    Rows rows = read(q);
    // Without readable rules the list shows no strengths, never wrong ones.
    rows.rules = results::ReadRules(connection).value_or(results::RuleSet());
    return rows;
}

// The model is reset in one piece, and m_results is rebuilt in the same row order as m_rows. That
// is what lets specimenText(row) and groupText(row) in data() address the row shown.
void ExportListModel::setRows(Rows&& rows) {
    beginResetModel();
    m_rows = std::move(rows.values);
    m_ticks = std::move(rows.ticks);
    m_results.clear();
    m_results.setRules(std::move(rows.rules));
    const int sample = columnOf(QStringLiteral("TestMain_Id")), item = columnOf(QStringLiteral("PMItemNo")),
              specimen = columnOf(QStringLiteral("ExperimentNo")), maxDot = columnOf(QStringLiteral("MaxDot")),
              yield = columnOf(QStringLiteral("DownYieldDot"));
    // A null force becomes nullopt rather than 0, so a missing value is not counted as zero.
    auto number = [](const QVariant& v) { return v.isNull() ? std::nullopt : std::optional<double>(v.toDouble()); };
    for (const QVector<QVariant>& r : std::as_const(m_rows))
        m_results.append(r[sample].toLongLong(), r[item].toString(), r[specimen].toInt(), number(r[maxDot]),
                         number(r[yield]));
    endResetModel();
}

void ExportListModel::close() {
    beginResetModel();
    m_rows.clear();
    m_ticks.clear();
    m_results.clear();
    endResetModel();
}

// An out-of-range row or an unchanged tick emits nothing, so ticking all rows signals only the
// rows that change; only column 0's check state is reported.
void ExportListModel::setTicked(int row, bool on) {
    if (row < 0 || row >= m_ticks.size() || m_ticks[row] == on) return;
    m_ticks[row] = on;
    emit dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole});
}

// Column 0 answers from m_ticks because the rows keep nothing in the flag slot; an unknown field
// or row gives an invalid QVariant.
QVariant ExportListModel::value(int row, const QString& field) const {
    const int c = columnOf(field);
    if (row < 0 || row >= m_rows.size() || c < 0) return QVariant();
    if (c == 0) return m_ticks[row];
    return m_rows[row][c];
}

int ExportListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ExportListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns().size());
}

// Column 0 carries only the check state and its text for accessibility tools; other columns give
// display text only.
QVariant ExportListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return QVariant();
    if (index.column() == 0) {
        if (role == Qt::CheckStateRole) return m_ticks[index.row()] ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole)
            return m_ticks[index.row()] ? QStringLiteral("True") : QStringLiteral("False");
        return QVariant();
    }
    // Every column from Strength onward comes from m_results, not from the stored row.
    if (role == Qt::DisplayRole && index.column() >= columnOf(QStringLiteral("Strength"))) {
        return index.column() == columnOf(QStringLiteral("Strength")) ? m_results.specimenText(index.row())
                                                                        : m_results.groupText(index.row());
    }
    if (role == Qt::DisplayRole) {
        const QVariant& v = m_rows[index.row()][index.column()];
        // Numbers as the data layer stores them, with "." whatever the locale.
        if (v.typeId() == QMetaType::Double) return db::MaxDotText(v.toDouble());
        return v;
    }
    return QVariant();
}

// Only a check-state change on column 0 is accepted; the grid has no edit triggers, so this is how
// a click on the box ticks a row.
bool ExportListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
    setTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags ExportListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ExportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < columns().size())
        return columns()[section].title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ---- The window ----

TfrmDataEpt::TfrmDataEpt(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmDataEpt"));
    setWindowTitle(QStringLiteral("数据导出"));
    // Only the system menu in the title bar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(SongtiFont(12));
    resize(800, 600);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFixedHeight(93);
    layout->addWidget(GroupBox1);

    // Item 0 is the date range and item 1 the test-number range; the window opens in test-number
    // mode.
    rd1 = new RadioGroup({QStringLiteral("试验日期 从"), QStringLiteral("检测编号 从")}, 34, GroupBox1);
    rd1->setObjectName(QStringLiteral("rd1"));
    rd1->setGeometry(12, 12, 96, 68);
    rd1->setItemIndex(1);

    // Reparents the field into the group box at a fixed 120×24 and returns it so the caller can
    // keep the pointer.
    auto field = [this](QLineEdit* e, const char* name, int x, int y) {
        e->setParent(GroupBox1);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(x, y, 120, 24);
        return e;
    };
    // The "到" label sits between the two fields of its line and is the buddy of the second.
    auto to = [this](const char* name, int y, QWidget* buddy) {
        auto* l = new QLabel(QStringLiteral("到"), GroupBox1);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(236, y, 20, 24);
        l->setAlignment(Qt::AlignCenter);
        l->setBuddy(buddy);
        return l;
    };
    testdate = new DateField;
    field(testdate, "testdate", 112, 17);
    testdate1 = new DateField;
    field(testdate1, "testdate1", 260, 17);
    edtMin = field(new QLineEdit, "edtMin", 112, 51);
    edtmax = field(new QLineEdit, "edtmax", 260, 51);
    Label1 = to("Label1", 17, testdate1);
    Label2 = to("Label2", 51, edtmax);
    // The items' captions name the first field of their line.
    testdate->setAccessibleName(QStringLiteral("试验日期 从"));
    testdate1->setAccessibleName(QStringLiteral("试验日期 到"));
    edtMin->setAccessibleName(QStringLiteral("检测编号 从"));
    edtmax->setAccessibleName(QStringLiteral("检测编号 到"));

    Label5 = new QLabel(QStringLiteral("试验日期与检测编号不能同时作为查询条件"), GroupBox1);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setGeometry(396, 17, 388, 24);
    QFont bold = Label5->font();
    bold.setBold(true);
    Label5->setFont(bold);
    QPalette red = Label5->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label5->setPalette(red);

    // Each entry fills its member pointer. Buttons are 72 wide, 78 apart from x 396, so they stand
    // at 396, 474, 552, 630 and 708 in table order.
    const struct {
        QPushButton** field;
        const char *name, *caption;
    } buttons[] = {{&Button2, "Button2", "查询"},
                   {&Button3, "Button3", "全选"},
                   {&Button4, "Button4", "反选"},
                   {&Button5, "Button5", "导出"},
                   {&Button1, "Button1", "全部导出"}};
    int x = 396;
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.caption), GroupBox1);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setGeometry(x, 50, 72, 26);
        x += 78;
        *b.field = button;
    }

    dxMemData1 = new ExportListModel(this);
    dxMemData1->setObjectName(QStringLiteral("dxMemData1"));
    dxDBGrid1 = new QTableView(this);
    dxDBGrid1->setObjectName(QStringLiteral("dxDBGrid1"));
    dxDBGrid1->setModel(dxMemData1);
    dxDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    dxDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    dxDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dxDBGrid1->verticalHeader()->setDefaultSectionSize(22);
    dxDBGrid1->verticalHeader()->setVisible(false);
    dxDBGrid1->setColumnWidth(0, 40);
    dxDBGrid1->setColumnWidth(ExportListModel::columnOf(QStringLiteral("Strength")), 110);
    dxDBGrid1->setColumnWidth(ExportListModel::columnOf(QStringLiteral("GroupResult")), 220);
    // Columns marked not shown stay in the model, so value() can still read them; they are only
    // hidden in the grid.
    for (int c = 0; c < ExportListModel::columns().size(); ++c)
        dxDBGrid1->setColumnHidden(c, !ExportListModel::columns()[c].shown);
    layout->addWidget(dxDBGrid1, 1);

    Panel1 = new QLabel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(41);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setAlignment(Qt::AlignCenter);
    layout->addWidget(Panel1);

    // Each radio item leads into its own pair of fields before the buttons and the grid.
    setTabOrder(rd1->item(0), testdate);
    setTabOrder(testdate, testdate1);
    setTabOrder(testdate1, rd1->item(1));
    setTabOrder(rd1->item(1), edtMin);
    setTabOrder(edtMin, edtmax);
    setTabOrder(edtmax, Button2);
    setTabOrder(Button2, Button3);
    setTabOrder(Button3, Button4);
    setTabOrder(Button4, Button5);
    setTabOrder(Button5, Button1);
    setTabOrder(Button1, dxDBGrid1);

    connect(Button2, &QPushButton::clicked, this, &TfrmDataEpt::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TfrmDataEpt::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TfrmDataEpt::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TfrmDataEpt::Button5Click);
    connect(Button1, &QPushButton::clicked, this, &TfrmDataEpt::Button1Click);
    connect(dxDBGrid1, &QTableView::doubleClicked, this, [this] { dxDBGrid1DblClick(); });

    setWindowState(windowState() | Qt::WindowMaximized);
}

bool TfrmDataEpt::dateMode() const {
    return rd1->ItemIndex() == 0;
}

// The fields of the selected mode only are checked. A failing range shows its message and gives
// nullopt; idList stays empty for the range modes.
std::optional<records::ExportSelection> TfrmDataEpt::checkedRange() {
    const ExportMode mode = dateMode() ? ExportMode::Dates : ExportMode::Numbers;
    const QString from = dateMode() ? testdate->text() : edtMin->text();
    const QString to = dateMode() ? testdate1->text() : edtmax->text();
    if (const QString problem = records::ExportRangeProblem(mode, from, to); !problem.isEmpty()) {
        platform::dialogs().info(this, problem);
        return std::nullopt;
    }
    return records::ExportSelection{mode, {}, from, to};
}

void TfrmDataEpt::Button2Click() {
    const auto range = checkedRange();
    if (!range) return;
    QString error;
    // The failure text names the server for a PostgreSQL link and the database file path
    // otherwise.
    if (!db::EnsureOpen(db::kMainConnection, &error)) {
        qWarning("connect failed: %s", qPrintable(error));
        const std::optional<db::LinkTarget> link = db::TargetOf(db::kMainConnection);
        platform::dialogs().error(this, db::ConnectFailedText(link && link->engine == db::Engine::PostgreSQL
                                                                  ? link->describe()
                                                                  : appfiles::AppPath(appfiles::AppFile::Database)));
        return;
    }
    const auto query = records::ExportQuery(range->mode, range->from, range->to);
    // How many rows: a long list is read on a worker thread, so the window never stands still.
    qint64 count = 0;
    {
        const db::TranslatedStatement t =
            db::TranslateStatement(query.first, query.second, db::EngineOf(db::kMainConnection));
        QSqlQuery q(db::Database(db::kMainConnection));
        // The translated statement is wrapped in a count(*) subquery with the same bound values.
        // If translation failed, the error shown is the translation's own.
        bool ok = t.ok() && q.prepare(QStringLiteral("SELECT count(*) FROM (") + t.sql + u')');
        for (const QVariant& v : t.values)
            q.addBindValue(v);
        ok = ok && q.exec() && q.next();
        if (!ok) {
            platform::dialogs().error(this, t.ok() ? db::DatabaseErrorText(q.lastError()) : t.error);
            return;
        }
        count = q.value(0).toLongLong();
    }
    // No rows: the list stays as it was.
    if (count == 0) {
        platform::dialogs().info(this, records::kNoExportDataText);
        return;
    }
    ExportListModel::Rows rows;
    // With the default of 3000, a 2500-row result is read here on the main connection. A 5000-row
    // result is read on a worker with a connection of its own, opened on the same target.
    if (count <= rowsReadInPlace) {
        rows = ExportListModel::read(db::kMainConnection, query.first, query.second);
    } else {
        const db::LinkTarget database = db::TargetOf(db::kMainConnection).value_or(db::LinkTarget{});
        RunLongStep(this, QStringLiteral("查询"), [&](records::StepProgress& progress) {
            progress.setStage(QStringLiteral("正在读取 %1 条数据…").arg(count));
            const QString connection = records::StepConnectionName("query");
            // If the open fails, its message lands in rows.error and no read runs; the connection
            // is removed either way.
            if (db::OpenTarget(connection, database, true, &rows.error))
                rows = ExportListModel::read(connection, query.first, query.second);
            db::RemoveDatabase(connection);
        });
    }
    if (!rows.error.isEmpty()) {
        platform::dialogs().error(this, rows.error);
        return;
    }
    // The count and the read are separate queries, so the read can still come back empty.
    if (rows.values.isEmpty()) {
        platform::dialogs().info(this, records::kNoExportDataText);
        return;
    }
    dxMemData1->setRows(std::move(rows));
    // The file is read from while the list is shown: the main connection lets go of it.
    db::CloseDatabase(db::kMainConnection);
    Panel1->setText(QStringLiteral("共有数据：%1条").arg(dxMemData1->rowCount()));
}

void TfrmDataEpt::Button3Click() {
    for (int r = 0; r < dxMemData1->rowCount(); ++r)
        dxMemData1->setTicked(r, true);
}

void TfrmDataEpt::Button4Click() {
    for (int r = 0; r < dxMemData1->rowCount(); ++r)
        dxMemData1->setTicked(r, !dxMemData1->ticked(r));
}

// isOpen is false before any query and after a successful export, which empties the list.
void TfrmDataEpt::Button5Click() {
    if (!dxMemData1->isOpen()) {
        platform::dialogs().info(this, records::kNoExportRowsText);
        return;
    }
    QStringList ticked;
    for (int r = 0; r < dxMemData1->rowCount(); ++r)
        if (dxMemData1->ticked(r)) ticked << dxMemData1->value(r, QStringLiteral("TestMain_Id")).toString();
    // A file without a single test, announced as exported, would be taken for the tests asked for.
    if (ticked.isEmpty()) {
        platform::dialogs().info(this, records::kNoTickText);
        return;
    }
    // The name uses the mode and number fields as they stand now: in number mode
    // "<from>~<to>.mdb", otherwise a timestamp.
    const QString name = records::ExportFileName(dateMode() ? ExportMode::Dates : ExportMode::Numbers,
                                                 edtMin->text(), edtmax->text(), platform::clock().now());
    runExport({ExportMode::Ticked, records::BuildIdList(ticked), {}, {}}, name);
}

// The range is taken from the fields as they stand, checked again. It can therefore differ from
// the range whose rows the list shows.
void TfrmDataEpt::Button1Click() {
    if (!dxMemData1->isOpen()) {
        platform::dialogs().info(this, records::kNoExportRowsText);
        return;
    }
    // The fields as they stand now, checked as the query checks them.
    const auto range = checkedRange();
    if (!range) return;
    runExport(*range, records::ExportFileName(range->mode, edtMin->text(), edtmax->text(),
                                              platform::clock().now()));
}

void TfrmDataEpt::runExport(const records::ExportSelection& selection, const QString& fileName) {
    // The main connection is closed so the source file is not held open while the export reads it.
    db::CloseDatabase(db::kMainConnection);
    const db::LinkTarget database = db::MainDatabase(totalvar::appDir);
    const QString target = appfiles::AppPath(appfiles::AppFile::ExportDir) + fileName;
    records::ExportResult result;
    // result is written by the worker through the reference capture; RunLongStep returns only
    // after the step has ended, so result is complete here.
    RunLongStep(this, QStringLiteral("数据导出"), [&](records::StepProgress& progress) {
        result = records::BuildExportFile(database, target, selection, &progress);
    });
    if (!result.ok) {
        qWarning("export failed: %s", qPrintable(result.error));
        // A source that could not be opened gets the fixed connection message; any other failure
        // shows the builder's error after a prefix.
        if (result.sourceFailed)
            platform::dialogs().error(this, records::kExportConnectFailedText);
        else
            platform::dialogs().error(this, QStringLiteral("数据导出失败：") + result.error);
        return;
    }
    // Only a successful export records the path, and it also empties the list.
    m_lastFile = target;
    platform::dialogs().info(this, records::kExportDoneText + target);
    dxMemData1->close();
}

void TfrmDataEpt::dxDBGrid1DblClick() {
    if (!dxMemData1->isOpen()) return;
    // With no current cell, the first row is used.
    const int row = dxDBGrid1->currentIndex().isValid() ? dxDBGrid1->currentIndex().row() : 0;
    const QDateTime playTime =
        db::ParsePlayTimeText(dxMemData1->value(row, QStringLiteral("PlayTime")).toString());
    // The curve from its stored points (a look at the file, which the list has let go of), the
    // picture one tab away.
    results::ShowCurveReview(this, db::MainDatabase(totalvar::appDir),
                             dxMemData1->value(row, QStringLiteral("TestMain_Id")).toLongLong(),
                             dxMemData1->value(row, QStringLiteral("ExperimentNo")).toInt(), playTime,
                             dxMemData1->value(row, QStringLiteral("TestNo")).toString(),
                             dxMemData1->value(row, QStringLiteral("No")).toString());
}
