/*
 * Maps the Windows Song faces and their Latin names to a list of installed CJK faces, tried in
 * order, and hands out fonts of those families at a pixel size. Each font request installs the
 * mapping first, so callers need no set-up call.
 */
#include "WindowFonts.h"

#include <QStringList>

void InstallFontSubstitutes() {
    static bool done = false;
    if (done) return;
    done = true;
    const QStringList cjk = {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                             QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("AR PL UMing CN")};
    for (const char* family : {"宋体", "新宋体", "SimSun", "NSimSun"})
        QFont::insertSubstitutions(QString::fromUtf8(family), cjk);
}

namespace {
QFont make(const char* family, int pixels) {
    InstallFontSubstitutes();
    QFont f(QString::fromUtf8(family));
    f.setPixelSize(pixels);
    return f;
}
} // namespace

QFont SongtiFont(int pixels) {
    return make("宋体", pixels);
}

QFont NewSongtiFont(int pixels) {
    return make("新宋体", pixels);
}
