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
    bool failed(const QSqlError& e) {
        if (m_r.error.isEmpty()) m_r.error = db::DatabaseErrorText(e);
        return false;
    }
    bool failed(const QString& text) {
        if (m_r.error.isEmpty()) m_r.error = text;
        return false;
    }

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
    // The tables of the tests; every other table of ours is base data and goes whole.
    static bool isTestTable(const QString& name) {
        return name.compare(u"TestMain", Qt::CaseInsensitive) == 0 ||
               name.compare(u"TestNo", Qt::CaseInsensitive) == 0 ||
               name.compare(u"OriginalData", Qt::CaseInsensitive) == 0;
    }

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

ExportResult BuildExportFile(const QString& sourcePath, const QString& target,
                             const ExportSelection& selection, StepProgress* progress) {
    ExportResult r;
    r.path = target;
    if (progress) progress->setStage(QStringLiteral("正在导出数据…"));
    const QFileInfo ti(target);
    if (!QFileInfo(ti.absolutePath()).isDir()) {
        r.error = QStringLiteral("导出文件夹不存在：") + ti.absolutePath();
        return r;
    }
    if (ti.isDir()) {
        r.error = QStringLiteral("导出文件名已被文件夹占用：") + target;
        return r;
    }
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
    // Written through the lock layer: the file carries the marker already.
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

} // namespace records
