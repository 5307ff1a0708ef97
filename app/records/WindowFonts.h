#pragma once
// The windows' fonts: 宋体 and 新宋体 are not on Linux; they are mapped to an installed CJK serif
// face (then sans) so that no text shows as boxes.
#include <QFont>

// Registers the substitutes of 宋体 and 新宋体 (once per process; the program's start does it).
void InstallFontSubstitutes();
// 宋体 at the given pixel size.
QFont SongtiFont(int pixels);
// 新宋体 at the given pixel size.
QFont NewSongtiFont(int pixels);
