// The files of the platform's faces: fixed files, opened by name, so that
// the text looks the same whatever else a machine has installed.
#pragma once

#include <string>

namespace platform {

// The face that stands for every template font: Liberation Sans Bold 1.07
// (Arial's metrics), carried with the program.
std::string TemplateFaceFile();
// The system font: the bitmap face "System" of Debian's fonts-wine (a
// 16-pixel cell, average width 7, as the VGA system font).
std::string SystemFaceFile();

}  // namespace platform
