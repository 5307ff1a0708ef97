#include "ExportBuilder.h"
#include "AppFiles.h"

#include "Backup.h"
#include "LockVfs.h"
#include "StepProgress.h"
#include "TestDatabase.h"
#include "ValueFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace records {

QString ExportRangeProblem(ExportMode mode, const QString& from, const QString& to) {
    if (mode == ExportMode::Numbers) {
        if (from.trimmed().isEmpty() || to.trimmed().isEmpty())
            return QStringLiteral("请输入要导出检测编号!");
        // Longer than the column: no test number is that long, and the file name could not be made.
        if (from.trimmed().size() > kTestNoChars || to.trimmed().size() > kTestNoChars)
            return kTestNoTooLongText;
        return QString();
    }
    if (mode != ExportMode::Dates) return QString();
    if (from.trimmed().isEmpty() || to.trimmed().isEmpty()) return QStringLiteral("请选择要导出的时间段!");
    QDate a, b;
    // The message quotes what was typed, as far as a date could be.
    if (!db::ParseDateText(from, a)) return InvalidDateMessage(db::ShownText(from, kTestNoChars));
    if (!db::ParseDateText(to, b)) return InvalidDateMessage(db::ShownText(to, kTestNoChars));
    if (b < a) return QStringLiteral("开始日期不能大于结束日期!");
    if (a == b) return QStringLiteral("开始日期不能等于结束日期!");
    return QString();
}

QPair<int, QStringList> ExportQuery(ExportMode mode, const QString& from, const QString& to) {
    if (mode == ExportMode::Dates) return {15, {from.trimmed(), to.trimmed()}};
    return {16, {from.trimmed(), to.trimmed()}};
}

QString BuildIdList(const QStringList& tickedSampleIds) {
    QString list = QStringLiteral("0,");
    for (const QString& id : tickedSampleIds)
        if (!list.contains(u',' + id + u',')) list += id + u',';
    return list + u'0';
}

QString ExportFileName(ExportMode mode, const QString& from, const QString& to, const QDateTime& now) {
    if (mode == ExportMode::Numbers)
        return appfiles::SafeFileNamePart(from + u'~' + to) + QStringLiteral(".mdb");
    return now.toString(QStringLiteral("yyyyMMdd-hhmmss")) + QStringLiteral(".mdb");
}

