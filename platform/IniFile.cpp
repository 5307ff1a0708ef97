#include "IniFile.h"
#include "TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>
#include <limits>

namespace platform {

bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error) {
    // The real file behind a link is replaced, the link stays.
    const QFileInfo fi(path);
    const QString target = fi.isSymLink() && !fi.canonicalFilePath().isEmpty() ? fi.canonicalFilePath() : path;
    const QFile::Permissions kept = QFileInfo::exists(target) ? QFileInfo(target).permissions() : QFile::Permissions();
    QSaveFile f(target);
    f.setDirectWriteFallback(true);
    const bool ok = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
    if (!ok) {
        if (error) *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    if (kept) QFile::setPermissions(target, kept);
    return true;
}

struct IniFile::Content {
    QStringList lines;
    QString eol = QStringLiteral("\n");
    bool trailingEol = true;
};

namespace {

// "[name]" → name, else null.
QString sectionOf(const QString& line) {
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.front() == u'[') {
        const qsizetype close = t.indexOf(u']');
        if (close > 0) return t.mid(1, close - 1).trimmed();
    }
    return QString();
}

bool isComment(const QString& t) { return t.startsWith(u';') || t.startsWith(u'#'); }

// key=value → key (trimmed), else null.
QString keyOf(const QString& line, QString* value = nullptr) {
    const QString t = line.trimmed();
    if (t.isEmpty() || isComment(t) || t.front() == u'[') return QString();
    const qsizetype eq = t.indexOf(u'=');
    if (eq <= 0) return QString();
    if (value) *value = t.mid(eq + 1).trimmed();
    return t.left(eq).trimmed();
}

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A value never spans lines: a line break in it would forge further keys.
QString oneLine(QString v) {
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    return v;
}

// Range [begin, end) of the section's body lines, begin = header index + 1; -1 when missing.
qsizetype findSection(const QStringList& lines, const QString& section, qsizetype* end) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString s = sectionOf(lines[i]);
        if (!s.isNull() && same(s, section)) {
            qsizetype j = i + 1;
            while (j < lines.size() && sectionOf(lines[j]).isNull()) ++j;
            *end = j;
            return i + 1;
        }
    }
    return -1;
}

} // namespace

IniFile::IniFile(QString path, IniEncoding encoding) : m_path(std::move(path)), m_encoding(encoding) {}

bool IniFile::load(Content& c) const {
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    QString text;
    if (m_encoding == IniEncoding::Gbk) {
        text = fromGbk(bytes);
    } else {
        QByteArray body = bytes;
        if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
        text = isValidUtf8(body) ? QString::fromUtf8(body) : fromGbk(body);
    }
    if (text.contains(u"\r\n")) c.eol = QStringLiteral("\r\n");
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    c.trailingEol = text.isEmpty() || text.endsWith(u'\n');
    c.lines = text.split(u'\n');
    if (c.trailingEol) c.lines.removeLast();
    return true;
}

bool IniFile::save(const Content& c) const {
    QString text = c.lines.join(c.eol);
    if (!c.lines.isEmpty()) text += c.eol;
    const QByteArray bytes = m_encoding == IniEncoding::Gbk ? toGbk(text) : text.toUtf8();
    return WriteFileWhole(m_path, bytes);
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    Content c;
    if (!load(c)) return def;
    qsizetype end = 0;
    const qsizetype begin = findSection(c.lines, section, &end);
    if (begin < 0) return def;
    for (qsizetype i = begin; i < end; ++i) {
        QString value;
        const QString k = keyOf(c.lines[i], &value);
        if (!k.isNull() && same(k, key)) return value;
    }
    return def;
}

bool IniFile::keyExists(const QString& section, const QString& key) const {
    static const QString marker = QStringLiteral("\x01missing\x01");
    return readString(section, key, marker) != marker;
}

bool IniFile::sectionExists(const QString& section) const {
    Content c;
    if (!load(c)) return false;
    qsizetype end = 0;
    return findSection(c.lines, section, &end) >= 0;
}

QStringList IniFile::readSectionKeys(const QString& section) const {
    QStringList keys;
    Content c;
    if (!load(c)) return keys;
    qsizetype end = 0;
    const qsizetype begin = findSection(c.lines, section, &end);
    if (begin < 0) return keys;
    for (qsizetype i = begin; i < end; ++i) {
        const QString k = keyOf(c.lines[i]);
        if (!k.isNull()) keys << k;
    }
    return keys;
}

bool IniFile::parseInteger(const QString& text, qint64& out) {
    const QString t = text.trimmed();
    bool ok = false;
    qint64 v = 0;
    if (t.startsWith(u"0x", Qt::CaseInsensitive) && t.size() > 2)
        v = t.mid(2).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    if (!ok) return false;
    out = v;
    return true;
}

bool IniFile::parseDouble(const QString& text, double& out) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok); // QString::toDouble is locale independent
    if (!ok || !std::isfinite(v)) return false;
    out = v;
    return true;
}

QString IniFile::formatDouble(double value) { return QString::number(value, 'g', 15); }

int IniFile::readInteger(const QString& section, const QString& key, int def) const {
    qint64 v = 0;
    if (!parseInteger(readString(section, key), v)) return def;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return def;
    return int(v);
}

double IniFile::readDouble(const QString& section, const QString& key, double def) const {
    double v = 0;
    return parseDouble(readString(section, key), v) ? v : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const {
    qint64 v = 0;
    return parseInteger(readString(section, key), v) ? v != 0 : def;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    return appendKeys(section, {{key, value}});
}

bool IniFile::appendKeys(const QString& section, const QList<QPair<QString, QString>>& entries) {
    Content c;
    load(c); // a missing file starts empty
    for (const auto& [key, rawValue] : entries) {
        const QString line = key + u'=' + oneLine(rawValue);
        qsizetype end = 0;
        const qsizetype begin = findSection(c.lines, section, &end);
        if (begin < 0) {
            c.lines << u'[' + section + u']' << line;
            continue;
        }
        bool replaced = false;
        qsizetype lastContent = begin - 1;
        for (qsizetype i = begin; i < end; ++i) {
            const QString k = keyOf(c.lines[i]);
            if (!k.isNull() && same(k, key)) {
                c.lines[i] = k + u'=' + oneLine(rawValue);
                replaced = true;
                break;
            }
            if (!c.lines[i].trimmed().isEmpty()) lastContent = i;
        }
        if (!replaced) c.lines.insert(lastContent + 1, line);
    }
    return save(c);
}

bool IniFile::writeInteger(const QString& section, const QString& key, qint64 value) {
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value) {
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::writeDouble(const QString& section, const QString& key, double value) {
    return writeString(section, key, formatDouble(value));
}

bool IniFile::eraseSection(const QString& section) {
    Content c;
    if (!load(c)) return true;
    qsizetype end = 0;
    const qsizetype begin = findSection(c.lines, section, &end);
    if (begin < 0) return true;
    c.lines.erase(c.lines.begin() + (begin - 1), c.lines.begin() + end);
    return save(c);
}

} // namespace platform
