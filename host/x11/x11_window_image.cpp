#include "host/x11/x11_window_image.h"

#include <sys/mman.h>

#include <bit>
#include <algorithm>
#include <utility>
#include <vector>

namespace host {

WindowImage::WindowImage(Display* dpy, ::Window window, int width, int height, int scale)
    : dpy_(dpy), window_(window), width_(width), scale_(scale) {
    XWindowAttributes attrs;
    if (width <= 0 || height <= 0 || scale < 1 || !XGetWindowAttributes(dpy, window, &attrs)) return;
    // The server reads rows as wide as the image it is told of: the image
    // is that wide, and only its first `width` columns are put.
    image_ = XImageBuffer(dpy, attrs.visual, attrs.depth, platform::Surface::StrideFor(width), height);
    if (!image_) return;
    XGCValues values;
    values.graphics_exposures = False;
    gc_ = XCreateGC(dpy, window, GCGraphicsExposures, &values);
    if (scale > 1) {
        // A refused pixmap fails the pictures made on it too: those errors
        // end nothing while it all goes again.
        ErrorTrap trap(dpy_);
        if (!ScaleThroughRender(attrs.visual, attrs.depth)) Free();
    }
}

// Through the render extension, nearest pixel: exact where 1/scale is a
// whole binary fraction (a power of two), as the transform holds it.
bool WindowImage::ScaleThroughRender(Visual* visual, int depth) {
    int event_base, error_base;
    if (!std::has_single_bit(static_cast<unsigned>(scale_)) || !XRenderQueryExtension(dpy_, &event_base, &error_base))
        return false;
    XRenderPictFormat* format = XRenderFindVisualFormat(dpy_, visual);
    if (!format) return false;
    // The server reads the image itself where it can, else a copy of it
    // put to a pixmap of its own first.
    pixmap_ = image_.SharedPixmap(window_);
    shared_pixmap_ = pixmap_ != 0;
    if (!pixmap_)
        pixmap_ = XCreatePixmap(dpy_, window_, static_cast<unsigned>(Width()), static_cast<unsigned>(Height()),
                                static_cast<unsigned>(depth));
    from_ = XRenderCreatePicture(dpy_, pixmap_, format, 0, nullptr);
    to_ = XRenderCreatePicture(dpy_, window_, format, 0, nullptr);
    const XFixed unit = XDoubleToFixed(1), part = XDoubleToFixed(1.0 / scale_);
    XTransform shrink{{{part, 0, 0}, {0, part, 0}, {0, 0, unit}}};
    XRenderSetPictureTransform(dpy_, from_, &shrink);
    XRenderSetPictureFilter(dpy_, from_, FilterNearest, nullptr, 0);
    // Refused when the pixmap is not there (no room for it, say).
    return Exists(dpy_, pixmap_);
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
    width_ = std::exchange(o.width_, 0);
    scale_ = std::exchange(o.scale_, 1);
    pixmap_ = std::exchange(o.pixmap_, 0);
    shared_pixmap_ = std::exchange(o.shared_pixmap_, false);
    from_ = std::exchange(o.from_, 0);
    to_ = std::exchange(o.to_, 0);
    return *this;
}

void WindowImage::Free() {
    if (from_) XRenderFreePicture(dpy_, from_);
    if (to_) XRenderFreePicture(dpy_, to_);
    if (pixmap_) XFreePixmap(dpy_, pixmap_);
    from_ = to_ = 0;
    pixmap_ = 0;
    shared_pixmap_ = false;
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
    if (!image_.Shared() || !Native() || scale_ != 1) return std::nullopt;
    XImage* img = image_.Image();
    if (!image_.GetShared(DefaultRootWindow(dpy_), x, y, Width())) return std::nullopt;
    const platform::Framebuffer fb = Pixels();
    // The pages the server filled, mapped here at once rather than one
    // fault at a time (where the kernel can).
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
    madvise(img->data, static_cast<size_t>(img->bytes_per_line) * img->height, MADV_POPULATE_WRITE);
    platform::Surface shot(Width(), img->height, fb.pixels, fb.stride);
    // The byte above the colours is the server's: not part of a pixel.
    for (int row = 0; row < img->height; ++row) {
        uint32_t* p = shot.Row(row);
        for (int col = 0; col < Width(); ++col) p[col] &= 0xFFFFFF;
    }
    return shot;
}

void WindowImage::Put(std::span<const platform::Rect> areas) {
    if (!image_) return;
    const platform::Rect all{0, 0, Width(), Height()};
    const int k = scale_;
    bool sent = false;
    // Scaled, the areas are drawn by one composite of their bounds clipped
    // to them (a composite's own cost is that of many small areas' pixels),
    // this many at a time so that a request stays small.
    constexpr size_t kClipRects = 4096;
    std::vector<XRectangle> clip;
    platform::Rect bounds;
    auto composite = [&] {
        if (clip.empty()) return;
        XRenderSetPictureClipRectangles(dpy_, to_, 0, 0, clip.data(), static_cast<int>(clip.size()));
        XRenderComposite(dpy_, PictOpSrc, from_, None, to_, bounds.left, bounds.top, 0, 0, bounds.left, bounds.top,
                         static_cast<unsigned>(bounds.Width()), static_cast<unsigned>(bounds.Height()));
        clip.clear();
    };
    for (platform::Rect r : areas) {
        r = r.Intersect(all);
        if (r.Empty()) continue;
        sent = true;
        if (!pixmap_) {
            image_.Put(window_, gc_, r.left, r.top, r.Width(), r.Height());
            continue;
        }
        if (!shared_pixmap_) image_.Put(pixmap_, gc_, r.left, r.top, r.Width(), r.Height());
        const platform::Rect on{r.left * k, r.top * k, r.right * k, r.bottom * k};
        bounds = clip.empty() ? on
                              : platform::Rect{std::min(bounds.left, on.left), std::min(bounds.top, on.top),
                                               std::max(bounds.right, on.right), std::max(bounds.bottom, on.bottom)};
        clip.push_back({static_cast<short>(on.left), static_cast<short>(on.top), static_cast<unsigned short>(on.Width()),
                        static_cast<unsigned short>(on.Height())});
        if (clip.size() == kClipRects) composite();
    }
    composite();
    if (sent) XSync(dpy_, False);
}

}  // namespace host
