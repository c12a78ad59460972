#include "host/xwindow/xwindow_host.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "host/common/signals.h"
#include "host/x11/x11_capture.h"

namespace host {

using platform::InputEvent;

namespace {

// Errors on a window that someone else owns (it may go at any moment) are
// no reason to end as Xlib's own handler would.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// The virtual root, as xscreensaver's hacks find it: the window in
// $XSCREENSAVER_WINDOW, else a child of the root marked __SWM_VROOT, else
// the root itself.
Window VirtualRoot(Display* dpy) {
    if (const char* env = std::getenv("XSCREENSAVER_WINDOW")) {
        char* end = nullptr;
        unsigned long id = std::strtoul(env, &end, 0);
        if (end != env && id) return id;
    }
    Window root = DefaultRootWindow(dpy), r, p, *kids = nullptr;
    unsigned n = 0;
    Window found = root;
    Atom vroot = XInternAtom(dpy, "__SWM_VROOT", False);
    if (XQueryTree(dpy, root, &r, &p, &kids, &n)) {
        for (unsigned i = 0; i < n && found == root; ++i) {
            Atom type;
            int format;
            unsigned long items, rest;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(dpy, kids[i], vroot, 0, 1, False, XA_WINDOW, &type, &format, &items, &rest, &data) ==
                    Success && type == XA_WINDOW && items == 1)
                found = *reinterpret_cast<Window*>(data);
            if (data) XFree(data);
        }
        if (kids) XFree(kids);
    }
    return found;
}

}  // namespace

struct XWindowHost::Impl {
    Display* dpy = nullptr;
    Window window = 0;
    bool own = false;
    int width = 0, height = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool use_shm = false;
    bool lent = false;   // the platform draws straight into the image
    bool shown = false;  // the first picture went to the window
    bool mapped = false;
    Atom delete_window = 0;
    std::deque<InputEvent> queue;
    bool ended = false, resized = false, signalled = false;
    int64_t clock_start = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    void End() {
        if (ended) return;
        ended = true;
        InputEvent ev;
        ev.kind = InputEvent::Kind::EndSession;
        queue.push_back(ev);
    }

    // One image of the window's size, in shared memory where the server has it.
    bool MakeImage() {
        if (XShmQueryExtension(dpy)) {
            image = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height));
            if (image) {
                shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
                shm.shmaddr = shm.shmid >= 0 ? static_cast<char*>(shmat(shm.shmid, nullptr, 0)) : reinterpret_cast<char*>(-1);
                if (shm.shmaddr != reinterpret_cast<char*>(-1)) {
                    image->data = shm.shmaddr;
                    shm.readOnly = False;
                    XSync(dpy, False);
                    auto previous = XSetErrorHandler(IgnoreErrors);
                    bool ok = XShmAttach(dpy, &shm);
                    XSync(dpy, False);
                    XSetErrorHandler(previous);
                    shmctl(shm.shmid, IPC_RMID, nullptr);  // gone with the last detach
                    if (ok) {
                        use_shm = true;
                        return true;
                    }
                    shmdt(shm.shmaddr);
                }
                image->data = nullptr;
                XDestroyImage(image);
                image = nullptr;
            }
        }
        char* data = static_cast<char*>(std::calloc(static_cast<size_t>(width) * height, 4));
        image = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, data, static_cast<unsigned>(width),
                             static_cast<unsigned>(height), 32, 0);
        if (!image) std::free(data);
        return image != nullptr;
    }

    void FreeImage() {
        if (!image) return;
        if (use_shm) {
            XShmDetach(dpy, &shm);
            XSync(dpy, False);
            shmdt(shm.shmaddr);
            image->data = nullptr;
        }
        XDestroyImage(image);
        image = nullptr;
    }

    void Put(int x, int y, int w, int h) {
        if (use_shm)
            XShmPutImage(dpy, window, gc, image, x, y, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), False);
        else
            XPutImage(dpy, window, gc, image, x, y, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    }

    void Take(const XEvent& e) {
        if (e.xany.window != window) return;
        switch (e.type) {
            case ConfigureNotify:
                if (e.xconfigure.width != width || e.xconfigure.height != height) {
                    resized = true;
                    End();
                }
                break;
            case Expose:
                if (image) Put(e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height);
                break;
            case DestroyNotify:
                End();
                break;
            case ClientMessage:
                if (static_cast<Atom>(e.xclient.data.l[0]) == delete_window) End();
                break;
            default:
                break;
        }
    }

    void Pump() {
        if (EndSignalled() && !signalled) {
            signalled = true;
            End();
        }
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            Take(e);
        }
    }
};

