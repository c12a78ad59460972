#include "host/sdl/displays.h"

#include <algorithm>

namespace host {

platform::Rect UnionOfDisplays(std::span<const platform::Rect> displays) {
    if (displays.empty()) return {};
    platform::Rect u = displays.front();
    for (const platform::Rect& d : displays) {
        u.left = std::min(u.left, d.left);
        u.top = std::min(u.top, d.top);
        u.right = std::max(u.right, d.right);
        u.bottom = std::max(u.bottom, d.bottom);
    }
    return u;
}

}  // namespace host
