/*
 * Converts text to and from GBK through Qt's converters and checks bytes strictly for UTF-8, so a
 * reader can choose between the two encodings.
 */
#include "TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace platform {

QByteArray toGbk(const QString& text) {
    QStringEncoder enc("GBK", QStringConverter::Flag::Stateless);
    // When this Qt has no GBK converter, UTF-8 is used both ways rather than losing the text.
    if (!enc.isValid()) return text.toUtf8();
    return enc.encode(text);
}

QString fromGbk(const QByteArray& bytes) {
    QStringDecoder dec("GBK", QStringConverter::Flag::Stateless);
    if (!dec.isValid()) return QString::fromUtf8(bytes);
    return dec.decode(bytes);
}

bool isValidUtf8(const QByteArray& bytes) {
    // Strict check: overlong forms, surrogates and code points past U+10FFFF count as invalid.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned c = p[i];
        // len stays 0 for ASCII; otherwise it is the sequence length the lead byte announces, and
        // cp starts with the lead byte's payload bits.
        int len = 0;
        unsigned cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the data is invalid.
        if (i + len > n) return false;
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Indexed by len: the smallest code point each length may carry. For example, C0 80
        // decodes to 0 < 0x80 (overlong), ED A0 80 to 0xD800 (surrogate), and F4 90 80 80 to
        // 0x110000 (too large); all three are rejected.
        static const unsigned minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

} // namespace platform
