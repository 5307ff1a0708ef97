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
#include <dlfcn.h>
#include <memory>

namespace vux {

const QString kStatusSection = QStringLiteral("连接状态");
const QString kErrorCodeKey = QStringLiteral("错误代码");
const QString kStateKey = QStringLiteral("状态");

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
    QFile f(s.ini->path());
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = f.readAll();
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

void OpenLog() {
    auto& s = logState();
    s.ini = std::make_unique<platform::IniFile>(ModuleDir() + QStringLiteral("LogInfo.ini"));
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
    if (s.appendable) {
        QFile f(s.ini->path());
        if (f.open(QIODevice::WriteOnly | QIODevice::Append)) {
            const QByteArray line = (key + u'=' + v).toUtf8() + s.eol;
            if (f.write(line) == line.size()) return;
        }
    }
    s.ini->writeString(kLogSection, key, v);
    checkAppendable(s);
}

void AppendLogLines(const QStringList& lines) {
    auto& s = logState();
    if (!s.ini || lines.isEmpty()) return;
    QList<QPair<QString, QString>> entries;
    for (const QString& l : lines) entries.append({logKey(++s.count, QString()), l.trimmed()});
    s.ini->appendKeys(kLogSection, entries);
    checkAppendable(s);
}

} // namespace vux
