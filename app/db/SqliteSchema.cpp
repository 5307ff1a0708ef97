// SQLite only: the connection's limits and the file's schema against the one we ship.
#include "SqliteSchema.h"

#include "TestDatabase.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QVariant>
#include <sqlite3.h>

namespace db {

sqlite3* SqliteHandle(const QSqlDatabase& d) {
    if (!d.isOpen() || !d.driver()) return nullptr;
    const QVariant h = d.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(h.data());
}

void HardenSqliteConnection(sqlite3* h) {
    if (!h) return;
    // Triggers, views, checks and defaults of a file run only functions without side effects.
    sqlite3_db_config(h, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // No writable_schema, no writes to SQLite's own tables, no journal tricks from SQL.
    sqlite3_db_config(h, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_limit(h, SQLITE_LIMIT_LENGTH, kSqliteMaxValueBytes);
}

namespace {

QList<SchemaObject> readSchema(sqlite3* h, QString* error) {
    QList<SchemaObject> out;
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(h, "SELECT type, name, tbl_name, sql FROM main.sqlite_master ORDER BY rowid",
                                -1, &st, nullptr);
    auto text = [&](int c) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, c)) : QString();
    };
    if (rc == SQLITE_OK)
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            out.append(SchemaObject{text(0), text(1), text(2), text(3)});
    if (rc != SQLITE_DONE && error) *error = DatabaseErrorText(QString::fromUtf8(sqlite3_errmsg(h)));
    sqlite3_finalize(st);
    return out;
}

// The same statement written with other blanks or line breaks is the same definition.
QString normalized(const QString& sql) {
    return sql.simplified();
}

QString kindName(const QString& type) {
    if (type == u"table") return QStringLiteral("数据表");
    if (type == u"index") return QStringLiteral("索引");
    if (type == u"view") return QStringLiteral("视图");
    if (type == u"trigger") return QStringLiteral("触发器");
    return ShownText(type, 20);
}

const SchemaObject* ours(const QString& type, const QString& name) {
    for (const SchemaObject& o : SchemaObjects())
        if (o.type == type && o.name.compare(name, Qt::CaseInsensitive) == 0) return &o;
    return nullptr;
}

// The tables the numbered statements work on: every version of the database has had them. Any other
// table of ours came later and is made when missing.
const QStringList& requiredTables() {
    static const QStringList tables = [] {
        QStringList out;
        for (const SchemaObject& o : SchemaObjects()) {
            if (o.type != u"table") continue;
            const QRegularExpression word(QStringLiteral("\\b") + QRegularExpression::escape(o.name) +
                                              QStringLiteral("\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
            for (int n = 1; n <= kStatementCount; ++n)
                if (word.match(StatementText(n)).hasMatch()) {
                    out << o.name;
                    break;
                }
        }
        return out;
    }();
    return tables;
}

// SQLite's own statistics tables (ANALYZE) hold numbers for the query planner and nothing that runs.
bool isSqliteStatistics(const SchemaObject& o) {
    return o.type == u"table" && o.name.startsWith(QLatin1String("sqlite_stat"), Qt::CaseInsensitive);
}

} // namespace

const QList<SchemaObject>& SchemaObjects() {
    static const QList<SchemaObject> objects = [] {
        QList<SchemaObject> out;
        sqlite3* h = nullptr;
        if (sqlite3_open_v2(":memory:", &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
            sqlite3_exec(h, SchemaSql().toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
            out = readSchema(h, nullptr);
        sqlite3_close(h);
        return out;
    }();
    return objects;
}

SqliteSchemaCheck CheckSqliteSchema(sqlite3* h) {
    SqliteSchemaCheck check;
    QString error;
    const QList<SchemaObject> file = readSchema(h, &error);
    if (!error.isEmpty()) {
        check.problem = error;
        return check;
    }
    if (SchemaObjects().isEmpty()) {
        check.problem = QStringLiteral("本程序的数据库结构不能读取");
        return check;
    }
    QStringList differs;
    for (const SchemaObject& o : file) {
        if (isSqliteStatistics(o)) continue;
        const SchemaObject* mine = ours(o.type, o.name);
        const QString what = kindName(o.type) + u' ' + ShownText(o.name, 100);
        if (!mine)
            differs << QStringLiteral("多余的") + what;
        else if (normalized(mine->sql) != normalized(o.sql))
            differs << what + QStringLiteral(" 的定义不同");
    }
    QStringList absent;
    for (const SchemaObject& o : SchemaObjects()) {
        bool there = false;
        for (const SchemaObject& f : file)
            there = there || (f.type == o.type && f.name.compare(o.name, Qt::CaseInsensitive) == 0);
        if (there) continue;
        if (o.type == u"table" && requiredTables().contains(o.name))
            absent << QStringLiteral("缺少数据表 ") + o.name;
        else if (!o.sql.isEmpty() && !o.name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            check.missing << o.sql; // SQLite makes its own tables when it needs them
    }
    if (!differs.isEmpty()) {
        // A few are enough to say what is wrong; a crafted file may hold thousands.
        constexpr int kShown = 3;
        QString text = kForeignSchemaText + QStringLiteral("：") + differs.mid(0, kShown).join(QStringLiteral("，"));
        if (differs.size() > kShown) text += QStringLiteral("，另有 %1 处").arg(differs.size() - kShown);
        check.problem = text;
    } else if (!absent.isEmpty()) {
        check.problem = absent.join(u' ');
    }
    return check;
}

} // namespace db
