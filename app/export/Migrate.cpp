/*
 * Copies a SQLite records file into the PostgreSQL records server inside one transaction begun by
 * migrateIn. MigrateToServer checks the file's digests, opens both connections and hands them to
 * migrateIn, which runs a Migration and then checks the server's digests before it commits or
 * rolls back. Migration::run goes table by table in a fixed order: base tables, samples,
 * specimens, curve points, then the Id sequences. Samples fill the map from the file's sample Ids
 * to the server's, and specimens fill the set of specimens whose points stay out; later steps read
 * both. Every outcome, count and message goes into the MigrateReport passed along.
 */
#include "Migrate.h"

#include "Backup.h"
#include "RecordsVerify.h"
#include "TestDatabase.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace records {

namespace {

// Test and sample numbers as the server's key compares them: A-Z folded, nothing else.
QString folded(const QString& text) {
    QString out = text;
    // Only the 26 ASCII capitals change, by adding 32 to reach their lower case; accented and
    // other letters stay as they are, so "AbÇ" becomes "abÇ".
    for (QChar& c : out)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
    return out;
}

// A sample's identity across the file and the server: folded test number, folded sample number and
// age. Two samples with equal keys are the same sample and are merged.
struct SampleKey {
    QString testNo, no;
    qint64 age = 0;
    bool operator==(const SampleKey&) const = default;
};
// Hashes all three fields, matching the defaulted operator==, so QHash and QSet can look keys up.
size_t qHash(const SampleKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.testNo, k.no, k.age);
}

// Texts are folded and the age is read as an integer, so a null or non-numeric age counts as 0.
SampleKey sampleKey(const QVariant& testNo, const QVariant& no, const QVariant& age) {
    return {folded(testNo.toString()), folded(no.toString()), age.toLongLong()};
}

using SpecimenKey = QPair<qint64, qint64>; // sample Id, specimen number

// The specimen columns compared between the file and the server, and copied (Id and TestMain_Id are
// given by the migration).
const QStringList kSpecimenColumns{
    "ExperimentNo", "PlayTime",    "TestPreceptName", "LoadUnitName", "DeformUnitName", "PressUnitName",
    "SaveFileName", "sampleShape", "Area",            "GaugeLength",  "UpYieldDot",     "DownYieldDot",
    "MaxDot",       "SampleWidth", "SampleThick",     "SampleDia",    "SampleMinDia",   "SampleOutDia",
    "SampleInnerDia", "DeformSensorName", "flag",     "encryption"};
// Order matters: samples() reads the test number, sample number and age by position (2, 3 and 6,
// counting Id as 0), and the renumbering insert has exactly seven placeholders.
const QStringList kSampleColumns{"UnitNo", "TestNo", "No", "JCNo", "PMItemNo", "Age_Int", "Dates"};
// The first column is the file's sample Id, replaced by the server's in points(); the second is
// the specimen number, used with it to look up skipped specimens.
const QStringList kPointColumns{"TestMain_Id", "ExperimentNo", "PlayTime", "LoadValue", "PositionValue",
                                "ExtendValue"};

// The same value on both sides: numbers as numbers, texts as texts, null as null.
bool same(const QVariant& a, const QVariant& b) {
    // Null matches only null, so an empty text and a null are different.
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    bool na = false, nb = false;
    // When both sides read as numbers they are compared by value, so the text "1.50" equals the
    // number 1.5; otherwise the texts must match exactly, case included.
    const double x = a.toDouble(&na), y = b.toDouble(&nb);
    if (na && nb) return x == y;
    return a.toString() == b.toString();
}

// {"a", "b"} gives "[a], [b]"; the statements built with it pass through the engine's translate
// before they run.
QString bracketed(const QStringList& columns) {
    return u'[' + columns.join(QStringLiteral("], [")) + u']';
}

// Holds the state of one migration between its steps. run() is meant to be called once, because
// each step reads the maps and sets filled by the steps before it.
class Migration {
public:
    Migration(const QString& file, const QString& server, MigrateReport& r)
        : m_src(db::Database(file)), m_dst(db::Database(server)), m_server(server), m_r(r) {}

