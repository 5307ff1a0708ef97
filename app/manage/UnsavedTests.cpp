/*
 * Keeps finished tests that are not yet stored, each in a recovery file of its own in the runtime
 * folder's recovery folder, and holds a list in memory for runs whose file could not be written.
 * Secure writes a scratch file beside the target, syncs it, renames it over the target and only
 * then records the path in the run; Release removes that file and drops any in-memory entry.
 * ReadAll and IsWaiting decode the files again on each call. RecoveryFileLock holds a non-blocking
 * exclusive flock on one file for as long as the object lives.
 */
#include "UnsavedTests.h"

#include "AppFiles.h"
#include "RecoveryFile.h"
#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Reads the errno current at the call, so it is called straight after SyncFile or ReplaceFile
// fails.
QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// <yyyyMMdd-hhmmss>-<sample Id>-<specimen>-<random>.unsaved: short whatever the operator typed, and
// never the name of another waiting test.
QString newFileName(const TestRun& run, const QDateTime& now) {
    // Sample Id 12, specimen 3 and random 0x3f give "<stamp>-12-3-0000003f.unsaved"; the padded
    // random part keeps two tests of one second and one specimen apart.
    return now.toString(QStringLiteral("yyyyMMdd-hhmmss")) + u'-' + QString::number(run.sample.Id) + u'-' +
           QString::number(run.ExperimentNo) + u'-' +
           QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, u'0') + kRecoverySuffix;
}

bool sameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

UnsavedTests::UnsavedTests(const QString& appDir, const QString& databasePath)
    : m_appDir(appDir), m_databasePath(databasePath) {}

QString UnsavedTests::folder() const {
    return appfiles::AppPath(appfiles::AppFile::RecoveryDir, m_appDir);
}

QString UnsavedTests::asideFolder() const {
    return folder() + QStringLiteral("aside/");
}

bool UnsavedTests::Secure(TestRun& run, const QDateTime& now, QString* error) {
    auto failed = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    if (!run.ended.isValid()) run.ended = now;
    const QString dir = folder();
    if (!QDir().mkpath(dir)) return failed(QStringLiteral("不能创建文件夹：") + dir);
    // A run that already has a file is rewritten in place, so one test never has two files.
    const QString target = run.recoveryFile.isEmpty() ? dir + newFileName(run, now) : run.recoveryFile;
    const QString scratch = db::ScratchFileBeside(target, m_databasePath);
    if (scratch.isEmpty()) return failed(QStringLiteral("不能写入文件夹：") + dir);
    const QByteArray bytes = recovery::Encode(run);
    QFile f(scratch);
    QString why;
    // A failed open, a short write and a failed flush all end here with the file's error text.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
        why = f.errorString();
    f.close();
    // Each step runs only while why is empty. The sync comes before the rename, so the name never
    // points at bytes that are not yet on disk.
    if (why.isEmpty() && !db::SyncFile(scratch)) why = errnoText();
    if (why.isEmpty() && !db::ReplaceFile(scratch, target)) why = errnoText();
    if (!why.isEmpty()) {
        // On any failure only the scratch file goes; the target still holds the earlier state.
        QFile::remove(scratch);
        return failed(target + QStringLiteral(": ") + why);
    }
    // Set only after the rename succeeds, so a failed first save leaves the run without a file.
    run.recoveryFile = target;
    return true;
}

void UnsavedTests::Release(TestRun& run) {
    // A file that stays behind (the folder went read-only) is recognised as stored when it is read.
    if (!run.recoveryFile.isEmpty()) QFile::remove(run.recoveryFile);
    run.recoveryFile.clear();
    ForgetInMemory(&run);
}

void UnsavedTests::KeepInMemory(std::shared_ptr<TestRun> run) {
    if (!run) return;
    // The same run is never listed twice; sameness is by pointer.
    for (const auto& r : m_inMemory)
        if (r == run) return;
    m_inMemory.append(std::move(run));
}

void UnsavedTests::ForgetInMemory(const TestRun* run) {
    m_inMemory.removeIf([run](const std::shared_ptr<TestRun>& r) { return r.get() == run; });
}

