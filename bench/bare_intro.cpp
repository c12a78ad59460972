// The floor for an intro frame on X11: a bare program that does a slide's
// work each tick and no more. It covers the screen with a window, and every
// INTERVAL milliseconds moves the whole frame down by 4 rows in shared
// memory and puts it to the window with one XShmPutImage, until SIGTERM.
//   bare_intro [INTERVAL]   (default 100)
#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shm_image.h"

int main(int argc, char** argv) {
    const long interval = argc > 1 ? std::atol(argv[1]) : 100;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy || !XShmQueryExtension(dpy)) return 2;
    const int scr = DefaultScreen(dpy);
    const unsigned w = DisplayWidth(dpy, scr), h = DisplayHeight(dpy, scr);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixmap = None;
    Window win = XCreateWindow(dpy, RootWindow(dpy, scr), 0, 0, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixmap, &a);
    XMapRaised(dpy, win);
    GC gc = XCreateGC(dpy, win, 0, nullptr);
    {
        bench::ShmImage image(dpy, w, h);
        XImage* img = image.Image();
        if (!image.Attached() || img->bits_per_pixel != 32) return 2;
        const size_t row = static_cast<size_t>(img->bytes_per_line);
        for (unsigned y = 0; y < h; ++y) {
            auto* p = reinterpret_cast<uint32_t*>(img->data + y * row);
            for (unsigned x = 0; x < w; ++x) p[x] = x * 2654435761u ^ y;
        }
        for (;;) {
            std::memmove(img->data + 4 * row, img->data, (h - 4) * row);
            XShmPutImage(dpy, win, gc, img, 0, 0, 0, 0, w, h, False);
            XSync(dpy, False);
            timespec t{interval / 1000, (interval % 1000) * 1000 * 1000};
            siginfo_t info;
            if (sigtimedwait(&set, &info, &t) == SIGTERM) break;
        }
    }
    XCloseDisplay(dpy);
    return 0;
}