    bool run() {
        // The lock is taken inside the open transaction of this connection, so it holds until
        // commit or rollback.
        QSqlQuery q(m_dst);
        // Workstations that store meanwhile wait (up to their lock limit) instead of mixing in.
        if (!exec(q, QStringLiteral("LOCK TABLE TestMain, TestNo, OriginalData IN SHARE ROW EXCLUSIVE MODE")))
            return false;
        if (!exec(q, QStringLiteral("SELECT count(*) FROM TestMain")) || !q.next()) return false;
        // An empty TestMain marks the first file; only then are the server's base rows deleted in
        // favour of the file's.
        const bool firstFile = q.value(0).toLongLong() == 0;
        // The chain stops at the first step that fails, and that step leaves its message in the
        // report. The order is needed: specimens read m_sampleIds from samples, and points read
        // both m_sampleIds and m_skipped.
        return baseTables(firstFile) && samples() && specimens() && points() && sequences();
    }

private:
    // On failure puts the driver's error text into the report and returns false, so a caller can
    // return the result directly.
    bool exec(QSqlQuery& q, const QString& sql) {
        if (q.exec(sql)) return true;
        m_r.error = db::DatabaseErrorText(q.lastError());
        return false;
    }
    bool failed(const QSqlQuery& q) {
        m_r.error = db::DatabaseErrorText(q.lastError());
        return false;
    }
    // src and dst pass a statement through the SQLite or the PostgreSQL engine's translate, for
    // the file side and the server side.
    QString src(const QString& sql) const { return db::EngineFor(db::Engine::SQLite).translate(sql); }
    QString dst(const QString& sql) const { return db::EngineFor(db::Engine::PostgreSQL).translate(sql); }

