#include "Status.h"
#include "ShareMem.h"

#include <Clock.h>
#include <IniFile.h>
#include <RuntimeFolder.h>
#include <TextCodec.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vux {

const QString kStatusSection = QStringLiteral("连接状态");
const QString kErrorCodeKey = QStringLiteral("错误代码");
const QString kStateKey = QStringLiteral("状态");
const QString kLogFileName = QStringLiteral("LogInfo.ini");
const QString kLogPreviousName = QStringLiteral("LogInfo.ini.1");

namespace {
QString g_moduleOverride, g_hostOverride;

QString withSlash(QString d) {
    if (!d.endsWith(u'/')) d += u'/';
    return d;
}

struct LogState {
    std::unique_ptr<platform::IniFile> ini;
    qint64 count = 0;
    // [Log] is the file's last section and the file is UTF-8: a line is appended at the end of the
    // file instead of rewriting it, so a long log costs no more per line than a short one.
    bool appendable = false;
    QByteArray eol = "\n";
};

// Whether lines can go straight to the end of the file: [Log] is its last section header, and the
// file is UTF-8 ending with a line break.
void checkAppendable(LogState& s) {
    s.appendable = false;
    QByteArray bytes;
    if (!platform::ReadSettingsFile(s.ini->path(), &bytes)) return;
    if (bytes.isEmpty() || !bytes.endsWith('\n') || bytes.startsWith("\xEF\xBB\xBF") || !platform::isValidUtf8(bytes))
        return;
    s.eol = bytes.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    const QString text = QString::fromUtf8(bytes);
    QString lastSection;
    for (const QString& line : text.split(u'\n')) {
        const QString t = line.trimmed();
        if (t.startsWith(u'[') && t.indexOf(u']') > 0) lastSection = t.mid(1, t.indexOf(u']') - 1).trimmed();
    }
    s.appendable = lastSection.compare(QStringLiteral("Log"), Qt::CaseInsensitive) == 0;
}
LogState& logState() {
    static LogState s;
    return s;
}
const QString kLogSection = QStringLiteral("Log");

QString logKey(qint64 n, const QString& suffix) {
    return u'(' + QString::number(n) + u')' + platform::shortDateLongTime(platform::clock().now()) + suffix;
}
} // namespace

QString ModuleDir() {
    if (!g_moduleOverride.isEmpty()) return withSlash(g_moduleOverride);
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleDir), &info) && info.dli_fname) {
        const QString file = QString::fromLocal8Bit(info.dli_fname);
        return platform::RuntimeFolder(QFileInfo(file).absolutePath());
    }
    return platform::RuntimeFolder(QDir::currentPath());
}

QString HostDir() {
    if (!g_hostOverride.isEmpty()) return withSlash(g_hostOverride);
    if (QCoreApplication::instance()) return platform::RuntimeFolder(QCoreApplication::applicationDirPath());
    return ModuleDir();
}

void SetModuleDirOverride(const QString& dir) { g_moduleOverride = dir; }
void SetHostDirOverride(const QString& dir) { g_hostOverride = dir; }

QString SetupIniPath() { return ModuleDir() + QStringLiteral("vuxsetup.ini"); }

void WriteStatus(const QString& key, const QString& value) {
    platform::IniFile(SetupIniPath()).writeString(kStatusSection, key, value);
}

void WriteErrorState(const QString& code, const QString& state) {
    platform::IniFile ini(SetupIniPath());
    ini.appendKeys(kStatusSection, {{kErrorCodeKey, code}, {kStateKey, state}});
}

