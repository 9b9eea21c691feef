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
};