    QStringList columnsOf(const QString& table) {
        QSqlQuery q(m_src);
        QStringList names;
        if (q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            while (q.next())
                names << q.value(1).toString();
        return names;
    }

    // The base tables: on the first file the server's delivered rows give way to the lab's own; later
    // files add what the server lacks and report what differs.
    bool baseTables(bool firstFile) {
        struct Base {
            QString table;
            QStringList key;
        };
        // Each table comes with the key columns that identify a row; the first key column names
        // the row in a conflict line.
        const Base bases[] = {{"Base_COMPA", {"UnitNo"}},
                              {"Base_PMItem", {"PMItemNo"}},
                              {"JCType", {"JCNo"}},
                              {"JCTYPE_PMITem", {"jcno", "PMItemNo"}},
                              {"PMItem_Rule", {"PMItemNo"}},
                              {"Lab_Setting", {"Name"}}};
        for (const Base& b : bases) {
            const QStringList cols = columnsOf(b.table);
            // A file of an earlier version has no rules yet: the server's delivered ones stay.
            if (cols.isEmpty()) continue;
            QSqlQuery q(m_dst);
            // The delete runs inside the transaction, so a later failure brings the server's rows
            // back.
            if (firstFile && !exec(q, QStringLiteral("DELETE FROM ") + b.table)) return false;
            QSqlQuery rows(m_src);
            rows.setForwardOnly(true);
            // Selects every column the file has, in the file's order. find selects the same list,
            // so position i means the same column on both sides.
            if (!rows.exec(src(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid").arg(bracketed(cols), b.table))))
                return failed(rows);
            QSqlQuery find(m_dst), insert(m_dst);
            QStringList where, marks;
            for (const QString& k : b.key)
                where << k + QStringLiteral(" = ?");
            for (qsizetype i = 0; i < cols.size(); ++i)
                marks << QStringLiteral("?");
            find.prepare(dst(QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(bracketed(cols), b.table, where.join(" AND "))));
            insert.prepare(dst(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(b.table, bracketed(cols), marks.join(u','))));
            while (rows.next()) {
                for (int i = 0; i < int(b.key.size()); ++i)
                    find.bindValue(i, rows.value(b.key[i]));
                if (!find.exec()) return failed(find);
                // A row already on the server is never updated: any differing column gives one
                // conflict line, and full agreement gives nothing. On a first file, only a
                // duplicate key from earlier in this same file can be found here.
                if (find.next()) {
                    for (int i = 0; i < int(cols.size()); ++i)
                        if (!same(find.value(i), rows.value(i))) {
                            m_r.conflicts << QStringLiteral("%1 %2：服务器上的不同，保留服务器的")
                                                 .arg(b.table, rows.value(b.key[0]).toString());
                            break;
                        }
                    continue;
                }
                for (int i = 0; i < int(cols.size()); ++i)
                    insert.bindValue(i, rows.value(i));
                if (!insert.exec()) return failed(insert);
            }
        }
        return true;
    }

    // Matches the file's samples to the server's by SampleKey. A match maps the file Id to the
    // server's Id and counts as merged. A new sample keeps its Id when the server has that Id free
    // and is streamed through a ServerCopy. A sample whose Id is taken is held back and inserted
    // after the copy, with a fresh Id from the sequence.
    bool samples() {
        // What the server holds: its keys and its Ids.
        QSqlQuery there(m_dst);
        there.setForwardOnly(true);
        if (!exec(there, QStringLiteral("SELECT Id, TestNo, No, Age_Int FROM TestMain"))) return false;
        // Grows as samples are copied, so a second file row with the same key is merged into the
        // first instead of being copied twice.
        QHash<SampleKey, qint64> byKey;
        while (there.next()) {
            byKey.insert(sampleKey(there.value(1), there.value(2), there.value(3)), there.value(0).toLongLong());
            m_takenSamples.insert(there.value(0).toLongLong());
        }
        QSqlQuery rows(m_src);
        rows.setForwardOnly(true);
        if (!rows.exec(src(QStringLiteral("SELECT Id, %1 FROM TestMain ORDER BY Id").arg(bracketed(kSampleColumns)))))
            return failed(rows);
        QList<QVariantList> renumber;
        db::ServerCopy copy(m_server, QStringLiteral("TestMain"), QStringList{"Id"} + kSampleColumns);
        while (rows.next()) {
            const qint64 id = rows.value(0).toLongLong();
            const SampleKey key = sampleKey(rows.value(2), rows.value(3), rows.value(6));
            if (const auto it = byKey.constFind(key); it != byKey.constEnd()) {
                m_sampleIds.insert(id, *it);
                ++m_r.samplesMerged;
                continue;
            }
            QVariantList values;
            for (int i = 1; i <= int(kSampleColumns.size()); ++i)
                values << rows.value(i);
            // For example, file Id 7 while the server already uses Id 7 for another sample: the
            // row is held back for renumbering.
            if (m_takenSamples.contains(id)) {
                renumber << (QVariantList{id} + values);
                continue;
            }
            m_takenSamples.insert(id);
            byKey.insert(key, id);
            m_sampleIds.insert(id, id);
            // A refused row ends the loop; finish() is still called, and its result decides
            // whether the step goes on.
            if (!copy.addRow(QVariantList{id} + values)) break;
            ++m_r.samplesCopied;
        }
        if (!copy.finish(&m_r.error)) return false;
        // The sequence must start above the Ids just copied before the RETURNING inserts below
        // draw from it; with a highest Id of 40, the next Id given is 41.
        if (!setSequence(QStringLiteral("testmain"))) return false;
        // Ids the server gave to other samples already: new ones from its sequence.
        QSqlQuery insert(m_dst);
        insert.prepare(dst(QStringLiteral("INSERT INTO TestMain (%1) VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING Id")
                               .arg(bracketed(kSampleColumns))));
        for (const QVariantList& row : std::as_const(renumber)) {
            // The key is looked up again because a held-back row may share its key with a sample
            // copied or inserted after it was held back; such a row is then merged.
            const SampleKey key = sampleKey(row[2], row[3], row[6]);
            if (const auto it = byKey.constFind(key); it != byKey.constEnd()) {
                m_sampleIds.insert(row[0].toLongLong(), *it);
                ++m_r.samplesMerged;
                continue;
            }
            for (int i = 1; i < int(row.size()); ++i)
                insert.bindValue(i - 1, row[i]);
            if (!insert.exec() || !insert.next()) return failed(insert);
            const qint64 id = insert.value(0).toLongLong();
            byKey.insert(key, id);
            m_sampleIds.insert(row[0].toLongLong(), id);
            ++m_r.samplesCopied;
            ++m_r.idsRenumbered;
        }
        return true;
    }

    // Sets the table's Id sequence to its highest Id and marks it used, so the next value is one
    // above. On an empty table max is null, GREATEST gives 1 and the mark is false, so the next
    // value is 1.
    bool setSequence(const QString& table) {
        QSqlQuery q(m_dst);
        return exec(q, QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'id'), "
                                      "GREATEST((SELECT max(Id) FROM %1), 1), (SELECT count(*) > 0 FROM %1))")
                           .arg(table));
    }

    // Matches the file's specimens to the server's by (server sample Id, specimen number). A
    // specimen whose sample was not mapped is skipped and reported. One already on the server
    // counts as there when all columns agree, or as skipped with a conflict line when they don't;
    // in both cases its points stay out. New specimens are copied with their Id when it is free,
    // or inserted afterwards with a new one.
    bool specimens() {
        QSqlQuery there(m_dst);
        there.setForwardOnly(true);
        if (!exec(there, dst(QStringLiteral("SELECT Id, TestMain_Id, %1 FROM TestNo").arg(bracketed(kSpecimenColumns)))))
            return false;
        QHash<SpecimenKey, QVariantList> byKey;
        while (there.next()) {
            QVariantList values;
            for (int i = 2; i < there.record().count(); ++i)
                values << there.value(i);
            // The key takes the server's sample Id and the first specimen column, ExperimentNo;
            // values hold all specimen columns in kSpecimenColumns order.
            byKey.insert({there.value(1).toLongLong(), there.value(2).toLongLong()}, values);
            m_takenSpecimens.insert(there.value(0).toLongLong());
        }
        QSqlQuery rows(m_src);
        rows.setForwardOnly(true);
        // The left join brings the sample's test number and sample number, at positions n + 2 and
        // n + 3, only for the conflict text; they stay null when the sample row is missing.
        if (!rows.exec(src(QStringLiteral("SELECT t.Id, t.TestMain_Id, %1, m.TestNo, m.[No] FROM TestNo t LEFT JOIN "
                                          "TestMain m ON m.Id = t.TestMain_Id ORDER BY t.Id")
                               .arg(QStringLiteral("t.") + kSpecimenColumns.join(QStringLiteral(", t."))))))
            return failed(rows);
        const int n = int(kSpecimenColumns.size());
        QList<QVariantList> renumber;
        db::ServerCopy copy(m_server, QStringLiteral("TestNo"), QStringList{"Id", "TestMain_Id"} + kSpecimenColumns);
        while (rows.next()) {
            const qint64 id = rows.value(0).toLongLong();
            const qint64 fileSample = rows.value(1).toLongLong();
            const QString where = QStringLiteral("检测编号=%1 样品编号=%2 试块序号=%3")
                                      .arg(rows.value(n + 2).toString(), rows.value(n + 3).toString(),
                                           rows.value(2).toString());
            if (!m_sampleIds.contains(fileSample)) {
                m_r.conflicts << QStringLiteral("TestNo Id=%1：没有样品记录（TestMain_Id=%2），没有复制")
                                     .arg(id)
                                     .arg(fileSample);
                ++m_r.specimensSkipped;
                m_skipped.insert({fileSample, rows.value(2).toLongLong()});
                continue;
            }
            const qint64 sample = m_sampleIds.value(fileSample);
            QVariantList values;
            for (int i = 2; i < 2 + n; ++i)
                values << rows.value(i);
            // rows.value(2) is ExperimentNo, the first specimen column.
            const SpecimenKey key{sample, rows.value(2).toLongLong()};
            if (const auto it = byKey.constFind(key); it != byKey.constEnd()) {
                bool equal = true;
                for (int i = 0; i < n && equal; ++i)
                    equal = same(it->at(i), values[i]);
                // The file's curve points of that specimen stay out too: the server's are its curve.
                m_skipped.insert({fileSample, key.second});
                if (equal) {
                    ++m_r.specimensThere;
                } else {
                    ++m_r.specimensSkipped;
                    m_r.conflicts << QStringLiteral("试块 %1：服务器上已有，数值不同，保留服务器的").arg(where);
                }
                continue;
            }
            // The key is added before the Id check, so a later file row for the same sample and
            // number is treated as already there, even when this one was held back for
            // renumbering.
            byKey.insert(key, values);
            if (m_takenSpecimens.contains(id)) {
                // Held back without its file Id, so the insert below lets the server assign one.
                renumber << (QVariantList{sample} + values);
                continue;
            }
            m_takenSpecimens.insert(id);
            if (!copy.addRow(QVariantList{id, sample} + values)) break;
            ++m_r.specimensCopied;
        }
        if (!copy.finish(&m_r.error)) return false;
        if (!setSequence(QStringLiteral("testno"))) return false;
        QSqlQuery insert(m_dst);
        QStringList marks;
        // One mark for TestMain_Id plus one per specimen column, so 23 marks for the 22 columns
        // listed.
        for (int i = 0; i <= n; ++i)
            marks << QStringLiteral("?");
        insert.prepare(dst(QStringLiteral("INSERT INTO TestNo (TestMain_Id, %1) VALUES (%2)")
                               .arg(bracketed(kSpecimenColumns), marks.join(u','))));
        for (const QVariantList& row : std::as_const(renumber)) {
            for (int i = 0; i < int(row.size()); ++i)
                insert.bindValue(i, row[i]);
            if (!insert.exec()) return failed(insert);
            ++m_r.specimensCopied;
            ++m_r.idsRenumbered;
        }
        return true;
    }

    // The curve points follow their specimen: those of a specimen the server holds already stay out.
    bool points() {
        // Streams the points in file order and drops those whose sample was not mapped or whose
        // (file sample Id, specimen number) pair is in m_skipped.
        QSqlQuery rows(m_src);
        rows.setForwardOnly(true);
        if (!rows.exec(QStringLiteral("SELECT %1 FROM OriginalData").arg(kPointColumns.join(u','))))
            return failed(rows);
        db::ServerCopy copy(m_server, QStringLiteral("OriginalData"), kPointColumns);
        // One row buffer is reused for every point; each slot is overwritten before addRow.
        QVariantList values(kPointColumns.size());
        while (rows.next()) {
            const qint64 fileSample = rows.value(0).toLongLong();
            if (!m_sampleIds.contains(fileSample) || m_skipped.contains({fileSample, rows.value(1).toLongLong()}))
                continue;
            // The file's sample Id is swapped for the server's, which differs after merging or
            // renumbering.
            values[0] = m_sampleIds.value(fileSample);
            for (int i = 1; i < int(kPointColumns.size()); ++i)
                values[i] = rows.value(i);
            if (!copy.addRow(values)) break;
            ++m_r.pointsCopied;
        }
        // A read error on the file ends the loop just as its end does, so it is checked here.
        if (rows.lastError().isValid()) return failed(rows);
        return copy.finish(&m_r.error);
    }

    // Runs last, after all inserts, so both sequences are set to the final highest Ids.
    bool sequences() { return setSequence(QStringLiteral("testmain")) && setSequence(QStringLiteral("testno")); }

    QSqlDatabase m_src, m_dst;
    QString m_server;
    MigrateReport& m_r;
    // Filled by samples(); specimens() and points() use it both to translate Ids and to tell which
    // file samples made it across.
    QHash<qint64, qint64> m_sampleIds; // the file's sample Id -> the server's
    // Ids used on the server or given out during this run; an Id found here sends the row to
    // renumbering.
    QSet<qint64> m_takenSamples, m_takenSpecimens;
    QSet<SpecimenKey> m_skipped; // the file's (sample Id, specimen number) whose points stay out
};

} // namespace

namespace {
// The copy and its checks in one transaction of the server's connection; committed only when whole.
void migrateIn(const QString& source, const QString& target, MigrateReport& r);
} // namespace

// ok in the returned report is set only after the commit; on any earlier failure, error holds the
// reason and nothing is written.
MigrateReport MigrateToServer(const QString& file, const db::ServerAddress& server) {
    MigrateReport r;
    QElapsedTimer clock;
    clock.start();
    // The file's digests first: a file changed behind the program's back is not carried over.
    const VerifyReport before = VerifyDatabaseFile(file);
    if (!before.opened) {
        r.error = QStringLiteral("不能读取 %1：%2").arg(file, before.error);
        return r;
    }
    if (!before.allAgree()) {
        r.error = QStringLiteral("%1 中有 %2 条记录的校验值不符（quarnel --verify %1 列出它们），什么也没有复制")
                      .arg(file)
                      .arg(before.differing);
        return r;
    }
    // Connection names for this step; both connections are removed on every path out.
    const QString source = StepConnectionName("migrate_file");
    const QString target = StepConnectionName("migrate_server");
    db::ServerSession session;
    session.statementTimeoutMs = 0;
    if (!db::OpenDatabaseFileReadOnly(source, file, &r.error) ||
        !db::OpenServerDatabase(target, server, &r.error, session)) {
        db::RemoveDatabase(source);
        db::RemoveDatabase(target);
        return r;
    }
    migrateIn(source, target, r);
    db::RemoveDatabase(source);
    db::RemoveDatabase(target);
    r.milliseconds = clock.elapsed();
    return r;
}

namespace {

// The transaction is begun on the target connection, which Migration fetches again by name, so the
// lock, the inserts and the check afterwards all run in it.
void migrateIn(const QString& source, const QString& target, MigrateReport& r) {
    QSqlDatabase d = db::Database(target);
    if (!d.transaction()) {
        r.error = db::DatabaseErrorText(d.lastError());
    } else if (Migration(source, target, r).run()) {
        // The server's digests, with the new rows, before anything is committed.
        const VerifyReport after = VerifyConnection(target);
        // A failed check leaves the report's error set, so the rollback below runs; when the
        // server could not be read, the verifier's own error is kept.
        if (!after.allAgree())
            r.error = after.opened ? QStringLiteral("复制后服务器上有 %1 条记录的校验值不符，什么也没有写入")
                                         .arg(after.differing)
                                   : after.error;
        else if (!d.commit())
            r.error = db::DatabaseErrorText(d.lastError());
        else
            r.ok = true;
    }
    // Every path without a commit rolls back, including a failed run() or a failed commit. A run
    // that stopped without setting an error gets the general message.
    if (!r.ok) {
        d.rollback();
        if (r.error.isEmpty()) r.error = QStringLiteral("迁移失败");
    }
}

} // namespace

} // namespace records
