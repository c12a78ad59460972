// What the desktop shows and says, read from the X server (before the
// saver's window is mapped, where it matters). Xlib stays in the hosts.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <vector>

#include "contract/host.h"

namespace host {

// A capture lands in `into` when given (a window's pixels, as large as the
// capture): the surface then draws there. Without it the surface owns its
// pixels.

// An XImage of a true-colour visual as a surface; nothing for other visuals.
std::optional<platform::Surface> SurfaceFromImage(XImage* img, platform::Framebuffer into = {});
// The area `r` of a window or pixmap.
std::optional<platform::Surface> CaptureDrawable(Display* dpy, Drawable d, const platform::Rect& r, platform::Framebuffer into = {});

// The area `r` of the root window in root coordinates, or nothing when
// there is no X11 display or it cannot be read.
std::optional<platform::Surface> CaptureRoot(const platform::Rect& r, platform::Framebuffer into = {});
// The desktop's X resources (RESOURCE_MANAGER, then SCREEN_RESOURCES of
// the screen DISPLAY names), empty when there are none.
std::string DesktopResources();
// The X screen that DISPLAY names, the one every X program uses: how many
// screens the display has, and this one's size and monitors (XRandR's, in
// its root window's coordinates; none where the server tells of none).
// Nothing when there is no X11 display.
struct XScreenLayout {
    int screens = 0;
    platform::Rect whole;
    std::vector<platform::Rect> monitors;
};
std::optional<XScreenLayout> DefaultScreenLayout();
// Where the pointer is, in root coordinates.
std::optional<std::pair<int, int>> QueryPointer();

}  // namespace host
