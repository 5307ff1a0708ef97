/*
 * Builds one database of known samples for the records tests, and the helpers those tests use to
 * inspect database files. FillFixture writes each kFixtureSamples entry through the main
 * connection as a TestMain row plus its specimens and curve points. makeFixture runs that fill
 * once in a scratch DbRuntime and reads db/Press1.mdb back as bytes. RecordsRuntime::fixtureBytes
 * caches those bytes, so each RecordsRuntime only copies them into its own folder.
 * ServerRecordsRuntime fills a PostgreSQL database the same way, and the look-up helpers open
 * files read-only under connection names of their own, removing those connections before they
 * return.
 */
#include "RecordsFixture.h"

#include "TestDatabase.h"
#include "ThrowawayServer.h"
#include "totalvar.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace rectest {

namespace {

// Closes the main connection before reading, so the bytes are copied from a file that no
// connection holds open.
QByteArray makeFixture() {
    dbtest::DbRuntime maker;
    maker.connect();
    FillFixture();
    db::CloseDatabase(db::kMainConnection);
    return maker.read(QStringLiteral("db/Press1.mdb"));
}

} // namespace

void FillFixture() {
    for (const FixtureSample& s : kFixtureSamples) {
        const QDate date = QDate::fromString(QLatin1String(s.date), Qt::ISODate);
        // The samples differ only in test number, sample number and date; the other four values
        // are the same for every row.
        db::TestMainRow row{QStringLiteral("01"),
                            QString::fromUtf8(s.testNo),
                            QString::fromUtf8(s.no),
                            QStringLiteral("01"),
                            QStringLiteral("HNT150"),
                            28,
                            date};
        QString error;
        const auto id = db::AppendTestMain(db::kMainConnection, row, &error);
        EXPECT_TRUE(id) << error.toStdString();
        // Without an Id no specimen can point at its sample, so a failed append ends the fill and
        // the remaining samples are skipped.
        if (!id) return;
        for (int e = 1; e <= s.specimens; ++e) {
            db::SpecimenRow specimen;
            specimen.TestMain_Id = *id;
            specimen.ExperimentNo = e;
            // Specimen e is stamped 9:e on the sample's day, so the second specimen gets 09:02.
            specimen.PlayTime = QDateTime(date, QTime(9, e));
            specimen.Area = 22500;
            // Carries both the sample and the specimen: Id 3, specimen 2 gives 300 + 3 + 0.2 =
            // 303.2.
            specimen.MaxDot = 300 + *id + e / 10.0;
            // The second value of each point is Id*1000 + e*10 + p, so Id 3, specimen 2, point 1
            // gives 3021; the first value steps by 0.2 per point.
            QList<CurvePoint> points;
            for (int p = 0; p < kPointsPerSpecimen; ++p)
                points.append(CurvePoint{p * 0.2, double(*id * 1000 + e * 10 + p), double(p), std::nullopt});
            EXPECT_TRUE(db::SaveSpecimen(db::kMainConnection, specimen, points, &error))
                << error.toStdString();
        }
    }
}

// Fills the server database and closes the main connection, so each test starts with no connection
// open.
ServerRecordsRuntime::ServerRecordsRuntime() : EngineRuntime(db::Engine::PostgreSQL) {
    connect();
    FillFixture();
    db::CloseDatabase(db::kMainConnection);
}

void ServerRecordsRuntime::linkAs(const QString& user, const QString& role) {
    auto& server = testsupport::ThrowawayServer::shared();
    // Starts from this runtime's own address; the login that server.login returns for user and
    // role supplies the address written into DBLink.udl.
    testsupport::ServerLogin l{address().host, address().port, address().database, address().user};
    const testsupport::ServerLogin login = server.login(l, user, role);
    EXPECT_TRUE(db::WriteServerLinkFile(file(QStringLiteral("DBLink.udl")),
                                        login.address()));
}

QByteArray RecordsRuntime::fixtureBytes() {
    // Initialised on the first call only; every later RecordsRuntime gets the same cached bytes
    // without rebuilding the database.
    static const QByteArray bytes = makeFixture();
    return bytes;
}

