// Stored forms, error texts, the writers of test records and the schema.
#include "LockVfs.h"
#include "TestDatabase.h"

#include "ValueFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>
#include <sqlite3.h>

namespace db {

QString DateText(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QString PlayTimeText(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

int YesNoValue(bool b) {
    return b ? 1 : 0;
}

QString MaxDotText(double v) {
    return QString::number(v, 'g', 15);
}

QString InstitutionDigest(const QString& unitNo, const QString& unitName) {
    return Sha3Digest(unitNo + unitName);
}

QString ResultDigest(double maxDot) {
    return Sha512Digest(MaxDotText(maxDot));
}

bool ParseDateText(const QString& text, QDate& out) {
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return false;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!d.isValid()) return false;
    out = d;
    return true;
}

QDateTime ParsePlayTimeText(const QString& text) {
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString DatabaseErrorText(const QSqlError& e) {
    return DatabaseErrorText(e.databaseText().isEmpty() ? e.text() : e.databaseText());
}

QString DatabaseErrorText(const QString& db) {
    static const QRegularExpression width(QStringLiteral("CHECK constraint failed: (\\w+)_width_(\\d+)"));
    static const QRegularExpression kind(
        QStringLiteral("CHECK constraint failed: (\\w+)_(number|date|time|yesno)"));
    if (const auto m = width.match(db); m.hasMatch())
        return QStringLiteral("“%1”的内容太长，最多 %2 个字符").arg(m.captured(1), m.captured(2));
    if (const auto m = kind.match(db); m.hasMatch()) {
        const QString k = m.captured(2);
        const QString what = k == u"number" ? QStringLiteral("数值")
                             : k == u"date" ? QStringLiteral("日期（yyyy-mm-dd）")
                             : k == u"time" ? QStringLiteral("时间（yyyy-mm-dd hh:mm:ss）")
                                            : QStringLiteral("True 或 False");
        return QStringLiteral("“%1”必须是%2").arg(m.captured(1), what);
    }
    if (db.contains(QLatin1String("database is locked")))
        return QStringLiteral("数据库正被其他程序使用：") + db;
    if (db.contains(QLatin1String("readonly"))) return QStringLiteral("数据库文件不能写入：") + db;
    if (db.contains(QLatin1String("not a database"))) return QStringLiteral("文件不是数据库：") + db;
    if (db.contains(QLatin1String("disk is full"))) return QStringLiteral("磁盘已满，数据库不能写入：") + db;
    if (db.contains(QLatin1String("disk I/O error"))) return QStringLiteral("数据库文件读写出错：") + db;
    if (db.contains(QLatin1String("too big"))) return QStringLiteral("数据库中的值太长：") + db;
    return db.isEmpty() ? QStringLiteral("数据库错误") : db;
}

QString ShownText(const QString& text, int maxChars) {
    if (text.size() <= maxChars) return text;
    // Never half of a character outside the basic plane.
    const qsizetype n = maxChars > 0 && text.at(maxChars - 1).isHighSurrogate() ? maxChars - 1 : maxChars;
    return text.left(n) + u'…';
}

namespace {

bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

QVariant optional(const std::optional<double>& v) {
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double));
}

} // namespace

std::optional<qint64> AppendTestMain(const QString& connection, const TestMainRow& row, QString* error) {
    if (!EnsureOpen(connection, error)) return std::nullopt;
    QSqlQuery q(Database(connection));
    q.prepare(QStringLiteral("insert into TestMain (UnitNo, TestNo, [No], JCNo, PMItemNo, Age_Int, Dates) "
                             "values (?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(row.UnitNo);
    q.addBindValue(row.TestNo);
    q.addBindValue(row.No);
    q.addBindValue(row.JCNo);
    q.addBindValue(row.PMItemNo);
    q.addBindValue(row.Age_Int);
    q.addBindValue(row.Dates.isValid() ? QVariant(DateText(row.Dates))
                                       : QVariant(QMetaType(QMetaType::QString)));
    if (!q.exec()) {
        fail(error, DatabaseErrorText(q.lastError()));
        return std::nullopt;
    }
    return q.lastInsertId().toLongLong();
}

std::optional<qint64> SaveSpecimen(const QString& connection, const SpecimenRow& row,
                                   const QList<CurvePoint>& points, QString* error) {
    if (!EnsureOpen(connection, error)) return std::nullopt;
    QSqlDatabase d = Database(connection);
    if (!d.transaction()) {
        fail(error, DatabaseErrorText(d.lastError()));
        return std::nullopt;
    }
    auto rollback = [&](const QSqlError& e) {
        fail(error, DatabaseErrorText(e));
        d.rollback();
        return std::nullopt;
    };
    {
        QSqlQuery q(d);
        q.prepare(QStringLiteral("insert into OriginalData (TestMain_Id, ExperimentNo, PlayTime, LoadValue, "
                                 "PositionValue, ExtendValue) values (?, ?, ?, ?, ?, ?)"));
        for (const CurvePoint& p : points) {
            q.bindValue(0, row.TestMain_Id);
            q.bindValue(1, row.ExperimentNo);
            q.bindValue(2, p.PlayTime);
            q.bindValue(3, p.LoadValue);
            q.bindValue(4, optional(p.PositionValue));
            q.bindValue(5, optional(p.ExtendValue));
            if (!q.exec()) {
                const QSqlError e = q.lastError();
                q.finish();
                return rollback(e);
            }
        }
    }
    qint64 id = 0;
    {
        QSqlQuery q(d);
        q.prepare(
            QStringLiteral("insert into TestNo (TestMain_Id, ExperimentNo, PlayTime, Area, DownYieldDot, "
                           "MaxDot, SampleWidth, SampleThick, SampleDia, encryption) "
                           "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        q.addBindValue(row.TestMain_Id);
        q.addBindValue(row.ExperimentNo);
        q.addBindValue(row.PlayTime.isValid() ? QVariant(PlayTimeText(row.PlayTime))
                                              : QVariant(QMetaType(QMetaType::QString)));
        q.addBindValue(optional(row.Area));
        q.addBindValue(optional(row.DownYieldDot));
        q.addBindValue(row.MaxDot);
        q.addBindValue(optional(row.SampleWidth));
        q.addBindValue(optional(row.SampleThick));
        q.addBindValue(optional(row.SampleDia));
        q.addBindValue(ResultDigest(row.MaxDot));
        if (!q.exec()) {
            const QSqlError e = q.lastError();
            q.finish();
            return rollback(e);
        }
        id = q.lastInsertId().toLongLong();
    }
    if (!d.commit()) return rollback(d.lastError());
    return id;
}

QString SchemaSql() {
    QFile f(QStringLiteral(":/db/schema.sql"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

namespace {

QString baseDataSql() {
    QFile f(QStringLiteral(":/db/basedata.sql"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

bool execScript(QSqlDatabase& d, const QString& script, QString* error) {
    QVariant h = d.driver()->handle();
    sqlite3* s = h.isValid() ? *static_cast<sqlite3**>(h.data()) : nullptr;
    if (!s) return fail(error, QStringLiteral("no SQLite handle"));
    char* msg = nullptr;
    if (sqlite3_exec(s, script.toUtf8().constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
        fail(error, QString::fromUtf8(msg ? msg : "script failed"));
        sqlite3_free(msg);
        return false;
    }
    return true;
}

} // namespace

bool CreateDatabaseFile(const QString& path, bool withBaseData, QString* error) {
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return fail(error, QStringLiteral("文件已存在：") + path);
    const QString schema = SchemaSql();
    if (schema.isEmpty()) return fail(error, QStringLiteral("schema missing"));
    const QString name = QStringLiteral("quarnel_create");
    bool ok = false;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        d.setDatabaseName(path);
        if (d.open()) {
            ok = execScript(d,
                            QStringLiteral("BEGIN;") + schema + (withBaseData ? baseDataSql() : QString()) +
                                QStringLiteral("COMMIT;"),
                            error);
            if (ok && withBaseData) {
                // The institutions carry the digest of code and name, as every post writes it.
                QSqlQuery sel(d), upd(d);
                ok = sel.exec(QStringLiteral("select rowid, UnitNo, UnitName from Base_COMPA"));
                upd.prepare(QStringLiteral("update Base_COMPA set encryption = ? where rowid = ?"));
                while (ok && sel.next()) {
                    upd.addBindValue(InstitutionDigest(sel.value(1).toString(), sel.value(2).toString()));
                    upd.addBindValue(sel.value(0));
                    ok = upd.exec();
                }
                if (!ok) fail(error, upd.lastError().text() + sel.lastError().text());
            }
            d.close();
        } else {
            fail(error, d.lastError().text());
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!ok) {
        QFile::remove(path);
        return false;
    }
    return LockDatabaseFile(path) || fail(error, QStringLiteral("cannot lock ") + path);
}

} // namespace db
