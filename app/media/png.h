// PNG files: the desktop picture in, snapshots out.
#pragma once

#include <string>

#include "contract/surface.h"

namespace app {

// Reads a PNG of any colour type as 24-bit RGB; false with a reason on failure.
bool ReadPng(const std::string& path, platform::Surface& out, std::string& error);
bool WritePng(const std::string& path, const platform::Surface& surface, std::string& error);

}  // namespace app
