// Linux layer: FFmpeg's "x11grab" device on $DISPLAY (in place of "gdigrab"),
// the fallback when MIT-SHM capture is not available.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "DisplayInfo.h"
#include "LatestFrame.h"
#include "ScreenCapture.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class GDIScreenCapture : public ScreenCapture
{
public:
    GDIScreenCapture();
    ~GDIScreenCapture() override;

    bool Init(int display, int fps) override;
    bool Close() override;
    bool CaptureFrame(uint8_t* buffer, size_t capacity, int& width, int& height) override;
    bool ShareFrame(LatestFrame::View& view) override;
    int GetWidth() override;
    int GetHeight() override;
    bool IsStarted() override { return started_; }

    // Reads and decodes one packet now on the calling thread, as the decode
    // thread does at its pace; only while `paused` holds that thread back.
    bool GrabFrame();

    // How long opening the grabber or one read may take before it gives up.
    static constexpr std::chrono::milliseconds kOpenTimeout{5000};
    static constexpr std::chrono::milliseconds kReadTimeout{2000};

private:
    static int Interrupt(void* self);
    void SetDeadline(std::chrono::milliseconds fromNow);
    void CloseInput();
    void DecodeLoop();
    bool ReadOne(AVPacket* packet, AVFrame* frame);
    void StoreFrame(const AVFrame* frame);

    bool initialized_ = false;
    std::atomic<bool> started_{false};
    std::thread thread_;
    AVFormatContext* input_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    int videoIndex_ = -1;
    std::atomic<int64_t> deadline_{0};  // steady-clock ns
    SwsContext* sws_ = nullptr;  // decode thread only
    LatestFrame frame_;
};