RecordsRuntime::RecordsRuntime() {
    // The first call makes the fixture in a runtime folder of its own, which resets appDir.
    const QByteArray bytes = fixtureBytes();
    // Points the application at this runtime's folder; the copy of the fixture is then written
    // there.
    totalvar::appDir = path();
    write(QStringLiteral("db/Press1.mdb"), bytes);
}

void openLook(const QString& connection, const QString& path) {
    QString error;
    // Because this helper returns void, a failing ASSERT_TRUE only leaves openLook; the calling
    // test goes on afterwards.
    ASSERT_TRUE(db::OpenDatabaseFileReadOnly(connection, path, &error)) << error.toStdString();
}

QString columnOf(const QString& connection, const QString& sql) {
    QSqlQuery q(db::Database(connection));
    // A failed exec yields an empty string; a NULL value joins as an empty item between the
    // commas.
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out.join(u',');
}

QStringList tableDump(const QString& path) {
    const QString c = QStringLiteral("rectest_dump");
    QStringList out;
    openLook(c, path);
    {
        QSqlDatabase d = db::Database(c);
        QSqlQuery names(d);
        EXPECT_TRUE(
            names.exec(QStringLiteral("select name, type, sql from sqlite_master order by type, name")));
        QStringList tables;
        QString schema = QStringLiteral("schema:");
        while (names.next()) {
            schema += u'\n' + names.value(1).toString() + u' ' + names.value(0).toString() + u' ' +
                      names.value(2).toString();
            if (names.value(1).toString() == u"table") tables << names.value(0).toString();
        }
        out << schema;
        // The header settings are included as well, so a file with the same rows but another page
        // size or version still compares unequal.
        for (const char* pragma : {"page_size", "user_version", "application_id", "auto_vacuum"})
            out << QStringLiteral("%1=%2").arg(
                QLatin1String(pragma), columnOf(c, QStringLiteral("PRAGMA ") + QLatin1String(pragma)));
        for (const QString& t : tables) {
            QSqlQuery q(d);
            // Curve points specimen by specimen, each in its order; every other table as it lies.
            const QString order = t.compare(u"OriginalData", Qt::CaseInsensitive) == 0
                                      ? QStringLiteral("TestMain_Id, ExperimentNo, rowid")
                                      : QStringLiteral("rowid");
            EXPECT_TRUE(q.exec(QStringLiteral("select * from \"%1\" order by %2").arg(t, order)));
            QString text = t + u':';
            while (q.next()) {
                QStringList fields;
                for (int i = 0; i < q.record().count(); ++i) {
                    const QVariant v = q.value(i);
                    // NULL is written out so that it differs from an empty text.
                    fields << (v.isNull() ? QStringLiteral("NULL") : v.toString());
                }
                text += u'\n' + fields.join(u'|');
            }
            out << text;
        }
    }
    // The queries live in the inner block and are destroyed before the connection is removed.
    db::RemoveDatabase(c);
    return out;
}

QString sampleIds(const QString& path, const QString& table) {
    const QString c = QStringLiteral("rectest_ids");
    openLook(c, path);
    // TestMain is keyed by its own Id, while the other tables point at a sample through
    // TestMain_Id, so the result is always a list of sample Ids.
    const QString key = table == u"TestMain" ? QStringLiteral("Id") : QStringLiteral("TestMain_Id");
    const QString ids = columnOf(c, QStringLiteral("select distinct %1 from %2 order by %1").arg(key, table));
    db::RemoveDatabase(c);
    return ids;
}

QStringList filesIn(const QString& folder) {
    // Hidden and system files are listed too, so a check for an empty folder cannot miss them.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Drops the owner's write bit on a fresh temporary folder and tries to create a file in it. A
// success means permissions do not bind this process, as for root. Write permission is restored
// before returning, so QTemporaryDir can delete the folder.
bool permissionsBindUs() {
    QTemporaryDir dir;
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QFile probe(dir.path() + QStringLiteral("/probe"));
    const bool wrote = probe.open(QIODevice::WriteOnly);
    if (wrote) probe.remove();
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return !wrote;
}

} // namespace rectest
