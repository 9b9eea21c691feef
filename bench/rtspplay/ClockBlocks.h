#pragma once

// The clock as black and white blocks in a picture's Y plane: 48 bits of the
// steady clock in microseconds, one 32 x 32 block per bit along the top row.
// The source draws them before encoding; every viewer reads them back from
// the decoded Y plane, so the difference is the clock-to-picture latency.
#include <chrono>
#include <cstdint>

namespace ClockBlocks {

constexpr int Bits = 48;
constexpr int Block = 32;

inline int64_t nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Pictures narrower than Bits x Block take a smaller block.
inline void draw(uint8_t* y, int stride, int64_t micros, int block = Block)
{
    for (int b = 0; b < Bits; ++b) {
        const uint8_t v = (micros >> (Bits - 1 - b)) & 1 ? 235 : 16;
        for (int row = 0; row < block; ++row)
            for (int col = 0; col < block; ++col)
                y[row * stride + b * block + col] = v;
    }
}

// Reads the middle of each block: codec noise at the edges does not matter.
inline int64_t read(const uint8_t* y, int stride)
{
    int64_t micros = 0;
    for (int b = 0; b < Bits; ++b) {
        const uint8_t v = y[(Block / 2) * stride + b * Block + Block / 2];
        micros = (micros << 1) | (v > 125 ? 1 : 0);
    }
    return micros;
}

}  // namespace ClockBlocks
