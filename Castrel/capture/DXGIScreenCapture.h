// Linux layer: MIT-SHM capture of the monitor rectangle on the X root window
// (xcb-shm), with the XFixes pointer image drawn in (in place of DXGI).
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "DisplayInfo.h"
#include "LatestFrame.h"
#include "PixelRows.h"
#include "ScreenCapture.h"

class DXGIScreenCapture : public ScreenCapture
{
public:
    DXGIScreenCapture() = default;
    ~DXGIScreenCapture() override;

    bool Init(int display, int fps) override;
    bool Close() override;
    bool CaptureFrame(uint8_t* buffer, size_t capacity, int& width, int& height) override;
    bool ShareFrame(LatestFrame::View& view) override;
    int GetWidth() override { return width_; }
    int GetHeight() override { return height_; }
    bool IsStarted() override { return started_; }

    // One grab now on the calling thread, as the capture thread does at its
    // pace (benchmarks).
    bool GrabFrame();
    bool GrabNow() override { return GrabFrame(); }

private:
    bool OpenConnection();
    void ReleaseConnection();
    bool AcquireFrame();
    void DrawCursor(uint8_t* bgra);
    void CaptureLoop();

    bool initialized_ = false;
    std::atomic<bool> started_{false};
    std::thread thread_;
    LatestFrame frame_;
    std::mutex grabMutex_;          // one grab at a time: the thread's or a reader's
    std::vector<uint8_t> scratch_;  // the picture being built, under grabMutex_

    int width_ = 0;
    int height_ = 0;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    PixelLayout layout_;
    bool hasXFixes_ = false;
    xcb_shm_seg_t segment_ = 0;
    uint8_t* shmData_ = nullptr;
    size_t shmSize_ = 0;
};
