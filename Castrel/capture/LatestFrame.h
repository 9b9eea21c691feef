#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// The newest BGRA picture of a capturer, written by its grabbing thread and
// copied out by other threads, under one mutex.
class LatestFrame
{
public:
    // Takes `bgra` (width × height × 4 bytes) by swapping buffers with it.
    void Swap(std::vector<uint8_t>& bgra, int width, int height);
    // Lets `fill` write width × height × 4 bytes in place; kept when it succeeds.
    void Fill(int width, int height, const std::function<bool(uint8_t*)>& fill);
    // Copies the picture when `buffer` holds `capacity` bytes and reports its
    // size (0 × 0 when there is none); a picture that does not fit is refused.
    bool CopyTo(uint8_t* buffer, size_t capacity, int& width, int& height) const;
    void Clear();
    int Width() const;
    int Height() const;

private:
    mutable std::mutex mutex_;
    std::vector<uint8_t> bytes_;
    size_t size_ = 0;  // 0 before the first picture
    int width_ = 0;
    int height_ = 0;
};
