#pragma once
// Judges the picture sizes of an encoded stream against its configured rate.
#include <cstdint>
#include <string>
#include <vector>

namespace castreltest {

// Pictures first..last-1 of a stream at fps, sizes in bytes, coded at kbps
// with a rate-control buffer of bufferBits. Every second of them stays within
// what the buffer allows (the rate plus one buffer), and together they use
// the rate: within 5 % of it, so that a scene that asks for more gets the
// picture the rate pays for (not judged when !average: a second or so is too
// short for a mean). Empty when they do, else what failed.
std::string judgeRate(const std::vector<int>& bytes, size_t first, size_t last, int fps, int kbps, int64_t bufferBits,
                      bool average = true);

}  // namespace castreltest
