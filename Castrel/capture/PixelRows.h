#pragma once

#include <cstddef>
#include <cstdint>

// How an X image stores a pixel: bits per pixel and the colour masks of the
// visual (little-endian pixel values).
struct PixelLayout
{
    int bitsPerPixel = 32;
    uint32_t redMask = 0xff0000;
    uint32_t greenMask = 0x00ff00;
    uint32_t blueMask = 0x0000ff;
};

// Converts `height` rows of `width` pixels into BGRA rows of width × 4 bytes
// with opaque alpha. Only 32-bit pixels are copied as they are; 16- and
// 24-bit ones are unpacked through the masks. False for another pixel size.
bool ConvertRowsToBgra(const uint8_t* src, size_t srcStride, const PixelLayout& layout, int width,
                       int height, uint8_t* dst);
