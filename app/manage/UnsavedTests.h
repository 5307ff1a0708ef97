#pragma once
// Finished tests that are not stored yet. Each waits in a recovery file of its own in the runtime
// folder's "recovery/" (written beside its name, synced, renamed into place) from the end of the test
// until its save has committed, so neither a busy or lost database nor a crash loses the peak, the
// yield force and the curve of a specimen that can be tested only once. A test whose file cannot be
// written (a full disk) waits in memory instead, for as long as the program runs.
//
// A file that cannot be read back is never deleted: it is moved into "recovery/aside/" and reported.
#include "TestRun.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class UnsavedTests {
public:
    // appDir: the runtime folder (ending with "/"); databasePath: the file whose permissions the
    // recovery files take (a result is as private as the database that will hold it).
    explicit UnsavedTests(const QString& appDir, const QString& databasePath = QString());

    QString folder() const;      // <appDir>recovery/
    QString asideFolder() const; // <appDir>recovery/aside/

    // Writes the run into its recovery file, replacing the file it had: the file then holds the
    // whole run or the earlier state, never half of it. The run names its file afterwards. A run that
    // has not ended yet is taken as ending now.
    bool Secure(TestRun& run, const QDateTime& now, QString* error = nullptr);
    // The test is stored (or is not a result at all): its file goes.
    void Release(TestRun& run);

    // A run that could not be secured waits here until the program ends.
    void KeepInMemory(std::shared_ptr<TestRun> run);
    const QList<std::shared_ptr<TestRun>>& inMemory() const { return m_inMemory; }
    void ForgetInMemory(const TestRun* run);

    // The recovery files waiting now, oldest first (by name).
    QStringList Files() const;
    // Files and runs kept in memory.
    int Count() const;

    // One waiting file read back.
    struct Read {
        QString path;
        std::shared_ptr<TestRun> run; // nullptr when the file could not be read
        QString problem;              // why not
        bool otherVersion = false;
    };
    Read ReadFile(const QString& path) const;
    // Reads every waiting file; those that cannot be read are moved aside, each with a line in
    // *movedAside saying which, why and where it is now. Returns the readable ones.
    QList<Read> ReadAll(QStringList* movedAside);

    // Whether a test of this specimen (sample row by Id, or by test number, sample number and age as
    // the sample is found) waits.
    bool IsWaiting(const SampleIdentity& sample, int experimentNo) const;

    // Moves a file into the aside folder under a name not taken there; returns its new path (empty
    // when it could not be moved).
    QString MoveAside(const QString& path);

private:
    QString m_appDir;
    QString m_databasePath;
    QList<std::shared_ptr<TestRun>> m_inMemory;
};

// An exclusive lock of a recovery file while its test is stored, so two programs on one runtime folder
// never store one test twice. Not locked when another holds it or the file is gone.
class RecoveryFileLock {
public:
    explicit RecoveryFileLock(const QString& path);
    ~RecoveryFileLock();
    RecoveryFileLock(const RecoveryFileLock&) = delete;
    RecoveryFileLock& operator=(const RecoveryFileLock&) = delete;
    bool locked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

inline const QString kRecoverySuffix = QStringLiteral(".unsaved");
