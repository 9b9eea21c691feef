#include "LatestFrame.h"

#include <cstring>

LatestFrame::View& LatestFrame::View::operator=(View&& other) noexcept
{
    if (this != &other) {
        reset();
        mutex_ = std::move(other.mutex_);
        bytes_ = std::move(other.bytes_);
        width_ = other.width_;
        height_ = other.height_;
    }
    return *this;
}

LatestFrame::View::~View()
{
    reset();
}

void LatestFrame::View::reset()
{
    if (mutex_) {
        std::lock_guard<std::mutex> lock(*mutex_);
        bytes_.reset();
    }
    mutex_.reset();
    width_ = 0;
    height_ = 0;
}

LatestFrame::LatestFrame()
    : mutex_(std::make_shared<std::mutex>()), bytes_(std::make_shared<std::vector<uint8_t>>())
{
}

std::vector<uint8_t>& LatestFrame::WritableLocked()
{
    // A view still reading the picture keeps it; the next one goes into the
    // spare buffer, or a new one while the spare is lent too. Views let go
    // under the mutex, so a count of one here means nobody reads it.
    if (bytes_.use_count() > 1) {
        if (spare_ && spare_.use_count() == 1) {
            std::swap(bytes_, spare_);
        } else {
            spare_ = bytes_;
            bytes_ = std::make_shared<std::vector<uint8_t>>();
        }
    }
    return *bytes_;
}

void LatestFrame::Swap(std::vector<uint8_t>& bgra, int width, int height)
{
    std::lock_guard<std::mutex> lock(*mutex_);
    // The caller gets back a buffer nobody reads for its next picture.
    WritableLocked().swap(bgra);
    size_ = size_t(width) * height * 4;
    width_ = width;
    height_ = height;
}

void LatestFrame::Fill(int width, int height, const std::function<bool(uint8_t*)>& fill)
{
    const size_t bytes = size_t(width) * height * 4;
    std::lock_guard<std::mutex> lock(*mutex_);
    const std::vector<uint8_t>* before = bytes_.get();
    std::vector<uint8_t>& target = WritableLocked();
    if (target.size() < bytes)
        target.assign(bytes, 0);
    if (!fill(target.data())) {
        // The last picture stays the one handed out (it went to the spare
        // when the fill was given another buffer).
        if (bytes_.get() != before)
            std::swap(bytes_, spare_);
        return;
    }
    size_ = bytes;
    width_ = width;
    height_ = height;
}

bool LatestFrame::CopyTo(uint8_t* buffer, size_t capacity, int& width, int& height) const
{
    std::lock_guard<std::mutex> lock(*mutex_);
    width = size_ ? width_ : 0;
    height = size_ ? height_ : 0;
    if (!size_ || !buffer || capacity < size_)
        return false;
    memcpy(buffer, bytes_->data(), size_);
    return true;
}

bool LatestFrame::Share(View& view) const
{
    view.reset();
    std::lock_guard<std::mutex> lock(*mutex_);
    if (!size_)
        return false;
    view.mutex_ = mutex_;
    view.bytes_ = bytes_;
    view.width_ = width_;
    view.height_ = height_;
    return true;
}

void LatestFrame::Clear()
{
    std::lock_guard<std::mutex> lock(*mutex_);
    spare_.reset();
    if (bytes_.use_count() > 1)
        bytes_ = std::make_shared<std::vector<uint8_t>>();
    else
        bytes_->clear();
    size_ = 0;
    width_ = 0;
    height_ = 0;
}

int LatestFrame::Width() const
{
    std::lock_guard<std::mutex> lock(*mutex_);
    return width_;
}

int LatestFrame::Height() const
{
    std::lock_guard<std::mutex> lock(*mutex_);
    return height_;
}
