#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "DisplayInfo.h"
#include "LatestFrame.h"

// Keeps the newest BGRA picture (4 bytes a pixel, rows of width × 4 bytes) of
// one monitor, grabbed by a thread of its own, and hands out copies.
class ScreenCapture
{
public:
    virtual ~ScreenCapture() = default;

    virtual bool Init(int display, int fps) = 0;
    virtual bool Close() = 0;
    // Close, then Init with the stored display index and frame rate.
    virtual bool Restart();
    // The stored monitor's size in a fresh monitor list; 0 × 0 when it is gone.
    virtual void GetMonitorSize(int& width, int& height);
    // Copies the picture into `buffer` when it holds `capacity` bytes; a picture
    // that does not fit is refused (false) with its size still reported.
    virtual bool CaptureFrame(uint8_t* buffer, size_t capacity, int& width, int& height) = 0;
    // Lends the picture in place (no copy) to a reader that converts it right
    // away and lets go before its next grab; false when there is none.
    virtual bool ShareFrame(LatestFrame::View& view) = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual bool IsStarted() = 0;

    // One grab now, on the calling thread, into the picture CaptureFrame then
    // returns. False when nothing was grabbed (this capturer keeps its own
    // pace, or the grab failed and the last picture stays).
    virtual bool GrabNow() { return false; }

    // Set while nobody watches: the grabbing thread then skips its work.
    std::atomic<bool> paused{false};
    // Set while a reader grabs on its own clock (GrabNow before each
    // CaptureFrame): the grabbing thread then leaves the grabs to it, so a
    // picture is never older than the grab made for it.
    std::atomic<bool> grabOnDemand{false};

protected:
    // Takes monitor `display` of a fresh monitor list with its frame rate (25
    // for none); false when there is no such monitor.
    bool SelectMonitor(int display, int fps);

    int fps_ = 25;
    int display_ = 0;
    DisplayInfo monitor_;
};
