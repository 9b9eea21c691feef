#pragma once

// The desktop's compositing manager, which blends translucent windows with
// what lies below them. Without one (X11 without a program owning the
// _NET_WM_CM_S<screen> selection) translucent pixels come out black.
namespace CompositingManager {

// Asks the display server now; false when it cannot be reached.
bool isRunning();

} // namespace CompositingManager