void WriteStartStatus(const QString& which) {
    platform::IniFile ini(SetupIniPath());
    // "yyyy-MM-dd hh:mm:ss.zzz" (a start or a stop) and "错误代码_" before it (a failed stop).
    static const QRegularExpression stamped(
        QStringLiteral("^(错误代码_)?\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    ini.removeKeys(kStatusSection, [](const QString& key) { return stamped.match(key).hasMatch(); });
    const QString stamp = platform::stampMs(platform::clock().now());
    if (which == QStringLiteral("Dll_Init"))
        ini.appendKeys(kStatusSection, {{kErrorCodeKey, QString()}, {kStateKey, QString()}, {which, stamp}});
    else
        ini.appendKeys(kStatusSection, {{which, stamp}});
}

namespace {
HistorySink& historySink() {
    static HistorySink sink;
    return sink;
}
HistoryQuestion& historyQuestion() {
    static HistoryQuestion wanted;
    return wanted;
}
} // namespace

void SetHistorySink(HistorySink sink, HistoryQuestion wanted) {
    historySink() = std::move(sink);
    historyQuestion() = std::move(wanted);
}
bool HistoryWanted() {
    if (!historySink()) return false;
    return !historyQuestion() || historyQuestion()();
}
void ToHistory(const QString& line) {
    if (historySink()) historySink()(line, false);
}
void ToHistoryDirect(const QString& line) {
    if (historySink()) historySink()(line, true);
}

void SetErrorStr(const QString& text) { State().ErrorStr = platform::toGbk(text); }
QString ErrorStrText() { return platform::fromGbk(State().ErrorStr); }
const char* ErrorStrPtr() { return State().ErrorStr.constData(); }

namespace {
// The log moves aside to LogInfo.ini.1 (replacing the one there) and a new one begins. Only a plain
// file is moved; anything else of that name is left alone (and nothing is logged into it).
void rotateLog(LogState& s) {
    const QString path = s.ini->path();
    const QString previous = QFileInfo(path).absolutePath() + u'/' + kLogPreviousName;
    if (!QFileInfo(path).isFile()) return;
    QFile::remove(previous);
    QFile::rename(path, previous);
    s.count = 0;
    s.appendable = false;
}

bool logTooLarge(const LogState& s, qint64 adding) {
    const QFileInfo fi(s.ini->path());
    return fi.isFile() && fi.size() + adding > kLogRotateBytes;
}

// Appends to the end of the log without waiting on whatever the name has become meanwhile.
bool appendToLog(const LogState& s, const QByteArray& line) {
    const int fd = ::open(QFile::encodeName(s.ini->path()).constData(),
                          O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    qsizetype done = 0;
    while (ok && done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n > 0) done += n;
        else if (n < 0 && errno != EINTR) ok = false;
    }
    ::close(fd);
    return ok;
}
} // namespace

void OpenLog() {
    auto& s = logState();
    s.ini = std::make_unique<platform::IniFile>(ModuleDir() + kLogFileName);
    // A log beyond what is ever read back whole starts anew; the old one is kept beside it.
    if (logTooLarge(s, 0) || !s.ini->usable()) rotateLog(s);
    s.count = s.ini->readSectionKeys(kLogSection).size();
    checkAppendable(s);
}

void CloseLog() { logState().ini.reset(); }
bool LogOpen() { return logState().ini != nullptr; }

void WriteLog(const QString& value, const QString& keySuffix) {
    auto& s = logState();
    if (!s.ini) return;
    ++s.count;
    const QString key = logKey(s.count, keySuffix);
    QString v = value.trimmed();
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    const QByteArray line = (key + u'=' + v).toUtf8() + s.eol;
    if (logTooLarge(s, line.size())) {
        rotateLog(s);
        s.count = 1;
        s.ini->writeString(kLogSection, logKey(s.count, keySuffix), v);
        checkAppendable(s);
        return;
    }
    if (s.appendable && appendToLog(s, line)) return;
    s.ini->writeString(kLogSection, key, v);
    checkAppendable(s);
}

void AppendLogLines(const QStringList& lines) {
    auto& s = logState();
    if (!s.ini || lines.isEmpty()) return;
    qint64 adding = 0;
    for (const QString& l : lines) adding += l.size() * 3 + 40;
    if (logTooLarge(s, adding)) rotateLog(s);
    QList<QPair<QString, QString>> entries;
    for (const QString& l : lines) entries.append({logKey(++s.count, QString()), l.trimmed()});
    s.ini->appendKeys(kLogSection, entries);
    checkAppendable(s);
}

} // namespace vux
