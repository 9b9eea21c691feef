#pragma once

#include <memory>

struct AVFrame;
struct SwsContext;

namespace ffmpeg {

using AVFramePtr = std::shared_ptr<AVFrame>;

// Converts pictures to one output size and pixel format with FFmpeg's scaler.
class VideoConverter
{
public:
    VideoConverter() = default;
    VideoConverter(const VideoConverter&) = delete;
    VideoConverter& operator=(const VideoConverter&) = delete;
    virtual ~VideoConverter();

    bool Init(int inWidth, int inHeight, int inFormat, int outWidth, int outHeight, int outFormat,
              int flags);
    // Scales `input` into `output`'s frame, or a new one placed there when that
    // one does not fit or is shared; rows written or -1.
    int Convert(const AVFramePtr& input, AVFramePtr& output);

private:
    SwsContext* swsContext_ = nullptr;
    int outWidth_ = 0;
    int outHeight_ = 0;
    int outFormat_ = -1;
};

// A frame of the given size and format with 32-byte aligned buffers, or null.
AVFramePtr NewVideoFrame(int width, int height, int format);

}  // namespace ffmpeg
