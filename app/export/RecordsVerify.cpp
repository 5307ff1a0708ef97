#include "RecordsVerify.h"

#include "Backup.h"
#include "SampleRecords.h"
#include "TestDatabase.h"
#include "ValueFormat.h"

#include <QSqlError>
#include <QSqlQuery>

namespace records {

VerifyReport VerifyDatabaseFile(const QString& path) {
    VerifyReport r;
    const QString connection = StepConnectionName("verify");
    if (!db::OpenDatabaseFileReadOnly(connection, path, &r.error)) {
        db::RemoveDatabase(connection);
        return r;
    }
    {
        QSqlQuery q(db::Database(connection));
        q.setForwardOnly(true);
        if (q.exec(
                QStringLiteral("SELECT Id, UnitNo, UnitName, encryption FROM Base_COMPA ORDER BY rowid"))) {
            while (q.next()) {
                ++r.institutions;
                const QString unitNo = q.value(1).toString();
                const results::DigestState state =
                    results::InstitutionDigestState(unitNo, q.value(2).toString(), q.value(3));
                if (state == results::DigestState::Agrees) continue;
                VerifyFinding f;
                f.table = QStringLiteral("Base_COMPA");
                f.id = q.value(0).toLongLong();
                f.unitNo = unitNo;
                f.noDigest = state == results::DigestState::Missing;
                r.findings << f;
            }
        } else {
            r.error = db::DatabaseErrorText(q.lastError());
        }
        if (r.error.isEmpty() &&
            q.exec(QStringLiteral(
                "SELECT t.Id, t.MaxDot, t.encryption, m.TestNo, m.[No], t.ExperimentNo FROM TestNo t "
                "LEFT JOIN TestMain m ON m.Id = t.TestMain_Id ORDER BY t.Id"))) {
            while (q.next()) {
                ++r.specimens;
                const results::DigestState state = results::ResultDigestState(q.value(1), q.value(2));
                if (state == results::DigestState::Agrees) continue;
                VerifyFinding f;
                f.table = QStringLiteral("TestNo");
                f.id = q.value(0).toLongLong();
                f.testNo = q.value(3).toString();
                f.sampleNo = q.value(4).toString();
                f.experimentNo = q.value(5).toLongLong();
                f.noDigest = state == results::DigestState::Missing;
                r.findings << f;
            }
        } else if (r.error.isEmpty()) {
            r.error = db::DatabaseErrorText(q.lastError());
        }
    }
    db::RemoveDatabase(connection);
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
