/*
 * Works out the runtime folder and checks whether the programs may work in it. RuntimeFolder picks
 * the folder from the environment or the program's own folder. RuntimeFolderProblem stats the
 * folder and then each listed subfolder, and returns the first objection. The overload without a
 * user supplies the process's effective user and its groups.
 */
#include "RuntimeFolder.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <vector>
#include <unistd.h>

namespace platform {

QString RuntimeFolder(const QString& ownFolder) {
    const QString named = qEnvironmentVariable(kDataDirVariable);
    // A set variable is made absolute against the current directory and cleaned, so "data/../x"
    // and "x/" name the same folder.
    QString dir = named.isEmpty() ? ownFolder : QDir::cleanPath(QDir(named).absolutePath());
    // Callers join file names by appending, so the result always ends in "/".
    if (!dir.endsWith(u'/')) dir += u'/';
    return dir;
}

namespace {

QString folderProblem(const QString& path, unsigned user, const QList<unsigned>& groups) {
    struct stat st {};
    // stat follows links, so a link is judged by the folder it leads to; a path that cannot be
    // stat'ed (missing) raises no objection.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QString();
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("数据文件夹不是文件夹：") + path;
    // Root-owned folders pass, as do folders whose group is one of the caller's.
    if (st.st_uid != user && st.st_uid != 0 && !groups.contains(unsigned(st.st_gid)))
        return QStringLiteral("数据文件夹属于另一个用户，程序不在其中工作：") + path;
    if (st.st_mode & S_IWOTH) return QStringLiteral("数据文件夹任何用户都能写入，程序不在其中工作：") + path;
    return QString();
}

} // namespace

QString RuntimeFolderProblem(const QString& dir, unsigned user, const QList<unsigned>& groups) {
    if (QString why = folderProblem(dir, user, groups); !why.isEmpty()) return why;
    // The top folder is checked before any subfolder, and the first problem found is returned.
    for (const char* sub : kRuntimeSubfolders)
        if (QString why = folderProblem(QDir(dir).filePath(QLatin1String(sub)), user, groups); !why.isEmpty())
            return why;
    return QString();
}

QString RuntimeFolderProblem(const QString& dir) {
    QList<unsigned> groups{unsigned(::getegid())};
    // A first call with size zero only counts the supplementary groups; if the second call fails,
    // got is -1 and only the effective group is kept.
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> list(static_cast<size_t>(n));
        const int got = ::getgroups(n, list.data());
        for (int i = 0; i < got; ++i)
            groups << unsigned(list[size_t(i)]);
    }
    return RuntimeFolderProblem(dir, unsigned(::geteuid()), groups);
}

} // namespace platform
