// The saver's screen on a desktop of several displays: the rectangle that
// holds them all.
#pragma once

#include <span>

#include "platform/host/surface.h"

namespace host {

platform::Rect UnionOfDisplays(std::span<const platform::Rect> displays);

}  // namespace host
