/*
 * Fills a newly created database file with deterministic test data: samples in TestMain, their
 * specimens in TestNo and each specimen's force curve in OriginalData. All rows go in through
 * prepared statements inside one transaction, which is committed only when every insert succeeded.
 * The numbering helpers are kept separate so that callers can rebuild the same test and sample
 * numbers later. The counts of rows written go to Made.
 */
#include "DbGenerator.h"

#include "TestDatabase.h"
#include "ValueFormat.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <cmath>

namespace dbgen {

namespace {
const QString kConnection = QStringLiteral("quarnel_generator");
const char* const kItems[] = {"HNT150", "HNT100", "SNKY", "SNKZ", "SJ707", "GJ20"};
const char* const kTypes[] = {"01", "01", "02", "02", "04", "03"};
} // namespace

QString TestNoOf(int sample, const Size& size) {
    // max(1, …) keeps a zero samplesPerTestNo from dividing by zero. With 4 per test, sample 9
    // gives "WT000002".
    const int test = sample / std::max(1, size.samplesPerTestNo);
    return QStringLiteral("WT%1").arg(test, 6, 10, QLatin1Char('0'));
}

QString SampleNoOf(int sample) {
    // Zero-padded to 7 digits: sample 42 gives "YP0000042".
    return QStringLiteral("YP%1").arg(sample, 7, 10, QLatin1Char('0'));
}

int AgeOf(int sample) {
    static const int ages[] = {3, 7, 28, 28, 56};
    // The ages repeat every five samples, so sample 7 gets 28.
    return ages[sample % 5];
}

bool Generate(const QString& path, const Size& size, Made* made, QString* error) {
    if (!db::CreateDatabaseFile(path, true, error)) return false;
    if (!db::OpenDatabaseFile(kConnection, path, error)) return false;
    bool ok = true;
    Made m;
    {
        QSqlDatabase d = db::Database(kConnection);
        QSqlQuery pragma(d);
        // Bulk load: no journal file and no sync; a failure leaves a file that is thrown away.
        pragma.exec(QStringLiteral("PRAGMA journal_mode=MEMORY"));
        pragma.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        pragma.exec(QStringLiteral("PRAGMA cache_size=-200000"));
        // One transaction for the whole load, with a single commit at the end.
        d.transaction();
        QSqlQuery sample(d), specimen(d), point(d);
        sample.prepare(
            QStringLiteral("insert into TestMain (Id, UnitNo, TestNo, [No], JCNo, PMItemNo, Age_Int, Dates) "
                           "values (?, ?, ?, ?, ?, ?, ?, ?)"));
        specimen.prepare(QStringLiteral(
            "insert into TestNo (TestMain_Id, ExperimentNo, PlayTime, Area, MaxDot, "
            "SampleWidth, SampleThick, SampleDia, encryption) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        point.prepare(QStringLiteral("insert into OriginalData values (?, ?, ?, ?, ?, ?)"));
        const QDate first(2021, 1, 4);
        const int days = 3 * 365;
        // The points are spread across specimens: 1003 points over 10 specimens give 100 each, and
        // the first 3 specimens take one extra.
        const qint64 perSpecimen = size.specimens > 0 ? size.points / size.specimens : 0;
        qint64 extra = size.specimens > 0 ? size.points % size.specimens : 0;
        int specimenNo = 0;
        for (int s = 0; s < size.samples && ok; ++s) {
            // The item cycles through six kinds, and kTypes pairs with kItems by the same index.
            const int item = s % 6;
            // Dates are spread evenly over three years: sample s of N is placed s*1095/N days
            // after the first date.
            const QDate date = first.addDays(qint64(s) * days / std::max(1, size.samples));
            sample.addBindValue(s + 1);
            sample.addBindValue(QStringLiteral("0%1").arg(1 + s % 3));
            sample.addBindValue(TestNoOf(s, size));
            sample.addBindValue(SampleNoOf(s));
            sample.addBindValue(QString::fromLatin1(kTypes[item]));
            sample.addBindValue(QString::fromLatin1(kItems[item]));
            sample.addBindValue(AgeOf(s));
            sample.addBindValue(db::DateText(date));
            ok = sample.exec();
            ++m.samples;
            // Specimens spread evenly: the first samples take one more where it does not divide.
            const int count = size.specimens / size.samples + (s < size.specimens % size.samples ? 1 : 0);
            for (int e = 1; e <= count && ok; ++e, ++specimenNo) {
                const double peak =
                    std::round((300.0 + 400.0 * ((specimenNo * 7919) % 1000) / 1000.0) * 10) / 10;
                specimen.addBindValue(s + 1);
                specimen.addBindValue(e);
                // Specimen e starts e*5 minutes after 08:00, so the first starts at 08:05.
                specimen.addBindValue(db::PlayTimeText(QDateTime(date, QTime(8, 0).addSecs(e * 300))));
                specimen.addBindValue(22500.0);
                specimen.addBindValue(peak);
                specimen.addBindValue(150.0);
                specimen.addBindValue(150.0);
                specimen.addBindValue(150.0);
                // The encryption column holds the digest of the peak's text form, so it matches
                // MaxDot only as formatted by MaxDotText.
                specimen.addBindValue(Sha512Digest(db::MaxDotText(peak)));
                ok = specimen.exec();
                ++m.specimens;
                const qint64 n = perSpecimen + (extra > 0 ? 1 : 0);
                if (extra > 0) --extra;
                for (qint64 i = 0; i < n && ok; ++i) {
                    const double t = i * 0.2;
                    const double f =
                        peak * std::sin(3.14159 * 0.5 * double(i) / double(std::max<qint64>(1, n - 1)));
                    point.bindValue(0, s + 1);
                    point.bindValue(1, e);
                    point.bindValue(2, t);
                    point.bindValue(3, std::round(f * 100) / 100);
                    // The last two columns are bound as null doubles.
                    point.bindValue(4, QVariant(QMetaType(QMetaType::Double)));
                    point.bindValue(5, QVariant(QMetaType(QMetaType::Double)));
                    ok = point.exec();
                    ++m.points;
                }
            }
        }
        if (!ok && error)
            *error = sample.lastError().text() + specimen.lastError().text() + point.lastError().text();
        ok = ok && d.commit();
        // A failed insert or commit rolls back the whole load.
        if (!ok) d.rollback();
    }
    // Placed after the block, so the handle and the queries are gone before Qt removes the
    // connection.
    db::CloseDatabase(kConnection);
    QSqlDatabase::removeDatabase(kConnection);
    // Filled even on failure. The counts include a row whose insert failed.
    if (made) *made = m;
    return ok;
}

} // namespace dbgen
