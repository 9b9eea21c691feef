#include "ScreenCapture.h"

#include "DisplayInfo.h"

bool ScreenCapture::Restart()
{
    Close();
    return Init(display_, fps_);
}

void ScreenCapture::GetMonitorSize(int& width, int& height)
{
    MonitorSize(display_, width, height);
}
