// The picture on the X11 root window, taken before the saver's window is
// mapped: what the desktop showed.
#pragma once

#include <optional>

#include "platform/host/surface.h"

namespace host {

// The area `r` of the root window in root coordinates, or nothing when
// there is no X11 display or it cannot be read.
std::optional<platform::Surface> CaptureRoot(const platform::Rect& r);
// Where the pointer is, in root coordinates.
std::optional<std::pair<int, int>> QueryPointer();

}  // namespace host
