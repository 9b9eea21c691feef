#pragma once

#include <chrono>
#include <cstdint>

namespace xop {

// A steady-clock stopwatch; belongs to the one thread that uses it.
class Timestamp
{
public:
    Timestamp() : begin_(std::chrono::steady_clock::now()) {}

    void Reset() { begin_ = std::chrono::steady_clock::now(); }

    int64_t Elapsed() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - begin_)
            .count();
    }

    // Steady-clock milliseconds, the time base of the timer queue.
    static int64_t NowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    std::chrono::steady_clock::time_point begin_;
};

}  // namespace xop
