/*
 * Reads and edits INI settings files kept as a list of lines, so writes preserve comments, order,
 * unknown lines and the line-ending style. content() parses the file and caches the parse until
 * stat shows another device, inode, size or modification time; every reader goes through it.
 * Writers copy the cached Content, edit its lines and hand it to save(), which writes the whole
 * file and installs what it wrote as the new cache. Bounded non-blocking reads and a plain-file
 * check keep odd paths from hanging a read or being overwritten.
 */
#include "IniFile.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}
QString notPlainText(const QString& path) {
    return QStringLiteral("%1：不是普通文件").arg(native(path));
}
} // namespace

// On failure error gets the path and reason; missing is set only for ENOENT, so callers can tell
// an absent file from an unreadable one.
bool ReadSettingsFile(const QString& path, QByteArray* bytes, QString* error, bool* missing) {
    if (missing) *missing = false;
    bytes->clear();
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // Non-blocking: a FIFO with no writer would otherwise hold the open forever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT && missing) *missing = true;
        return fail(QStringLiteral("%1：%2").arg(native(path), QString::fromLocal8Bit(std::strerror(e))));
    }
    struct stat st {};
    // If fstat fails, ok stays false, the loop is skipped, and fstat's errno is reported below.
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(notPlainText(path));
    }
    const QString tooLarge = QStringLiteral("%1：文件超过 %2 字节，不是设置文件").arg(native(path)).arg(kMaxSettingsFileBytes);
    if (ok && st.st_size > kMaxSettingsFileBytes) {
        ::close(fd);
        return fail(tooLarge);
    }
    // Read to the end, but never past the bound (the file may grow meanwhile).
    QByteArray out(qsizetype(ok ? st.st_size : 0) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (ok) {
        if (got == out.size()) {
            if (out.size() > kMaxSettingsFileBytes) break;
            // Capped at kMaxSettingsFileBytes + 1: filling that extra byte proves the file is over
            // the bound and stops the loop. A file that stat gave as 0 bytes starts with 1 byte
            // and, once that fills, grows to min(bound + 1, 4098).
            out.resize(qMin<qsizetype>(kMaxSettingsFileBytes + 1, out.size() * 2 + 4096));
        }
        const ssize_t n = ::read(fd, out.data() + got, size_t(out.size() - got));
        if (n > 0) got += n;
        else if (n == 0) break;
        else if (errno != EINTR) ok = false;
    }
    // Taken before close, which may change errno.
    const int e = errno;
    ::close(fd);
    if (!ok) return fail(QStringLiteral("%1：%2").arg(native(path), QString::fromLocal8Bit(std::strerror(e))));
    if (got > kMaxSettingsFileBytes) return fail(tooLarge);
    out.truncate(got);
    *bytes = std::move(out);
    return true;
}

bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error) {
    // The real file behind a link is replaced, the link stays.
    const QFileInfo fi(path);
    const QString target = fi.isSymLink() && !fi.canonicalFilePath().isEmpty() ? fi.canonicalFilePath() : path;
    // Only a plain file is ever replaced: a FIFO, a device or a folder of that name stays as it is.
    if (const QFileInfo t(target); t.exists() && !t.isFile()) {
        if (error) *error = notPlainText(path);
        return false;
    }
    // Captured before the write and set again after commit; a new file gets no explicit
    // permissions here.
    const QFile::Permissions kept = QFileInfo::exists(target) ? QFileInfo(target).permissions() : QFile::Permissions();
    QSaveFile f(target);
    f.setDirectWriteFallback(true);
    // A failed open or a short write never reaches commit, and cancelWriting drops the unfinished
    // save.
    const bool ok = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
    if (!ok) {
        if (error) *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    if (kept) QFile::setPermissions(target, kept);
    return true;
}

// Lines are stored without endings; eol becomes CRLF if the file held any CRLF. sections and
// sectionList derive from lines and must be rebuilt by index() whenever lines change.
struct IniFile::Content {
    QStringList lines;
    QString eol = QStringLiteral("\n");
    bool trailingEol = true;
    // Every section (the first of a name) with its keys (the first of a name) and their values, in
    // order, so a read is one look-up instead of a walk through the lines.
    struct Section {
        QStringList keys;
        QHash<QString, QString> values; // by case-folded key
    };
    QList<Section> sectionList;
    QHash<QString, qsizetype> sections; // index in sectionList, by case-folded name
    const Section* section(const QString& name) const {
        const auto it = sections.constFind(name.trimmed().toCaseFolded());
        return it == sections.cend() ? nullptr : &sectionList[*it];
    }
    void index();
};

// The file as it was when it was parsed: another inode, size or modification time means another file.
struct IniFile::Parsed {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    std::shared_ptr<const Content> content; // null: the file could not be used
    QString error;

    bool sameFile(const struct stat& st) const {
        return dev == st.st_dev && ino == st.st_ino && size == st.st_size && mtime.tv_sec == st.st_mtim.tv_sec &&
               mtime.tv_nsec == st.st_mtim.tv_nsec;
    }
    void take(const struct stat& st) {
        dev = st.st_dev;
        ino = st.st_ino;
        size = st.st_size;
        mtime = st.st_mtim;
    }
};

namespace {

// "[name]" → name, else null.
QString sectionOf(const QString& line) {
    // The header ends at the first ']': "[a]b]" gives "a"; a '[' with no ']' is not a header.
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
    // A line with no '=' or starting with '=' holds no key; "a = b = c" gives key "a" and value "b
    // = c".
    if (t.isEmpty() || isComment(t) || t.front() == u'[') return QString();
    const qsizetype eq = t.indexOf(u'=');
    if (eq <= 0) return QString();
    if (value) *value = t.mid(eq + 1).trimmed();
    return t.left(eq).trimmed();
}

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// A value never spans lines: a line break in it would forge further keys.
QString oneLine(QString v) {
    // "x\nb=1" becomes "x b=1", which stays inside the value instead of adding key b.
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    return v;
}

// Range [begin, end) of the section's body lines, begin = header index + 1; -1 when missing.
qsizetype findSection(const QStringList& lines, const QString& section, qsizetype* end) {
    // Only the first header of the name counts, matching index(). For lines "[a]", "x=1", "[b]",
    // section a gives begin 1 and end 2.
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

// The first occurrence wins for sections and keys, the same ones appendKeys edits, so a write
// changes what the next read returns.
void IniFile::Content::index() {
    sections.clear();
    sectionList.clear();
    qsizetype current = -1;
    for (const QString& line : std::as_const(lines)) {
        const QString name = sectionOf(line);
        if (!name.isNull()) {
            const QString folded = name.toCaseFolded();
            current = -1; // a later section of a name seen before is not read, as before
            if (!sections.contains(folded)) {
                current = sectionList.size();
                sectionList.append(Section{});
                sections.insert(folded, current);
            }
            continue;
        }
        // Key lines before the first header or under a repeated header are not indexed.
        if (current < 0) continue;
        QString value;
        const QString k = keyOf(line, &value);
        if (k.isNull()) continue;
        Section& sec = sectionList[current];
        const QString folded = k.toCaseFolded();
        if (sec.values.contains(folded)) continue;
        sec.keys << k;
        sec.values.insert(folded, value);
    }
}

IniFile::IniFile(QString path, IniEncoding encoding) : m_path(std::move(path)), m_encoding(encoding) {}

std::shared_ptr<const IniFile::Content> IniFile::content() const {
    struct stat st {};
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0) {
        m_parsed.reset(); // missing: every key takes its default
        return nullptr;
    }
    // The returned shared_ptr keeps its Content alive even after a later call replaces the cache.
    if (m_parsed && m_parsed->sameFile(st)) return m_parsed->content;
    auto parsed = std::make_shared<Parsed>();
    parsed->take(st);
    QByteArray bytes;
    // A read failure returns null like a missing file; callers tell the two apart by m_parsed
    // being set.
    if (!ReadSettingsFile(m_path, &bytes, &parsed->error)) {
        m_parsed = parsed;
        return nullptr;
    }
    auto c = std::make_shared<Content>();
    QString text;
    if (m_encoding == IniEncoding::Gbk) {
        text = fromGbk(bytes);
    } else {
        // A UTF-8 BOM is dropped; bytes that are not valid UTF-8 are read as GBK.
        if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
        text = isValidUtf8(bytes) ? QString::fromUtf8(bytes) : fromGbk(bytes);
    }
    if (text.contains(u"\r\n")) c->eol = QStringLiteral("\r\n");
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    c->trailingEol = text.isEmpty() || text.endsWith(u'\n');
    c->lines = text.split(u'\n');
    // A final newline leaves an empty last element, removed here; an empty file thus has no lines
    // at all.
    if (c->trailingEol) c->lines.removeLast();
    c->index();
    parsed->content = c;
    m_parsed = parsed;
    return c;
}

// False only when the file exists but could not be read; a missing file counts as usable.
bool IniFile::usable(QString* error) const {
    const std::shared_ptr<const Content> c = content();
    if (c || !m_parsed) return true; // parsed, or missing
    if (error) *error = m_parsed->error;
    return false;
}

bool IniFile::save(const Content& c) const {
    QString text = c.lines.join(c.eol);
    // Every line, the last included, ends with the file's line ending; no lines writes an empty
    // file.
    if (!c.lines.isEmpty()) text += c.eol;
    const QByteArray bytes = m_encoding == IniEncoding::Gbk ? toGbk(text) : text.toUtf8();
    if (!WriteFileWhole(m_path, bytes)) return false;
    // What was just written is the parse of the file now.
    struct stat st {};
    if (::stat(QFile::encodeName(m_path).constData(), &st) == 0) {
        auto parsed = std::make_shared<Parsed>();
        parsed->take(st);
        // Cached without re-reading: the text just written always ends with a line ending or is
        // empty, hence trailingEol.
        auto kept = std::make_shared<Content>(c);
        kept->trailingEol = true;
        kept->index();
        parsed->content = std::move(kept);
        m_parsed = parsed;
    } else {
        m_parsed.reset();
    }
    return true;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    const std::shared_ptr<const Content> c = content();
    if (!c) return def;
    const Content::Section* sec = c->section(section);
    if (!sec) return def;
    const auto v = sec->values.constFind(key.trimmed().toCaseFolded());
    return v == sec->values.cend() ? def : *v;
}

bool IniFile::keyExists(const QString& section, const QString& key) const {
    static const QString marker = QStringLiteral("\x01missing\x01");
    // An empty stored value still counts as present: only the sentinel default means absent.
    return readString(section, key, marker) != marker;
}

bool IniFile::sectionExists(const QString& section) const {
    const std::shared_ptr<const Content> c = content();
    return c && c->section(section);
}

QStringList IniFile::readSectionKeys(const QString& section) const {
    const std::shared_ptr<const Content> c = content();
    if (!c) return {};
    const Content::Section* sec = c->section(section);
    return sec ? sec->keys : QStringList();
}

// Decimal, or hexadecimal after a 0x/0X prefix with at least one digit; "0x" alone is tried as
// decimal and fails. out is untouched on failure.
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
    // "nan" and "inf" are refused, so readDouble then returns the default.
    if (!ok || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// 15 significant digits: 0.1 is written "0.1", not its full binary expansion.
QString IniFile::formatDouble(double value) { return QString::number(value, 'g', 15); }

int IniFile::readInteger(const QString& section, const QString& key, int def) const {
    qint64 v = 0;
    if (!parseInteger(readString(section, key), v)) return def;
    // A value that parses but does not fit an int, such as 3000000000, gives the default rather
    // than a truncated number.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return def;
    return int(v);
}

double IniFile::readDouble(const QString& section, const QString& key, double def) const {
    double v = 0;
    return parseDouble(readString(section, key), v) ? v : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const {
    qint64 v = 0;
    // Any non-zero integer is true ("2", "0x10"); non-numeric text such as "true" gives the
    // default.
    return parseInteger(readString(section, key), v) ? v != 0 : def;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    return appendKeys(section, {{key, value}});
}

// All entries edit one copy and are saved in a single write. Each replaces the first matching key
// in the first section of that name, keeping the key's spelling, or is inserted after the
// section's last non-blank line.
bool IniFile::appendKeys(const QString& section, const QList<QPair<QString, QString>>& entries) {
    const std::shared_ptr<const Content> now = content();
    if (!now && m_parsed) return false; // there, but no file of ours: it is left as it is
    Content c = now ? *now : Content{}; // a missing file starts empty
    for (const auto& [key, rawValue] : entries) {
        const QString line = key + u'=' + oneLine(rawValue);
        qsizetype end = 0;
        // Searched again per entry, since an earlier entry may have added the section or shifted
        // lines.
        const qsizetype begin = findSection(c.lines, section, &end);
        if (begin < 0) {
            c.lines << u'[' + section + u']' << line;
            continue;
        }
        bool replaced = false;
        // Insertion after the last non-blank line keeps blank separator lines below the new key;
        // an all-blank body puts it right after the header.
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

// Walks the body backwards so a removal does not shift lines still to visit; the file is written
// only when a key was removed.
bool IniFile::removeKeys(const QString& section, const std::function<bool(const QString& key)>& pick) {
    const std::shared_ptr<const Content> now = content();
    if (!now) return !m_parsed;
    qsizetype end = 0;
    const qsizetype begin = findSection(now->lines, section, &end);
    if (begin < 0) return true;
    Content c = *now;
    bool removed = false;
    for (qsizetype i = end - 1; i >= begin; --i) {
        const QString k = keyOf(c.lines[i]);
        if (!k.isNull() && pick(k)) {
            c.lines.removeAt(i);
            removed = true;
        }
    }
    return !removed || save(c);
}

bool IniFile::eraseSection(const QString& section) {
    const std::shared_ptr<const Content> now = content();
    if (!now) return !m_parsed; // missing: nothing to erase
    Content c = *now;
    qsizetype end = 0;
    const qsizetype begin = findSection(c.lines, section, &end);
    if (begin < 0) return true;
    // begin - 1 is the header, so header and body go together; a later repeated header of the name
    // stays.
    c.lines.erase(c.lines.begin() + (begin - 1), c.lines.begin() + end);
    return save(c);
}

} // namespace platform
