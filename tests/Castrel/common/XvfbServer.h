#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>

struct xcb_connection_t;

namespace castreltest {

// An Xvfb of the test's own on a display number it picks itself (-displayfd),
// started with -noreset so monitors set by xrandr stay when xrandr leaves.
// Holds one connection for painting, pointer and cursor changes.
class XvfbServer
{
public:
    // `screen` like "1920x1080x24"; `extraArgs` such as {"-extension", "MIT-SHM"}.
    explicit XvfbServer(const QString& screen, const QStringList& extraArgs = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool isRunning() const { return conn_ != nullptr; }
    QString display() const { return display_; }  // ":N"
    int depth() const { return depth_; }

    // Fills a rectangle of the root window with an RGB colour (0xRRGGBB).
    void fill(int x, int y, int w, int h, uint32_t rgb);
    void warpPointer(int x, int y);
    // The root window's pointer: an opaque white square of `size` pixels with
    // its hot spot at the top-left corner, or (size 0) an invisible one.
    void setCursor(int size);
    // Runs xrandr on this display; true when it exits with 0.
    bool xrandr(const QStringList& args);
    // Waits until every request sent so far has been handled by the server.
    void sync();

private:
    uint32_t pixelOf(uint32_t rgb) const;

    QProcess process_;
    QString display_;
    xcb_connection_t* conn_ = nullptr;
    uint32_t root_ = 0;
    int depth_ = 0;
    uint32_t redMask_ = 0, greenMask_ = 0, blueMask_ = 0;
};

}  // namespace castreltest
