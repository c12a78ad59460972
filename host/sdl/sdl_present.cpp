// The SDL host's picture: the window's pixels lent to the platform where
// they have its layout, else the screen converted (and scaled) into them.
#include <SDL.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/sdl/sdl_host.h"
#include "host/sdl/sdl_window.h"

namespace host {

using platform::InputEvent;

// The platform draws straight into the window's pixels when they have its
// layout; then presenting is telling the server what changed.
bool SdlHost::DrawsInWindow(const SDL_Surface* surf, int width, int height) const {
    return scale_ == 1 && surf->format->format == SDL_PIXELFORMAT_RGB888 && !SDL_MUSTLOCK(surf) && surf->w == width &&
           surf->h == height && surf->pitch % 4 == 0;
}

std::optional<platform::Framebuffer> SdlHost::LendScreen(int width, int height) {
    if (scale_ != 1 || (!impl_->window && !OpenWindow(true))) return std::nullopt;
    SDL_Surface* surf = SDL_GetWindowSurface(impl_->window);
    if (!surf || !DrawsInWindow(surf, width, height)) return std::nullopt;
    lent_ = true;
    return platform::Framebuffer{static_cast<uint32_t*>(surf->pixels), surf->pitch / 4};
}

void SdlHost::Present(const platform::Surface& screen, std::span<const platform::Rect> changed) {
    if (!impl_->window && !OpenWindow(false)) {
        std::fprintf(stderr, "lumo5: cannot open the saver's window: %s\n", SDL_GetError());
        throw platform::RunStopped(2);
    }
    if (!shown_ && (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_HIDDEN)) SDL_ShowWindow(impl_->window);
    if (!shown_) {
        SDL_ShowCursor(cursor_visible_ ? SDL_ENABLE : SDL_DISABLE);
        SDL_RaiseWindow(impl_->window);
        KeepOnTop();
    }
    if (surface_stale_ && lent_) {
        // The old pixels go with the old size: taken back while they last.
        Relend(std::nullopt);
        lent_ = false;
    }
    SDL_Surface* surf = SDL_GetWindowSurface(impl_->window);
    if (!surf) return;
    const platform::Rect whole = screen.Bounds();
    if (!shown_ || surface_stale_) {
        if (!shown_ && impl_->x11) {
            // The exposure that mapping brings is answered by this first
            // whole picture, not by a second one.
            XSync(impl_->x11, False);
            Pump();
            exposed_ = false;
        }
        shown_ = true;
        surface_stale_ = false;
        if (!lent_ && DrawsInWindow(surf, screen.Width(), screen.Height())) {
            Relend(platform::Framebuffer{static_cast<uint32_t*>(surf->pixels), surf->pitch / 4});
            lent_ = true;
        }
        changed = std::span<const platform::Rect>(&whole, 1);
    }
    if (changed.empty()) return;
    std::vector<SDL_Rect> rects;
    rects.reserve(changed.size());
    const bool lent = lent_;
    if (SDL_MUSTLOCK(surf)) SDL_LockSurface(surf);
    const int k = scale_;
    std::vector<uint32_t> wide;
    for (platform::Rect r : changed) {
        r = r.Intersect({0, 0, std::min(surf->w / k, screen.Width()), std::min(surf->h / k, screen.Height())});
        if (r.Empty()) continue;
        for (int y = r.top; !lent && y < r.bottom; ++y) {
            const uint32_t* src = screen.Row(y) + r.left;
            if (k > 1) {
                // Each pixel k times across, each row k times down.
                wide.resize(static_cast<size_t>(r.Width()) * k);
                for (int x = 0; x < r.Width(); ++x) std::fill_n(wide.begin() + x * k, k, src[x]);
                src = wide.data();
            }
            for (int dy = 0; dy < k; ++dy) {
                uint8_t* row = static_cast<uint8_t*>(surf->pixels) + static_cast<ptrdiff_t>(y * k + dy) * surf->pitch;
                SDL_ConvertPixels(r.Width() * k, 1, SDL_PIXELFORMAT_RGB888, src, r.Width() * k * 4, surf->format->format,
                                  row + r.left * k * surf->format->BytesPerPixel, surf->pitch);
            }
        }
        rects.push_back({r.left * k, r.top * k, r.Width() * k, r.Height() * k});
    }
    if (SDL_MUSTLOCK(surf)) SDL_UnlockSurface(surf);
    if (!rects.empty()) SDL_UpdateWindowSurfaceRects(impl_->window, rects.data(), static_cast<int>(rects.size()));
}

}  // namespace host
