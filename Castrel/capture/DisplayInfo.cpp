/*
 * Lists the monitors of the default X screen over a connection opened and closed within the call,
 * so each result is a snapshot and nothing is cached. MonitorSize fetches such a list anew and
 * derives the size from one entry's edges.
 */
#include "DisplayInfo.h"

#include <cstdlib>

#include <xcb/randr.h>
#include <xcb/xcb.h>

std::vector<DisplayInfo> EnumDisplays()
{
    std::vector<DisplayInfo> displays;
    int screenNumber = 0;
    xcb_connection_t* conn = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(conn)) {
        // Even a failed connection is an object that has to be disconnected.
        xcb_disconnect(conn);
        return displays;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // Advances to the screen that xcb_connect picked from the display name.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    const xcb_screen_t* screen = it.data;

    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(conn, &xcb_randr_id);
    xcb_randr_get_monitors_reply_t* monitors = nullptr;
    if (randr && randr->present) {
        xcb_randr_query_version_reply_t* version = xcb_randr_query_version_reply(
            conn, xcb_randr_query_version(conn, 1, 5), nullptr);
        // The monitor request exists from RandR 1.5 on: 1.4 is turned down, while 2.0 passes on
        // its major number alone.
        const bool hasMonitors =
            version && (version->major_version > 1 || version->minor_version >= 5);
        free(version);
        if (hasMonitors)
            monitors = xcb_randr_get_monitors_reply(
                conn, xcb_randr_get_monitors(conn, screen->root, 1), nullptr);
    }
    if (monitors) {
        xcb_randr_monitor_info_iterator_t m = xcb_randr_get_monitors_monitors_iterator(monitors);
        for (; m.rem; xcb_randr_monitor_info_next(&m)) {
            DisplayInfo info;
            info.luidLowPart = m.data->name;
            info.luidHighPart = screenNumber;
            info.left = m.data->x;
            info.top = m.data->y;
            // Right and bottom are exclusive: x = 1920 with width 1280 gives right = 3200, and
            // right - left is 1280 again.
            info.right = m.data->x + m.data->width;
            info.bottom = m.data->y + m.data->height;
            displays.push_back(info);
        }
        free(monitors);
    }
    // Without RandR monitors the whole screen is the one monitor.
    if (displays.empty() && screen) {
        // left, top and the name atom keep their default of 0.
        DisplayInfo info;
        info.luidHighPart = screenNumber;
        info.right = screen->width_in_pixels;
        info.bottom = screen->height_in_pixels;
        displays.push_back(info);
    }
    xcb_disconnect(conn);
    return displays;
}

void MonitorSize(int display, int& width, int& height)
{
    width = 0;
    height = 0;
    const std::vector<DisplayInfo> displays = EnumDisplays();
    if (display < 0 || size_t(display) >= displays.size())
        return;
    const DisplayInfo& d = displays[size_t(display)];
    width = d.right - d.left;
    height = d.bottom - d.top;
}
