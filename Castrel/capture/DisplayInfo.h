// Linux layer: the monitors are the active RandR 1.5 monitors of the X screen
// on $DISPLAY, in the server's order (in place of the Direct3D 9 adapter list).
#pragma once

#include <cstdint>
#include <vector>

struct DisplayInfo
{
    int64_t luidLowPart = 0;   // X has no adapter LUID: the monitor's name atom
    int64_t luidHighPart = 0;  // the X screen number
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The monitor list; empty when no X server answers.
std::vector<DisplayInfo> EnumDisplays();

// Width and height of monitor `display` in a fresh list; 0 × 0 when absent.
void MonitorSize(int display, int& width, int& height);
