#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

// Fixed-size byte queue of the mixed PCM. Pending bytes always start at the
// first byte between operations: consuming moves the rest to the front.
class PcmByteQueue
{
public:
    explicit PcmByteQueue(uint32_t capacity = 204800);

    // Appends what fits; the rest is dropped. Returns the bytes written.
    uint32_t Write(const uint8_t* data, uint32_t bytes);
    uint32_t Size();

    // Callers hold Mutex() for these two.
    const uint8_t* Front() const { return data_.data() + readPos_; }
    uint32_t SizeLocked() const { return writePos_ - readPos_; }
    void Consume(uint32_t bytes);

    std::mutex& Mutex() { return mutex_; }
    uint32_t Capacity() const { return capacity_; }

private:
    std::mutex mutex_;
    uint32_t capacity_;
    std::vector<uint8_t> data_;
    uint32_t readPos_ = 0;
    uint32_t writePos_ = 0;
};
