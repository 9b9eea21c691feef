#pragma once

#include <QFont>
#include <QFontMetrics>

// The item painters draw in fixed pixel sizes of the view's font.
namespace GroupLearn {

inline QFont pixelFont(QFont font, int pixels)
{
    font.setPixelSize(pixels);
    return font;
}

inline int pixelFontHeight(const QFont &font, int pixels)
{
    return QFontMetrics(pixelFont(font, pixels)).height();
}

} // namespace GroupLearn
