#pragma once
// Settings files written key by key, with the rules of the Windows private-profile functions:
// a write replaces one value in place, adds a missing key at the end of its section and a missing
// section at the end of the file, and keeps every other line (comments included). Section and key
// names match case-insensitively. A missing file or key yields the caller's default.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

enum class IniEncoding {
    Utf8, // written as UTF-8 without BOM; read takes a BOM and falls back to GBK for non-UTF-8 bytes
    Gbk,  // code page 936 both ways
};

// Replaces the file's bytes as a whole: written beside it and renamed over it, so a crash leaves the
// old file or the new one, never a cut one. A link is followed (the lab may keep the file elsewhere)
// and the file keeps its permissions; a folder that takes no new file is written in place.
bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error = nullptr);

class IniFile {
public:
    explicit IniFile(QString path, IniEncoding encoding = IniEncoding::Utf8);

    const QString& path() const { return m_path; }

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
    // Appends many keys to one section in a single rewrite (logs that grow by many lines).
    bool appendKeys(const QString& section, const QList<QPair<QString, QString>>& entries);

    // Parsing helpers shared with other readers of integer texts.
    static bool parseInteger(const QString& text, qint64& out);
    static bool parseDouble(const QString& text, double& out);
    static QString formatDouble(double value);

private:
    struct Content;
    bool load(Content& c) const;
    bool save(const Content& c) const;

    QString m_path;
    IniEncoding m_encoding;
};

} // namespace platform
