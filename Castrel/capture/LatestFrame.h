#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The newest BGRA picture of a capturer, written by its grabbing thread and
// read by other threads, under one mutex: copied out (CopyTo), or lent in
// place (Share) to a reader that converts it right away, so the grab is the
// only copy between the screen and the encoder.
class LatestFrame
{
public:
    // The picture as it was when shared: it stays as it is while the view
    // lives (the capturer writes the next one elsewhere). Empty (no data)
    // when there was none. Any thread; may outlive the LatestFrame.
    class View
    {
    public:
        View() = default;
        View(View&& other) noexcept = default;
        View& operator=(View&& other) noexcept;
        ~View();
        const uint8_t* data() const { return bytes_ ? bytes_->data() : nullptr; }
        int width() const { return width_; }
        int height() const { return height_; }
        void reset();

    private:
        friend class LatestFrame;
        std::shared_ptr<std::mutex> mutex_;
        std::shared_ptr<const std::vector<uint8_t>> bytes_;
        int width_ = 0;
        int height_ = 0;
    };

    LatestFrame();

    // Takes `bgra` (width × height × 4 bytes) by swapping buffers with it.
    void Swap(std::vector<uint8_t>& bgra, int width, int height);
    // Lets `fill` write width × height × 4 bytes in place; kept when it succeeds.
    void Fill(int width, int height, const std::function<bool(uint8_t*)>& fill);
    // Copies the picture when `buffer` holds `capacity` bytes and reports its
    // size (0 × 0 when there is none); a picture that does not fit is refused.
    bool CopyTo(uint8_t* buffer, size_t capacity, int& width, int& height) const;
    // Lends the picture without copying it; false (and an empty view) when
    // there is none.
    bool Share(View& view) const;
    void Clear();
    int Width() const;
    int Height() const;

private:
    // A buffer that no view holds, for the next picture to be written in.
    std::vector<uint8_t>& WritableLocked();

    // Shared with the views: a view lets go of its picture under it, so the
    // writer knows for sure whether a buffer is still read.
    std::shared_ptr<std::mutex> mutex_;
    std::shared_ptr<std::vector<uint8_t>> bytes_;
    // The picture before, kept when it was lent, written again once free:
    // a reader that keeps a view over a grab costs no new buffer.
    std::shared_ptr<std::vector<uint8_t>> spare_;
    size_t size_ = 0;  // 0 before the first picture
    int width_ = 0;
    int height_ = 0;
};
