// Settings files of any bytes, UTF-8 or GBK: every reader on them, and writes that must read back.
// Input: a flags byte (bit 0 GBK), two bytes of file length, the file's bytes, then ops of a byte
// each with their names and values drawn from the input.
#include "FuzzSupport.h"

#include <IniFile.h>

#include <QFile>
#include <QTemporaryDir>

using namespace fuzzsupport;
using platform::IniFile;
using platform::IniEncoding;

namespace {
QString g_path;

// Names and values from a small alphabet that GBK and UTF-8 both hold, separators included, so that
// the names and values that must read back are easy to reach.
QString word(Input& in, bool forValue) {
    static const QString alphabet = QStringLiteral("abcXYZ019 _-.=;#[]\t连接状态错误代码日志");
    const int len = in.byte() % (forValue ? 24 : 8);
    QString s;
    for (int i = 0; i < len; ++i) s += alphabet[in.byte() % alphabet.size()];
    return s;
}

// A section or key name that the file's syntax can hold and read back as written.
bool plainName(const QString& s, bool key) {
    if (s.isEmpty() || s != s.trimmed()) return false;
    for (QChar c : s)
        if (c == u'[' || c == u']' || c == u'=' || c == u'\t' || c == u';' || c == u'#') return false;
    return !key || !s.startsWith(u'[');
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitOnce();
    static QTemporaryDir dir;
    g_path = dir.path() + QStringLiteral("/fuzz.ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t flags = in.byte();
    const IniEncoding enc = (flags & 1) ? IniEncoding::Gbk : IniEncoding::Utf8;
    const std::vector<uint8_t> content = in.take(in.u16());
    {
        QFile f(g_path);
        Check(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "write the fuzz file");
        f.write(reinterpret_cast<const char*>(content.data()), qint64(content.size()));
    }
    IniFile ini(g_path, enc);
    int ops = 0;
    while (!in.empty() && ops++ < 16) {
        const uint8_t op = in.byte();
        const QString section = word(in, false);
        const QString key = word(in, false);
        switch (op % 10) {
        case 0: (void)ini.readString(section, key, QStringLiteral("def")); break;
        case 1: (void)ini.readInteger(section, key, -7); break;
        case 2: (void)ini.readDouble(section, key, -7.5); break;
        case 3: (void)ini.readBool(section, key, true); break;
        case 4: (void)ini.keyExists(section, key); (void)ini.sectionExists(section); break;
        case 5: (void)ini.readSectionKeys(section); break;
        case 6: {
            const QString value = word(in, true);
            ini.writeString(section, key, value);
            if (plainName(section, false) && plainName(key, true)) {
                Check(ini.readString(section, key, QStringLiteral("\x01")) == value.trimmed(),
                      "a written value reads back");
                bool listed = false;
                for (const QString& k : ini.readSectionKeys(section))
                    listed = listed || k.compare(key, Qt::CaseInsensitive) == 0;
                Check(listed, "a written key is listed in its section");
            }
            break;
        }
        case 7: {
            const int v = int(uint32_t(in.u16()) << 16 | in.u16());
            ini.writeInteger(section, key, v);
            if (plainName(section, false) && plainName(key, true))
                Check(ini.readInteger(section, key, v ^ 1) == v, "a written integer reads back");
            break;
        }
        case 8: ini.eraseSection(section); break;
        default: {
            QList<QPair<QString, QString>> entries;
            for (int k = in.byte() % 4; k >= 0; --k) entries.append({word(in, false), word(in, true)});
            ini.appendKeys(section, entries);
            break;
        }
        }
    }
    return 0;
}
