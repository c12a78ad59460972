// The pixels a window shows from: an image in memory shared with the server
// where it has it, put to the window where it changed, k times as large
// where the server can scale it pixel for pixel. The platform draws
// straight in it when it has its layout.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

#include <optional>
#include <span>

#include "contract/host.h"
#include "host/x11/x11_image.h"

namespace host {

class WindowImage {
public:
    WindowImage() = default;
    // For `window`, in its visual and depth: `width` x `height` pixels shown
    // `scale` times as large, or none when the server cannot scale them so
    // (scale 1 always can).
    WindowImage(Display* dpy, ::Window window, int width, int height, int scale = 1);
    ~WindowImage();
    WindowImage(WindowImage&& o) noexcept;
    WindowImage& operator=(WindowImage&& o) noexcept;

    explicit operator bool() const { return static_cast<bool>(image_); }
    // The pixels shown: the image's rows are as long as the platform lays
    // out a surface of this width (Surface::StrideFor), wider where that
    // pads them, and the pixels past Width() are never shown.
    int Width() const { return image_ ? width_ : 0; }
    int Height() const { return image_ ? image_.Image()->height : 0; }
    int Scale() const { return scale_; }
    XImage* Image() const { return image_.Image(); }
    // 0x00RRGGBB in 32-bit pixels: the platform's layout.
    bool Native() const { return image_ && PixelFormat::Native(*image_.Image()); }
    platform::Framebuffer Pixels() const;

    // The area at (x, y) of the root window, as large as the image, into the
    // image in the platform's layout: a surface that draws in the image.
    // Nothing where the image is not shared, scaled or of that layout.
    std::optional<platform::Surface> CaptureRoot(int x, int y);
    // The image's areas (in its pixels) onto the window; the server has read
    // them when this returns (the image may be drawn in again).
    void Put(std::span<const platform::Rect> areas);

private:
    bool ScaleThroughRender(Visual* visual, int depth);
    void Free();

    Display* dpy_ = nullptr;
    ::Window window_ = 0;
    GC gc_ = nullptr;
    XImageBuffer image_;
    int width_ = 0;
    int scale_ = 1;
    // Scaled: the image goes to a pixmap of its size (or is one, shared),
    // which the server draws on the window `scale_` times as large.
    Pixmap pixmap_ = 0;
    bool shared_pixmap_ = false;
    Picture from_ = 0, to_ = 0;
};

}  // namespace host
