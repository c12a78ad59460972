// The saver's screen on a desktop of several displays, and how large the
// platform's pixels are shown on a dense one.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "contract/surface.h"

namespace host {

platform::Rect UnionOfDisplays(std::span<const platform::Rect> displays);

// The Xft.dpi value of an X resource database string (what
// XResourceManagerString gives), if it sets one.
std::optional<double> XftDpiFrom(std::string_view resources);

// The whole number the platform's screen is shown enlarged by: from the
// desktop's Xft.dpi first, else the monitors' physical density; 96 dots
// per inch is 1, never less than 1.
int ScaleFor(std::optional<double> xft_dpi, std::optional<double> physical_dpi);

// `picture` shrunk by a whole number: each pixel the top left one of its k x k block.
platform::Surface Shrink(const platform::Surface& picture, int k);

}  // namespace host