namespace {

const QString kAttached = QStringLiteral("ept");
// Samples per piece of the export: about 30 000 curve points, some 20 ms of work.
constexpr qsizetype kSamplesPerPiece = 100;
const QString kSelection = QStringLiteral("temp.ept_selection");

QString quoted(const QString& name) {
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// The same CREATE statement for the attached file: its name gets the schema in front.
QString inAttached(const QString& sql) {
    static const QRegularExpression head(
        QStringLiteral(
            "^\\s*(CREATE\\s+(?:UNIQUE\\s+)?(?:TABLE|INDEX)\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = head.match(sql);
    if (!m.hasMatch()) return QString();
    return m.captured(1) + kAttached + u'.' + sql.mid(m.capturedEnd());
}

// The first failure is the one reported; false, for the caller to return.
bool firstError(ExportResult& r, const QString& text) {
    if (r.error.isEmpty()) r.error = text;
    return false;
}

// The tables of the tests; every other table of ours is base data and goes whole.
bool isTestTable(const QString& name) {
    return name.compare(u"TestMain", Qt::CaseInsensitive) == 0 || name.compare(u"TestNo", Qt::CaseInsensitive) == 0 ||
           name.compare(u"OriginalData", Qt::CaseInsensitive) == 0;
}

class Builder {
public:
    Builder(const QString& connection, ExportResult& result) : m_db(db::Database(connection)), m_r(result) {}

    bool exec(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery q(m_db);
        if (!q.prepare(sql)) return failed(q.lastError());
        for (const QVariant& v : values)
            q.addBindValue(v);
        db::ClearVectorUpperState();
        if (!q.exec()) return failed(q.lastError());
        return true;
    }
    QVariant value(const QString& sql) {
        QSqlQuery q(m_db);
        if (!q.exec(sql) || !q.next()) return QVariant();
        return q.value(0);
    }
    bool failed(const QSqlError& e) { return firstError(m_r, db::DatabaseErrorText(e)); }
    bool failed(const QString& text) { return firstError(m_r, text); }

    bool build(const QString& scratch, const ExportSelection& sel, StepProgress* progress) {
        const QString uri = QString::fromLatin1(QUrl::fromLocalFile(scratch).toEncoded()) +
                            QStringLiteral("?vfs=") + QString::fromLatin1(db::LockVfsName());
        if (!exec(QStringLiteral("ATTACH DATABASE ? AS ") + kAttached, {uri})) return false;
        const bool ok = fill(sel, progress);
        if (!ok) m_db.rollback(); // all of it or none
        QSqlQuery(m_db).exec(QStringLiteral("DETACH DATABASE ") + kAttached);
        return ok;
    }

private:
    bool fill(const ExportSelection& sel, StepProgress* progress) {
        // The file is a scratch until it is whole, synced and renamed into place: no journal file and
        // no syncs of its own (a failure throws the whole file away).
        if (!exec(QStringLiteral("PRAGMA %1.journal_mode = MEMORY").arg(kAttached)) ||
            !exec(QStringLiteral("PRAGMA %1.synchronous = OFF").arg(kAttached)) ||
            // The rows go over as the database holds them, as in a copy of its file: they were
            // checked when they were written.
            !exec(QStringLiteral("PRAGMA ignore_check_constraints = ON")))
            return false;
        // The file's own settings first, while it is empty: the database's page size, and freed pages
        // that can be given back in place, as in every file this program makes.
        const QVariant pageSize = value(QStringLiteral("PRAGMA main.page_size"));
        if ((pageSize.isValid() &&
             !exec(QStringLiteral("PRAGMA %1.page_size = %2").arg(kAttached).arg(pageSize.toLongLong()))) ||
            !exec(QStringLiteral("PRAGMA %1.auto_vacuum = INCREMENTAL").arg(kAttached)))
            return false;
        // Our own tables and indexes, as the program makes them, and nothing else of the database: no
        // trigger or view another program put there goes out with the tests.
        QStringList sourceTables;
        {
            QSqlQuery q(m_db);
            if (!q.exec(QStringLiteral("SELECT name FROM main.sqlite_master WHERE type = 'table'")))
                return failed(q.lastError());
            while (q.next())
                sourceTables << q.value(0).toString();
        }
        QList<db::SchemaObject> tables, indexes;
        for (const db::SchemaObject& o : db::SchemaObjects()) {
            if (o.sql.isEmpty() || o.name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)) continue;
            (o.type == u"table" ? tables : indexes).append(o);
        }
        if (!m_db.transaction()) return failed(m_db.lastError());
        // Tables and indexes before the rows: the rows come in the order of the indexes they are read
        // through, so every index of the new file grows at its end.
        for (const QList<db::SchemaObject>* list : {&tables, &indexes}) {
            for (const db::SchemaObject& o : *list) {
                const QString sql = inAttached(o.sql);
                if (sql.isEmpty()) return failed(QStringLiteral("不能复制 ") + o.name);
                if (!exec(sql)) return false;
            }
        }
        if (!exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS ept_selection (Id INTEGER PRIMARY KEY)")) ||
            !exec(QStringLiteral("DELETE FROM ") + kSelection) || !select(sel))
            return false;
        for (const db::SchemaObject& t : tables) {
            // A table a later version added is made empty in the file when the database has none.
            if (isTestTable(t.name) || !sourceTables.contains(t.name, Qt::CaseInsensitive)) continue;
            if (!exec(QStringLiteral("INSERT INTO %1.%2 SELECT * FROM main.%2 ORDER BY rowid")
                          .arg(kAttached, quoted(t.name))))
                return false;
        }
        QList<qint64> ids;
        {
            QSqlQuery q(m_db);
            if (!q.exec(QStringLiteral("SELECT Id FROM %1 ORDER BY Id").arg(kSelection))) return failed(q.lastError());
            while (q.next())
                ids << q.value(0).toLongLong();
        }
        if (!m_db.commit()) return failed(m_db.lastError());
        // The tests go over in pieces of samples, each piece a transaction of its own: between two the
        // database is free, so a save waiting for it gets in. Each sample goes whole in one piece.
        const qsizetype pieces = (ids.size() + kSamplesPerPiece - 1) / kSamplesPerPiece;
        const int steps = int(pieces) + 2;
        int step = 0;
        auto advance = [&] {
            if (progress) progress->setValue(++step, steps);
        };
        advance();
        for (qsizetype first = 0; first < ids.size(); first += kSamplesPerPiece) {
            const qint64 from = ids[first];
            const qint64 to = ids[std::min<qsizetype>(first + kSamplesPerPiece, ids.size()) - 1];
            if (!m_db.transaction()) return failed(m_db.lastError());
            if (!copyTests(from, to)) return false;
            if (!m_db.commit()) return failed(m_db.lastError());
            advance();
        }
        if (!m_db.transaction()) return failed(m_db.lastError());
        if (value(QStringLiteral("SELECT count(*) FROM main.sqlite_master WHERE name = 'sqlite_sequence'"))
                .toInt() &&
            value(QStringLiteral("SELECT count(*) FROM %1.sqlite_master WHERE name = 'sqlite_sequence'")
                      .arg(kAttached))
                .toInt()) {
            // The next Ids the file hands out follow the database's, as in a copy of it.
            if (!exec(QStringLiteral("DELETE FROM %1.sqlite_sequence").arg(kAttached)) ||
                !exec(QStringLiteral("INSERT INTO %1.sqlite_sequence (name, seq) SELECT name, seq FROM "
                                     "main.sqlite_sequence ORDER BY rowid")
                          .arg(kAttached)))
                return false;
        }
        for (const char* pragma : {"user_version", "application_id"}) {
            const QVariant v = value(QStringLiteral("PRAGMA main.") + QLatin1String(pragma));
            if (v.isValid() && !exec(QStringLiteral("PRAGMA %1.%2 = %3")
                                         .arg(kAttached, QLatin1String(pragma))
                                         .arg(v.toLongLong())))
                return false;
        }
        m_r.samples = value(QStringLiteral("SELECT count(*) FROM %1.TestMain").arg(kAttached)).toLongLong();
        m_r.specimens = value(QStringLiteral("SELECT count(*) FROM %1.TestNo").arg(kAttached)).toLongLong();
        m_r.points =
            value(QStringLiteral("SELECT count(*) FROM %1.OriginalData").arg(kAttached)).toLongLong();
        if (!m_db.commit()) return failed(m_db.lastError());
        advance();
        return true;
    }

    // The selected samples' Ids into the selection table.
    bool select(const ExportSelection& sel) {
        const QString into = QStringLiteral("INSERT OR IGNORE INTO ") + kSelection +
                             QStringLiteral(" SELECT Id FROM main.TestMain ");
        switch (sel.mode) {
        case ExportMode::Ticked: {
            QSqlQuery q(m_db);
            if (!q.prepare(into + QStringLiteral("WHERE Id = ?"))) return failed(q.lastError());
            for (const QString& text : sel.idList.split(u',')) {
                bool ok = false;
                const qint64 id = text.trimmed().toLongLong(&ok);
                if (!ok) return failed(InvalidIntegerMessage(text));
                if (id == 0) continue;
                q.bindValue(0, id);
                if (!q.exec()) return failed(q.lastError());
            }
            return true;
        }
        case ExportMode::Numbers:
            return exec(into + QStringLiteral("WHERE TestNo >= ? AND TestNo <= ?"),
                        {sel.from.trimmed(), sel.to.trimmed()});
        case ExportMode::Dates: {
            QDate from, to;
            if (!db::ParseDateText(sel.from, from))
                return failed(InvalidDateMessage(sel.from));
            if (!db::ParseDateText(sel.to, to))
                return failed(InvalidDateMessage(sel.to));
            return exec(into + QStringLiteral("WHERE Dates >= ? AND Dates <= ?"),
                        {db::DateText(from), db::DateText(to)});
        }
        }
        return false;
    }

    // The selected samples with Ids from..to, their specimens and their curve points.
    bool copyTests(qint64 from, qint64 to) {
        const QString range = QStringLiteral("s.Id BETWEEN %1 AND %2").arg(from).arg(to);
        return exec(QStringLiteral("INSERT INTO %1.TestMain SELECT t.* FROM %2 s CROSS JOIN main.TestMain t "
                                   "ON t.Id = s.Id WHERE %3 ORDER BY t.Id")
                        .arg(kAttached, kSelection, range)) &&
               exec(QStringLiteral("INSERT INTO %1.TestNo SELECT t.* FROM %2 s CROSS JOIN main.TestNo t "
                                   "ON t.TestMain_Id = s.Id WHERE %3 ORDER BY t.Id")
                        .arg(kAttached, kSelection, range)) &&
               // Sample by sample and specimen by specimen through the index, each specimen's points in
               // their own order: the points of different specimens no longer interleave in the file as
               // they may in the database, which no reader of a specimen's curve can tell.
               exec(QStringLiteral("INSERT INTO %1.OriginalData SELECT t.* FROM %2 s CROSS JOIN "
                                   "main.OriginalData t ON t.TestMain_Id = s.Id WHERE %3")
                        .arg(kAttached, kSelection, range));
    }

    QSqlDatabase m_db;
    ExportResult& m_r;
};

void removeScratch(const QString& scratch) {
    QFile::remove(scratch);
    QFile::remove(scratch + QStringLiteral("-journal"));
}

} // namespace

namespace {

// The export file built from a records server's rows: a new file from our schema, the base tables
// whole, the selected samples with their specimens and curve points, each row with its own Id, all
// read in one snapshot of the server.
class ServerExport {
public:
    ServerExport(const QString& server, const QString& file, ExportResult& result)
        : m_src(db::Database(server)), m_dst(db::Database(file)), m_r(result) {}

    bool build(const ExportSelection& sel, StepProgress* progress) {
        QSqlQuery settings(m_dst);
        // The file is a scratch until it is whole, synced and renamed into place.
        if (!settings.exec(QStringLiteral("PRAGMA journal_mode = OFF")) ||
            !settings.exec(QStringLiteral("PRAGMA synchronous = OFF")))
            return failed(settings.lastError());
        // One snapshot of the server for every table: a save elsewhere meanwhile is either wholly in
        // the file or not at all.
        QSqlQuery snapshot(m_src);
        if (!snapshot.exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")))
            return failed(snapshot.lastError());
        const bool ok = fill(sel, progress);
        QSqlQuery(m_src).exec(QStringLiteral("ROLLBACK"));
        return ok;
    }

private:
    bool failed(const QSqlError& e) { return firstError(m_r, db::DatabaseErrorText(e)); }
    bool failed(const QString& text) { return firstError(m_r, text); }

    // The file's columns of a table, in order: the server's rows are read by these names.
    QStringList columns(const QString& table) {
        QSqlQuery q(m_dst);
        QStringList names;
        if (q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table))))
            while (q.next())
                names << q.value(1).toString();
        return names;
    }

    bool selectSamples(const ExportSelection& sel) {
        QSqlQuery q(m_src);
        q.setForwardOnly(true);
        switch (sel.mode) {
        case ExportMode::Ticked: {
            QStringList ids;
            for (const QString& text : sel.idList.split(u',')) {
                bool ok = false;
                const qint64 id = text.trimmed().toLongLong(&ok);
                if (!ok) return failed(InvalidIntegerMessage(text));
                if (id != 0) ids << QString::number(id);
            }
            q.prepare(QStringLiteral("SELECT Id FROM TestMain WHERE Id = ANY (CAST(? AS integer[])) ORDER BY Id"));
            q.addBindValue(u'{' + ids.join(u',') + u'}');
            break;
        }
        case ExportMode::Numbers:
            q.prepare(QStringLiteral("SELECT Id FROM TestMain WHERE TestNo >= ? AND TestNo <= ? ORDER BY Id"));
            q.addBindValue(sel.from.trimmed());
            q.addBindValue(sel.to.trimmed());
            break;
        case ExportMode::Dates: {
            QDate from, to;
            if (!db::ParseDateText(sel.from, from)) return failed(InvalidDateMessage(sel.from));
            if (!db::ParseDateText(sel.to, to)) return failed(InvalidDateMessage(sel.to));
            q.prepare(QStringLiteral("SELECT Id FROM TestMain WHERE Dates >= ? AND Dates <= ? ORDER BY Id"));
            q.addBindValue(db::DateText(from));
            q.addBindValue(db::DateText(to));
            break;
        }
        }
        if (q.lastError().isValid() || !q.exec()) return failed(q.lastError());
        while (q.next())
            m_samples << q.value(0).toString();
        return true;
    }

    // Rows of `select` on the server into the file's table, column by column.
    bool copy(const QString& table, const QString& where, const QString& order, const QVariantList& values,
              qint64* count = nullptr) {
        const QStringList cols = columns(table);
        if (cols.isEmpty()) return failed(QStringLiteral("导出文件缺少数据表 ") + table);
        QSqlQuery src(m_src);
        src.setForwardOnly(true);
        if (!src.prepare(db::EngineFor(db::Engine::PostgreSQL)
                             .translate(QStringLiteral("SELECT [%1] FROM %2 %3 %4")
                                            .arg(cols.join(QStringLiteral("], [")), table, where, order))))
            return failed(src.lastError());
        for (const QVariant& v : values)
            src.addBindValue(v);
        if (!src.exec()) return failed(src.lastError());
        QSqlQuery dst(m_dst);
        QStringList marks;
        for (qsizetype i = 0; i < cols.size(); ++i)
            marks << QStringLiteral("?");
        if (!dst.prepare(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(quoted(table), marks.join(u','))))
            return failed(dst.lastError());
        while (src.next()) {
            for (int i = 0; i < int(cols.size()); ++i)
                dst.bindValue(i, src.value(i));
            if (!dst.exec()) return failed(dst.lastError());
            if (count) ++*count;
        }
        return !src.lastError().isValid() || failed(src.lastError());
    }

    // The next Ids the file hands out follow the server's.
    bool sequences() {
        QSqlQuery dst(m_dst);
        // The rows copied with their Ids have set the file's own counters already.
        if (!dst.exec(QStringLiteral("DELETE FROM sqlite_sequence")) ||
            !dst.prepare(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)")))
            return failed(dst.lastError());
        for (const QString& table : {QStringLiteral("TestMain"), QStringLiteral("TestNo")}) {
            QSqlQuery q(m_src);
            if (!q.exec(QStringLiteral("SELECT pg_get_serial_sequence('%1', 'id')").arg(table.toLower())) || !q.next())
                return failed(q.lastError());
            const QString sequence = q.value(0).toString();
            if (!q.exec(QStringLiteral("SELECT CASE WHEN is_called THEN last_value ELSE last_value - 1 END FROM ") +
                        sequence) ||
                !q.next())
                return failed(q.lastError());
            dst.bindValue(0, table);
            dst.bindValue(1, q.value(0).toLongLong());
            if (!dst.exec()) return failed(dst.lastError());
        }
        return true;
    }

    bool fill(const ExportSelection& sel, StepProgress* progress) {
        if (!selectSamples(sel)) return false;
        // Every table of ours but the tests' goes whole (institutions, items, the items' rules, ...).
        QStringList base;
        QSqlQuery tables(m_dst);
        if (!tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                        "name NOT LIKE 'sqlite%' ORDER BY rowid")))
            return failed(tables.lastError());
        while (tables.next())
            if (!isTestTable(tables.value(0).toString())) base << tables.value(0).toString();
        tables.finish();
        if (!m_dst.transaction()) return failed(m_dst.lastError());
        const qsizetype chunks = (m_samples.size() + kSamplesPerRead - 1) / kSamplesPerRead;
        const int steps = int(base.size() + chunks) + 1;
        int step = 0;
        auto advance = [&] {
            if (progress) progress->setValue(++step, steps);
        };
        for (const QString& table : base) {
            if (!copy(table, QString(), QString(), {})) return false;
            advance();
        }
        // A few hundred samples at a time: the server's answer to one read stays small.
        for (qsizetype start = 0; start < m_samples.size(); start += kSamplesPerRead) {
            const QVariantList ids{u'{' + m_samples.mid(start, kSamplesPerRead).join(u',') + u'}'};
            const QString in = QStringLiteral("= ANY (CAST(? AS integer[]))");
            if (!copy(QStringLiteral("TestMain"), QStringLiteral("WHERE Id ") + in, QStringLiteral("ORDER BY Id"),
                      ids, &m_r.samples) ||
                !copy(QStringLiteral("TestNo"), QStringLiteral("WHERE TestMain_Id ") + in,
                      QStringLiteral("ORDER BY Id"), ids, &m_r.specimens) ||
                // Specimen by specimen, each specimen's points in the order of their time.
                !copy(QStringLiteral("OriginalData"), QStringLiteral("WHERE TestMain_Id ") + in,
                      QStringLiteral("ORDER BY TestMain_Id, ExperimentNo, PlayTime"), ids, &m_r.points))
                return false;
            advance();
        }
        if (!sequences()) return false;
        if (!m_dst.commit()) return failed(m_dst.lastError());
        advance();
        return true;
    }

