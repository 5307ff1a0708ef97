/*
 * Reads and writes each item's rule and the lab unit number in the PMItem_Rule and Lab_Setting
 * tables. When the database lacks either table, the rules come from a temporary in-memory SQLite
 * database built from db::TableStatements for those two tables. Those statements' own rows are
 * therefore the delivered defaults. Rules are keyed by the upper-cased item number, so lookups
 * ignore case. WriteRules replaces the given items' rows and the lab unit inside one transaction,
 * rolling back on the first failure.
 */
#include "RuleTable.h"

#include "TestDatabase.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace results {

namespace {

const QString kRuleTable = QStringLiteral("PMItem_Rule");
const QString kSettingTable = QStringLiteral("Lab_Setting");

std::optional<double> Number(const QVariant& v) {
    if (v.isNull()) return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

QVariant Bound(const std::optional<double>& v) {
    // A typed null double, so an absent dimension is bound as SQL NULL.
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double));
}

// Returning false lets callers write return Fail(…) or ok = Fail(…).
bool Fail(QString* error, const QSqlError& e) {
    if (error) *error = db::DatabaseErrorText(e);
    return false;
}

std::optional<RuleSet> ReadFrom(const QSqlDatabase& d, QString* error) {
    RuleSet set;
    QSqlQuery q(d);
    q.setForwardOnly(true);
    if (!q.exec(
            QStringLiteral("SELECT PMItemNo, RuleKind, Spec_Length, Spec_Width, Spec_High, Span, RoundStep, "
                           "Seismic, ReLk FROM PMItem_Rule"))) {
        Fail(error, q.lastError());
        return std::nullopt;
    }
    while (q.next()) {
        ItemRule r;
        r.PMItemNo = q.value(0).toString();
        r.kind = RuleKindFromCode(q.value(1).toString());
        r.length = Number(q.value(2));
        r.width = Number(q.value(3));
        r.height = Number(q.value(4));
        r.span = Number(q.value(5));
        // Any step other than 5, including NULL, reads as 1, and only 1 counts as seismic.
        r.roundStep = q.value(6).toInt() == 5 ? 5 : 1;
        r.seismic = q.value(7).toInt() == 1;
        r.yieldCharacteristic = Number(q.value(8));
        // A later row whose item differs only in case replaces an earlier one.
        set.rules.insert(r.PMItemNo.toUpper(), r);
    }
    if (!q.exec(QStringLiteral("SELECT Value FROM Lab_Setting WHERE Name = 'LabUnitNo'"))) {
        Fail(error, q.lastError());
        return std::nullopt;
    }
    // With no LabUnitNo row, labUnitNo keeps its default.
    if (q.next()) set.labUnitNo = q.value(0).toString();
    return set;
}

// The delivered rows, made in a database in memory from the same statements a new file gets.
std::optional<RuleSet> ReadDelivered(QString* error) {
    static QAtomicInt serial;
    const QString name = QStringLiteral("quarnel_rules_%1").arg(serial.fetchAndAddRelaxed(1));
    std::optional<RuleSet> set;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        d.setDatabaseName(QStringLiteral(":memory:"));
        if (d.open()) {
            bool ok = true;
            for (const QString& table : {kRuleTable, kSettingTable})
                for (const QString& s : db::TableStatements(table)) {
                    QSqlQuery q(d);
                    // After the first failure, ok is false and the remaining statements are not
                    // run, so error keeps that first failure.
                    if (ok && !q.exec(s)) ok = Fail(error, q.lastError());
                }
            if (ok) set = ReadFrom(d, error);
            d.close();
        } else {
            Fail(error, d.lastError());
        }
    }
    QSqlDatabase::removeDatabase(name);
    return set;
}

} // namespace

ItemRule RuleSet::ruleOf(const QString& PMItemNo) const {
    // An unknown item yields a default rule that carries the name as asked.
    const auto it = rules.constFind(PMItemNo.toUpper());
    if (it != rules.constEnd()) return *it;
    ItemRule none;
    none.PMItemNo = PMItemNo;
    return none;
}

std::optional<RuleSet> ReadRules(const QString& connection, QString* error) {
    if (!db::EnsureOpen(connection, error)) return std::nullopt;
    const QSqlDatabase d = db::Database(connection);
    const QStringList tables = d.tables();
    // Either table missing, matched case-insensitively, means the file's rows are not read at all.
    if (!tables.contains(kRuleTable, Qt::CaseInsensitive) ||
        !tables.contains(kSettingTable, Qt::CaseInsensitive))
        return ReadDelivered(error);
    return ReadFrom(d, error);
}

RuleSet DeliveredRules() {
    // Failure gives an empty set, and the error is discarded.
    return ReadDelivered(nullptr).value_or(RuleSet());
}

bool WriteRules(const QString& connection, const QList<ItemRule>& rules, const QString& labUnitNo,
                QString* error) {
    if (!db::EnsureOpen(connection, error)) return false;
    QSqlDatabase d = db::Database(connection);
    if (!d.transaction()) return Fail(error, d.lastError());
    // The error is taken before the statement is finished and the transaction rolled back, so the
    // reported error is the failing statement's own.
    auto rollback = [&](QSqlQuery& q) {
        const QSqlError e = q.lastError();
        q.finish();
        d.rollback();
        return Fail(error, e);
    };
    QSqlQuery del(d), ins(d);
    del.prepare(QStringLiteral("DELETE FROM PMItem_Rule WHERE PMItemNo = ?"));
    ins.prepare(
        QStringLiteral("INSERT INTO PMItem_Rule (PMItemNo, RuleKind, Spec_Length, Spec_Width, Spec_High, "
                       "Span, RoundStep, Seismic, ReLk) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const ItemRule& r : rules) {
        del.addBindValue(r.PMItemNo);
        if (!del.exec()) return rollback(del);
        // The row is deleted first, so a rule of kind None removes the item's stored rule.
        if (r.kind == RuleKind::None) continue;
        ins.addBindValue(r.PMItemNo);
        ins.addBindValue(RuleKindCode(r.kind));
        ins.addBindValue(Bound(r.length));
        ins.addBindValue(Bound(r.width));
        ins.addBindValue(Bound(r.height));
        ins.addBindValue(Bound(r.span));
        // A round step is stored only for steel bars; other kinds get a typed null integer.
        ins.addBindValue(r.kind == RuleKind::SteelBar ? QVariant(r.roundStep == 5 ? 5 : 1)
                                                      : QVariant(QMetaType(QMetaType::Int)));
        ins.addBindValue(db::YesNoValue(r.seismic));
        ins.addBindValue(Bound(r.yieldCharacteristic));
        if (!ins.exec()) return rollback(ins);
    }
    QSqlQuery lab(d);
    // The lab unit is replaced by a delete followed by an insert, so only one row with this name
    // remains.
    lab.prepare(QStringLiteral("DELETE FROM Lab_Setting WHERE Name = ?"));
    lab.addBindValue(kLabUnitSetting);
    if (!lab.exec()) return rollback(lab);
    lab.prepare(QStringLiteral("INSERT INTO Lab_Setting (Name, Value) VALUES (?, ?)"));
    lab.addBindValue(kLabUnitSetting);
    lab.addBindValue(labUnitNo);
    if (!lab.exec()) return rollback(lab);
    if (!d.commit()) {
        const QSqlError e = d.lastError();
        d.rollback();
        return Fail(error, e);
    }
    return true;
}

} // namespace results
