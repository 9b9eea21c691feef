/*
 * Checks coded picture sizes in two passes: first each run of fps consecutive pictures against the
 * rate plus one buffer, then the mean of the whole range. The first limit broken ends the check
 * with its message.
 */
#include "RateJudge.h"

#include <cstdio>

namespace castreltest {

std::string judgeRate(const std::vector<int>& bytes, size_t first, size_t last, int fps, int kbps, int64_t bufferBits,
                      bool average)
{
    char why[160];
    // A range shorter than one second is reported as a failure instead of passing unjudged.
    if (last > bytes.size() || first + size_t(fps) > last) {
        snprintf(why, sizeof(why), "pictures %zu-%zu asked of %zu", first, last, bytes.size());
        return why;
    }
    const int64_t perSecond = int64_t(kbps) * 1000;
    // The window moves by one picture, so a burst across a second's border is caught too. At 4000
    // kbit/s with a buffer of 2000000 bits, a window may hold 6000000 bits.
    for (size_t from = first; from + size_t(fps) <= last; ++from) {
        int64_t bits = 0;
        for (size_t i = from; i < from + size_t(fps); ++i)
            bits += int64_t(bytes[i]) * 8;
        if (bits > perSecond + bufferBits) {
            snprintf(why, sizeof(why), "pictures %zu-%zu: %lld kbit, more than %d kbit/s and a %lld kbit buffer",
                     from, from + size_t(fps) - 1, static_cast<long long>(bits / 1000), kbps,
                     static_cast<long long>(bufferBits / 1000));
            return why;
        }
    }
    if (!average)
        return std::string();
    int64_t bits = 0;
    for (size_t i = first; i < last; ++i)
        bits += int64_t(bytes[i]) * 8;
    // For example, 8000000 bits in 50 pictures at 25 fps make 4000 kbit/s.
    const double sent = double(bits) * fps / double(last - first) / 1000.0;
    if (sent < kbps * 0.95 || sent > kbps * 1.05) {
        snprintf(why, sizeof(why), "pictures %zu-%zu: %.0f kbit/s sent, configured %d kbit/s", first, last - 1, sent,
                 kbps);
        return why;
    }
    return std::string();
}

}  // namespace castreltest
