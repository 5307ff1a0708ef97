#pragma once
// The files and folders of the runtime folder, each with the one spelling used on disk. The old
// file system did not tell case apart, so a runtime folder copied from the old workstation may
// spell a name differently (DB/PRESS1.MDB, acsparm.sys): such a file is found and used as it is,
// never created a second time beside it.
#include <QDate>
#include <QString>

namespace appfiles {

enum class AppFile {
    Database,        // db/Press1.mdb: the test database
    DatabaseScratch, // db/Temp.db
    ExportScratch,   // Export/Temp.db
    CompactScratch,  // temp.mdb: target of compaction
    Acsparm,         // Acsparm.sys: acquisition parameters
    DigestScript,    // sha.js: checked for at start
    MainLink,        // DBLink.udl: link file of the main connection
    ExportLink,      // DBEPTLink.udl: link file of the export connection
    BackupDir,       // bak/
    ExportDir,       // Export/
    RecoveryDir,     // recovery/: finished tests not stored yet
};

// The name relative to the runtime folder as we write it ("db/Press1.mdb", "bak/").
QString RelativeName(AppFile f);

// The path of f below appDir (ending with "/" for folders). Every component that exists on disk in
// another case is taken with the spelling found; the rest keep the table's spelling.
QString AppPath(AppFile f, const QString& appDir);
// The same, below totalvar::appDir.
QString AppPath(AppFile f);

// relative ("a/b/c") below base, each existing component taken with its spelling on disk.
QString ResolvePath(const QString& base, const QString& relative);

// A file or folder name made from an operator's text: "/" and NUL, which cannot stand in a name
// here, become "_", so a test number such as "2026/118" or "../x" names a file inside its folder.
QString SafeFileNamePart(const QString& text);
// The longest file name the file systems here take, in bytes (of its UTF-8 form).
inline constexpr int kMaxFileNameBytes = 255;
// name shortened, where name + extension would be longer than kMaxFileNameBytes, to its beginning (at a
// character boundary), "~" and 16 hex digits of the SHA-256 of the whole name: two long names that
// differ anywhere stay two names. Names that fit are returned as they are.
QString FitFileName(const QString& name, const QString& extension);
// The name of a specimen's curve files (picture and text) of the given day, before the folder rule:
// "yyyymmdd-<test number>-<sample number>-<specimen number>".
QString CurveFileStem(const QDate& day, const QString& testNo, const QString& no, const QString& experimentNo);
// The file name (without ".bmp" or ".txt") of the curve files of a stem: SafeFileNamePart, fitted.
QString CurveFileName(const QString& curveFileStem);
// The curve picture of a specimen as the acquisition window saved it on the given day:
// DataDir + CurveFileName(CurveFileStem(...)) + ".bmp".
QString CurvePicturePath(const QDate& day, const QString& testNo, const QString& no,
                         const QString& experimentNo);

} // namespace appfiles
