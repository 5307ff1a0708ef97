// The two engines as data, server addresses and URLs.
#include "Engine.h"

#include "TestDatabase.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QUrl>

namespace db {

namespace {

// What both engines spell the same way: CStr(x) is a cast to text, =True is =1 (yes/no columns hold
// 1 and 0 on both).
QString translateCommon(QString sql) {
    static const QRegularExpression cstr(QStringLiteral("\\bcstr\\(([^()]*)\\)"),
                                         QRegularExpression::CaseInsensitiveOption);
    sql.replace(cstr, QStringLiteral("CAST(\\1 AS TEXT)"));
    static const QRegularExpression truth(QStringLiteral("=True\\b"), QRegularExpression::CaseInsensitiveOption);
    sql.replace(truth, QStringLiteral("=1"));
    return sql;
}

// SQLite reads [bracketed names] as they are.
QString translateSqlite(QString sql) {
    return translateCommon(std::move(sql));
}

// The server knows no brackets and no rowid: a plain name goes without them (the server folds it as it folds every
// unquoted name, so [No] finds the column No), any other (the pickers' Chinese column titles) in
// double quotes, so the title stays as written.
QString translateServer(QString sql) {
    sql = translateCommon(std::move(sql));
    // The order the rows are stored in: the server's is the rows' place in the table.
    static const QRegularExpression stored(QStringLiteral("\\bORDER BY rowid\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    sql.replace(stored, QStringLiteral("ORDER BY ctid"));
    static const QRegularExpression bracket(QStringLiteral("\\[([^\\]\\[\"]+)\\]"));
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QString out;
    qsizetype last = 0;
    for (auto it = bracket.globalMatch(sql); it.hasNext();) {
        const auto m = it.next();
        out += QStringView(sql).mid(last, m.capturedStart() - last);
        const QString name = m.captured(1);
        out += plain.match(name).hasMatch() ? name : u'"' + name + u'"';
        last = m.capturedEnd();
    }
    out += QStringView(sql).mid(last);
    return out;
}

const EngineDescriptor kSqlite{Engine::SQLite, "QSQLITE", translateSqlite, false, 1};
// 6 values a point: 200 points are 1200 parameters, far below the server's limit, and a 600-point
// test goes in three round trips.
const EngineDescriptor kServer{Engine::PostgreSQL, "QPSQL", translateServer, true, 200};

} // namespace

const EngineDescriptor& EngineFor(Engine e) {
    return e == Engine::PostgreSQL ? kServer : kSqlite;
}

Engine EngineOf(const QSqlDatabase& d) {
    return d.driver() && d.driver()->dbmsType() == QSqlDriver::PostgreSQL ? Engine::PostgreSQL : Engine::SQLite;
}

Engine EngineOf(const QString& connection) {
    return EngineOf(Database(connection));
}

QString ServerAddress::url() const {
    QString s = QStringLiteral("postgresql://");
    if (!user.isEmpty()) s += QString::fromLatin1(QUrl::toPercentEncoding(user)) + u'@';
    s += host.contains(u':') ? u'[' + host + u']' : host;
    if (port != 5432 || !host.isEmpty()) s += u':' + QString::number(port);
    return s + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(database));
}

bool LooksLikeServerUrl(const QString& text) {
    return text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

std::optional<ServerAddress> ParseServerUrl(const QString& text, QString* error) {
    auto bad = [&](const QString& why) -> std::optional<ServerAddress> {
        if (error) *error = QStringLiteral("数据库服务器地址不正确（%1）：%2").arg(why, text);
        return std::nullopt;
    };
    if (!LooksLikeServerUrl(text)) return bad(QStringLiteral("应以 postgresql:// 开头"));
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return bad(url.errorString());
    if (!url.password().isEmpty())
        return bad(QStringLiteral("密码不写在地址里，请用口令文件 ~/.pgpass 或 PGPASSFILE"));
    if (url.hasQuery() || url.hasFragment()) return bad(QStringLiteral("地址中不能有 ? 或 #"));
    ServerAddress s;
    s.host = url.host();
    s.user = url.userName();
    s.port = url.port(5432);
    if (s.port <= 0 || s.port > 65535) return bad(QStringLiteral("端口"));
    s.database = url.path().mid(1);
    if (s.database.isEmpty() || s.database.contains(u'/')) return bad(QStringLiteral("缺少数据库名"));
    return s;
}

} // namespace db
