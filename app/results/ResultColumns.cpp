/*
 * Holds the rows of a result list, the item of each sample, an index from sample to its row
 * positions that is rebuilt only when needed, and one cached evaluation per sample. A change to
 * the rows clears the index and drops that sample's cache entry, so the next text request
 * re-evaluates the sample. The returned pointers point into the mutable cache.
 */
#include "ResultColumns.h"

namespace results {

void ResultColumns::clear() {
    m_rows.clear();
    m_items.clear();
    m_samples.clear();
    m_cache.clear();
}

void ResultColumns::setRules(RuleSet rules) {
    m_rules = std::move(rules);
    // Any sample's rule may have changed, so every cached evaluation goes.
    m_cache.clear();
}

void ResultColumns::append(qint64 sampleId, const QString& PMItemNo, int experimentNo,
                           std::optional<double> maxDot, std::optional<double> downYieldDot) {
    m_rows.append(Row{sampleId, SpecimenForces{experimentNo, maxDot, downYieldDot}});
    // The first row of a sample decides its item; later rows do not replace it.
    if (!m_items.contains(sampleId)) m_items.insert(sampleId, PMItemNo);
    m_samples.clear();
    m_cache.remove(sampleId);
}

void ResultColumns::removeRow(int row) {
    if (row < 0 || row >= m_rows.size()) return;
    m_cache.remove(m_rows[row].sampleId);
    m_rows.removeAt(row);
    m_samples.clear();
}

const ResultColumns::Evaluated* ResultColumns::evaluated(qint64 sampleId) const {
    if (const auto it = m_cache.constFind(sampleId); it != m_cache.constEnd()) return &*it;
    // Rows are indexed in list order, which gives each sample's rows, and so its specimens, in the
    // order the list shows.
    if (m_samples.isEmpty())
        for (int r = 0; r < m_rows.size(); ++r)
            m_samples[m_rows[r].sampleId].append(r);
    Evaluated e;
    e.rows = m_samples.value(sampleId);
    // A sample with no rows is not cached.
    if (e.rows.isEmpty()) return nullptr;
    QList<SpecimenForces> forces;
    for (const int r : e.rows)
        forces << m_rows[r].forces;
    e.evaluation = EvaluateSample(m_rules.ruleOf(m_items.value(sampleId)), forces);
    return &*m_cache.insert(sampleId, std::move(e));
}

const SampleEvaluation* ResultColumns::evaluation(int row, int* place) const {
    if (row < 0 || row >= m_rows.size()) return nullptr;
    const Evaluated* e = evaluated(m_rows[row].sampleId);
    if (!e) return nullptr;
    // The row's place among its sample's rows is also its index in the evaluation's specimens,
    // since forces were collected in that same order.
    if (place) *place = int(e->rows.indexOf(row));
    return &e->evaluation;
}

QString ResultColumns::specimenText(int row) const {
    int place = -1;
    const SampleEvaluation* e = evaluation(row, &place);
    if (!e || place < 0 || place >= e->specimens.size()) return QString();
    return e->specimens[place].text(e->kind);
}

QString ResultColumns::groupText(int row) const {
    const SampleEvaluation* e = evaluation(row);
    return e ? e->group.text(e->kind) : QString();
}

} // namespace results
