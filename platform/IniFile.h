#pragma once
// Settings files written key by key, with the rules of the Windows private-profile functions:
// a write replaces one value in place, adds a missing key at the end of its section and a missing
// section at the end of the file, and keeps every other line (comments included). Section and key
// names match case-insensitively. A missing file or key yields the caller's default.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace platform {

enum class IniEncoding {
    Utf8, // written as UTF-8 without BOM; read takes a BOM and falls back to GBK for non-UTF-8 bytes
    Gbk,  // code page 936 both ways
};

// A settings file is a few kilobytes; one beyond this is refused, whole, by every reader and writer.
constexpr qint64 kMaxSettingsFileBytes = 1 << 20;

// Reads a settings file whole, safely: a link is followed, but what it leads to must be a plain file
// (a FIFO or a device could block or never end) of at most kMaxSettingsFileBytes; the open never
// waits. A missing file is false with *missing set. Other failures give the reason in *error.
bool ReadSettingsFile(const QString& path, QByteArray* bytes, QString* error = nullptr, bool* missing = nullptr);

// Replaces the file's bytes as a whole: written beside it and renamed over it, so a crash leaves the
// old file or the new one, never a cut one. A link is followed (the lab may keep the file elsewhere)
// and the file keeps its permissions; a folder that takes no new file is written in place. Something
// there that is not a plain file (a FIFO, a device, a folder) is refused and left alone.
bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The file is parsed once and the parse kept while the file stays the same (same inode, size and
// modification time), so reading many keys costs one read, not one per key.
class IniFile {
public:
    explicit IniFile(QString path, IniEncoding encoding = IniEncoding::Utf8);

    const QString& path() const { return m_path; }
    // False, with the reason, when the file is there but cannot be used (not a plain file, too large,
    // unreadable); a missing file is usable (every key takes its default).
    bool usable(QString* error = nullptr) const;

    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    // Whole decimal numbers or "0x" hexadecimal; anything else (or out of int range) gives def.
    int readInteger(const QString& section, const QString& key, int def) const;
    // Decimal number with "." whatever the locale; anything else gives def.
    double readDouble(const QString& section, const QString& key, double def) const;
    // Integer text; any non-zero integer is true, a non-integer gives def.
    bool readBool(const QString& section, const QString& key, bool def) const;
    bool keyExists(const QString& section, const QString& key) const;
    bool sectionExists(const QString& section) const;
    QStringList readSectionKeys(const QString& section) const;

    // Each write reads the file, changes one line and writes it back at once.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, qint64 value);
    bool writeBool(const QString& section, const QString& key, bool value);
    // Up to 15 significant digits, "." as separator.
    bool writeDouble(const QString& section, const QString& key, double value);
    bool eraseSection(const QString& section);
    // Removes the keys of a section that the test picks, in one rewrite (none picked: nothing written).
    bool removeKeys(const QString& section, const std::function<bool(const QString& key)>& pick);
    // Appends many keys to one section in a single rewrite (logs that grow by many lines).
    bool appendKeys(const QString& section, const QList<QPair<QString, QString>>& entries);

    // Parsing helpers shared with other readers of integer texts.
    static bool parseInteger(const QString& text, qint64& out);
    static bool parseDouble(const QString& text, double& out);
    static QString formatDouble(double value);

private:
    struct Content;
    struct Parsed;
    // The parse of the file as it is now (from the kept one when the file did not change); null when
    // the file is missing or cannot be used.
    std::shared_ptr<const Content> content() const;
    bool save(const Content& c) const;

    QString m_path;
    IniEncoding m_encoding;
    mutable std::shared_ptr<Parsed> m_parsed;
};

} // namespace platform