XWindowHost::XWindowHost() : impl_(std::make_unique<Impl>()) {}

XWindowHost::~XWindowHost() {
    if (!impl_->dpy) return;
    impl_->FreeImage();
    if (impl_->gc) XFreeGC(impl_->dpy, impl_->gc);
    if (impl_->own) XDestroyWindow(impl_->dpy, impl_->window);
    XCloseDisplay(impl_->dpy);
}

std::unique_ptr<XWindowHost> XWindowHost::Open(const Target& target, int64_t clock_start, std::string& error) {
    std::unique_ptr<XWindowHost> h(new XWindowHost());
    Impl& m = *h->impl_;
    m.clock_start = clock_start;
    m.dpy = XOpenDisplay(nullptr);
    if (!m.dpy) {
        const char* d = std::getenv("DISPLAY");
        error = d && *d ? std::string("cannot open the X11 display ") + d : "no X11 display (DISPLAY is not set)";
        return nullptr;
    }
    XSetErrorHandler(IgnoreErrors);
    if (target.kind == Target::Kind::OwnWindow) {
        m.window = XCreateSimpleWindow(m.dpy, DefaultRootWindow(m.dpy), 0, 0, 640, 480, 0, 0, 0);
        m.own = true;
        XStoreName(m.dpy, m.window, "Telvora: Lumo 5");
        m.delete_window = XInternAtom(m.dpy, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(m.dpy, m.window, &m.delete_window, 1);  // mapped at the first picture, after the desktop's capture
    } else {
        m.window = target.kind == Target::Kind::Root ? VirtualRoot(m.dpy) : target.id;
    }
    XWindowAttributes a{};
    if (!XGetWindowAttributes(m.dpy, m.window, &a)) {
        error = "no window 0x" + [&] {
            char b[32];
            std::snprintf(b, sizeof b, "%lx", m.window);
            return std::string(b);
        }() + " to draw into";
        return nullptr;
    }
    m.width = a.width;
    m.height = a.height;
    m.visual = a.visual;
    m.depth = a.depth;
    XSelectInput(m.dpy, m.window, a.your_event_mask | StructureNotifyMask | ExposureMask);
    m.gc = XCreateGC(m.dpy, m.window, 0, nullptr);
    if (!m.MakeImage()) {
        error = "cannot make an image of the window's size";
        return nullptr;
    }
    InstallEndSignals();
    return h;
}

int XWindowHost::Width() const { return impl_->width; }
int XWindowHost::Height() const { return impl_->height; }

std::optional<platform::Surface> XWindowHost::DesktopPicture() const {
    Impl& m = *impl_;
    Window root = DefaultRootWindow(m.dpy), child;
    int ox = 0, oy = 0;
    XTranslateCoordinates(m.dpy, m.window, root, 0, 0, &ox, &oy, &child);
    // xscreensaver (6.06 and later) keeps the desktop as it was on the window.
    Atom prop = XInternAtom(m.dpy, "_SCREENSAVER_SCREENSHOT", False);
    Atom type;
    int format;
    unsigned long items = 0, rest = 0;
    unsigned char* data = nullptr;
    Pixmap shot = 0;
    if (XGetWindowProperty(m.dpy, m.window, prop, 0, 2, False, XA_PIXMAP, &type, &format, &items, &rest, &data) ==
            Success && type == XA_PIXMAP && items == 1)
        shot = *reinterpret_cast<Pixmap*>(data);
    if (data) XFree(data);
    if (shot) {
        Window r;
        int x, y;
        unsigned w = 0, hh = 0, bw, d;
        if (XGetGeometry(m.dpy, shot, &r, &x, &y, &w, &hh, &bw, &d)) {
            // The whole screen, or the window's part of it.
            int sx = static_cast<int>(w) >= m.width + ox ? ox : 0, sy = static_cast<int>(hh) >= m.height + oy ? oy : 0;
            platform::Rect area{sx, sy, std::min<int>(sx + m.width, static_cast<int>(w)),
                                std::min<int>(sy + m.height, static_cast<int>(hh))};
            if (auto pic = CaptureDrawable(m.dpy, shot, area)) return pic;
        }
    }
    // Else what the root shows under the window.
    platform::Rect screen{0, 0, DisplayWidth(m.dpy, DefaultScreen(m.dpy)), DisplayHeight(m.dpy, DefaultScreen(m.dpy))};
    return CaptureDrawable(m.dpy, root, platform::Rect{ox, oy, ox + m.width, oy + m.height}.Intersect(screen));
}

std::optional<platform::Surface> XWindowHost::WindowPicture() const {
    Impl& m = *impl_;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(m.dpy, m.window, &a)) return std::nullopt;
    return CaptureDrawable(m.dpy, m.window, {0, 0, std::min(a.width, m.width), std::min(a.height, m.height)});
}

