/*
 * Opens a short-lived X connection and asks whether a window owns the default screen's compositing
 * selection.
 */
#include "CompositingManager.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace CompositingManager {

bool isRunning()
{
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    if (!connection || xcb_connection_has_error(connection)) {
        // xcb_connect() returns an object even when it fails, and that object still has to be
        // freed.
        if (connection)
            xcb_disconnect(connection);
        return false;
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    // The 1 means only if it exists: a name that was never interned gives XCB_ATOM_NONE, and no
    // owner is asked for.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    bool owned = false;
    if (atom && atom->atom != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
    }
    std::free(atom);
    xcb_disconnect(connection);
    return owned;
}

} // namespace CompositingManager
