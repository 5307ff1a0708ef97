#pragma once
// The rule table of ours beside Base_PMItem (PMItem_Rule) and the lab's settings (Lab_Setting):
// read for every list and report, written by the administrator's rule window.
#include "Rules.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace results {

struct RuleSet {
    QHash<QString, ItemRule> rules; // by item code, upper case (codes compare without case)
    QString labUnitNo;              // the institution that is this lab (Base_COMPA.UnitNo)
    // The item's rule; an item without one gets a rule of kind None (no strength).
    ItemRule ruleOf(const QString& PMItemNo) const;
};

inline const QString kLabUnitSetting = QStringLiteral("LabUnitNo");

// The rules of the database open on connection. A file that has no rule table yet (a read-only look
// at a file of an older version) gets the delivered rules.
std::optional<RuleSet> ReadRules(const QString& connection, QString* error = nullptr);
// The delivered rules, as a new database holds them.
RuleSet DeliveredRules();

// Replaces the rules of the items named (a rule of kind None removes the item's rule) and the lab's
// institution, in one transaction.
bool WriteRules(const QString& connection, const QList<ItemRule>& rules, const QString& labUnitNo,
                QString* error = nullptr);

} // namespace results
