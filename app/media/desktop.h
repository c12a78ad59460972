// The desktop picture the screen shows at start.
#pragma once

#include "contract/surface.h"

namespace app {

// A picture of our own, drawn for any size: a mountain lake at dusk.
platform::Surface BuiltInDesktop(int width, int height);
// Puts `picture` at the top left of `screen`; the rest of the screen is black.
void PlaceDesktop(platform::Surface& screen, const platform::Surface& picture);

}  // namespace app
