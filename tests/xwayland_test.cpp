// The X11 path under XWayland, as a user of a Wayland desktop meets it with
// --host x11: a headless sway of our own with XWayland, run as an
// unprivileged user (sway refuses root), an X program's window focused
// under the saver. Its window manager hands the focus back to that window
// whenever another one takes it.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/child.h"
#include "support/fixtures.h"
#include "support/user_session.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

int Sh(const std::string& cmd) { return std::system(cmd.c_str()); }

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A headless sway with XWayland and one 640x480 output; its X display.
class SwayWithXwayland : public UserSession {
public:
    SwayWithXwayland() {
        if (Sh("command -v sway >/dev/null && command -v Xwayland >/dev/null && command -v wtype >/dev/null") != 0) {
            skip_ = "sway, Xwayland or wtype is not installed";
            return;
        }
        if (!skip_.empty()) return;
        Home().Write("config", "xwayland enable\noutput HEADLESS-1 mode 640x480 position 0 0 bg #336699 solid_color\n");
        Home().Write("profile/control.ini", "[Screen Saver.Telvora]\nintroType=-2\n");
        if (!HandOver({LUMO5_BINARY})) return;
        sway_ = StartSway();
        if (!WaitForCompositor(30s, true)) return;  // seconds on a loaded machine
        // The X display sway offers its clients (XWayland starts with the first).
        As("swaymsg -q exec 'echo $DISPLAY >" + Home().File("display") + "'");
        for (const auto end = std::chrono::steady_clock::now() + 20s;
             display_.empty() && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(25ms);
            std::istringstream in(Home().Read("display"));
            in >> display_;
        }
        if (!display_.empty()) Set("DISPLAY", display_);
    }
    ~SwayWithXwayland() { Stop(sway_); }

    bool Ready() const { return !display_.empty(); }

    // lumo5 --host x11 as the user, with SDL told to use Wayland as such
    // sessions often tell it (the X11 path overrides that); stderr into lumo5.log.
    pid_t Lumo5() {
        return Start("SDL_VIDEODRIVER=wayland exec " LUMO5_BINARY " --host x11 --profile-dir " + Home().File("profile") + " /s 2>" +
                     Home().File("lumo5.log"));
    }

private:
    std::string display_;
    pid_t sway_ = -1;
};

// An X program's window, managed and focused by sway, that writes a line
// for each focus change and key it gets ("focus MS" / "key"), as the user.
class OtherProgram {
public:
    explicit OtherProgram(SwayWithXwayland& sway) : log_(sway.Home().File("other.log")) {
        pid_ = fork();
        if (pid_ == 0) {
            sway.BecomeTheUser();
            FILE* out = std::fopen(log_.c_str(), "w");
            // Should XWayland's first start fail, sway starts it again for the next client.
            Display* dpy = nullptr;
            for (int i = 0; i < 40 && !(dpy = XOpenDisplay(nullptr)); ++i) std::this_thread::sleep_for(250ms);
            if (!out) _exit(1);
            if (!dpy) {
                std::fprintf(out, "no X display\n");
                std::fflush(out);
                _exit(1);
            }
            ::Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 300, 200, 0, 0, 0xFFFFFF);
            XStoreName(dpy, w, "other program");
            XSelectInput(dpy, w, KeyPressMask | FocusChangeMask);
            XMapWindow(dpy, w);
            for (;;) {
                XEvent e;
                XNextEvent(dpy, &e);
                if (e.type == FocusIn || e.type == FocusOut)
                    std::fprintf(out, "%s %lld\n", e.type == FocusIn ? "in" : "out", static_cast<long long>(NowMs()));
                if (e.type == KeyPress) std::fprintf(out, "key\n");
                std::fflush(out);
            }
        }
    }
    ~OtherProgram() { Stop(pid_); }
    std::string Log() const {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Focused() const { return Log().rfind("in ", 0) == 0 || Log().find("\nin ") != std::string::npos; }
    // Its focus changes in [from, to) ms.
    int FocusChanges(int64_t from, int64_t to) const {
        std::istringstream in(Log());
        std::string kind;
        long long at;
        int n = 0;
        while (in >> kind) {
            if (kind == "key") continue;
            if (in >> at && at >= from && at < to) ++n;
        }
        return n;
    }
    int Keys() const {
        std::istringstream in(Log());
        std::string word;
        int n = 0;
        while (in >> word) n += word == "key";
        return n;
    }

private:
    std::string log_;
    pid_t pid_ = -1;
};

#define SWAY_OR_SKIP(s)                                   \
    if (!(s).Skip().empty()) GTEST_SKIP() << (s).Skip();  \
    ASSERT_TRUE((s).Ready()) << "sway with XWayland did not come up: " << (s).Home().Read("sway.log")

// The window manager hands the focus back to the other program whenever
// the saver takes it: the saver does not fight it (a few focus changes,
// not thousands), holds the keyboard all the same, so that the key typed
// reaches the saver and ends it, never the window under it; and SIGTERM
// ends it at once, also while that goes on.
TEST(LiveXwayland, TheFocusHandedBackMakesNoLoopAndNoKeyGoesUnder) {
    SwayWithXwayland sway;
    SWAY_OR_SKIP(sway);
    OtherProgram other(sway);
    // Its connection starts XWayland, which on a loaded machine takes seconds.
    for (int i = 0; i < 800 && !other.Focused(); ++i) std::this_thread::sleep_for(25ms);
    ASSERT_TRUE(other.Focused()) << "sway did not focus the X program's window; it wrote: \"" << other.Log()
                                 << "\"; sway said: " << sway.Home().Read("sway.log");
    for (bool by_key : {true, false}) {
        pid_t saver = sway.Lumo5();
        std::this_thread::sleep_for(1500ms);
        const int64_t from = NowMs();
        std::this_thread::sleep_for(3s);
        const int changes = other.FocusChanges(from, NowMs());
        EXPECT_LE(changes, 9) << "focus changes in 3 s";
        if (by_key) {
            // The seat's first keyboard: XWayland takes it up before the key comes.
            sway.As("wtype -s 1000 a");
            EXPECT_EQ(WaitFor(saver, 5s), 0) << "the key woke the saver; it said: " << sway.Home().Read("lumo5.log");
            EXPECT_EQ(other.Keys(), 0) << "a key reached the window under the saver";
        } else {
            kill(saver, SIGTERM);
            EXPECT_EQ(WaitFor(saver, 5s), 0);
            EXPECT_EQ(sway.Home().Read("lumo5.log"), "") << "it ended only by the grace after the signal";
        }
        Stop(saver);
    }
}

}  // namespace
