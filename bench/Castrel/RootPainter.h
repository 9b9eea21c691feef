#pragma once
// Black and white rectangles on the root window of DISPLAY, for the
// benchmarks' painters.
#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

class RootPainter
{
public:
    RootPainter()
        : c_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(c_))
            return;
        s_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        black_ = xcb_generate_id(c_);
        white_ = xcb_generate_id(c_);
        uint32_t v = s_->black_pixel;
        xcb_create_gc(c_, black_, s_->root, XCB_GC_FOREGROUND, &v);
        v = s_->white_pixel;
        xcb_create_gc(c_, white_, s_->root, XCB_GC_FOREGROUND, &v);
    }
    ~RootPainter() { xcb_disconnect(c_); }
    RootPainter(const RootPainter&) = delete;
    RootPainter& operator=(const RootPainter&) = delete;

    bool ok() const { return s_ != nullptr; }
    int width() const { return s_->width_in_pixels; }
    int height() const { return s_->height_in_pixels; }
    void fill(int x, int y, int w, int h, bool white)
    {
        const xcb_rectangle_t r{int16_t(x), int16_t(y), uint16_t(w), uint16_t(h)};
        xcb_poly_fill_rectangle(c_, s_->root, white ? white_ : black_, 1, &r);
    }
    void fill(const std::vector<xcb_rectangle_t>& rects, bool white)
    {
        if (!rects.empty())
            xcb_poly_fill_rectangle(c_, s_->root, white ? white_ : black_, uint32_t(rects.size()), rects.data());
    }
    // 32-bit pixels (0x00RRGGBB) of a w x h area at x, y, in requests of at
    // most 32 rows (under the core protocol's 256 KB request limit at 1920
    // wide).
    void put(int x, int y, int w, int h, const uint32_t* pixels)
    {
        for (int row = 0; row < h; row += 32) {
            const int rows = h - row < 32 ? h - row : 32;
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, s_->root, black_, uint16_t(w), uint16_t(rows), int16_t(x),
                          int16_t(y + row), 0, s_->root_depth, uint32_t(w) * uint32_t(rows) * 4,
                          reinterpret_cast<const uint8_t*>(pixels + size_t(row) * size_t(w)));
        }
    }
    // A round trip: what was drawn has reached the server.
    void sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

private:
    xcb_connection_t* c_;
    xcb_screen_t* s_ = nullptr;
    xcb_gcontext_t black_ = 0, white_ = 0;
};
