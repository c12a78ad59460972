#include "host/x11/x11_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <memory>

namespace host {

namespace {
int Shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}
int Bits(unsigned long mask) {
    int n = 0;
    for (; mask; mask >>= 1) n += mask & 1;
    return n;
}
}  // namespace

std::optional<platform::Surface> SurfaceFromImage(XImage* img, Lent into) {
    if (!img->red_mask || !img->green_mask || !img->blue_mask) return std::nullopt;  // not true colour
    int rs = Shift(img->red_mask), gs = Shift(img->green_mask), bs = Shift(img->blue_mask);
    int rb = Bits(img->red_mask), gb = Bits(img->green_mask), bb = Bits(img->blue_mask);
    auto scale = [](unsigned long v, int bits) { return static_cast<uint32_t>(bits >= 8 ? v >> (bits - 8) : v * 255 / ((1u << bits) - 1)); };
    const int w = img->width, h = img->height;
    platform::Surface s = into.pixels ? platform::Surface(w, h, into.pixels, into.stride) : platform::Surface(w, h);
    if (img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 && img->blue_mask == 0xFF &&
        img->byte_order == LSBFirst) {
        // The usual layout is ours already.
        for (int y = 0; y < h; ++y) {
            const uint32_t* src = reinterpret_cast<const uint32_t*>(img->data + static_cast<ptrdiff_t>(y) * img->bytes_per_line);
            uint32_t* row = s.Row(y);
            for (int x = 0; x < w; ++x) row[x] = src[x] & 0xFFFFFF;
        }
        return s;
    }
    for (int y = 0; y < h; ++y) {
        uint32_t* row = s.Row(y);
        for (int x = 0; x < w; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            row[x] = (scale((p & img->red_mask) >> rs, rb) << 16) | (scale((p & img->green_mask) >> gs, gb) << 8) |
                     scale((p & img->blue_mask) >> bs, bb);
        }
    }
    return s;
}

namespace {

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Through shared memory where the server has it: the picture does not
// travel through the socket. Nothing when that cannot be done.
std::optional<platform::Surface> CaptureShared(Display* dpy, Drawable d, const platform::Rect& r, Lent into) {
    if (!XShmQueryExtension(dpy)) return std::nullopt;
    Window root;
    int x, y;
    unsigned w, h, bw, depth;
    if (!XGetGeometry(dpy, d, &root, &x, &y, &w, &h, &bw, &depth)) return std::nullopt;
    Visual* visual = DefaultVisual(dpy, DefaultScreen(dpy));
    if (static_cast<int>(depth) != DefaultDepth(dpy, DefaultScreen(dpy))) return std::nullopt;
    XShmSegmentInfo shm{};
    XImage* img = XShmCreateImage(dpy, visual, depth, ZPixmap, nullptr, &shm, static_cast<unsigned>(r.Width()),
                                  static_cast<unsigned>(r.Height()));
    if (!img) return std::nullopt;
    std::optional<platform::Surface> out;
    shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(img->bytes_per_line) * img->height, IPC_CREAT | 0600);
    if (shm.shmid >= 0) {
        shm.shmaddr = img->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        shmctl(shm.shmid, IPC_RMID, nullptr);  // gone with the last detach
        if (shm.shmaddr != reinterpret_cast<char*>(-1)) {
            shm.readOnly = False;
            XSync(dpy, False);
            auto previous = XSetErrorHandler(IgnoreErrors);
            bool attached = XShmAttach(dpy, &shm);
            XSync(dpy, False);
            if (attached && XShmGetImage(dpy, d, img, r.left, r.top, AllPlanes)) {
                XSync(dpy, False);
                out = SurfaceFromImage(img, into);
            }
            if (attached) XShmDetach(dpy, &shm);
            XSync(dpy, False);
            XSetErrorHandler(previous);
            shmdt(shm.shmaddr);
        }
    }
    img->data = nullptr;
    XDestroyImage(img);
    return out;
}

}  // namespace

std::optional<platform::Surface> CaptureDrawable(Display* dpy, Drawable d, const platform::Rect& r, Lent into) {
    if (r.Empty()) return std::nullopt;
    if (auto shared = CaptureShared(dpy, d, r, into)) return shared;
    XImage* img = XGetImage(dpy, d, r.left, r.top, static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()),
                            AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    auto destroy = [](XImage* i) { XDestroyImage(i); };
    std::unique_ptr<XImage, decltype(destroy)> hold(img, destroy);
    if (!img->red_mask && !img->green_mask && !img->blue_mask) {
        // A pixmap's image carries no masks: those of the screen's visual.
        Visual* v = DefaultVisual(dpy, DefaultScreen(dpy));
        img->red_mask = v->red_mask, img->green_mask = v->green_mask, img->blue_mask = v->blue_mask;
    }
    return SurfaceFromImage(img, into);
}

std::optional<platform::Surface> CaptureRoot(const platform::Rect& r, Lent into) {
    if (r.Empty()) return std::nullopt;
    std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(nullptr), XCloseDisplay);
    if (!dpy) return std::nullopt;
    return CaptureDrawable(dpy.get(), DefaultRootWindow(dpy.get()), r, into);
}

std::optional<std::pair<int, int>> QueryPointer() {
    std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(nullptr), XCloseDisplay);
    if (!dpy) return std::nullopt;
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask;
    if (!XQueryPointer(dpy.get(), DefaultRootWindow(dpy.get()), &root, &child, &rx, &ry, &wx, &wy, &mask))
        return std::nullopt;
    return std::make_pair(rx, ry);
}

std::string DesktopResources() {
    std::unique_ptr<Display, int (*)(Display*)> dpy(XOpenDisplay(nullptr), XCloseDisplay);
    if (!dpy) return {};
    const char* r = XResourceManagerString(dpy.get());
    return r ? r : "";
}

}  // namespace host
