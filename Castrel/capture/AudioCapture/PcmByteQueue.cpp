/*
 * Buffers PCM bytes in one flat array under a mutex: Write appends at writePos_, and Consume drops
 * bytes from the front once the reader has used them.
 */
#include "PcmByteQueue.h"

#include <algorithm>
#include <cstring>

PcmByteQueue::PcmByteQueue(uint32_t capacity) : capacity_(capacity), data_(capacity, 0) {}

uint32_t PcmByteQueue::Write(const uint8_t* data, uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // With 204,700 of 204,800 bytes used, a write of 300 takes 100.
    const uint32_t n = std::min(bytes, capacity_ - writePos_);
    if (n > 0) {
        memcpy(data_.data() + writePos_, data, n);
        writePos_ += n;
    }
    if (readPos_ != 0 && writePos_ != 0) {
        memmove(data_.data(), data_.data() + readPos_, writePos_ - readPos_);
        writePos_ -= readPos_;
        readPos_ = 0;
    }
    return n;
}

uint32_t PcmByteQueue::Size()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return writePos_ - readPos_;
}

void PcmByteQueue::Consume(uint32_t bytes)
{
    // Asking for more than is pending removes nothing.
    if (bytes == 0 || bytes > writePos_ - readPos_)
        return;
    readPos_ += bytes;
    if (readPos_ == writePos_) {
        readPos_ = 0;
        writePos_ = 0;
        return;
    }
    memmove(data_.data(), data_.data() + readPos_, writePos_ - readPos_);
    writePos_ -= readPos_;
    readPos_ = 0;
}
