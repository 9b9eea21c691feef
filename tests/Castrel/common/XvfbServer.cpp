/*
 * Starts a private X server as a child process, learns its display number from its standard output
 * and opens one XCB connection to it. The constructor reports no failure directly: conn_ stays
 * null, and the drawing, pointer and cursor methods then return without doing anything. Those
 * methods queue requests on the shared connection and finish with sync(), so their effect is in
 * place when they return. Colours pass through the channel masks read from the root visual at
 * startup.
 */
#include "XvfbServer.h"

#include "CastrelTestUtil.h"

#include <QDeadlineTimer>

#include <cstdlib>

#include <xcb/xcb.h>

namespace castreltest {

namespace {
// Scales an 8-bit channel to the width of its mask, rounding to nearest, and shifts it into
// position. With mask 0xf800, shift is 11 and max 31, so 128 gives (3968 + 127) / 255 = 16, placed
// as 0x8000. The mask's bits must be contiguous.
uint32_t Place(uint32_t value8, uint32_t mask)
{
    // An empty mask has no lowest set bit, so the loop below would shift past the width of the
    // type.
    if (!mask)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1u))
        ++shift;
    const uint32_t max = mask >> shift;
    return ((value8 * max + 127) / 255) << shift;
}
}  // namespace

XvfbServer::XvfbServer(const QString& screen, const QStringList& extraArgs)
{
    QStringList args{"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", screen};
    args += extraArgs;
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start("Xvfb", args);
    if (!process_.waitForStarted(10000))
        return;
    QDeadlineTimer deadline(20000);
    QByteArray out;
    // The number can arrive in pieces; only the newline shows it is complete. A server that exits
    // early ends the wait before the deadline.
    while (!out.contains('\n') && !deadline.hasExpired()
           && process_.state() == QProcess::Running) {
        process_.waitForReadyRead(int(deadline.remainingTime()));
        out += process_.readAllStandardOutput();
    }
    if (!out.contains('\n'))
        return;
    display_ = ":" + QString::fromLatin1(out.trimmed());
    int screenNumber = 0;
    conn_ = xcb_connect(display_.toLatin1().constData(), &screenNumber);
    // xcb_connect returns an object even on failure, and that too has to be released with
    // xcb_disconnect.
    if (xcb_connection_has_error(conn_)) {
        xcb_disconnect(conn_);
        conn_ = nullptr;
        return;
    }
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
    root_ = s->root;
    depth_ = s->root_depth;
    // The screen names its root visual only by id; the masks have to be looked up in the visuals
    // listed per depth.
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(s); d.rem; xcb_depth_next(&d))
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem;
             xcb_visualtype_next(&v))
            if (v.data->visual_id == s->root_visual) {
                redMask_ = v.data->red_mask;
                greenMask_ = v.data->green_mask;
                blueMask_ = v.data->blue_mask;
            }
}

XvfbServer::~XvfbServer()
{
    if (conn_)
        xcb_disconnect(conn_);
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

uint32_t XvfbServer::pixelOf(uint32_t rgb) const
{
    return Place((rgb >> 16) & 0xff, redMask_) | Place((rgb >> 8) & 0xff, greenMask_)
           | Place(rgb & 0xff, blueMask_);
}

void XvfbServer::sync()
{
    // The server answers a client's requests in order, so this reply proves the earlier ones were
    // processed. The caller owns the reply, hence free.
    if (conn_)
        free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

void XvfbServer::fill(int x, int y, int w, int h, uint32_t rgb)
{
    if (!conn_)
        return;
    const xcb_gcontext_t gc = xcb_generate_id(conn_);
    // Values must follow the order of the mask bits, foreground first; 0 is clip-by-children,
    // which keeps child windows unpainted.
    const uint32_t values[] = {pixelOf(rgb), 0};
    xcb_create_gc(conn_, gc, root_, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE, values);
    const xcb_rectangle_t rect{int16_t(x), int16_t(y), uint16_t(w), uint16_t(h)};
    xcb_poly_fill_rectangle(conn_, root_, gc, 1, &rect);
    xcb_free_gc(conn_, gc);
    sync();
}

void XvfbServer::warpPointer(int x, int y)
{
    if (!conn_)
        return;
    xcb_warp_pointer(conn_, XCB_NONE, root_, 0, 0, 0, 0, int16_t(x), int16_t(y));
    sync();
}

void XvfbServer::setCursor(int size)
{
    if (!conn_)
        return;
    // X rejects pixmaps of zero size, so an invisible cursor is one pixel with its mask cleared.
    const int side = size > 0 ? size : 1;
    const xcb_pixmap_t source = xcb_generate_id(conn_);
    const xcb_pixmap_t mask = xcb_generate_id(conn_);
    xcb_create_pixmap(conn_, 1, source, root_, uint16_t(side), uint16_t(side));
    xcb_create_pixmap(conn_, 1, mask, root_, uint16_t(side), uint16_t(side));
    const xcb_gcontext_t gc = xcb_generate_id(conn_);
    uint32_t on = 1;
    xcb_create_gc(conn_, gc, source, XCB_GC_FOREGROUND, &on);
    const xcb_rectangle_t all{0, 0, uint16_t(side), uint16_t(side)};
    xcb_poly_fill_rectangle(conn_, source, gc, 1, &all);
    uint32_t maskValue = size > 0 ? 1 : 0;
    xcb_change_gc(conn_, gc, XCB_GC_FOREGROUND, &maskValue);
    xcb_poly_fill_rectangle(conn_, mask, gc, 1, &all);
    xcb_free_gc(conn_, gc);
    const xcb_cursor_t cursor = xcb_generate_id(conn_);
    xcb_create_cursor(conn_, cursor, source, mask, 0xffff, 0xffff, 0xffff, 0, 0, 0, 0, 0);
    xcb_change_window_attributes(conn_, root_, XCB_CW_CURSOR, &cursor);
    // The window keeps the cursor alive after its id is freed.
    xcb_free_cursor(conn_, cursor);
    xcb_free_pixmap(conn_, source);
    xcb_free_pixmap(conn_, mask);
    sync();
}

bool XvfbServer::xrandr(const QStringList& args)
{
    return runProgram("xrandr", QStringList{"-display", display_} + args, nullptr, 30000) == 0;
}

}  // namespace castreltest
