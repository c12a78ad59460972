// The X11 path under XWayland, as a user of a Wayland desktop meets it with
// --host x11: a headless sway of our own with XWayland, run as an
// unprivileged user (sway refuses root), an X program's window focused
// under the saver. Its window manager hands the focus back to that window
// whenever another one takes it.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "support/child.h"
#include "support/fixtures.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

int Sh(const std::string& cmd) { return std::system(cmd.c_str()); }

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A headless sway with XWayland and one 640x480 output; its X display.
class SwayWithXwayland {
public:
    SwayWithXwayland() {
        if (Sh("command -v sway >/dev/null && command -v Xwayland >/dev/null && command -v wtype >/dev/null") != 0) {
            skip_ = "sway, Xwayland or wtype is not installed";
            return;
        }
        uid_ = geteuid(), gid_ = getegid();
        if (uid_ == 0) {
            passwd* nobody = getpwnam("nobody");
            if (!nobody) {
                skip_ = "running as root and there is no unprivileged user";
                return;
            }
            uid_ = nobody->pw_uid, gid_ = nobody->pw_gid;
        }
        std::filesystem::create_directories(home_.Path() / "run");
        std::filesystem::create_directories(home_.Path() / "profile");
        home_.Write("config", "xwayland enable\noutput HEADLESS-1 mode 640x480 position 0 0 bg #336699 solid_color\n");
        home_.Write("profile/control.ini", "[Screen Saver.Telvora]\nintroType=-2\n");
        Sh("chown -R " + std::to_string(uid_) + ":" + std::to_string(gid_) + " " + home_.Path().string() +
           " && chmod 755 " + home_.Path().string() + " && chmod 700 " + home_.File("run"));
        if (As("test -x " LUMO5_BINARY) != 0) {
            skip_ = "lumo5 is out of the unprivileged user's reach";
            return;
        }
        sway_ = Start("exec sway -c " + home_.File("config") + " >" + home_.File("sway.log") + " 2>&1");
        for (int i = 0; i < 200 && !Up(); ++i) std::this_thread::sleep_for(25ms);
        if (!Up()) return;
        // The X display sway offers its clients (XWayland starts with the first).
        As("swaymsg -q exec 'echo $DISPLAY >" + home_.File("display") + "'");
        for (int i = 0; i < 200 && display_.empty(); ++i) {
            std::this_thread::sleep_for(25ms);
            std::istringstream in(home_.Read("display"));
            in >> display_;
        }
    }
    ~SwayWithXwayland() { Stop(sway_); }

    const std::string& Skip() const { return skip_; }
    bool Ready() const { return !display_.empty(); }
    const TempDir& Home() const { return home_; }

    int As(const std::string& cmd) { return WaitFor(Start(cmd), 30s); }
    // A shell command as the user, in the compositor's session.
    pid_t Start(const std::string& cmd) {
        pid_t pid = fork();
        if (pid == 0) {
            BecomeTheUser();
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }
    // lumo5 --host x11 as the user, with SDL told to use Wayland as such
    // sessions often tell it (the X11 path overrides that); stderr into lumo5.log.
    pid_t Lumo5() {
        return Start("SDL_VIDEODRIVER=wayland exec " LUMO5_BINARY " --host x11 --profile-dir " + home_.File("profile") + " /s 2>" +
                     home_.File("lumo5.log"));
    }
    // In a child: the user, with the session's environment.
    void BecomeTheUser() {
        if (setgroups(0, nullptr) != 0 && geteuid() == 0) _exit(126);
        if (setresgid(gid_, gid_, gid_) != 0 || setresuid(uid_, uid_, uid_) != 0) _exit(126);
        // The sanitizers' settings of a sanitizer build's run stay (their
        // suppressions of system libraries' leaks among them).
        std::vector<std::pair<std::string, std::string>> kept;
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* v = std::getenv(name)) kept.emplace_back(name, v);
        clearenv();
        for (const auto& [name, value] : kept) setenv(name.c_str(), value.c_str(), 1);
        setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
        setenv("HOME", home_.Path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", home_.File("run").c_str(), 1);
        setenv("WLR_BACKENDS", "headless", 1);
        setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
        setenv("WLR_RENDERER", "pixman", 1);
        if (!socket_.empty()) setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
        if (!ipc_.empty()) setenv("SWAYSOCK", ipc_.c_str(), 1);
        if (!display_.empty()) setenv("DISPLAY", display_.c_str(), 1);
    }

private:
    bool Up() {
        for (const auto& e : std::filesystem::directory_iterator(home_.Path() / "run")) {
            std::string n = e.path().filename().string();
            if (n.rfind("wayland-", 0) == 0 && n.find(".lock") == std::string::npos) socket_ = n;
            if (n.rfind("sway-ipc.", 0) == 0) ipc_ = e.path().string();
        }
        return !socket_.empty() && !ipc_.empty();
    }

    TempDir home_;
    std::string skip_, socket_, ipc_, display_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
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
            Display* dpy = XOpenDisplay(nullptr);
            if (!dpy || !out) _exit(1);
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
    for (int i = 0; i < 200 && !other.Focused(); ++i) std::this_thread::sleep_for(25ms);
    ASSERT_TRUE(other.Focused()) << "sway did not focus the X program's window";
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
