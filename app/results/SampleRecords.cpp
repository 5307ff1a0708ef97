/*
 * Reads samples, their specimens, one institution and one specimen's curve from the database on
 * connection; on failure each reader returns nullopt with the error text. ReadSamples runs one
 * query for the TestMain rows, with names looked up by subquery, then runs a second prepared query
 * once per sample to read its TestNo rows. Each stored digest is compared with a digest recomputed
 * from the stored values, giving Agrees, Differs or Missing. StoredSample::forces turns stored
 * specimens into the SpecimenForces that the rules evaluate.
 */
#include "SampleRecords.h"

#include "TestDatabase.h"
#include "ValueFormat.h"

#include <QSqlError>
#include <QSqlQuery>
#include <cmath>

namespace results {

namespace {

std::optional<double> Number(const QVariant& v) {
    // A null value and a value that does not convert both give nullopt, so an empty cell stays
    // distinct from 0.
    if (v.isNull()) return std::nullopt;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

bool Fail(QString* error, const QSqlError& e) {
    // error is filled only when the caller passed a pointer.
    if (error) *error = db::DatabaseErrorText(e);
    return false;
}

// Hex digits in either case are the same digest; blanks around it are no part of it.
DigestState Compare(const QVariant& stored, const QString& computed) {
    const QString s = stored.isNull() ? QString() : stored.toString().trimmed();
    if (s.isEmpty()) return DigestState::Missing;
    // Case is ignored, so a digest stored in upper case still agrees with one computed in lower
    // case.
    return s.compare(computed, Qt::CaseInsensitive) == 0 ? DigestState::Agrees : DigestState::Differs;
}

} // namespace

QString DigestStateText(DigestState s) {
    switch (s) {
    case DigestState::Agrees:
        return QStringLiteral("一致");
    case DigestState::Differs:
        return QStringLiteral("不符");
    case DigestState::Missing:
        break;
    }
    return QStringLiteral("没有校验值");
}

DigestState ResultDigestState(const QVariant& maxDot, const QVariant& stored) {
    // A null MaxDot is compared with the digest of an empty string rather than with the digest of
    // a number.
    return Compare(stored, maxDot.isNull() ? Sha512Digest(QString()) : db::ResultDigest(maxDot.toDouble()));
}

DigestState InstitutionDigestState(const QString& unitNo, const QString& unitName, const QVariant& stored) {
    return Compare(stored, db::InstitutionDigest(unitNo, unitName));
}

QList<SpecimenForces> StoredSample::forces() const {
    QList<SpecimenForces> list;
    for (const StoredSpecimen& s : specimens)
        list << SpecimenForces{s.experimentNo, s.maxDot, s.downYieldDot};
    return list;
}

std::optional<QList<StoredSample>> ReadSamples(const QString& connection, const QString& testNo,
                                               const std::optional<QString>& no, QString* error) {
    if (!db::EnsureOpen(connection, error)) return std::nullopt;
    QList<StoredSample> samples;
    // Longer numbers cannot be stored: no sample has one.
    if (testNo.size() > kNumberWidth || (no && no->size() > kNumberWidth)) return samples;
    const QSqlDatabase d = db::Database(connection);
    QSqlQuery q(d);
    q.setForwardOnly(true);
    // The names by subquery: a code given twice in a base table must not give a sample twice.
    q.prepare(db::EngineFor(db::EngineOf(d)).translate(
        QStringLiteral(
            "SELECT m.Id, m.UnitNo, m.TestNo, m.[No], m.JCNo, m.PMItemNo, m.Age_Int, m.Dates, "
            "(SELECT count(*) FROM Base_COMPA c WHERE c.UnitNo = m.UnitNo), "
            "(SELECT UnitName FROM Base_COMPA c WHERE c.UnitNo = m.UnitNo ORDER BY rowid LIMIT 1), "
            "(SELECT encryption FROM Base_COMPA c WHERE c.UnitNo = m.UnitNo ORDER BY rowid LIMIT 1), "
            "(SELECT JCName FROM JCType j WHERE j.JCNo = m.JCNo ORDER BY rowid LIMIT 1), "
            "(SELECT PMItemName FROM Base_PMItem p WHERE p.PMItemNo = m.PMItemNo ORDER BY rowid LIMIT 1) "
            "FROM TestMain m WHERE m.TestNo = ?") +
        (no ? QStringLiteral(" AND m.[No] = ?") : QString()) +
        QStringLiteral(" ORDER BY m.[No], m.Age_Int, m.Id")));
    q.addBindValue(testNo);
    // The bind order must match the placeholders: testNo first, then no, whose condition is added
    // only when no is given.
    if (no) q.addBindValue(*no);
    if (!q.exec()) {
        Fail(error, q.lastError());
        return std::nullopt;
    }
    while (q.next()) {
        StoredSample s;
        s.id = q.value(0).toLongLong();
        s.unitNo = q.value(1).toString();
        s.testNo = q.value(2).toString();
        s.no = q.value(3).toString();
        s.jcNo = q.value(4).toString();
        s.itemNo = q.value(5).toString();
        // A null age gives an empty string; otherwise the age is written as an integer.
        s.age = q.value(6).isNull() ? QString() : QString::number(q.value(6).toLongLong());
        s.dates = q.value(7).toString();
        s.unitFound = q.value(8).toInt() > 0;
        s.unitName = q.value(9).toString();
        s.unitDigest = InstitutionDigestState(s.unitNo, s.unitName, q.value(10));
        s.jcName = q.value(11).toString();
        s.itemName = q.value(12).toString();
        samples << s;
    }
    // Checked after the loop because next() also returns false on an error, not only at the end of
    // the rows.
    if (q.lastError().isValid()) {
        Fail(error, q.lastError());
        return std::nullopt;
    }
    QSqlQuery t(d);
    t.setForwardOnly(true);
    t.prepare(
        QStringLiteral("SELECT Id, ExperimentNo, PlayTime, MaxDot, DownYieldDot, encryption FROM TestNo "
                       "WHERE TestMain_Id = ? ORDER BY ExperimentNo, Id"));
    for (StoredSample& s : samples) {
        t.addBindValue(s.id);
        if (!t.exec()) {
            Fail(error, t.lastError());
            return std::nullopt;
        }
        while (t.next()) {
            StoredSpecimen sp;
            sp.id = t.value(0).toLongLong();
            sp.experimentNo = t.value(1).toInt();
            sp.playTime = t.value(2).toString();
            sp.maxDot = Number(t.value(3));
            sp.downYieldDot = Number(t.value(4));
            sp.digest = ResultDigestState(t.value(3), t.value(5));
            s.specimens << sp;
        }
    }
    return samples;
}

std::optional<Institution> ReadInstitution(const QString& connection, const QString& unitNo, QString* error) {
    if (!db::EnsureOpen(connection, error)) return std::nullopt;
    Institution in;
    in.unitNo = unitNo;
    QSqlQuery q(db::Database(connection));
    q.setForwardOnly(true);
    // When a unit number is stored more than once, the earliest row is used.
    q.prepare(db::EngineFor(db::EngineOf(connection))
                  .translate(QStringLiteral("SELECT UnitNo, UnitName, encryption FROM Base_COMPA WHERE UnitNo = ? "
                                            "ORDER BY rowid LIMIT 1")));
    q.addBindValue(unitNo);
    if (!q.exec()) {
        Fail(error, q.lastError());
        return std::nullopt;
    }
    // With no row, found stays false, unitNo keeps the number asked for, and the digest keeps its
    // default.
    if (q.next()) {
        in.found = true;
        in.unitNo = q.value(0).toString();
        in.unitName = q.value(1).toString();
        in.digest = InstitutionDigestState(in.unitNo, in.unitName, q.value(2));
    }
    return in;
}

std::optional<QList<CurvePoint>> ReadCurve(const QString& connection, qint64 sampleId, int experimentNo,
                                           QString* error) {
    if (!db::EnsureOpen(connection, error)) return std::nullopt;
    QSqlQuery q(db::Database(connection));
    q.setForwardOnly(true);
    // As stored; a server may place a specimen's rows anywhere in its table, so there by their time.
    const bool server = db::EngineOf(connection) == db::Engine::PostgreSQL;
    q.prepare(QStringLiteral("SELECT PlayTime, LoadValue, PositionValue, ExtendValue FROM OriginalData WHERE "
                             "TestMain_Id = ? AND ExperimentNo = ? ORDER BY ") +
              (server ? QStringLiteral("PlayTime, ctid") : QStringLiteral("rowid")));
    q.addBindValue(sampleId);
    q.addBindValue(experimentNo);
    if (!q.exec()) {
        Fail(error, q.lastError());
        return std::nullopt;
    }
    QList<CurvePoint> points;
    while (q.next()) {
        // A point without a time or a force cannot be drawn; the others are kept as stored.
        const std::optional<double> t = Number(q.value(0)), f = Number(q.value(1));
        // Rows without a finite time and force are skipped; position and extension may still be
        // absent on the rows that are kept.
        if (!t || !f || !std::isfinite(*t) || !std::isfinite(*f)) continue;
        points.append(CurvePoint{*t, *f, Number(q.value(2)), Number(q.value(3))});
    }
    if (q.lastError().isValid()) {
        Fail(error, q.lastError());
        return std::nullopt;
    }
    return points;
}

} // namespace results
