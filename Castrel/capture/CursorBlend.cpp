/*
 * Composites a premultiplied pointer image over a BGRA picture in place, after clipping its
 * rectangle to the picture.
 */
#include "CursorBlend.h"

#include <algorithm>

void BlendCursor(uint8_t* bgra, int width, int height, const uint32_t* argb, int cw, int ch, int x,
                 int y)
{
    // At x = -3 drawing starts at column 0 with source column 3; a pointer wholly outside leaves
    // an empty range.
    const int x0 = std::max(0, x), x1 = std::min(width, x + cw);
    const int y0 = std::max(0, y), y1 = std::min(height, y + ch);
    for (int py = y0; py < y1; ++py) {
        const uint32_t* src = argb + size_t(py - y) * cw;
        uint8_t* dst = bgra + (size_t(py) * width) * 4;
        for (int px = x0; px < x1; ++px) {
            const uint32_t s = src[px - x];
            const uint32_t a = s >> 24;
            if (!a)
                continue;
            uint8_t* d = dst + size_t(px) * 4;
            const uint32_t keep = 255 - a;
            // The source is already multiplied by alpha, so only the destination is scaled: d =
            // 200 with a = 128 adds (200 * 127 + 127) / 255 = 100.
            d[0] = uint8_t(std::min<uint32_t>(255, (s & 0xff) + (d[0] * keep + 127) / 255));
            d[1] = uint8_t(std::min<uint32_t>(255, ((s >> 8) & 0xff) + (d[1] * keep + 127) / 255));
            d[2] = uint8_t(std::min<uint32_t>(255, ((s >> 16) & 0xff) + (d[2] * keep + 127) / 255));
        }
    }
}
