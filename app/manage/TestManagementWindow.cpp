/*
 * The test-management dialog: pickers for institution, record type and item, the specimen fields,
 * the test actions, and the list of stored specimens with its record navigator. F12 or F11 has the
 * workflow turn the fields into a fresh TestRun, runs the acquisition window, then stores the
 * result, retrying or keeping it for later; kept tests are counted on btnUnsaved and stored from
 * there. The list's edit state is the model's pending edit plus m_editOpen, which is set once an
 * editor opens or is typed into, so the navigator offers 保存 and 取消 before any value reaches the
 * model. Moves, reopens and reports post or cancel that edit first, and m_moving stops showRow's
 * own index changes from posting.
 */
#include "TestManagementWindow.h"

#include "AcquisitionWindow.h"
#include "AppFiles.h"
#include "Clock.h"
#include "DateField.h"
#include "DetailListModel.h"
#include "Dialogs.h"
#include "ListColumns.h"
#include "PickerDialog.h"
#include "CurveImageWindow.h"
#include "CurveReviewWindow.h"
#include "ReportCommand.h"
#include "TestDatabase.h"
#include "ValueFormat.h"
#include "WindowFonts.h"
#include "totalvar.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The acquisition window of the test kind and acquisition type, shown modally and released. The test
// goes into its recovery file the moment it ends, before the window's closing steps and the save.
bool RunAcquisitionWindow(QWidget* parent, TestRun& run, UnsavedTests& unsaved) {
    // A null window means this kind and acquisition type have none; false tells runTest to skip
    // the check and the save.
    std::unique_ptr<acquisition::AcquisitionWindow> w =
        acquisition::CreateAcquisitionWindow(run, totalvar::acsType, parent);
    if (!w) return false;
    // The window is the connection's context, so the slot goes with it; run and unsaved are
    // captured by reference, which holds because exec runs inside this call.
    QObject::connect(w.get(), &acquisition::AcquisitionWindow::testEnded, w.get(),
                     [&run, &unsaved] { unsaved.Secure(run, platform::clock().now()); });
    // Modal; the unique_ptr destroys the window when this function returns.
    w->exec();
    return true;
}

// The detail list's cell editor says when a key is typed into it: the navigator then offers 保存 and
// 取消 for the value being typed, before it reaches the list.
class DetailCellDelegate : public QStyledItemDelegate {
public:
    // typed is called each time the operator types in a cell's line edit.
    DetailCellDelegate(std::function<void()> typed, QObject* parent)
        : QStyledItemDelegate(parent), m_typed(std::move(typed)) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // textEdited fires only on typing, not on the text the delegate sets, so just opening an
        // editor does not call typed.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            QObject::connect(line, &QLineEdit::textEdited, line, m_typed);
        return editor;
    }

private:
    std::function<void()> m_typed;
};

// The cell editor open in a list, if any (a closed one lingers hidden until it is deleted).
QLineEdit* OpenCellEditor(const QTableView* list) {
    // The first visible line edit under the viewport is the open editor; hidden ones are closed
    // editors not yet deleted.
    for (QLineEdit* e : list->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible()) return e;
    return nullptr;
}

// The detail list's texts as wide as the longest of them ("HN/2026/001" whole), the list's own widths
// the least and a third of a small screen the most.
void FitDetailTextColumns(QTableView* list) {
    // The widest any of the three text columns may grow, in pixels.
    constexpr int kWidest = 320;
    for (const int c : {DetailListModel::ColTestNo, DetailListModel::ColNo, DetailListModel::ColPlayTime}) {
        // The model's width is the lower bound; a width of 0 falls back to the header's default
        // section size.
        const int least = DetailListModel::width(c) > 0 ? DetailListModel::width(c)
                                                        : list->horizontalHeader()->defaultSectionSize();
        FitColumnToContents(list, c, least, kWidest);
    }
}

// An empty record (no row found) gives empty text rather than a field lookup.
QString Text(const QSqlRecord& r, const char* field) {
    return r.isEmpty() ? QString() : r.value(QString::fromLatin1(field)).toString();
}

} // namespace

// ---- ButtonEdit ----

ButtonEdit::ButtonEdit(QWidget* parent) : QLineEdit(parent) {
    // Read-only: the text comes only from the pickers, through the button or Alt+Down.
    setReadOnly(true);
    m_button = new QToolButton(this);
    m_button->setText(QStringLiteral("…"));
    m_button->setCursor(Qt::ArrowCursor);
    // The button takes no focus, so keyboard focus stays in the edit.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setAccessibleName(QStringLiteral("选择"));
    m_button->setToolTip(QStringLiteral("选择 (Alt+Down)"));
    connect(m_button, &QToolButton::clicked, this, &ButtonEdit::buttonClicked);
}

