/*
 * Turns rows of X image pixels into opaque BGRA. The usual 32-bit layout goes through libyuv in
 * two passes; any other accepted layout is unpacked pixel by pixel. For that, each mask becomes a
 * shift and a maximum once per call, and each channel value is then stretched to 0..255.
 */
#include "PixelRows.h"

#include <cstring>
#include <vector>

#include <libyuv/planar_functions.h>

namespace {

struct Channel
{
    int shift = 0;
    uint32_t max = 0;  // the mask moved down to bit 0
};

Channel ChannelOf(uint32_t mask)
{
    Channel c;
    // The loop below would never find a low bit in an empty mask. A mask of 0xf800 gives shift 11
    // and max 31.
    if (!mask)
        return c;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++c.shift;
    }
    c.max = mask;
    return c;
}

uint8_t Scale(uint32_t value, const Channel& c)
{
    // Adding half the divisor rounds to nearest: with max 31, 16 gives (4080 + 15) / 31 = 132 and
    // 31 gives 255.
    const uint32_t v = (value >> c.shift) & c.max;
    return c.max ? uint8_t((v * 255u + c.max / 2) / c.max) : 0;
}

}  // namespace

bool ConvertRowsToBgra(const uint8_t* src, size_t srcStride, const PixelLayout& layout, int width,
                       int height, uint8_t* dst)
{
    const int bytes = layout.bitsPerPixel / 8;
    // The remainder test refuses sizes such as 30 bits, which the division alone would take for 3
    // bytes.
    if ((bytes != 2 && bytes != 3 && bytes != 4) || layout.bitsPerPixel % 8)
        return false;
    const size_t dstStride = size_t(width) * 4;
    const bool plain = bytes == 4 && layout.redMask == 0xff0000 && layout.greenMask == 0xff00
                       && layout.blueMask == 0xff;
    const Channel r = ChannelOf(layout.redMask);
    const Channel g = ChannelOf(layout.greenMask);
    const Channel b = ChannelOf(layout.blueMask);
    if (plain) {
        // The common screen: a copy, then opaque (X leaves the padding byte
        // undefined), both by libyuv's vector code; a row of 255 read with
        // stride 0 serves every row as the alpha.
        const std::vector<uint8_t> opaque(size_t(width), 0xff);
        return libyuv::ARGBCopy(src, int(srcStride), dst, int(dstStride), width, height) == 0
               && libyuv::ARGBCopyYToAlpha(opaque.data(), 0, dst, int(dstStride), width, height) == 0;
    }
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = src + size_t(y) * srcStride;
        uint8_t* out = dst + size_t(y) * dstStride;
        for (int x = 0; x < width; ++x) {
            uint32_t v = 0;
            for (int k = 0; k < bytes; ++k)
                v |= uint32_t(in[x * bytes + k]) << (8 * k);
            out[x * 4 + 0] = Scale(v, b);
            out[x * 4 + 1] = Scale(v, g);
            out[x * 4 + 2] = Scale(v, r);
            out[x * 4 + 3] = 0xff;
        }
    }
    return true;
}