    static constexpr qsizetype kSamplesPerRead = 200;
    QSqlDatabase m_src, m_dst;
    ExportResult& m_r;
    QStringList m_samples;
};

// The built file (written through the lock layer: it carries the marker already) synced and given the
// target's name, and registered; on any failure the scratch goes and nothing is left.
ExportResult placeExport(bool ok, const QString& scratch, const QString& target, ExportResult& r) {
    if (ok && !(db::IsLockedFile(scratch) && db::SyncFile(scratch))) {
        ok = false;
        r.error = QStringLiteral("不能写入文件：") + scratch;
    }
    if (ok && !db::ReplaceFile(scratch, target)) {
        ok = false;
        r.error = QStringLiteral("不能写入文件：") + target;
    }
    if (!ok) {
        removeScratch(scratch);
        return r;
    }
    db::RegisterDataSource(target, db::kExportDataSource, db::kDatabasePassword);
    r.ok = true;
    return r;
}

// The checks of the target before anything is read.
bool targetUsable(const QString& target, ExportResult& r) {
    const QFileInfo ti(target);
    if (!QFileInfo(ti.absolutePath()).isDir()) {
        r.error = QStringLiteral("导出文件夹不存在：") + ti.absolutePath();
        return false;
    }
    if (ti.isDir()) {
        r.error = QStringLiteral("导出文件名已被文件夹占用：") + target;
        return false;
    }
    return true;
}

