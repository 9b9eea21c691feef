#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace castreltest {

class XvfbServer;

// A known moving picture on a whole screen: four coloured quadrants and a
// dark square that steps kStep pixels to the right every frame along a band
// of the top half, wrapping at the right edge. Painted from its own thread
// at `fps` until destroyed; the square is drawn before its old trail is
// erased, so a capture never catches the screen without it.
class MovingPattern
{
public:
    static constexpr int kStep = 8;
    static constexpr int kSquare = 64;
    static constexpr uint32_t kSquareRgb = 0x101010;

    MovingPattern(XvfbServer& x, int width, int height, int fps = 25);
    ~MovingPattern();
    MovingPattern(const MovingPattern&) = delete;
    MovingPattern& operator=(const MovingPattern&) = delete;

    // Colour of quadrant 0..3 (left to right, top to bottom), 0xRRGGBB.
    static uint32_t quadrantRgb(int quadrant);
    // Top edge of the square's band and the positions its left edge takes.
    int bandTop() const { return height_ / 2 - 2 * kSquare; }
    int span() const { return (width_ - kSquare) / kStep * kStep; }
    // Left edge of the square in an rgb24 picture of the screen's size, or -1.
    int squareIn(const uint8_t* rgb) const;
    // Steps from position `from` to `to` moving right, wrapping at span().
    int stepsBetween(int from, int to) const;

private:
    void run(int fps);
    void fillBackground(int x, int y, int w, int h);

    XvfbServer& x_;
    const int width_, height_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace castreltest
