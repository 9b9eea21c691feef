#include "LatestFrame.h"

#include <cstring>

void LatestFrame::Swap(std::vector<uint8_t>& bgra, int width, int height)
{
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.swap(bgra);
    size_ = size_t(width) * height * 4;
    width_ = width;
    height_ = height;
}

void LatestFrame::Fill(int width, int height, const std::function<bool(uint8_t*)>& fill)
{
    const size_t bytes = size_t(width) * height * 4;
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes_.size() < bytes)
        bytes_.assign(bytes, 0);
    if (!fill(bytes_.data()))
        return;
    size_ = bytes;
    width_ = width;
    height_ = height;
}

bool LatestFrame::CopyTo(uint8_t* buffer, size_t capacity, int& width, int& height) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    width = size_ ? width_ : 0;
    height = size_ ? height_ : 0;
    if (!size_ || !buffer || capacity < size_)
        return false;
    memcpy(buffer, bytes_.data(), size_);
    return true;
}

void LatestFrame::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.clear();
    size_ = 0;
    width_ = 0;
    height_ = 0;
}

int LatestFrame::Width() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return width_;
}

int LatestFrame::Height() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return height_;
}
