/*
 * Builds a dialog that shows and edits the rule of every item in Base_PMItem, plus which
 * institution is this lab. The constructor lays out a lab combo over a grid and calls load, which
 * fills both once from ReadRules, Base_COMPA and Base_PMItem. Each grid row has read-only code and
 * name cells, a combo cell widget whose item data is the int of a RuleKind, editable text cells
 * for the numbers, and a checkable seismic cell. Save turns every row back into an ItemRule, stops
 * at the first cell that fails its check, and only then passes the whole list and the chosen lab
 * to WriteRules.
 */
#include "RuleWindow.h"

#include "Dialogs.h"
#include "TestDatabase.h"
#include "ValueFormat.h"
#include "WindowFonts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace results {

namespace {

// Sized by ColumnCount and read in order, so the titles must follow the Column enum one for one; a
// new column needs its title at the same position here.
const char* const kTitles[TRuleForm::ColumnCount] = {"项目编号", "项目名称",  "评定规则", "长度/直径(mm)",
                                                     "宽度(mm)", "高度(mm)",  "跨距(mm)", "修约(MPa)",
                                                     "抗震",     "ReL,k(MPa)"};

// An absent value shows as an empty cell, and Save reads an empty cell back as absent, so the
// value survives a load and save unchanged.
QString Text(const std::optional<double>& v) {
    return v ? db::MaxDotText(*v) : QString();
}

// Used for the code and name columns; Save takes each row's item code from the ColItemNo cell, so
// that cell must not be edited.
QTableWidgetItem* ReadOnly(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

TRuleForm::TRuleForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmRules"));
    setWindowTitle(QStringLiteral("评定规则"));
    setFont(SongtiFont(12));
    resize(900, 420);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("本实验室："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    cmbLab = new QComboBox(this);
    cmbLab->setObjectName(QStringLiteral("cmbLab"));
    cmbLab->setAccessibleName(QStringLiteral("本实验室"));
    Label1->setBuddy(cmbLab);
    top->addWidget(Label1);
    top->addWidget(cmbLab, 1);
    top->addStretch(1);
    layout->addLayout(top);
    grdRules = new QTableWidget(0, ColumnCount, this);
    grdRules->setObjectName(QStringLiteral("grdRules"));
    grdRules->setAccessibleName(QStringLiteral("评定规则"));
    QStringList titles;
    for (const char* t : kTitles)
        titles << QString::fromUtf8(t);
    grdRules->setHorizontalHeaderLabels(titles);
    grdRules->verticalHeader()->setVisible(false);
    grdRules->setColumnWidth(ColItemName, 140);
    grdRules->setColumnWidth(ColKind, 200);
    layout->addWidget(grdRules, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnSave = new QPushButton(QStringLiteral("保存"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // With autoDefault off, pressing Enter while editing in the grid does not press Save or Close.
    btnSave->setAutoDefault(false);
    btnClose->setAutoDefault(false);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    setTabOrder(cmbLab, grdRules);
    setTabOrder(grdRules, btnSave);
    setTabOrder(btnSave, btnClose);
    // The saved message appears only when Save returns true; on failure Save has already shown its
    // own error.
    connect(btnSave, &QPushButton::clicked, this, [this] {
        if (Save()) platform::dialogs().info(this, kRulesSavedText);
    });
    // Close rejects the dialog without saving, so any edits not yet saved are dropped.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    load();
}

// Returns null for a row with no combo in ColKind; load puts one in every row it adds, and Save
// relies on that.
QComboBox* TRuleForm::kindBox(int row) const {
    return qobject_cast<QComboBox*>(grdRules->cellWidget(row, ColKind));
}

void TRuleForm::load() {
    QString error;
    const std::optional<RuleSet> rules = ReadRules(db::kMainConnection, &error);
    // On a read failure only the error is shown, and the dialog stays without lab entries and
    // without rows.
    if (!rules) {
        platform::dialogs().error(this, error);
        return;
    }
    // The first entry carries an empty string as its data, meaning no lab is chosen; Save passes
    // that empty string to WriteRules.
    cmbLab->addItem(QStringLiteral("（不指定）"), QString());
    QSqlQuery q(db::Database(db::kMainConnection));
    q.setForwardOnly(true);
    // If this query fails, only the empty entry is offered, but the item rows below are still
    // loaded with the same query object.
    if (q.exec(QStringLiteral("SELECT UnitNo, UnitName FROM Base_COMPA ORDER BY UnitNo"))) {
        while (q.next())
            cmbLab->addItem(q.value(0).toString() + QStringLiteral("  ") + q.value(1).toString(),
                            q.value(0).toString());
    }
    // A stored unit number that is no longer in Base_COMPA is not found, so the empty entry is
    // selected and a save would write no lab.
    const int lab = cmbLab->findData(rules->labUnitNo);
    cmbLab->setCurrentIndex(lab >= 0 ? lab : 0);

    // If the item query fails, the grid stays empty and no message is shown.
    if (!q.exec(QStringLiteral("SELECT PMItemNo, PMItemName FROM Base_PMItem ORDER BY PMItemNo"))) return;
    while (q.next()) {
        const int row = grdRules->rowCount();
        grdRules->insertRow(row);
        const QString code = q.value(0).toString();
        // ruleOf gives kind None to an item with no stored rule, so every item in Base_PMItem gets
        // a row, whether or not it has a rule.
        const ItemRule r = rules->ruleOf(code);
        grdRules->setItem(row, ColItemNo, ReadOnly(code));
        grdRules->setItem(row, ColItemName, ReadOnly(q.value(1).toString()));
        auto* kind = new QComboBox(grdRules);
        kind->setObjectName(QStringLiteral("cmbKind%1").arg(row));
        // The None entry is at index 0, so it is the fallback used below; saving a row left at
        // None removes that item's rule.
        kind->addItem(QStringLiteral("（没有规则）"), int(RuleKind::None));
        for (const RuleKind k : RuleKinds())
            kind->addItem(RuleName(k), int(k));
        // findData gives -1 for a kind the list does not offer; std::max turns that into 0, the
        // None entry.
        kind->setCurrentIndex(std::max(0, kind->findData(int(r.kind))));
        grdRules->setCellWidget(row, ColKind, kind);
        grdRules->setItem(row, ColLength, new QTableWidgetItem(Text(r.length)));
        grdRules->setItem(row, ColWidth, new QTableWidgetItem(Text(r.width)));
        grdRules->setItem(row, ColHigh, new QTableWidgetItem(Text(r.height)));
        grdRules->setItem(row, ColSpan, new QTableWidgetItem(Text(r.span)));
        // The rounding step always shows a number, 1 by default; unlike the dimensions, it has no
        // empty state.
        grdRules->setItem(row, ColRoundStep, new QTableWidgetItem(QString::number(r.roundStep)));
        auto* seismic = new QTableWidgetItem;
        // Checkable but not editable, so a click toggles the box and no text editor opens.
        seismic->setFlags((seismic->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
        seismic->setCheckState(r.seismic ? Qt::Checked : Qt::Unchecked);
        grdRules->setItem(row, ColSeismic, seismic);
        grdRules->setItem(row, ColReLk, new QTableWidgetItem(Text(r.yieldCharacteristic)));
    }
}

bool TRuleForm::Save() {
    QList<ItemRule> rules;
    for (int row = 0; row < grdRules->rowCount(); ++row) {
        ItemRule r;
        r.PMItemNo = grdRules->item(row, ColItemNo)->text();
        // The combo's data is the int of the RuleKind that load stored, so the cast gives back the
        // same kind.
        r.kind = static_cast<RuleKind>(kindBox(row)->currentData().toInt());
        // A dimension: empty, or a number not below zero ("." whatever the locale).
        auto number = [&](int column, std::optional<double>& out) {
            const QString text = grdRules->item(row, column)->text().trimmed();
            if (text.isEmpty()) return true;
            bool ok = false;
            const double d = text.toDouble(&ok);
            // Rejects text that does not parse, infinities, negatives such as "-5" and values over
            // 1e6 such as "2e6"; "0" passes here, and Rules.cpp later treats a zero dimension as
            // missing.
            if (!ok || !std::isfinite(d) || d < 0 || d > 1e6) {
                platform::dialogs().error(this, InvalidFloatMessage(grdRules->item(row, column)->text()));
                // Selects the bad cell; returning false from the lambda stops Save before
                // WriteRules, so nothing is written.
                grdRules->setCurrentCell(row, column);
                return false;
            }
            out = d;
            return true;
        };
        // The || chain stops at the first bad column, so each Save attempt shows at most one
        // message.
        if (!number(ColLength, r.length) || !number(ColWidth, r.width) || !number(ColHigh, r.height) ||
            !number(ColSpan, r.span) || !number(ColReLk, r.yieldCharacteristic))
            return false;
        const QString step = grdRules->item(row, ColRoundStep)->text().trimmed();
        // Accepts only "1", "5" or an empty cell; text such as "2" or "5.0" is refused.
        if (step != u"1" && step != u"5" && !step.isEmpty()) {
            platform::dialogs().error(this, QStringLiteral("修约间隔只能是 1 或 5 MPa"));
            grdRules->setCurrentCell(row, ColRoundStep);
            return false;
        }
        // "5" gives 5; "1" and an empty cell both give 1.
        r.roundStep = step == u"5" ? 5 : 1;
        r.seismic = grdRules->item(row, ColSeismic)->checkState() == Qt::Checked;
        rules << r;
    }
    QString error;
    // The lab is the combo's data, the unit number alone, not the number-and-name text shown in
    // the combo.
    if (!WriteRules(db::kMainConnection, rules, cmbLab->currentData().toString(), &error)) {
        platform::dialogs().error(this, error);
        return false;
    }
    return true;
}

} // namespace results
