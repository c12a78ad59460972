// The SDL host's picture: an image that the X server shows from (k times as
// large where it can), lent to the platform where it has its layout and
// size, else the screen converted (and scaled) into it.
#include <SDL.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/sdl/sdl_host.h"
#include "host/sdl/sdl_window.h"

namespace host {

namespace {

// Rows `r` of the screen into the image, each pixel k times across and
// each row k times down.
void Widen(const platform::Surface& screen, const platform::Rect& r, int k, const WindowImage& image) {
    const platform::Framebuffer fb = image.Pixels();
    const int w = r.Width();
    const size_t bytes = static_cast<size_t>(w) * k * sizeof(uint32_t);
    for (int y = r.top; y < r.bottom; ++y) {
        const uint32_t* src = screen.Row(y) + r.left;
        uint32_t* dst = fb.pixels + static_cast<ptrdiff_t>(y) * k * fb.stride + static_cast<ptrdiff_t>(r.left) * k;
        if (k == 1) {
            std::memcpy(dst, src, bytes);
        } else if (k == 2) {
            // Two pixels to a store, both rows at once.
            uint32_t* below = dst + fb.stride;
            for (int x = 0; x < w; ++x) {
                const uint64_t pair = src[x] * uint64_t{0x100000001};
                std::memcpy(dst + 2 * x, &pair, sizeof pair);
                std::memcpy(below + 2 * x, &pair, sizeof pair);
            }
            continue;
        } else {
            for (int x = 0; x < w; ++x) std::fill_n(dst + x * k, k, src[x]);
        }
        for (int dy = 1; dy < k; ++dy) std::memcpy(dst + static_cast<ptrdiff_t>(dy) * fb.stride, dst, bytes);
    }
}

// The same for an image of another true-colour layout: each channel to its
// place in the pixel.
void Convert(const platform::Surface& screen, const platform::Rect& r, int k, const WindowImage& image) {
    XImage* img = image.Image();
    const PixelFormat format(*img);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const unsigned long pixel = format.FromRgb(screen.At(x, y));
            for (int dy = 0; dy < k; ++dy)
                for (int dx = 0; dx < k; ++dx) XPutPixel(img, x * k + dx, y * k + dy, pixel);
        }
}

}  // namespace

// The platform draws straight into the window's pixels when they have its
// layout and size; then presenting is telling the server what changed.
bool SdlHost::DrawsInWindow(int width, int height) const {
    const WindowImage& image = impl_->image;
    return image.Native() && image.Scale() == scale_ && image.Width() == width && image.Height() == height;
}

// The window's pixels for the window's size now: shown k times as large by
// the server where it can, else as large as the window, widened here.
bool SdlHost::MakeImage() {
    if (!impl_->x11) return false;
    int w = 0, h = 0;
    SDL_GetWindowSize(impl_->window, &w, &h);
    WindowImage& image = impl_->image;
    if (image && impl_->image_for == std::make_pair(w, h)) return true;
    image = WindowImage();
    if (scale_ > 1) image = WindowImage(impl_->x11, impl_->xwindow, w / scale_, h / scale_, scale_);
    if (!image) image = WindowImage(impl_->x11, impl_->xwindow, w, h);
    impl_->image_for = {w, h};
    return static_cast<bool>(image);
}

std::optional<platform::Framebuffer> SdlHost::LendScreen(int width, int height) {
    if ((!impl_->window && !OpenWindow(true)) || !MakeImage() || !DrawsInWindow(width, height)) return std::nullopt;
    lent_ = true;
    return impl_->image.Pixels();
}

// Shown k times as large, the screen tells its changes in tiles k times
// smaller, so that the window area sent for a change stays what it is at
// scale 1.
void SdlHost::ScreenMade(platform::Surface* screen) {
    Host::ScreenMade(screen);
    if (screen && scale_ > 1) screen->TrackChangesIn(platform::Surface::kTile / scale_);
}

void SdlHost::ShowAgain() {
    const platform::Rect all{0, 0, impl_->image.Width(), impl_->image.Height()};
    impl_->image.Put(std::span<const platform::Rect>(&all, 1));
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
    const platform::Rect whole = screen.Bounds();
    if (!shown_ || surface_stale_) {
        if (!shown_ && impl_->x11) {
            // The exposure that mapping brings is answered by this first
            // whole picture, not by a second one.
            XSync(impl_->x11, False);
            Pump();
            exposed_ = false;
        }
        if (!shown_ && !windowed_ && reported_) {
            // The saver's window appears under the pointer: the platform
            // hears of the pointer there, as the Wayland host tells of its
            // entry, so that the first movement is measured from it.
            PushMove(*reported_);
        }
        shown_ = true;
        surface_stale_ = false;
        if (!MakeImage()) return;
        if (!lent_ && DrawsInWindow(screen.Width(), screen.Height())) {
            Relend(impl_->image.Pixels());
            lent_ = true;
        }
        changed = std::span<const platform::Rect>(&whole, 1);
    }
    const WindowImage& image = impl_->image;
    if (changed.empty() || !image) return;
    const int k = scale_ / image.Scale();  // what is left to widen here
    const platform::Rect shown{0, 0, std::min(image.Width() / k, screen.Width()), std::min(image.Height() / k, screen.Height())};
    std::vector<platform::Rect> areas;
    areas.reserve(changed.size());
    for (platform::Rect r : changed) {
        r = r.Intersect(shown);
        if (r.Empty()) continue;
        if (!lent_) (image.Native() ? Widen : Convert)(screen, r, k, image);
        areas.push_back({r.left * k, r.top * k, r.right * k, r.bottom * k});
    }
    impl_->image.Put(areas);
}

}  // namespace host
