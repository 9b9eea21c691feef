/*
 * Passes items from producers to one consumer through a preallocated vector. Push and Pop each
 * move their own position, and the shared atomic count tells them which slots are filled.
 */
#pragma once

#include <atomic>
#include <utility>
#include <vector>

namespace xop {

// Fixed-capacity queue with one consumer; producers must be serialised by
// the caller. The count is atomic so either side may query it.
template <typename T>
class RingBuffer
{
public:
    explicit RingBuffer(int capacity = 60) : capacity_(capacity), buffer_(capacity) {}
    virtual ~RingBuffer() {}

    bool Push(const T& data) { return PushData(T(data)); }
    bool Push(T&& data) { return PushData(std::move(data)); }

    bool Pop(T& data)
    {
        if (num_datas_.load(std::memory_order_acquire) > 0) {
            data = std::move(buffer_[get_pos_]);
            // Resets the slot so that what the item held, such as a task's captures, is released
            // now and not at the next overwrite.
            buffer_[get_pos_] = T();
            Add(get_pos_);
            // Lowered last: until then a producer cannot take the slot for free.
            num_datas_.fetch_sub(1, std::memory_order_acq_rel);
            return true;
        }
        return false;
    }

    bool IsFull() const { return num_datas_.load() >= capacity_; }
    bool IsEmpty() const { return num_datas_.load() == 0; }
    int Size() const { return num_datas_.load(); }
    int Capacity() const { return capacity_; }

private:
    bool PushData(T&& data)
    {
        // When full, the item is not moved from, so the caller still has it.
        if (num_datas_.load(std::memory_order_acquire) < capacity_) {
            buffer_[put_pos_] = std::move(data);
            Add(put_pos_);
            // Raised last, which publishes the finished slot to the consumer.
            num_datas_.fetch_add(1, std::memory_order_acq_rel);
            return true;
        }
        return false;
    }

    void Add(int& pos) { pos = (pos + 1 == capacity_) ? 0 : pos + 1; }

    int capacity_ = 0;
    int put_pos_ = 0;
    int get_pos_ = 0;
    std::atomic<int> num_datas_{0};
    std::vector<T> buffer_;
};

}  // namespace xop
