// Tables that schema.sql holds beyond the records' own seven, and their base rows.
#include "TestDatabase.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace db {

namespace {

// A resource that cannot be opened gives an empty string, which statementsOf turns into no
// statements, so the lists below come out empty rather than failing.
QString resourceText(const char* name) {
    QFile f(QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The statements of a script of ours: comment lines dropped, split at the ";" that ends a line.
QStringList statementsOf(const QString& script) {
    QStringList lines;
    // Comment lines are dropped before splitting, so a ';' inside a comment never ends a
    // statement.
    for (const QString& line : script.split(u'\n'))
        if (!line.trimmed().startsWith(QLatin1String("--"))) lines << line;
    QStringList out;
    // A ';' splits only when nothing but whitespace follows it on its line; e.g. "A;\nB;" yields
    // "A", "B" and a trailing empty piece that the check below drops.
    for (const QString& s : lines.join(u'\n').split(QRegularExpression(QStringLiteral(";\\s*(\\n|$)"))))
        if (!s.trimmed().isEmpty()) out << s.trimmed();
    return out;
}

// The table a statement makes, indexes or fills ("" for any other statement).
QString tableOf(const QString& statement) {
    // Anchored at the start; the optional '[' and \w+ stop before the closing bracket, so "CREATE
    // TABLE [Foo] (" and "INSERT INTO Foo" both give Foo.
    static const QRegularExpression re(
        QStringLiteral("^(?:CREATE\\s+TABLE\\s+|CREATE\\s+(?:UNIQUE\\s+)?INDEX\\s+\\S+\\s+ON\\s+|INSERT\\s+INTO\\s+)"
                       "\\[?(\\w+)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(statement);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The records' own tables, which OwnTableNames leaves out.
const char* const kRecordTables[] = {"Base_COMPA", "Base_PMItem", "JCType", "JCTYPE_PMITem",
                                     "TestMain",   "TestNo",      "OriginalData"};

} // namespace

QStringList TableStatements(const QString& table) {
    QStringList out;
    // schema.sql is read before basedata.sql, so a table's CREATE and indexes come before its
    // INSERT rows in the result.
    for (const char* script : {":/db/schema.sql", ":/db/basedata.sql"})
        for (const QString& s : statementsOf(resourceText(script)))
            if (tableOf(s).compare(table, Qt::CaseInsensitive) == 0) out << s;
    return out;
}

QStringList OwnTableNames() {
    QStringList names;
    static const QRegularExpression create(QStringLiteral("^CREATE\\s+TABLE\\s+\\[?(\\w+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (const QString& s : statementsOf(resourceText(":/db/schema.sql"))) {
        const auto m = create.match(s);
        if (!m.hasMatch()) continue;
        bool record = false;
        for (const char* t : kRecordTables)
            record = record || m.captured(1).compare(QLatin1String(t), Qt::CaseInsensitive) == 0;
        if (!record) names << m.captured(1);
    }
    return names;
}

QStringList BaseRowsOfCreatedTables(const QStringList& statements) {
    static const QRegularExpression create(QStringLiteral("^CREATE\\s+TABLE\\s+"),
                                           QRegularExpression::CaseInsensitiveOption);
    QStringList rows;
    for (const QString& s : statements) {
        // Only CREATE TABLE statements count; for each one, just the INSERTs that TableStatements
        // finds for that table are kept, and its index statements are skipped.
        if (!create.match(s.trimmed()).hasMatch()) continue;
        for (const QString& r : TableStatements(tableOf(s.trimmed())))
            if (r.startsWith(QLatin1String("INSERT"), Qt::CaseInsensitive)) rows << r;
    }
    return rows;
}

} // namespace db