// The button is a square two pixels inside the right edge: a height of 26 gives a side of 22 at x
// = width - 24, and the text margin keeps the text from running under it.
void ButtonEdit::resizeEvent(QResizeEvent* e) {
    QLineEdit::resizeEvent(e);
    const int side = height() - 4;
    m_button->setGeometry(width() - side - 2, 2, side, side);
    setTextMargins(0, 0, side + 2, 0);
}

void ButtonEdit::keyPressEvent(QKeyEvent* e) {
    // Alt+Down does what a click on the button does and is not passed on to the line edit.
    if (e->key() == Qt::Key_Down && (e->modifiers() & Qt::AltModifier)) {
        emit buttonClicked();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

// ---- SpecimenNumberEdit ----

SpecimenNumberEdit::SpecimenNumberEdit(QWidget* parent) : QSpinBox(parent) {
    // The range the recovery file's ExperimentNo must also keep.
    setRange(1, 100);
    setValue(1);
}

QValidator::State SpecimenNumberEdit::validate(QString& text, int& pos) const {
    // Two typed characters (1 to 99); 100 only as the up arrow leaves it.
    const QString digits = QString(text).remove(u',').trimmed();
    // With value 10 shown, typing a third digit to make 100 is refused; 100 itself passes only as
    // the text of the current value, after the up arrow has set it.
    if (digits.size() > 2 && text != textFromValue(value())) return QValidator::Invalid;
    // Empty text stays intermediate, so the box can be cleared while typing a new number.
    if (digits.isEmpty()) return QValidator::Intermediate;
    return QSpinBox::validate(text, pos);
}

// ---- TfrmchooseItem ----

TfrmchooseItem::TfrmchooseItem(QWidget* parent)
    : QDialog(parent), m_runAcquisition([this](QWidget* p, TestRun& run) {
          // m_workflow is used only when the lambda is called, not while the member is being
          // initialised.
          return RunAcquisitionWindow(p, run, m_workflow.unsaved());
      }) {
    setObjectName(QStringLiteral("frmchooseItem"));
    setWindowTitle(kChooseItemCaption);
    setFont(SongtiFont(12));
    setSizeGripEnabled(true);
    buildControls();
    resize(800, 471);
    // Centred on the primary screen at the base size, so the window has that place when it leaves
    // the maximised state.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    setWindowState(windowState() | Qt::WindowMaximized);

    // Opening: the institutions offered first, today's date, every specimen of the database.
    firstRow(1, {}, AdsBase_COMPA);
    showBaseRows();
    testdate->setText(db::DateText(platform::clock().now().date()));
    // Statement 12 with no values: every specimen of the database.
    openDetailList(12, {});
    // Tests kept from before are counted on btnUnsaved right away.
    updateUnsaved();
}

TfrmchooseItem::~TfrmchooseItem() = default;

void TfrmchooseItem::buildControls() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(217);
    Panel1->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(Panel1);

    // Labels are right-aligned so their text ends next to the field they name.
    auto label = [](QWidget* parent, const char* name, const char* text, int x, int y, int w) {
        auto* l = new QLabel(QString::fromUtf8(text), parent);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(x, y, w, 24);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };

    // Base-data choices.
    GroupBox1 = new QGroupBox(QStringLiteral("检测机构与项目"), Panel1);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 8, 372, 200);
    auto buttonEdit = [this](const char* name, int y) {
        auto* e = new ButtonEdit(GroupBox1);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(104, y, 170, 26);
        return e;
    };
    // The code fields take no focus and cannot be typed in; only showBaseRows fills them.
    auto codeField = [this](const char* name, int y) {
        auto* e = new QLineEdit(GroupBox1);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(280, y, 82, 26);
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        return e;
    };
    Label1 = label(GroupBox1, "Label1", "检测机构：", 4, 41, 98);
    RzButtonEdit1 = buttonEdit("RzButtonEdit1", 40);
    UnitNo = codeField("UnitNo", 40);
    Label3 = label(GroupBox1, "Label3", "检测记录类型：", 4, 91, 98);
    RzButtonEdit3 = buttonEdit("RzButtonEdit3", 90);
    JCNo = codeField("JCNo", 90);
    Label2 = label(GroupBox1, "Label2", "检测项目：", 4, 141, 98);
    RzButtonEdit2 = buttonEdit("RzButtonEdit2", 140);
    PMItemNo = codeField("PMItemNo", 140);
    Label1->setBuddy(RzButtonEdit1);
    Label3->setBuddy(RzButtonEdit3);
    Label2->setBuddy(RzButtonEdit2);
    RzButtonEdit1->setAccessibleName(QStringLiteral("检测机构"));
    RzButtonEdit3->setAccessibleName(QStringLiteral("检测记录类型"));
    RzButtonEdit2->setAccessibleName(QStringLiteral("检测项目"));
    UnitNo->setAccessibleName(QStringLiteral("检测机构编码"));
    JCNo->setAccessibleName(QStringLiteral("检测记录类型编码"));
    PMItemNo->setAccessibleName(QStringLiteral("检测项目编码"));

    // Specimen entry.
    GroupBox2 = new QGroupBox(QStringLiteral("试样"), Panel1);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(388, 8, 262, 200);
    Label4 = label(GroupBox2, "Label4", "试验日期：", 4, 25, 90);
    testdate = new DateField(GroupBox2);
    testdate->setObjectName(QStringLiteral("testdate"));
    testdate->setGeometry(96, 24, 156, 26);
    Label5 = label(GroupBox2, "Label5", "检测编号：", 4, 59, 90);
    TestNo = new QLineEdit(GroupBox2);
    TestNo->setObjectName(QStringLiteral("TestNo"));
    TestNo->setGeometry(96, 58, 156, 26);
    TestNo->setMaxLength(100); // the width of TestMain.TestNo
    Label6 = label(GroupBox2, "Label6", "样品编号：", 4, 93, 90);
    No = new QLineEdit(GroupBox2);
    No->setObjectName(QStringLiteral("No"));
    No->setGeometry(96, 92, 156, 26);
    No->setMaxLength(100);
    Label7 = label(GroupBox2, "Label7", "试块序号：", 4, 127, 90);
    ExperimentNo = new SpecimenNumberEdit(GroupBox2);
    ExperimentNo->setObjectName(QStringLiteral("ExperimentNo"));
    ExperimentNo->setGeometry(96, 126, 156, 26);
    Label8 = label(GroupBox2, "Label8", "龄期：", 4, 161, 90);
    Age_Int = new QLineEdit(QStringLiteral("0"), GroupBox2);
    Age_Int->setObjectName(QStringLiteral("Age_Int"));
    Age_Int->setGeometry(96, 160, 156, 26);
    // Twelve characters are enough for any int with its sign.
    Age_Int->setMaxLength(12);
    Label4->setBuddy(testdate);
    Label5->setBuddy(TestNo);
    Label6->setBuddy(No);
    Label7->setBuddy(ExperimentNo);
    Label8->setBuddy(Age_Int);
    testdate->setAccessibleName(QStringLiteral("试验日期"));
    TestNo->setAccessibleName(QStringLiteral("检测编号"));
    No->setAccessibleName(QStringLiteral("样品编号"));
    ExperimentNo->setAccessibleName(QStringLiteral("试块序号"));
    Age_Int->setAccessibleName(QStringLiteral("龄期"));

    // The three actions and their buttons.
    auto action = [this](const char* name, const char* caption, Qt::Key key) {
        auto* a = new QAction(QString::fromUtf8(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(QKeySequence(key));
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        return a;
    };
    actMaxLz = action("actMaxLz", "抗压抗折试验(F12)", Qt::Key_F12);
    actQF = action("actQF", "最大力值与屈服(F11)", Qt::Key_F11);
    actjk = action("actjk", "打开监控(F8)", Qt::Key_F8);
    actReport = action("actReport", "试验报告(F9)", Qt::Key_F9);
    // Each button triggers its action; with autoDefault off, Enter in a field does not press a
    // button.
    auto button = [this](const char* name, const char* caption, QAction* a, int y) {
        auto* b = new QPushButton(QString::fromUtf8(caption), Panel1);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(660, y, 132, 36);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        return b;
    };
    Button1 = button("Button1", "抗压抗折试验(F12)", actMaxLz, 36);
    Button2 = button("Button2", "抗拉试验(F11)", actQF, 90);
    btnJk = button("btnJk", "打开监控(F8)", actjk, 144);

    // Lower panel: title bar and the detail list.
    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    outer->addWidget(Panel2, 1);
    auto* lower = new QVBoxLayout(Panel2);
    lower->setContentsMargins(0, 0, 0, 0);
    lower->setSpacing(0);
    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(8, 4, 8, 4);
    Label9 = new QLabel(QStringLiteral("样品试验明细记录"), Panel2);
    Label9->setObjectName(QStringLiteral("Label9"));
    QFont bold = SongtiFont(19);
    bold.setBold(true);
    Label9->setFont(bold);
    QPalette red = Label9->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label9->setPalette(red);
    RzDBNavigator1 = new RecordNavigator(Panel2);
    RzDBNavigator1->setObjectName(QStringLiteral("RzDBNavigator1"));
    titleBar->addWidget(Label9);
    titleBar->addSpacing(16);
    // Tests whose result is not stored yet: how many, and a click stores them.
    btnUnsaved = new QPushButton(Panel2);
    btnUnsaved->setObjectName(QStringLiteral("btnUnsaved"));
    btnUnsaved->setAutoDefault(false);
    btnUnsaved->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    btnUnsaved->hide();
    titleBar->addWidget(btnUnsaved);
    titleBar->addStretch(1);
    btnReport = new QPushButton(QStringLiteral("试验报告(F9)"), Panel2);
    btnReport->setObjectName(QStringLiteral("btnReport"));
    btnReport->setAutoDefault(false);
    connect(btnReport, &QPushButton::clicked, actReport, &QAction::trigger);
    titleBar->addWidget(btnReport);
    titleBar->addSpacing(8);
    titleBar->addWidget(RzDBNavigator1);
    lower->addLayout(titleBar);

    adsTest = new DetailListModel(db::kMainConnection, this);
    adsTest->setObjectName(QStringLiteral("adsTest"));
    DBGrid1 = new QTableView(Panel2);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("样品试验明细记录"));
    DBGrid1->setModel(adsTest);
    // One cell at a time is selected, so the current index names both the row and the column to
    // edit.
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Any key starts an edit in the cell; the delegate's callback then puts the row in edit.
    DBGrid1->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    DBGrid1->verticalHeader()->setDefaultSectionSize(20);
    DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    DBGrid1->horizontalHeader()->setHighlightSections(false);
    QPalette yellow = DBGrid1->palette();
    yellow.setColor(QPalette::Base, QColor(255, 255, 225));
    DBGrid1->setPalette(yellow);
    // Only the stored columns with a non-zero width are set; the two computed columns get their
    // widths below.
    for (int c = 0; c < DetailListModel::ColumnCount; ++c)
        if (DetailListModel::width(c) > 0) DBGrid1->setColumnWidth(c, DetailListModel::width(c));
    DBGrid1->setColumnWidth(DetailListModel::ColStrength, 110);
    DBGrid1->setColumnWidth(DetailListModel::ColGroupResult, 220);
    // The first key typed in a cell puts the row in edit before the value is committed to the
    // model.
    auto* cells = new DetailCellDelegate(
        [this] {
            m_editOpen = true;
            updateNavigator();
        },
        DBGrid1);
    DBGrid1->setItemDelegate(cells);
    // An editor closed without its value (Esc) ends an edit that stored nothing yet.
    connect(cells, &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
                // A value already in the model keeps the row in edit after Esc, until 保存 or 取消.
                if (hint == QAbstractItemDelegate::RevertModelCache && !adsTest->editing()) {
                    m_editOpen = false;
                    updateNavigator();
                }
            });
    lower->addWidget(DBGrid1, 1);

    setTabOrder(RzButtonEdit1, RzButtonEdit3);
    setTabOrder(RzButtonEdit3, RzButtonEdit2);
    setTabOrder(RzButtonEdit2, testdate);
    setTabOrder(testdate, TestNo);
    setTabOrder(TestNo, No);
    setTabOrder(No, ExperimentNo);
    setTabOrder(ExperimentNo, Age_Int);
    setTabOrder(Age_Int, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, btnJk);
    setTabOrder(btnJk, DBGrid1);
    setTabOrder(DBGrid1, btnReport);

    connect(RzButtonEdit1, &ButtonEdit::buttonClicked, this, &TfrmchooseItem::RzButtonEdit1ButtonClick);
    connect(RzButtonEdit3, &ButtonEdit::buttonClicked, this, &TfrmchooseItem::RzButtonEdit3ButtonClick);
    connect(RzButtonEdit2, &ButtonEdit::buttonClicked, this, &TfrmchooseItem::RzButtonEdit2ButtonClick);
    connect(actMaxLz, &QAction::triggered, this, &TfrmchooseItem::actMaxLzExecute);
    connect(actQF, &QAction::triggered, this, &TfrmchooseItem::actQFExecute);
    connect(actjk, &QAction::triggered, this, &TfrmchooseItem::actjkExecute);
    connect(btnUnsaved, &QPushButton::clicked, this, &TfrmchooseItem::StoreWaitingTests);
    connect(actReport, &QAction::triggered, this, &TfrmchooseItem::actReportExecute);
    connect(DBGrid1, &QTableView::doubleClicked, this, [this] { DBGrid1DblClick(); });
    connect(RzDBNavigator1, &RecordNavigator::clicked, this, &TfrmchooseItem::RzDBNavigator1Click);
    connect(adsTest, &DetailListModel::entryRefused, this,
            [this](const QString& text) { platform::dialogs().error(this, text); });
    connect(adsTest, &DetailListModel::editingChanged, this, &TfrmchooseItem::updateNavigator);
    // Leaving an edited row posts its edit first; when that fails, the current index goes back to
    // the previous cell, with m_moving set so this handler does not run again for the move back.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur, const QModelIndex& prev) {
                if (m_moving) return;
                if (adsTest->editing() && prev.isValid() && cur.row() != prev.row() && !PostEdit()) {
                    m_moving = true;
                    DBGrid1->setCurrentIndex(adsTest->index(prev.row(), prev.column()));
                    m_moving = false;
                }
                updateNavigator();
            });
    // TestNo and Age_Int are watched for focus leaving them, the list for the Insert key.
    TestNo->installEventFilter(this);
    Age_Int->installEventFilter(this);
    DBGrid1->installEventFilter(this);
}

