// Start-up as a user sees it: the time from starting a program to the
// first frame it draws over (nearly) the whole screen, told by the X
// server's DAMAGE extension on the root window (mapping alone draws
// nothing). With --capture instead: how long the least code takes to
// capture the whole root once (a shared-memory image made, attached and
// filled by one XShmGetImage). With --count: the frames drawn on the screen
// over a time. With --exit-after: the time from SIGTERM to a program's end.
//   first_frame [--timeout MS] -- COMMAND ARGS...
//   first_frame --capture
//   first_frame --count SECONDS
//   first_frame --exit-after MS -- COMMAND ARGS...
// Prints milliseconds (or frames); exits 1 on a timeout.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shm_image.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// In a child: what the program prints is not our figure.
void Quiet() {
    int fd = open("/dev/null", O_WRONLY);
    dup2(fd, 1);
    dup2(fd, 2);
}

int Capture() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy || !XShmQueryExtension(dpy)) return 2;
    const int scr = DefaultScreen(dpy);
    const unsigned w = DisplayWidth(dpy, scr), h = DisplayHeight(dpy, scr);
    XSync(dpy, False);
    bool ok;
    Clock::time_point t0, t1;
    {
        t0 = Clock::now();
        bench::ShmImage image(dpy, w, h);
        ok = image.Attached() && XShmGetImage(dpy, DefaultRootWindow(dpy), image.Image(), 0, 0, AllPlanes);
        t1 = Clock::now();
    }
    XCloseDisplay(dpy);
    if (!ok) return 2;
    std::printf("%.1f\n", Ms(t0, t1));
    return 0;
}

// Starts the command, sends it SIGTERM after `after_ms` and prints the
// milliseconds from the signal to its end.
int ExitAfter(int after_ms, char** command) {
    pid_t pid = fork();
    if (pid == 0) {
        Quiet();
        execvp(command[0], command);
        _exit(127);
    }
    usleep(static_cast<useconds_t>(after_ms) * 1000);
    auto t0 = Clock::now();
    kill(pid, SIGTERM);
    int ws;
    waitpid(pid, &ws, 0);
    const double ms = Ms(t0, Clock::now());
    if (!WIFSIGNALED(ws) && WIFEXITED(ws) && WEXITSTATUS(ws) == 127) return 2;
    std::printf("%.1f\n", ms);
    return 0;
}

int Count(double seconds) {
    Display* dpy = XOpenDisplay(nullptr);
    int event_base, error_base;
    if (!dpy || !XDamageQueryExtension(dpy, &event_base, &error_base)) return 2;
    XDamageCreate(dpy, DefaultRootWindow(dpy), XDamageReportRawRectangles);
    // A new damage object first reports the whole window: not a frame.
    XSync(dpy, False);
    while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
    }
    const double span = seconds * 1000;
    auto t0 = Clock::now();
    long frames = 0;
    Time last = 0;
    for (double left = span; left > 0; left = span - Ms(t0, Clock::now())) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type != event_base + XDamageNotify) continue;
            const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
            if (frames == 0 || d.timestamp - last > 5) ++frames;
            last = d.timestamp;
        }
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left) + 1);
    }
    std::printf("%ld\n", frames);
    XCloseDisplay(dpy);
    return 0;
}

// Runs the command; the milliseconds to its first frame over 90 % of the screen.
int FirstFrame(int timeout_ms, char** command) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 2;
    int event_base, error_base;
    if (!XDamageQueryExtension(dpy, &event_base, &error_base)) return 2;
    Window root = DefaultRootWindow(dpy);
    const long screen = long(DisplayWidth(dpy, DefaultScreen(dpy))) * DisplayHeight(dpy, DefaultScreen(dpy));
    XDamageCreate(dpy, root, XDamageReportRawRectangles);
    // What an earlier program left (its window's going repaints the root)
    // is not this one's frame.
    XSync(dpy, False);
    usleep(200 * 1000);
    XSync(dpy, False);
    while (XPending(dpy)) {
        XEvent e;
        XNextEvent(dpy, &e);
    }
    auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        Quiet();
        execvp(command[0], command);
        _exit(127);
    }
    long drawn = 0;
    double ms = -1;
    while (ms < 0) {
        double left = timeout_ms - Ms(t0, Clock::now());
        if (left <= 0) break;
        while (XPending(dpy) && ms < 0) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type != event_base + XDamageNotify) continue;
            const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
            drawn += long(d.area.width) * d.area.height;
            if (drawn * 10 >= screen * 9) ms = Ms(t0, Clock::now());
        }
        if (ms >= 0) break;
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left) + 1);
    }
    kill(pid, SIGTERM);
    int ws;
    waitpid(pid, &ws, 0);
    XCloseDisplay(dpy);
    if (ms < 0) {
        std::fprintf(stderr, "first_frame: no frame within %d ms\n", timeout_ms);
        return 1;
    }
    std::printf("%.1f\n", ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "--capture") == 0) return Capture();
    if (i + 1 < argc && std::strcmp(argv[i], "--count") == 0) return Count(std::atof(argv[i + 1]));
    if (i + 3 < argc && std::strcmp(argv[i], "--exit-after") == 0 && std::strcmp(argv[i + 2], "--") == 0)
        return ExitAfter(std::atoi(argv[i + 1]), argv + i + 3);
    int timeout_ms = 10000;
    if (i + 1 < argc && std::strcmp(argv[i], "--timeout") == 0) {
        timeout_ms = std::atoi(argv[i + 1]);
        i += 2;
    }
    if (i < argc && std::strcmp(argv[i], "--") == 0) ++i;
    if (i >= argc) {
        std::fprintf(stderr, "usage: first_frame [--timeout MS] -- COMMAND ARGS... | --capture | --count SECONDS |\n"
                     "       --exit-after MS -- COMMAND ARGS...\n");
        return 2;
    }
    return FirstFrame(timeout_ms, argv + i);
}
