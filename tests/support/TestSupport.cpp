/*
 * Gives tests a throwaway runtime folder, a fake driver host and a vuxsim child process.
 * TempRuntime points the module and host folder overrides at its temporary folder while it lives.
 * RecordingHost files each write under the link kind that the shared state block names. SimProcess
 * collects vuxsim's standard output as lines and waits for its ready line before tests send
 * commands.
 */
#include "TestSupport.h"

#include "core/Controllers.h"
#include "core/ShareMem.h"
#include "core/Status.h"
#include "codecs/HexText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <IniFile.h>

namespace testsupport {

// Driver and host files are read and written in the temporary folder.
TempRuntime::TempRuntime() {
    vux::SetModuleDirOverride(path());
    vux::SetHostDirOverride(path());
}

// Clears both overrides before m_dir removes the temporary folder.
TempRuntime::~TempRuntime() {
    vux::SetModuleDirOverride(QString());
    vux::SetHostDirOverride(QString());
}

bool RecordingHost::Write(const QByteArray& bytes) {
    const vux::TUIShareMem* b = vux::pUIShareMem;
    // Without a state block, the write counts as serial with device type 0.
    const int devType = b ? b->DevType : 0;
    if (b && b->LinkType == int(vux::LinkKind::Tcp))
        socketWrites.append({devType, bytes});
    else
        serialWrites.append({devType, bytes});
    // Returning acceptWrites lets a test make writes report failure.
    return acceptWrites;
}

QString TempRuntime::path() const { return m_dir.path() + u'/'; }

void TempRuntime::writeFile(const QString& name, const QByteArray& content) const {
    QFile f(file(name));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
}

QByteArray TempRuntime::readFile(const QString& name) const {
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TempRuntime::writeSetup(const QList<QStringList>& entries) const {
    platform::IniFile ini(file(QStringLiteral("vuxsetup.ini")));
    for (const QStringList& e : entries) ini.writeString(e.value(0), e.value(1), e.value(2));
}

// Text that isn't valid hex gives an empty array.
QByteArray hex(const QString& text) { return vux::HexTextToBytes(text).value_or(QByteArray()); }

QString SimProcess::program() {
#ifdef QUARNEL_RUNTIME_DIR
    return QStringLiteral(QUARNEL_RUNTIME_DIR) + QStringLiteral("/vuxsim");
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vuxsim");
#endif
}

SimProcess::SimProcess(const QStringList& args) : m_proc(std::make_unique<QProcess>()) {
    m_proc->setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(m_proc.get(), &QProcess::readyReadStandardOutput, [this] {
        // Output may end mid-line, so the tail stays in m_partial until its newline arrives.
        m_partial += m_proc->readAllStandardOutput();
        qsizetype nl;
        while ((nl = m_partial.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_partial.left(nl)).trimmed();
            m_partial.remove(0, nl + 1);
            m_lines << line;
            if (!m_ready && line.startsWith(QStringLiteral("ready "))) {
                m_ready = true;
                // Only the first ready line counts; for "ready 5020" the endpoint is "5020".
                m_endpoint = line.mid(6).trimmed();
            }
        }
    });
    m_proc->start(program(), args);
    // Stops waiting after 15 seconds or once vuxsim exits; ready() tells which.
    waitUntil([this] { return m_ready || m_proc->state() == QProcess::NotRunning; }, 15000);
}

SimProcess::~SimProcess() {
    if (m_proc->state() != QProcess::NotRunning) {
        m_proc->write("quit\n");
        // Asks vuxsim to quit, killing it if it hasn't exited after 3 seconds.
        if (!m_proc->waitForFinished(3000)) {
            m_proc->kill();
            m_proc->waitForFinished(2000);
        }
    }
}

void SimProcess::command(const QString& line) {
    m_proc->write((line + u'\n').toUtf8());
    m_proc->waitForBytesWritten(1000);
}

QString SimProcess::status(int timeoutMs) {
    // Only lines after the command are searched, so an earlier reply isn't returned; on timeout
    // the reply stays empty.
    const qsizetype before = m_lines.size();
    command(QStringLiteral("status"));
    QString reply;
    waitUntil(
        [&] {
            for (qsizetype i = before; i < m_lines.size(); ++i)
                if (m_lines[i].contains(QStringLiteral("fm="))) {
                    reply = m_lines[i];
                    return true;
                }
            return false;
        },
        timeoutMs);
    return reply;
}

} // namespace testsupport
