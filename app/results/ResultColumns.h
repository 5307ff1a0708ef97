#pragma once
// The computed columns of the lists that show stored results (test management's detail list, the
// export list): each specimen's strength and, on every row of a sample, the sample's group result.
// Computed from the rows the list holds when a row is shown, and kept until the list changes.
#include "RuleTable.h"

#include <QHash>
#include <QList>
#include <optional>

namespace results {

inline const QString kStrengthTitle = QStringLiteral("强度(MPa)");
inline const QString kGroupTitle = QStringLiteral("评定结果");

class ResultColumns {
public:
    void clear();
    void setRules(RuleSet rules);
    const RuleSet& rules() const { return m_rules; }
    // The list's rows, in its order. The item is the sample's: the first row of a sample names it
    // (knowsItem tells whether a later row need not read it again).
    void append(qint64 sampleId, const QString& PMItemNo, int experimentNo, std::optional<double> maxDot,
                std::optional<double> downYieldDot);
    bool knowsItem(qint64 sampleId) const { return m_items.contains(sampleId); }
    void removeRow(int row);
    int rowCount() const { return int(m_rows.size()); }

    // "强度(MPa)" of a row, and the group result of its sample ("" where the item has no rule).
    QString specimenText(int row) const;
    QString groupText(int row) const;
    // The evaluation of the row's sample (its rows in the list's order) and the row's place in it.
    const SampleEvaluation* evaluation(int row, int* place = nullptr) const;

private:
    struct Row {
        qint64 sampleId = 0;
        SpecimenForces forces;
    };
    struct Evaluated {
        QList<int> rows;
        SampleEvaluation evaluation;
    };
    const Evaluated* evaluated(qint64 sampleId) const;

    RuleSet m_rules;
    QList<Row> m_rows;
    QHash<qint64, QString> m_items;              // the item of each sample
    mutable QHash<qint64, QList<int>> m_samples; // built when first needed
    mutable QHash<qint64, Evaluated> m_cache;
};

} // namespace results
