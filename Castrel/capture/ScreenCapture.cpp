/*
 * Holds a capturer's choice of monitor and frame rate, so that Restart can reopen with the same
 * values.
 */
#include "ScreenCapture.h"

#include "DisplayInfo.h"

bool ScreenCapture::SelectMonitor(int display, int fps)
{
    const std::vector<DisplayInfo> displays = EnumDisplays();
    // Fails before any member changes, so the earlier choice stays.
    if (display < 0 || size_t(display) >= displays.size())
        return false;
    fps_ = fps > 0 ? fps : 25;
    display_ = display;
    monitor_ = displays[size_t(display)];
    return true;
}

bool ScreenCapture::Restart()
{
    Close();
    return Init(display_, fps_);
}

void ScreenCapture::GetMonitorSize(int& width, int& height)
{
    MonitorSize(display_, width, height);
}
