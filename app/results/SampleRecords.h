#pragma once
// The stored rows a report and the curve review are made from: the samples of a test number with
// their institution, record type and item, their specimens with the state of each stored digest,
// and a specimen's curve points. Read only; nothing here writes.
#include "CurvePointTable.h"
#include "RuleTable.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace results {

// A stored digest against the one computed now, as `quarnel --verify` compares them.
enum class DigestState { Agrees, Differs, Missing };
QString DigestStateText(DigestState s); // "一致", "不符", "没有校验值"
DigestState ResultDigestState(const QVariant& maxDot, const QVariant& stored);
DigestState InstitutionDigestState(const QString& unitNo, const QString& unitName, const QVariant& stored);

struct StoredSpecimen {
    qint64 id = 0;
    int experimentNo = 0;
    QString playTime; // "yyyy-mm-dd hh:mm:ss" as stored
    std::optional<double> maxDot, downYieldDot;
    DigestState digest = DigestState::Missing;
};

struct StoredSample {
    qint64 id = 0;
    QString unitNo, unitName, testNo, no, jcNo, jcName, itemNo, itemName, dates;
    QString age; // the stored whole number as text, empty when none
    bool unitFound = false;
    DigestState unitDigest = DigestState::Missing;
    QList<StoredSpecimen> specimens; // by specimen number
    QList<SpecimenForces> forces() const;
};

struct Institution {
    QString unitNo, unitName;
    bool found = false;
    DigestState digest = DigestState::Missing;
};

// The longest test or sample number a record can hold (the width of their columns).
inline constexpr int kNumberWidth = 100;

// The samples of a test number (all of them, or the one with sample number no), ordered by sample
// number, age and Id. Empty when there is none.
std::optional<QList<StoredSample>> ReadSamples(const QString& connection, const QString& testNo,
                                               const std::optional<QString>& no, QString* error = nullptr);
// One institution by code.
std::optional<Institution> ReadInstitution(const QString& connection, const QString& unitNo,
                                           QString* error = nullptr);

// The stored points of a specimen, in their order.
std::optional<QList<CurvePoint>> ReadCurve(const QString& connection, qint64 sampleId, int experimentNo,
                                           QString* error = nullptr);

} // namespace results
