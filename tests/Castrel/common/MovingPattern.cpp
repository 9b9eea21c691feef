/*
 * Paints a moving test picture on an X screen and finds its square again in captured pictures. The
 * constructor paints the first frame before it starts the thread, so from then on that thread does
 * the drawing; the destructor sets the stop flag and joins it.
 */
#include "MovingPattern.h"

#include "XvfbServer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace castreltest {

MovingPattern::MovingPattern(XvfbServer& x, int width, int height, int fps)
    : x_(x), width_(width), height_(height)
{
    fillBackground(0, 0, width_, height_);
    x_.fill(0, bandTop(), kSquare, kSquare, kSquareRgb);
    thread_ = std::thread(&MovingPattern::run, this, std::max(1, fps));
}

MovingPattern::~MovingPattern()
{
    stop_ = true;
    thread_.join();
}

uint32_t MovingPattern::quadrantRgb(int quadrant)
{
    static const uint32_t colours[4] = {0xDC2828, 0x28C828, 0x2828DC, 0xF0F0F0};
    return colours[quadrant & 3];
}

// Repaints the quadrants' colours inside a rectangle.
void MovingPattern::fillBackground(int x, int y, int w, int h)
{
    for (int q = 0; q < 4; ++q) {
        const int qx = (q % 2) * width_ / 2, qy = (q / 2) * height_ / 2;
        const int left = std::max(x, qx), top = std::max(y, qy);
        const int right = std::min(x + w, qx + width_ / 2), bottom = std::min(y + h, qy + height_ / 2);
        if (right > left && bottom > top)
            x_.fill(left, top, right - left, bottom - top, quadrantRgb(q));
    }
}

void MovingPattern::run(int fps)
{
    const auto period = std::chrono::microseconds(1000000 / fps);
    auto next = std::chrono::steady_clock::now();
    int at = 0;
    while (!stop_) {
        // Advancing a fixed deadline keeps painting time from adding up as drift.
        next += period;
        std::this_thread::sleep_until(next);
        // With a width of 640, span() is 576, so the step after 568 lands on 0.
        const int to = (at + kStep) % span();
        x_.fill(to, bandTop(), kSquare, kSquare, kSquareRgb);
        if (to > at)
            fillBackground(at, bandTop(), to - at, kSquare);  // the trail it left
        else
            fillBackground(at, bandTop(), kSquare, kSquare);  // wrapped: no overlap
        at = to;
    }
}

int MovingPattern::squareIn(const uint8_t* rgb) const
{
    const int row = bandTop() + kSquare / 2;
    for (int x = 0; x + kSquare / 2 < width_; ++x) {
        // Its left edge: half a square of dark pixels from here on.
        bool dark = true;
        // Eight samples cover 32 pixels. The limit of 70 lies above the square's 16, while every
        // quadrant colour has at least one channel of 200 or more.
        for (int i = 0; dark && i < kSquare / 2; i += 4) {
            const uint8_t* p = rgb + (size_t(row) * width_ + x + i) * 3;
            dark = p[0] < 70 && p[1] < 70 && p[2] < 70;
        }
        if (dark)
            return x;
    }
    return -1;
}

int MovingPattern::stepsBetween(int from, int to) const
{
    // The second modulo makes a wrapped distance positive: from 568 to 0 with a span of 576 gives
    // 8, one step. Adding half a step below rounds an edge found a few pixels off to the nearest
    // step.
    const int d = ((to - from) % span() + span()) % span();
    return (d + kStep / 2) / kStep;
}

}  // namespace castreltest
