#include "RecordsVerify.h"

#include "Backup.h"
#include "TestDatabase.h"
#include "ValueFormat.h"

#include <QSqlError>
#include <QSqlQuery>

namespace records {

namespace {

// The stored digest against the one computed now; hex digits in either case are the same digest.
bool agrees(const QVariant& stored, const QString& computed) {
    return !stored.isNull() && stored.toString().trimmed().compare(computed, Qt::CaseInsensitive) == 0;
}

} // namespace

VerifyReport VerifyDatabaseFile(const QString& path) {
    db::LinkTarget file;
    file.path = path;
    return VerifyDatabase(file);
}

VerifyReport VerifyDatabase(const db::LinkTarget& target) {
    VerifyReport r;
    const QString connection = StepConnectionName("verify");
    if (!db::OpenTarget(connection, target, true, &r.error)) {
        db::RemoveDatabase(connection);
        return r;
    }
    r = VerifyConnection(connection);
    db::RemoveDatabase(connection);
    return r;
}

VerifyReport VerifyConnection(const QString& connection) {
    VerifyReport r;
    {
        const db::EngineDescriptor& engine = db::EngineFor(db::EngineOf(connection));
        QSqlQuery q(db::Database(connection));
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT Id, UnitNo, UnitName, encryption FROM Base_COMPA ORDER BY ") +
                   (engine.engine == db::Engine::SQLite ? QStringLiteral("rowid") : QStringLiteral("Id")))) {
            while (q.next()) {
                ++r.institutions;
                const QString unitNo = q.value(1).toString();
                if (agrees(q.value(3), db::InstitutionDigest(unitNo, q.value(2).toString()))) continue;
                VerifyFinding f;
                f.table = QStringLiteral("Base_COMPA");
                f.id = q.value(0).toLongLong();
                f.unitNo = unitNo;
                f.noDigest = q.value(3).toString().trimmed().isEmpty();
                r.findings << f;
            }
        } else {
            r.error = db::DatabaseErrorText(q.lastError());
        }
        if (r.error.isEmpty() &&
            q.exec(engine.translate(QStringLiteral(
                "SELECT t.Id, t.MaxDot, t.encryption, m.TestNo, m.[No], t.ExperimentNo FROM TestNo t "
                "LEFT JOIN TestMain m ON m.Id = t.TestMain_Id ORDER BY t.Id")))) {
            while (q.next()) {
                ++r.specimens;
                const QVariant maxDot = q.value(1);
                const QString digest = maxDot.isNull() ? Sha512Digest(QString()) : db::ResultDigest(maxDot.toDouble());
                if (agrees(q.value(2), digest)) continue;
                VerifyFinding f;
                f.table = QStringLiteral("TestNo");
                f.id = q.value(0).toLongLong();
                f.testNo = q.value(3).toString();
                f.sampleNo = q.value(4).toString();
                f.experimentNo = q.value(5).toLongLong();
                f.noDigest = q.value(2).toString().trimmed().isEmpty();
                r.findings << f;
            }
        } else if (r.error.isEmpty()) {
            r.error = db::DatabaseErrorText(q.lastError());
        }
    }
    r.opened = r.error.isEmpty();
    return r;
}

QString FindingLine(const VerifyFinding& f) {
    const QString what = f.noDigest ? QStringLiteral("没有校验值") : QStringLiteral("校验值不符");
    if (f.table == u"Base_COMPA")
        return QStringLiteral("Base_COMPA Id=%1 UnitNo=%2: %3").arg(QString::number(f.id), f.unitNo, what);
    // One pass: a "%4" inside a test number stays text.
    return QStringLiteral("TestNo Id=%1 检测编号=%2 样品编号=%3 试块序号=%4: %5")
        .arg(QString::number(f.id), f.testNo, f.sampleNo, QString::number(f.experimentNo), what);
}

} // namespace records
