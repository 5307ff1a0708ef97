/*
 * Maps each runtime file and folder to a path under the program folder, and builds curve file
 * names that fit the file system. RelativeName gives the spelling from the table. ResolvePath
 * walks that spelling one component at a time; where a component is missing as written, it takes
 * an entry on disk that differs only in case. AppPath joins the two below a given folder or below
 * totalvar::appDir. Curve names pass through CurveFileStem, then SafeFileNamePart, then
 * FitFileName, which shortens an over-long name and appends a hash of the whole name so that
 * distinct names stay distinct.
 */
#include "AppFiles.h"

#include "totalvar.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace appfiles {

QString RelativeName(AppFile f) {
    switch (f) {
    case AppFile::Database:
        return QStringLiteral("db/Press1.mdb");
    case AppFile::DatabaseScratch:
        return QStringLiteral("db/Temp.db");
    case AppFile::ExportScratch:
        return QStringLiteral("Export/Temp.db");
    case AppFile::CompactScratch:
        return QStringLiteral("temp.mdb");
    case AppFile::Acsparm:
        return QStringLiteral("Acsparm.sys");
    case AppFile::DigestScript:
        return QStringLiteral("sha.js");
    case AppFile::MainLink:
        return QStringLiteral("DBLink.udl");
    case AppFile::ExportLink:
        return QStringLiteral("DBEPTLink.udl");
    case AppFile::BackupDir:
        return QStringLiteral("bak/");
    case AppFile::ExportDir:
        return QStringLiteral("Export/");
    case AppFile::RecoveryDir:
        return QStringLiteral("recovery/");
    }
    // Reached only for a value outside the enumeration; the empty name then resolves to base
    // itself.
    return QString();
}

QString ResolvePath(const QString& base, const QString& relative) {
    // An empty base stays empty, so the result is relative to the working folder. Any other base
    // ends with exactly one '/' before the first component is added.
    QString path = base.endsWith(u'/') || base.isEmpty() ? base : base + u'/';
    // SkipEmptyParts drops doubled and trailing slashes, so "bak/" gives the single part "bak".
    // The trailing slash is put back at the end.
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    bool searching = true; // below a component that does not exist nothing else can
    for (int i = 0; i < parts.size(); ++i) {
        QString name = parts[i];
        // A folder is listed only when a component is missing in the table's spelling. A component
        // that exists as written keeps that spelling without reading the folder.
        if (searching && !QFileInfo::exists(path + name)) {
            const QStringList entries =
                QDir(path.isEmpty() ? QStringLiteral(".") : path)
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            // The first entry in the listing that equals the name ignoring case is taken. If
            // several such entries exist, the listing order decides which one is used.
            const auto it = std::find_if(entries.begin(), entries.end(), [&](const QString& e) {
                return e.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (it != entries.end())
                name = *it;
            else
                searching = false;
        }
        path += name;
        if (i + 1 < parts.size()) path += u'/';
    }
    // Restores the folder marker so that a folder still reads as one; RecoveryDir gives
    // "<appDir>recovery/".
    if (relative.endsWith(u'/') && !path.endsWith(u'/')) path += u'/';
    return path;
}

QString AppPath(AppFile f, const QString& appDir) {
    return ResolvePath(appDir, RelativeName(f));
}

QString AppPath(AppFile f) {
    return AppPath(f, totalvar::appDir);
}

// Replaces characters one for one, so the length does not change; "A/B" becomes "A_B".
QString SafeFileNamePart(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c == u'/' || c == QChar(0)) c = u'_';
    return out;
}

QString CurveFileStem(const QDate& day, const QString& testNo, const QString& no, const QString& experimentNo) {
    return day.toString(QStringLiteral("yyyyMMdd")) + u'-' + testNo + u'-' + no + u'-' + experimentNo;
}

QString FitFileName(const QString& name, const QString& extension) {
    // room is the byte budget left for the name after the extension: 255 − 4 = 251 bytes for
    // ".bmp".
    const int room = kMaxFileNameBytes - int(extension.toUtf8().size());
    if (int(name.toUtf8().size()) <= room) return name;
    // The suffix is '~' plus the first 16 hex digits of the SHA-256 of the full UTF-8 name, 17
    // ASCII bytes in all. That leaves keep = 251 − 17 = 234 bytes for ".bmp".
    const QString suffix =
        u'~' + QString::fromLatin1(
                   QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    const int keep = room - int(suffix.size());
    // Whole characters only: a surrogate pair is one character of four bytes.
    int bytes = 0;
    qsizetype end = 0;
    // Adds whole characters while they still fit in keep bytes. A Chinese character is 3 bytes, so
    // a name made only of such characters stops after 78 of them (234 bytes).
    while (end < name.size()) {
        const bool pair = name.at(end).isHighSurrogate() && end + 1 < name.size() && name.at(end + 1).isLowSurrogate();
        const int width = int(name.mid(end, pair ? 2 : 1).toUtf8().size());
        if (bytes + width > keep) break;
        bytes += width;
        end += pair ? 2 : 1;
    }
    // An over-long name comes out at most keep + 17 = room bytes long, so name plus extension
    // never exceeds 255 bytes.
    return name.left(end) + suffix;
}

QString CurveFileName(const QString& curveFileStem) {
    // ".bmp" and ".txt" are as long: one name serves both.
    return FitFileName(SafeFileNamePart(curveFileStem), QStringLiteral(".bmp"));
}

QString CurvePicturePath(const QDate& day, const QString& testNo, const QString& no, const QString& experimentNo) {
    // DataDir is prefixed exactly as it stands; no separator is added between it and the file
    // name.
    return totalvar::DataDir + CurveFileName(CurveFileStem(day, testNo, no, experimentNo)) + QStringLiteral(".bmp");
}

} // namespace appfiles