QStringList UnsavedTests::Files() const {
    QStringList out;
    const QDir d(folder());
    // Names begin with the timestamp, so name order is oldest first. Names starting with a dot are
    // skipped.
    for (const QString& name : d.entryList({u'*' + kRecoverySuffix}, QDir::Files, QDir::Name))
        if (!name.startsWith(u'.')) out << d.filePath(name);
    return out;
}

int UnsavedTests::Count() const {
    return int(Files().size() + m_inMemory.size());
}

UnsavedTests::Read UnsavedTests::ReadFile(const QString& path) const {
    Read r;
    r.path = path;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        r.problem = f.errorString();
        return r;
    }
    // The bound is checked before a byte is read.
    if (f.size() > recovery::kMaxFileBytes) {
        r.problem = QStringLiteral("恢复文件过大");
        return r;
    }
    // Reads at most one byte past the bound, so a file that grew after the size check is not read
    // whole.
    const QByteArray bytes = f.read(recovery::kMaxFileBytes + 1);
    auto run = std::make_shared<TestRun>();
    const recovery::DecodeResult d = recovery::Decode(bytes, *run, &r.problem);
    if (d != recovery::DecodeResult::Ok) {
        r.otherVersion = d == recovery::DecodeResult::OtherVersion;
        return r;
    }
    // The path is set only on success, so Release later removes exactly this file.
    run->recoveryFile = path;
    r.run = std::move(run);
    return r;
}

QList<UnsavedTests::Read> UnsavedTests::ReadAll(QStringList* movedAside) {
    QList<Read> out;
    for (const QString& path : Files()) {
        Read r = ReadFile(path);
        if (r.run) {
            out.append(std::move(r));
            continue;
        }
        // Kept where a person can look at it (a newer program may read it), never deleted.
        if (!QFileInfo::exists(path)) continue; // stored and removed by another program meanwhile
        const QString moved = MoveAside(path);
        if (movedAside)
            *movedAside << QFileInfo(path).fileName() + QStringLiteral("：") + r.problem +
                               (moved.isEmpty() ? QStringLiteral("（未能移开，仍在 ") + path + QStringLiteral("）")
                                                : QStringLiteral("，已移到 ") + moved);
    }
    return out;
}

bool UnsavedTests::IsWaiting(const SampleIdentity& sample, int experimentNo) const {
    auto matches = [&](const TestRun& run) {
        if (run.ExperimentNo != experimentNo) return false;
        // A positive Id decides by itself when it matches. Otherwise, as for a sample with Id 0,
        // the numbers decide, with letter case ignored.
        if (sample.Id > 0 && run.sample.Id == sample.Id) return true;
        return sameText(run.sample.TestNo, sample.TestNo) && sameText(run.sample.No, sample.No) &&
               run.sample.Age_Int == sample.Age_Int;
    };
    for (const auto& r : m_inMemory)
        if (matches(*r)) return true;
    // An unreadable file counts as not waiting here; ReadAll is what moves it aside.
    for (const QString& path : Files()) {
        const Read r = ReadFile(path);
        if (r.run && matches(*r.run)) return true;
    }
    return false;
}

QString UnsavedTests::MoveAside(const QString& path) {
    const QString dir = asideFolder();
    if (!QDir().mkpath(dir)) return QString();
    const QString name = QFileInfo(path).fileName();
    QString target = dir + name;
    // Tries name, then name.2 up to name.999; when every one is taken the move gives up and
    // returns empty.
    for (int n = 2; QFileInfo::exists(target) && n < 1000; ++n)
        target = dir + name + u'.' + QString::number(n);
    if (QFileInfo::exists(target) || !QFile::rename(path, target)) return QString();
    return target;
}

RecoveryFileLock::RecoveryFileLock(const QString& path) {
    // Read-only access is enough to take a flock. O_CLOEXEC keeps the descriptor, and with it the
    // lock, out of child processes.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) return;
    // LOCK_NB makes this fail at once when another process holds the lock. The descriptor is then
    // closed, so locked() reports false.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RecoveryFileLock::~RecoveryFileLock() {
    // Closing the descriptor releases the lock.
    if (m_fd >= 0) ::close(m_fd);
}