bool TfrmchooseItem::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && (watched == TestNo || watched == Age_Int)) {
        // Only a move to another field of this window counts as leaving it: a box or another window
        // taking the focus (a message shown by the check itself) does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            fieldLeft(static_cast<QWidget*>(watched));
    }
    if (watched == DBGrid1 && event->type() == QEvent::KeyPress) {
        // Rows come only from stored tests: an insert is refused silently.
        const auto* k = static_cast<QKeyEvent*>(event);
        // Swallowing the key keeps it from reaching the list.
        if (k->key() == Qt::Key_Insert) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmchooseItem::keyPressEvent(QKeyEvent* e) {
    // Esc ends an edit in the list or closes a picker, never the window with the operator's entries.
    if (e->key() == Qt::Key_Escape) {
        // Accepting the key keeps QDialog's default Esc handling, which would reject the dialog,
        // from running.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TfrmchooseItem::fieldLeft(QWidget* field) {
    // The error box and the focus put back below can make another field exit while this one is
    // still handled; the flag ignores it.
    if (m_inFieldExit) return;
    m_inFieldExit = true;
    if (field == TestNo) {
        // Leaving the test number reopens the list with that number's specimens.
        TestNoExit();
    } else if (field == Age_Int) {
        // Commas are dropped and spaces trimmed, and an empty age is accepted without a check.
        const QString text = Age_Int->text().trimmed().remove(u',');
        int age = 0;
        if (!text.isEmpty() && !ParseIntegerText(text, age)) {
            platform::dialogs().error(this, InvalidIntegerMessage(Age_Int->text()));
            // The focus returns to the age so the operator corrects it.
            Age_Int->setFocus(Qt::OtherFocusReason);
        }
    }
    m_inFieldExit = false;
}

bool TfrmchooseItem::firstRow(int statement, const QStringList& values, QSqlRecord& out) {
    QString error;
    // On failure the workflow's error is shown and false returned; what out holds then is up to
    // the workflow.
    if (m_workflow.FirstRow(statement, values, out, &error)) return true;
    platform::dialogs().error(this, error);
    return false;
}

void TfrmchooseItem::showBaseRows() {
    RzButtonEdit1->setText(Text(AdsBase_COMPA, "UnitName"));
    UnitNo->setText(Text(AdsBase_COMPA, "UnitNo"));
    RzButtonEdit3->setText(Text(adsJCType, "JCName"));
    JCNo->setText(Text(adsJCType, "JCNo"));
    RzButtonEdit2->setText(Text(adsBase_PMItem, "PMItemName"));
    PMItemNo->setText(Text(adsBase_PMItem, "PMItemNo"));
}

void TfrmchooseItem::RzButtonEdit1ButtonClick() {
    // The picker runs statement 2; nothing picked, or an empty first value, leaves the choice as
    // it was. The first value of the picked row is the value statement 3 reads the record with.
    const QStringList chosen = PickFromList(this, 2);
    if (chosen.isEmpty() || chosen.first().isEmpty()) return;
    firstRow(3, {chosen.first()}, AdsBase_COMPA);
    showBaseRows();
}

void TfrmchooseItem::RzButtonEdit3ButtonClick() {
    const QStringList chosen = PickFromList(this, 4);
    if (chosen.isEmpty() || chosen.first().isEmpty()) return;
    firstRow(5, {chosen.first()}, adsJCType);
    showBaseRows();
}

void TfrmchooseItem::RzButtonEdit2ButtonClick() {
    const QString type = JCNo->text();
    // With a record type chosen, the picker runs statement 6 with its code; without one, statement
    // 7.
    const QStringList chosen = type.isEmpty() ? PickFromList(this, 7) : PickFromList(this, 6, {type});
    if (chosen.isEmpty() || chosen.first().isEmpty()) return;
    firstRow(8, {chosen.first()}, adsBase_PMItem);
    showBaseRows();
}

void TfrmchooseItem::TestNoExit() {
    openDetailList(13, {TestNo->text()});
}

void TfrmchooseItem::openDetailList(int statement, const QStringList& values) {
    // A pending edit is cancelled, never posted, before the rows it belongs to are replaced.
    if (adsTest->editing() || m_editOpen) CancelEdit();
    QString error;
    // Even after a failed open the columns are fitted and the current row reset to what the model
    // holds.
    if (!adsTest->open(statement, values, &error)) platform::dialogs().error(this, error);
    FitDetailTextColumns(DBGrid1);
    // The first row when there is one, otherwise no current row.
    showRow(adsTest->rowCount() > 0 ? 0 : -1);
}

void TfrmchooseItem::showMessage(const WorkflowMessage& m) {
    platform::dialogs().message(this, m.icon, QString(), m.text);
}

bool TfrmchooseItem::CheckTestInput() {
    TestInput in;
    in.UnitNo = UnitNo->text();
    in.JCNo = JCNo->text();
    in.PMItemNo = PMItemNo->text();
    in.testdate = testdate->text();
    in.TestNo = TestNo->text();
    in.No = No->text();
    // cleanText is the number without the spin box's prefix or suffix.
    in.ExperimentNo = ExperimentNo->cleanText();
    in.Age_Int = Age_Int->text();
    WorkflowMessage refusal;
    std::unique_ptr<TestRun> run = m_workflow.CheckTestInput(in, &refusal);
    if (!run) {
        // The workflow's refusal is shown with its own icon, and m_run keeps the last test's run.
        showMessage(refusal);
        return false;
    }
    // The points of the last test go with it: the new specimen starts empty.
    m_run = std::move(run);
    return true;
}

void TfrmchooseItem::actMaxLzExecute() {
    if (!CheckTestInput()) return;
    runTest(1);
}

void TfrmchooseItem::actQFExecute() {
    if (!CheckTestInput()) return;
    runTest(2);
}

void TfrmchooseItem::runTest(int kind) {
    // Only acquisition types 0 and 1 run a test; any other returns without a word.
    if (totalvar::acsType != 0 && totalvar::acsType != 1) return;
    TestRun& run = *m_run;
    // The run gets its kind and start time before the acquisition window opens.
    TestWorkflow::BeginRun(run, kind, platform::clock().now());
    if (!m_runAcquisition(this, run)) return;
    // A test that is not valid is discarded and never saved.
    if (!TestWorkflow::IsValid(run)) {
        m_workflow.Discard(run);
        platform::dialogs().info(this, kInvalidTestText);
        return;
    }
    SaveTestResult();
}

bool TfrmchooseItem::SaveTestResult() {
    if (!m_run) return false;
    for (;;) {
        const SaveOutcome r = m_workflow.SaveTestResult(*m_run, platform::clock().now());
        // On success the list is reopened with its own statement and values and its last row
        // shown.
        if (r.stored) {
            if (!r.note.isEmpty()) platform::dialogs().info(this, r.note);
            openDetailList(adsTest->statement(), adsTest->statementValues());
            showRow(adsTest->rowCount() - 1);
            updateUnsaved();
            return true;
        }
        QString text = kResultNotSavedText + r.error;
        // When a retry cannot help, only the error is shown; the Retry and save-later choice is
        // skipped.
        if (r.retryUseless) {
            platform::dialogs().error(this, text);
            updateUnsaved();
            return false;
        }
        // The message adds whether the test was kept in its recovery file, or why it could not be.
        text += QStringLiteral("\r\n") + (r.kept ? kResultKeptText : kResultNotKeptText + r.keptError);
        const QMessageBox::StandardButton answer = platform::dialogs().messageWithButtonTexts(
            this, QMessageBox::Critical, windowTitle(), text, QMessageBox::Retry | QMessageBox::Cancel,
            {{QMessageBox::Retry, kRetryButtonText}, {QMessageBox::Cancel, kSaveLaterButtonText}});
        // Retry runs the whole save again with a new time.
        if (answer == QMessageBox::Retry) continue;
        // Kept for later: in its file, or in memory where no file could be written.
        if (!r.kept) m_workflow.unsaved().KeepInMemory(m_run);
        updateUnsaved();
        return false;
    }
}

void TfrmchooseItem::StoreWaitingTests() {
    // With nothing waiting, no report is shown.
    if (m_workflow.unsaved().Count() == 0) return;
    const StoreReport r = m_workflow.StoreWaiting(platform::clock().now());
    // The list is reopened only when at least one test was stored.
    if (r.stored > 0) {
        openDetailList(adsTest->statement(), adsTest->statementValues());
        showRow(adsTest->rowCount() - 1);
    }
    // A warning when any test stayed unstored, otherwise information.
    platform::dialogs().message(this, r.notStored > 0 ? QMessageBox::Warning : QMessageBox::Information,
                                windowTitle(), StoreReportText(r));
    updateUnsaved();
}

void TfrmchooseItem::updateUnsaved() {
    const int n = m_workflow.unsaved().Count();
    // The button shows the count and is hidden when nothing waits.
    btnUnsaved->setText(kStoreWaitingButtonText.arg(n));
    btnUnsaved->setVisible(n > 0);
}

void TfrmchooseItem::closeEvent(QCloseEvent* e) {
    // A test that waits only in memory (its file could not be written) ends with the program: the
    // operator decides.
    const int held = int(m_workflow.unsaved().inMemory().size());
    if (held > 0) {
        const QMessageBox::StandardButton answer = platform::dialogs().messageWithButtonTexts(
            this, QMessageBox::Warning, windowTitle(), kHeldInMemoryText.arg(held),
            QMessageBox::Retry | QMessageBox::Discard | QMessageBox::Cancel,
            {{QMessageBox::Retry, kRetryButtonText}, {QMessageBox::Discard, kCloseAnywayButtonText},
             {QMessageBox::Cancel, QStringLiteral("取消")}});
        // Retry stores the waiting tests first; the window then closes only if none is left in
        // memory.
        if (answer == QMessageBox::Retry) StoreWaitingTests();
        // Cancel, or a retry that left a test in memory, keeps the window open; Discard closes it
        // regardless.
        if (answer != QMessageBox::Discard && !m_workflow.unsaved().inMemory().isEmpty()) {
            e->ignore();
            return;
        }
    }
    QDialog::closeEvent(e);
}

void TfrmchooseItem::actjkExecute() {
    // An empty target path does nothing.
    const QString target = totalvar::jkPath.trimmed();
    if (target.isEmpty()) return;
    // A target that cannot be opened is ignored.
    QDesktopServices::openUrl(QUrl::fromUserInput(target, totalvar::appDir, QUrl::AssumeLocalFile));
}

void TfrmchooseItem::DBGrid1DblClick() {
    if (!adsTest->isOpen() || adsTest->rowCount() == 0) return;
    // With no current row, the first row's curve is shown.
    const int row = currentRow() >= 0 ? currentRow() : 0;
    // The stored PlayTime text is parsed back into a time for the curve review.
    const QDateTime playTime =
        db::ParsePlayTimeText(adsTest->value(row, QStringLiteral("PlayTime")).toString());
    // The curve from its stored points, the picture one tab away.
    results::ShowCurveReview(this, db::MainDatabase(totalvar::appDir),
                             adsTest->value(row, QStringLiteral("TestMain_Id")).toLongLong(),
                             adsTest->value(row, QStringLiteral("ExperimentNo")).toInt(), playTime,
                             adsTest->value(row, QStringLiteral("TestNo")).toString(),
                             adsTest->value(row, QStringLiteral("No")).toString());
}

void TfrmchooseItem::actReportExecute() {
    // The sample of the list's current row.
    const int row = currentRow();
    if (row < 0) {
        platform::dialogs().info(this, results::kChooseSampleText);
        return;
    }
    // A pending edit is posted first so the report reads stored values; when the post fails there
    // is no report.
    if (adsTest->editing() && !PostEdit()) return;
    results::ReportFromWindow(this, db::MainDatabase(totalvar::appDir),
                              adsTest->value(row, QStringLiteral("TestNo")).toString(),
                              adsTest->value(row, QStringLiteral("No")).toString());
}

// ---- Detail list and navigator ----

int TfrmchooseItem::currentRow() const {
    const QModelIndex cur = DBGrid1->currentIndex();
    // -1 for no current index, or for one beyond the rows after the model shrank.
    return cur.isValid() && cur.row() < adsTest->rowCount() ? cur.row() : -1;
}

void TfrmchooseItem::showRow(int row) {
    // m_moving keeps currentRowChanged from posting an edit for this move.
    m_moving = true;
    if (row >= 0 && row < adsTest->rowCount()) {
        // The current column is kept, so moving between rows stays in the same column.
        const int column = DBGrid1->currentIndex().isValid() ? DBGrid1->currentIndex().column() : 0;
        DBGrid1->setCurrentIndex(adsTest->index(row, column));
        DBGrid1->scrollTo(adsTest->index(row, column));
    } else {
        // With no rows, or a row out of range, there is no current cell.
        DBGrid1->setCurrentIndex(QModelIndex());
    }
    m_moving = false;
    updateNavigator();
}

void TfrmchooseItem::updateNavigator() {
    // Either a pending model edit or an open, typed editor counts as the row being in edit.
    RzDBNavigator1->updateState(currentRow(), adsTest->rowCount(), adsTest->editing() || m_editOpen);
}

bool TfrmchooseItem::MoveTo(int row) {
    // Out of range does nothing: Prior on row 0 asks for -1 and Next on the last row for rowCount.
    if (row < 0 || row >= adsTest->rowCount()) return false;
    // A pending edit is posted first, and the move happens only when that succeeds.
    if ((adsTest->editing() || m_editOpen) && !PostEdit()) return false;
    showRow(row);
    return true;
}

bool TfrmchooseItem::PostEdit() {
    // A cell still being typed in is taken first.
    if (QLineEdit* editor = OpenCellEditor(DBGrid1)) {
        // commitData writes the typed value into the model through setData; closeEditor then
        // closes the editor.
        emit DBGrid1->itemDelegate()->commitData(editor);
        emit DBGrid1->itemDelegate()->closeEditor(editor);
    }
    QString error;
    // On failure the error is shown and both the model's edit and m_editOpen stay, so the row
    // remains in edit.
    if (!adsTest->post(&error)) {
        platform::dialogs().error(this, error);
        return false;
    }
    m_editOpen = false;
    updateNavigator();
    return true;
}

void TfrmchooseItem::CancelEdit() {
    // The value being typed goes with the edit: the row shows what is stored.
    if (QLineEdit* editor = OpenCellEditor(DBGrid1))
        emit DBGrid1->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    adsTest->cancel();
    m_editOpen = false;
    updateNavigator();
}

void TfrmchooseItem::EditCurrent() {
    const int row = currentRow();
    if (row < 0) return;
    QModelIndex cur = DBGrid1->currentIndex();
    // On a column that cannot be edited, the edit opens in ColsampleShape instead.
    if (!DetailListModel::editableColumn(cur.column()))
        cur = adsTest->index(row, DetailListModel::ColsampleShape);
    DBGrid1->setCurrentIndex(cur);
    DBGrid1->setFocus();
    DBGrid1->edit(cur);
    // The row is in edit, as the navigator of 单位设置 shows it: 保存 and 取消 until one of them.
    m_editOpen = true;
    updateNavigator();
}

void TfrmchooseItem::DeleteCurrent() {
    const int row = currentRow();
    if (row < 0) return;
    // Anything but Yes leaves the row and any edit of it as they are.
    if (platform::dialogs().message(this, QMessageBox::Question, windowTitle(), kDeleteRowText,
                                    QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    CancelEdit(); // an edit of the row goes with it
    QString error;
    if (!adsTest->removeSpecimen(row, &error)) {
        platform::dialogs().error(this, error);
        return;
    }
    // The next row takes the deleted one's place, or the new last row when the last was deleted;
    // an empty list gives -1 and no current row.
    showRow(std::min(row, adsTest->rowCount() - 1));
}

void TfrmchooseItem::RzDBNavigator1Click(RecordNavigator::Button b) {
    // With no current row this is -1: Next then moves to row 0, and Prior asks for -2 and does
    // nothing.
    const int row = currentRow();
    switch (b) {
    case RecordNavigator::First:
        MoveTo(0);
        break;
    case RecordNavigator::Prior:
        MoveTo(row - 1);
        break;
    case RecordNavigator::Next:
        MoveTo(row + 1);
        break;
    case RecordNavigator::Last:
        MoveTo(adsTest->rowCount() - 1);
        break;
    case RecordNavigator::Delete:
        DeleteCurrent();
        break;
    case RecordNavigator::Edit:
        EditCurrent();
        break;
    case RecordNavigator::Post:
        PostEdit();
        break;
    case RecordNavigator::Cancel:
        CancelEdit();
        break;
    default:
        break;
    }
}
