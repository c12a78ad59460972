/*
 * Reads pictures, monitor layout, pointer position and resource text from an X server. A capture
 * first tries a shared memory image and falls back to XGetImage when that gives nothing; both
 * paths end in one conversion that copies the pixels out as 0x00RRGGBB. The functions that take no
 * Display open a connection of their own and close it on every return, so whatever they hand back
 * must be copied out before then. Failure comes back as an empty optional or an empty string.
 */
#include "host/x11/x11_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

#include "host/x11/x11_image.h"

namespace host {

// The pixels are copied, never referenced, so callers may destroy `img` as soon as this returns,
// and both capture paths do.
std::optional<platform::Surface> SurfaceFromImage(XImage* img, platform::Framebuffer into) {
    const PixelFormat format(*img);
    if (!format.TrueColour()) return std::nullopt;
    const int w = img->width, h = img->height;
    platform::Surface s = into.pixels ? platform::Surface(w, h, into.pixels, into.stride) : platform::Surface(w, h);
    if (PixelFormat::Native(*img)) {
        // The usual layout is ours already.
        for (int y = 0; y < h; ++y) {
            // Rows are found by bytes_per_line, since a row may be padded beyond its w pixels.
            const uint32_t* src = reinterpret_cast<const uint32_t*>(img->data + static_cast<ptrdiff_t>(y) * img->bytes_per_line);
            uint32_t* row = s.Row(y);
            for (int x = 0; x < w; ++x) row[x] = src[x] & 0xFFFFFF;
        }
        return s;
    }
    for (int y = 0; y < h; ++y) {
        uint32_t* row = s.Row(y);
        // XGetPixel deals with the image's byte order and pixel size, and ToRgb widens each
        // channel: a 5-bit 16 becomes 16 * 255 / 31 = 131.
        for (int x = 0; x < w; ++x) row[x] = format.ToRgb(XGetPixel(img, x, y));
    }
    return s;
}

namespace {

// Through shared memory where the server has it: the picture does not
// travel through the socket. Nothing when that cannot be done.
std::optional<platform::Surface> CaptureShared(Display* dpy, Drawable d, const platform::Rect& r, platform::Framebuffer into) {
    if (!XShmQueryExtension(dpy)) return std::nullopt;
    Window root;
    int x, y;
    unsigned w, h, bw, depth;
    if (!XGetGeometry(dpy, d, &root, &x, &y, &w, &h, &bw, &depth)) return std::nullopt;
    // The image below is made for the default visual, and the server refuses to fill it from a
    // drawable of another depth; such a drawable is left to XGetImage.
    if (static_cast<int>(depth) != DefaultDepth(dpy, DefaultScreen(dpy))) return std::nullopt;
    XImageBuffer image(dpy, DefaultVisual(dpy, DefaultScreen(dpy)), static_cast<int>(depth), r.Width(), r.Height(), true);
    if (!image.GetShared(d, r.left, r.top)) return std::nullopt;
    return SurfaceFromImage(image.Image(), into);
}

}  // namespace

std::optional<platform::Surface> CaptureDrawable(Display* dpy, Drawable d, const platform::Rect& r, platform::Framebuffer into) {
    if (r.Empty()) return std::nullopt;
    if (auto shared = CaptureShared(dpy, d, r, into)) return shared;
    XImage* img = nullptr;
    {
        // An area beyond the drawable, or a drawable gone, is no picture
        // rather than Xlib's end of the program.
        ErrorTrap trap(dpy);
        img = XGetImage(dpy, d, r.left, r.top, static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()),
                        AllPlanes, ZPixmap);
    }
    if (!img) return std::nullopt;
    auto destroy = [](XImage* i) { XDestroyImage(i); };
    std::unique_ptr<XImage, decltype(destroy)> hold(img, destroy);
    // Left at zero, the masks would make SurfaceFromImage refuse the image as not true-colour.
    if (!img->red_mask && !img->green_mask && !img->blue_mask) {
        // A pixmap's image carries no masks: those of the screen's visual.
        Visual* v = DefaultVisual(dpy, DefaultScreen(dpy));
        img->red_mask = v->red_mask, img->green_mask = v->green_mask, img->blue_mask = v->blue_mask;
    }
    return SurfaceFromImage(img, into);
}

std::optional<platform::Surface> CaptureRoot(const platform::Rect& r, platform::Framebuffer into) {
    if (r.Empty()) return std::nullopt;
    std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(nullptr), XCloseDisplay);
    if (!dpy) return std::nullopt;
    return CaptureDrawable(dpy.get(), DefaultRootWindow(dpy.get()), r, into);
}

std::optional<XScreenLayout> DefaultScreenLayout() {
    std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(nullptr), XCloseDisplay);
    if (!dpy) return std::nullopt;
    Display* d = dpy.get();
    const int screen = DefaultScreen(d);
    XScreenLayout layout;
    layout.screens = ScreenCount(d);
    layout.whole = {0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
    int event_base, error_base, major = 0, minor = 0;
    // Monitors came with RandR 1.5; with less, the layout goes back with its size and screen count
    // but no monitors.
    if (!XRRQueryExtension(d, &event_base, &error_base) || !XRRQueryVersion(d, &major, &minor) ||
        (major == 1 && minor < 5))
        return layout;
    int n = 0;
    if (XRRMonitorInfo* m = XRRGetMonitors(d, RootWindow(d, screen), True, &n)) {
        // Position and size become edges: x 1920 and width 1280 give left 1920, right 3200.
        for (int i = 0; i < n; ++i)
            if (m[i].width > 0 && m[i].height > 0)
                layout.monitors.push_back({m[i].x, m[i].y, m[i].x + m[i].width, m[i].y + m[i].height});
        XRRFreeMonitors(m);
    }
    return layout;
}

std::optional<std::pair<int, int>> QueryPointer() {
    std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(nullptr), XCloseDisplay);
    if (!dpy) return std::nullopt;
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask;
    // False also means that the pointer is on another screen, where it has no place in this root's
    // coordinates.
    if (!XQueryPointer(dpy.get(), DefaultRootWindow(dpy.get()), &root, &child, &rx, &ry, &wx, &wy, &mask))
        return std::nullopt;
    return std::make_pair(rx, ry);
}

std::string DesktopResources() {
    std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(nullptr), XCloseDisplay);
    if (!dpy) return {};
    // The resources of every screen, then the named screen's own (xrdb puts
    // there what differs between screens), which count over them.
    const char* r = XResourceManagerString(dpy.get());
    // This string belongs to the connection and must not be freed, unlike the screen's own below.
    std::string all = r ? r : "";
    if (char* own = XScreenResourceString(DefaultScreenOfDisplay(dpy.get()))) {
        // Keeps an unterminated last line from running into the next resource.
        all += '\n';
        all += own;
        XFree(own);
    }
    return all;
}

}  // namespace host
