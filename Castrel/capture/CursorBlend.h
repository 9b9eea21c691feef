#pragma once

#include <cstdint>

// Draws a premultiplied ARGB pointer image (XFixes' form) of cw × ch pixels
// with its top-left corner at (x, y) of a BGRA picture, clipped to it.
void BlendCursor(uint8_t* bgra, int width, int height, const uint32_t* argb, int cw, int ch, int x,
                 int y);
