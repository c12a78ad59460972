#include "host/xwindow/xwindow_host.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "host/common/signals.h"
#include "host/x11/x11_capture.h"
#include "host/x11/x11_image.h"

namespace host {

using platform::InputEvent;

namespace {

// The virtual root, as xscreensaver's hacks find it: a child of the root
// marked __SWM_VROOT, else the root itself. ($XSCREENSAVER_WINDOW is the
// caller's: it is checked as a window id is.)
Window VirtualRoot(Display* dpy) {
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
            // Any client can set the property, in any format: only one
            // 32-bit item is a window (Xlib hands it over as a long).
            if (XGetWindowProperty(dpy, kids[i], vroot, 0, 1, False, XA_WINDOW, &type, &format, &items, &rest, &data) ==
                    Success && type == XA_WINDOW && format == 32 && items == 1 && data)
                found = *reinterpret_cast<const unsigned long*>(data);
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
    bool root = false;  // the (virtual) root: cleared at the end, for its owners to draw again
    int width = 0, height = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    XImageBuffer image;
    bool lent = false;   // the platform draws straight into the image
    bool shown = false;  // the first picture went to the window
    bool mapped = false;
    Atom delete_window = 0;
    std::deque<InputEvent> queue;
    bool ended = false, resized = false, signalled = false;

    void End() {
        if (ended) return;
        ended = true;
        InputEvent ev;
        ev.kind = InputEvent::Kind::EndSession;
        queue.push_back(ev);
    }

    // The size drawn at for a window of this size: no larger than the
    // platform's largest screen (the window's top left part), said once.
    static int Bounded(int side) { return std::min(side, platform::kLargestScreenSide); }
    bool told_bounded = false;
    void SetSize(int window_width, int window_height) {
        width = Bounded(window_width);
        height = Bounded(window_height);
        if ((width < window_width || height < window_height) && !told_bounded) {
            told_bounded = true;
            std::fprintf(stderr, "lumo5: the window is %dx%d; the saver draws its top left %dx%d\n", window_width,
                         window_height, width, height);
        }
    }

    // One image of the window's size, in shared memory where the server has it.
    bool MakeImage() {
        image = XImageBuffer(dpy, visual, depth, width, height);
        return static_cast<bool>(image);
    }

    void Put(int x, int y, int w, int h) { image.Put(window, gc, x, y, w, h); }

    void Take(const XEvent& e) {
        if (e.xany.window != window) return;
        switch (e.type) {
            case ConfigureNotify:
                if (Bounded(e.xconfigure.width) != width || Bounded(e.xconfigure.height) != height) {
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
        // A signal ends the session even when a resize has ended it already.
        if (EndSignalled()) {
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

XWindowHost::XWindowHost(int64_t clock_start) : LiveHost(clock_start), impl_(std::make_unique<Impl>()) {}

XWindowHost::~XWindowHost() {
    Impl& m = *impl_;
    if (!m.dpy) return;
    // As hacks do: the root's own background again, and exposures so that
    // whoever draws on it (a desktop's icons) does so again.
    if (m.root) XClearArea(m.dpy, m.window, 0, 0, 0, 0, True);
    if (EndSignalled()) {
        // The process ends right after. The server frees what is ours (a
        // window of our own, the GC, its hold on the image's segment, whose
        // last detach then frees the pages) when the connection closes; a
        // window handed over is not ours and stays. Only what is not ours
        // to leave (the root's clearing) is sent, and waited for: a server
        // that finds the connection closed drops what it has not read yet.
        if (m.root) XSync(m.dpy, False);
        [[maybe_unused]] static Impl* const left_to_the_server = impl_.release();
        return;
    }
    m.image = {};
    if (m.gc) XFreeGC(m.dpy, m.gc);
    if (m.own) XDestroyWindow(m.dpy, m.window);
    XCloseDisplay(m.dpy);
}

std::unique_ptr<XWindowHost> XWindowHost::Open(const Target& target, int64_t clock_start, std::string& error) {
    std::unique_ptr<XWindowHost> h(new XWindowHost(clock_start));
    Impl& m = *h->impl_;
    m.dpy = XOpenDisplay(nullptr);
    if (!m.dpy) {
        const char* d = std::getenv("DISPLAY");
        error = d && *d ? std::string("cannot open the X11 display ") + d : "no X11 display (DISPLAY is not set)";
        return nullptr;
    }
    // Errors on a window that someone else owns (it may go at any moment)
    // are no reason to end as Xlib's own handler would.
    XSetErrorHandler(IgnoreXErrors);
    EndWhenTheServerGoes();
    if (target.kind == Target::Kind::OwnWindow) {
        m.window = XCreateSimpleWindow(m.dpy, DefaultRootWindow(m.dpy), 0, 0, 640, 480, 0, 0, 0);
        m.own = true;
        // No background of its own: until the first picture it shows what was there.
        XSetWindowBackgroundPixmap(m.dpy, m.window, None);
        XStoreName(m.dpy, m.window, "Telvora: Lumo 5");
        m.delete_window = XInternAtom(m.dpy, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(m.dpy, m.window, &m.delete_window, 1);  // mapped when the desktop under it is taken
    } else {
        m.root = target.kind == Target::Kind::Root;
        m.window = m.root ? VirtualRoot(m.dpy) : target.id;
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
    m.SetSize(a.width, a.height);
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
    platform::Rect screen{0, 0, DisplayWidth(m.dpy, DefaultScreen(m.dpy)), DisplayHeight(m.dpy, DefaultScreen(m.dpy))};
    int ox = 0, oy = 0;
    if (m.own && !m.mapped) {
        // A window of our own goes where the window manager puts it: the
        // screen is taken before it is mapped, its part cut out once the
        // window shows where it is.
        std::optional<platform::Surface> whole = CaptureDrawable(m.dpy, root, screen);
        XMapWindow(m.dpy, m.window);
        m.mapped = true;
        XSync(m.dpy, False);
        for (int waited = 0; waited < 2000; waited += 20) {
            XEvent e;
            if (XCheckTypedWindowEvent(m.dpy, m.window, MapNotify, &e)) break;
            pollfd fd{ConnectionNumber(m.dpy), POLLIN, 0};
            poll(&fd, 1, 20);
        }
        XTranslateCoordinates(m.dpy, m.window, root, 0, 0, &ox, &oy, &child);
        if (!whole) return std::nullopt;
        platform::Rect area = platform::Rect{ox, oy, ox + m.width, oy + m.height}.Intersect(screen);
        platform::Surface part(m.width, m.height);
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) part.Row(y - oy)[x - ox] = whole->At(x, y);
        return part;
    }
    XTranslateCoordinates(m.dpy, m.window, root, 0, 0, &ox, &oy, &child);
    // xscreensaver (6.06 and later) keeps the desktop as it was on the window.
    Atom prop = XInternAtom(m.dpy, "_SCREENSAVER_SCREENSHOT", False);
    Atom type;
    int format;
    unsigned long items = 0, rest = 0;
    unsigned char* data = nullptr;
    Pixmap shot = 0;
    if (XGetWindowProperty(m.dpy, m.window, prop, 0, 2, False, XA_PIXMAP, &type, &format, &items, &rest, &data) ==
            Success && type == XA_PIXMAP && format == 32 && items == 1 && data)
        shot = *reinterpret_cast<const unsigned long*>(data);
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
    return CaptureDrawable(m.dpy, root, platform::Rect{ox, oy, ox + m.width, oy + m.height}.Intersect(screen));
}

bool XWindowHost::TakeResized() {
    Impl& m = *impl_;
    // No new start once a signal came, whatever else ended the session.
    if (EndSignalled()) m.signalled = true;
    if (!m.resized || m.signalled) return false;
    m.resized = false;
    m.ended = false;
    m.queue.clear();
    XWindowAttributes a{};
    if (!XGetWindowAttributes(m.dpy, m.window, &a)) return false;
    m.image = {};
    m.SetSize(a.width, a.height);
    return m.MakeImage();
}

bool XWindowHost::Signalled() const { return impl_->signalled || EndSignalled(); }

std::optional<InputEvent> XWindowHost::Poll() {
    Impl& m = *impl_;
    m.Pump();
    if (m.queue.empty()) return std::nullopt;
    InputEvent ev = m.queue.front();
    m.queue.pop_front();
    return ev;
}

int XWindowHost::FlushConnection() {
    XFlush(impl_->dpy);
    return ConnectionNumber(impl_->dpy);
}

std::optional<platform::Framebuffer> XWindowHost::LendScreen(int width, int height) {
    XImage* img = impl_->image.Image();
    // The platform draws straight into the image when it has its layout.
    if (!img || !PixelFormat::Native(*img) || img->width != width || img->height != height) return std::nullopt;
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
    XImage* img = m.image.Image();
    if (!img) return;
    const platform::Rect whole = screen.Bounds();
    if (!m.shown) {
        if (m.own && !m.mapped) XMapWindow(m.dpy, m.window);
        m.shown = m.mapped = true;
        changed = std::span<const platform::Rect>(&whole, 1);
    }
    // Another true-colour layout: each channel to its place in the pixel.
    const PixelFormat format(*img);
    bool sent = false;
    for (platform::Rect r : changed) {
        r = r.Intersect({0, 0, std::min(img->width, screen.Width()), std::min(img->height, screen.Height())});
        if (r.Empty()) continue;
        sent = true;
        if (!m.lent)
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) {
                    uint32_t c = screen.At(x, y);
                    XPutPixel(img, x, y, format.FromRgb(c));
                }
        m.Put(r.left, r.top, r.Width(), r.Height());
    }
    // The server has read the shared image before the platform draws again
    // (nothing to wait for where nothing was sent).
    if (sent) XSync(m.dpy, False);
}

}  // namespace host
