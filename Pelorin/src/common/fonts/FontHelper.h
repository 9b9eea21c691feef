#pragma once

#include <QStringList>

// The texts are laid out for Windows' and macOS' Chinese fonts; here the
// Noto CJK face stands in for them.
class FontHelper
{
public:
    static QString cjkFamily();            // "Noto Sans CJK SC"
    static QStringList substitutedFamilies(); // the families mapped onto it
    // Maps every substituted family onto the CJK face. Safe to call again.
    static void installSubstitutes();
    // Start-up: the substitutes, and the application's default font on the
    // simplified-Chinese face, with the old default family mapped onto it
    // too. Without it, under a C or English locale fontconfig hands Han
    // characters to the Japanese face (a centred "：", other forms of 直 or
    // 骨). Call after the application object exists; safe to call again.
    static void installApplicationFont();
};
