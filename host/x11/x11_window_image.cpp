#include "host/x11/x11_window_image.h"

#include <sys/mman.h>

#include <utility>

namespace host {

WindowImage::WindowImage(Display* dpy, ::Window window, int width, int height) : dpy_(dpy), window_(window) {
    XWindowAttributes attrs;
    if (width <= 0 || height <= 0 || !XGetWindowAttributes(dpy, window, &attrs)) return;
    image_ = XImageBuffer(dpy, attrs.visual, attrs.depth, width, height);
    if (!image_) return;
    XGCValues values;
    values.graphics_exposures = False;
    gc_ = XCreateGC(dpy, window, GCGraphicsExposures, &values);
}

WindowImage::~WindowImage() { Free(); }

WindowImage::WindowImage(WindowImage&& o) noexcept { *this = std::move(o); }

WindowImage& WindowImage::operator=(WindowImage&& o) noexcept {
    if (this == &o) return *this;
    Free();
    dpy_ = std::exchange(o.dpy_, nullptr);
    window_ = std::exchange(o.window_, 0);
    gc_ = std::exchange(o.gc_, nullptr);
    image_ = std::move(o.image_);
    return *this;
}

void WindowImage::Free() {
    if (gc_) XFreeGC(dpy_, gc_);
    gc_ = nullptr;
    image_ = XImageBuffer();
}

platform::Framebuffer WindowImage::Pixels() const {
    XImage* img = image_.Image();
    if (!img) return {};
    return {reinterpret_cast<uint32_t*>(img->data), img->bytes_per_line / 4};
}

std::optional<platform::Surface> WindowImage::CaptureRoot(int x, int y) {
    if (!image_.Shared() || !Native()) return std::nullopt;
    XImage* img = image_.Image();
    if (!image_.GetShared(DefaultRootWindow(dpy_), x, y)) return std::nullopt;
    const platform::Framebuffer fb = Pixels();
    // The pages the server filled, mapped here at once rather than one
    // fault at a time (where the kernel can).
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
    madvise(img->data, static_cast<size_t>(img->bytes_per_line) * img->height, MADV_POPULATE_WRITE);
    platform::Surface shot(img->width, img->height, fb.pixels, fb.stride);
    // The byte above the colours is the server's: not part of a pixel.
    for (int row = 0; row < img->height; ++row) {
        uint32_t* p = shot.Row(row);
        for (int col = 0; col < img->width; ++col) p[col] &= 0xFFFFFF;
    }
    return shot;
}

void WindowImage::Put(std::span<const platform::Rect> areas) {
    if (!image_) return;
    const platform::Rect all{0, 0, Width(), Height()};
    for (platform::Rect r : areas) {
        r = r.Intersect(all);
        if (!r.Empty()) image_.Put(window_, gc_, r.left, r.top, r.Width(), r.Height());
    }
    XSync(dpy_, False);
}

}  // namespace host
