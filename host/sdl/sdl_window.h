// What the parts of the SDL host share: the window and its X11 side.
#pragma once

#include <SDL.h>
#include <X11/Xlib.h>

#include <utility>

#include "host/sdl/sdl_host.h"
#include "host/x11/x11_window_image.h"

namespace host {

struct SdlHost::Impl {
    SDL_Window* window = nullptr;
    Display* x11 = nullptr;
    ::Window xwindow = 0;
    int x11_fd = -1;
    WindowImage image;  // what the window shows
    std::pair<int, int> image_for;  // the window's size it was made for
};

}  // namespace host