ExportResult buildFromServer(const db::ServerAddress& server, const QString& target, const ExportSelection& selection,
                             StepProgress* progress) {
    ExportResult r;
    r.path = target;
    if (progress) progress->setStage(QStringLiteral("正在导出数据…"));
    if (!targetUsable(target, r)) return r;
    const QString source = StepConnectionName("export");
    db::ServerSession session;
    session.readOnly = true;
    session.statementTimeoutMs = 0;
    if (!db::OpenServerDatabase(source, server, &r.error, session)) {
        r.sourceFailed = true;
        db::RemoveDatabase(source);
        return r;
    }
    // A name of its own beside the target; the new database is made there from our schema.
    QString scratch = db::ScratchFileBeside(target);
    if (!scratch.isEmpty()) QFile::remove(scratch);
    const QString file = StepConnectionName("exportfile");
    bool ok = !scratch.isEmpty() && db::CreateDatabaseFile(scratch, false, &r.error) &&
              db::OpenDatabaseFile(file, scratch, &r.error) && ServerExport(source, file, r).build(selection, progress);
    if (scratch.isEmpty()) r.error = QStringLiteral("导出文件夹不能写入：") + QFileInfo(target).absolutePath();
    db::RemoveDatabase(file);
    db::RemoveDatabase(source);
    return placeExport(ok, scratch, target, r);
}

} // namespace