bool XWindowHost::TakeResized() {
    Impl& m = *impl_;
    if (!m.resized) return false;
    m.resized = false;
    m.ended = false;
    m.queue.clear();
    XWindowAttributes a{};
    if (!XGetWindowAttributes(m.dpy, m.window, &a)) return false;
    m.FreeImage();
    m.width = a.width;
    m.height = a.height;
    return m.MakeImage();
}

bool XWindowHost::Signalled() const { return impl_->signalled; }

uint32_t XWindowHost::Now() {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - impl_->start)
                                     .count());
}

int64_t XWindowHost::CalendarSeconds() { return impl_->clock_start + Now() / 1000; }

std::optional<InputEvent> XWindowHost::Poll() {
    Impl& m = *impl_;
    m.Pump();
    if (m.queue.empty()) return std::nullopt;
    InputEvent ev = m.queue.front();
    m.queue.pop_front();
    return ev;
}

std::optional<InputEvent> XWindowHost::Wait(std::optional<uint32_t> deadline) {
    Impl& m = *impl_;
    for (;;) {
        if (auto ev = Poll()) return ev;
        uint32_t now = Now();
        if (deadline && now >= *deadline) return std::nullopt;
        int timeout = deadline ? static_cast<int>(*deadline - now) : -1;
        XFlush(m.dpy);
        pollfd fds[2] = {{InstallEndSignals(), POLLIN, 0}, {ConnectionNumber(m.dpy), POLLIN, 0}};
        if (poll(fds, 2, timeout) > 0 && (fds[0].revents & POLLIN)) DrainEndSignals();
    }
}

std::optional<platform::Framebuffer> XWindowHost::LendScreen(int width, int height) {
    XImage* img = impl_->image;
    // The platform draws straight into the image when it has its layout.
    if (!img || img->bits_per_pixel != 32 || img->red_mask != 0xFF0000 || img->green_mask != 0xFF00 ||
        img->blue_mask != 0xFF || img->byte_order != LSBFirst || img->width != width || img->height != height ||
        img->bytes_per_line % 4 != 0)
        return std::nullopt;
    impl_->lent = true;
    return platform::Framebuffer{reinterpret_cast<uint32_t*>(img->data), img->bytes_per_line / 4};
}

void XWindowHost::ScreenMade(platform::Surface* screen) {
    Host::ScreenMade(screen);
    // A new run (after a resize) lends its screen anew and shows it whole.
    if (!screen) impl_->lent = impl_->shown = false;
}

void XWindowHost::Present(const platform::Surface& screen, std::span<const platform::Rect> changed) {
    Impl& m = *impl_;
    XImage* img = m.image;
    if (!img) return;
    const platform::Rect whole = screen.Bounds();
    if (!m.shown) {
        if (m.own && !m.mapped) XMapWindow(m.dpy, m.window);
        m.shown = m.mapped = true;
        changed = std::span<const platform::Rect>(&whole, 1);
    }
    // Another true-colour layout: each channel to its place in the pixel.
    auto channel = [](uint32_t v8, unsigned long mask) {
        if (!mask) return 0ul;
        int shift = 0, bits = 0;
        while (!((mask >> shift) & 1)) ++shift;
        while ((mask >> (shift + bits)) & 1) ++bits;
        unsigned long v = bits >= 8 ? static_cast<unsigned long>(v8) << (bits - 8) : v8 >> (8 - bits);
        return (v << shift) & mask;
    };
    for (platform::Rect r : changed) {
        r = r.Intersect({0, 0, std::min(img->width, screen.Width()), std::min(img->height, screen.Height())});
        if (r.Empty()) continue;
        if (!m.lent)
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) {
                    uint32_t c = screen.At(x, y);
                    XPutPixel(img, x, y, channel(c >> 16 & 255, img->red_mask) | channel(c >> 8 & 255, img->green_mask) |
                                             channel(c & 255, img->blue_mask));
                }
        m.Put(r.left, r.top, r.Width(), r.Height());
    }
    // The server has read the shared image before the platform draws again.
    XSync(m.dpy, False);
}

}  // namespace host