ExportResult BuildExportFile(const db::LinkTarget& source, const QString& target, const ExportSelection& selection,
                             StepProgress* progress) {
    if (source.engine == db::Engine::PostgreSQL) return buildFromServer(source.server, target, selection, progress);
    return BuildExportFile(source.path, target, selection, progress);
}

ExportResult BuildExportFile(const QString& sourcePath, const QString& target,
                             const ExportSelection& selection, StepProgress* progress) {
    ExportResult r;
    r.path = target;
    if (progress) progress->setStage(QStringLiteral("正在导出数据…"));
    if (!targetUsable(target, r)) return r;
    const QFileInfo ti(target);
    const QString connection = StepConnectionName("export");
    if (!db::OpenDatabaseFileReadOnly(connection, sourcePath, &r.error)) {
        r.sourceFailed = true;
        db::RemoveDatabase(connection);
        return r;
    }
    const QString scratch = db::ScratchFileBeside(target, sourcePath);
    if (scratch.isEmpty()) {
        r.error = QStringLiteral("导出文件夹不能写入：") + ti.absolutePath();
        db::RemoveDatabase(connection);
        return r;
    }
    bool ok = Builder(connection, r).build(scratch, selection, progress);
    db::RemoveDatabase(connection);
    return placeExport(ok, scratch, target, r);
}

} // namespace records
