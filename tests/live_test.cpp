// The live host on a real X server (Xvfb): the saver covers the screen with
// its own picture, ends on real input, grabs input when protected, and
// answers signals and a missing display.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <gif_lib.h>
#include <signal.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "app/media/png.h"
#include "host/sdl/displays.h"
#include "host/sdl/sdl_host.h"
#include "host/x11/x11_capture.h"
#include "shell/lumo5.h"
#include "support/fixtures.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// An X error that a test did not trap fails that test: Xlib's own handler
// would end the program and leave the programs it started running.
class XErrorsFailTheTest : public ::testing::Environment {
public:
    void SetUp() override { XSetErrorHandler(Fail); }
    static int Fail(Display* dpy, XErrorEvent* e) {
        char text[160] = "";
        XGetErrorText(dpy, e->error_code, text, sizeof text);
        ADD_FAILURE() << "X error " << text << " from request " << static_cast<int>(e->request_code);
        return 0;
    }
};
[[maybe_unused]] ::testing::Environment* const x_errors = ::testing::AddGlobalTestEnvironment(new XErrorsFailTheTest);

// An X server of our own for the test's lifetime, with a window manager
// (openbox) running on it, as on a user's desktop. It never resets, so
// what a client set up (monitors, resources) stays when it leaves.
class Xvfb {
public:
    pid_t Pid() const { return pid_; }
    // A display number of our own (servers that choose one themselves, side
    // by side, can race for the same); another one when it is taken.
    // With `second` ("WxHxD"): a second X screen of that size.
    explicit Xvfb(int width = 640, int height = 480, bool window_manager = true, const std::string& second = "") {
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        for (int attempt = 0; attempt < 8 && display_.empty(); ++attempt)
            Start(100 + (static_cast<int>(getpid()) * 7 + attempt * 131) % 800, screen, second);
        if (!display_.empty() && window_manager) StartWindowManager();
    }
    void Start(int number, const std::string& screen, const std::string& second) {
        std::string name = ":" + std::to_string(number);
        std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (access(lock.c_str(), F_OK) == 0) {
            // Somebody's server, unless the lock's holder has gone: a killed
            // server leaves its lock behind, which a new one takes over.
            const pid_t holder = LockHolder(lock);
            if (holder <= 0 || kill(holder, 0) == 0 || errno != ESRCH) return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            std::vector<const char*> argv{"Xvfb", name.c_str(), "-screen", "0", screen.c_str()};
            if (!second.empty()) argv.insert(argv.end(), {"-screen", "1", second.c_str()});
            argv.insert(argv.end(), {"-nolisten", "tcp", "-noreset", nullptr});
            execvp("Xvfb", const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        // Ready when a client gets in; gone when the number was taken. On a
        // loaded machine its start (the keyboard map compiled) takes seconds.
        for (const auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            if (::Display* d = XOpenDisplay(name.c_str())) {
                XCloseDisplay(d);
                // The server we reached is ours when the number's lock file
                // names our child (on a busy machine a server that lost the
                // number can take a while to go).
                if (LockHolder(lock) != pid_) {
                    kill(pid_, SIGTERM);
                    waitpid(pid_, nullptr, 0);
                    pid_ = -1;
                    return;
                }
                display_ = name;
                return;
            }
            std::this_thread::sleep_for(25ms);
        }
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // The pid an X server wrote into its lock file, or -1.
    static pid_t LockHolder(const std::string& lock) {
        std::ifstream in(lock);
        long pid = -1;
        return in >> pid ? static_cast<pid_t>(pid) : -1;
    }
    // Up when the root window names a manager (_NET_SUPPORTING_WM_CHECK).
    void StartWindowManager() {
        wm_ = fork();
        if (wm_ == 0) {
            setenv("DISPLAY", display_.c_str(), 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::Display* d = XOpenDisplay(display_.c_str());
        if (!d) return;
        Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        // Seconds each on a loaded machine.
        auto end = std::chrono::steady_clock::now() + 30s;
        while (!wm_up_ && std::chrono::steady_clock::now() < end) {
            Atom type;
            int format;
            unsigned long n = 0, rest;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format, &n,
                                   &rest, &data) == Success && n > 0)
                wm_up_ = true;
            if (data) XFree(data);
            if (!wm_up_) std::this_thread::sleep_for(25ms);
        }
        // It names itself before it manages windows, and a window mapped in
        // between can stay unmapped for good: up when it has framed one.
        if (wm_up_) {
            wm_up_ = false;
            ::Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
            XMapWindow(d, probe);
            end = std::chrono::steady_clock::now() + 30s;
            for (int i = 0; !wm_up_ && std::chrono::steady_clock::now() < end; ++i) {
                ::Window root, parent, *kids = nullptr;
                unsigned n = 0;
                if (XQueryTree(d, probe, &root, &parent, &kids, &n)) wm_up_ = parent != root;
                if (kids) XFree(kids);
                if (wm_up_) break;
                std::this_thread::sleep_for(25ms);
                if (i % 20 == 19) XMapWindow(d, probe);  // the request again, should that one be lost too
            }
            XDestroyWindow(d, probe);
        }
        // The connection stays open while the server runs: openbox may still
        // act on the probe's id, which a connection opened after this one's
        // close would be given again for a window of its own.
        XSync(d, False);
        probe_dpy_ = d;
    }
    ~Xvfb() {
        // Closed while the server lives (a gone one's would end the program).
        if (probe_dpy_ && pid_ > 0) {
            if (waitpid(pid_, nullptr, WNOHANG) == 0) XCloseDisplay(probe_dpy_);
            else pid_ = -1;
        }
        for (pid_t p : {wm_, pid_})
            if (p > 0) {
                kill(p, SIGTERM);
                waitpid(p, nullptr, 0);
            }
    }
    const std::string& Display() const { return display_; }
    bool WindowManagerUp() const { return wm_up_; }

private:
    pid_t pid_ = -1, wm_ = -1;
    ::Display* probe_dpy_ = nullptr;
    bool wm_up_ = false;
    std::string display_;
};

// lumo5 started on that display, its status collected at the end.
class Lumo5 {
public:
    // With `err`: its stderr goes into that file.
    Lumo5(const std::string& display, std::vector<std::string> args, const std::string& err = "") {
        pid_ = fork();
        if (pid_ == 0) {
            // Gone with the test program, however that ends: a saver left
            // running would hold ctest's output pipe open until its timeout.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (!err.empty()) {
                int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) dup2(fd, 2);
            }
            setenv("DISPLAY", display.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");  // the X11 path, also when the tests run in a Wayland session
            setenv("SDL_VIDEODRIVER", "wayland", 1);  // as Wayland sessions often set it: the X11 path overrides it
            std::vector<char*> argv{const_cast<char*>(LUMO5_BINARY)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(LUMO5_BINARY, argv.data());
            _exit(127);
        }
    }
    ~Lumo5() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status, or -1 if it is still running after `within`.
    int Wait(std::chrono::milliseconds within) {
        auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            int ws = 0;
            if (waitpid(pid_, &ws, WNOHANG) == pid_) {
                done_ = true;
                return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    void Signal(int sig) { kill(pid_, sig); }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool done_ = false;
};

int Sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// The processes below top (its children, theirs, ...), each held by a
// pidfd (by system call: Debian 12's C library declares the wrappers
// for C only), so that a later signal reaches that process and never one that
// took its number after it ended.
std::vector<int> DescendantsOf(pid_t top) {
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat) || stat.rfind(')') == std::string::npos) continue;
        std::istringstream rest(stat.substr(stat.rfind(')') + 1));  // after the command's name
        char state;
        pid_t parent;
        if (rest >> state >> parent) children[parent].push_back(std::stoi(name));
    }
    std::vector<int> held;
    std::vector<pid_t> todo{top};
    while (!todo.empty()) {
        pid_t p = todo.back();
        todo.pop_back();
        for (pid_t child : children[p]) {
            if (int fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0)); fd >= 0) held.push_back(fd);
            todo.push_back(child);
        }
    }
    return held;
}

::Window FindBelow(Display* dpy, ::Window under, const char* title) {
    ::Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, under, &root, &parent, &kids, &n)) return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, kids[i], &a) || a.map_state != IsViewable) continue;
        char* name = nullptr;
        if (XFetchName(dpy, kids[i], &name) && name && std::string(name) == title) found = kids[i];
        if (name) XFree(name);
        if (!found) found = FindBelow(dpy, kids[i], title);
    }
    if (kids) XFree(kids);
    return found;
}

// The viewable window of that title, at any depth (a window manager puts
// managed windows into frames of its own), or 0. Windows go while the
// tree is read (a window manager takes down the frame of a window that
// went): what they answer with is no error that ends the test.
::Window Find(Display* dpy, ::Window under, const char* title) {
    XSync(dpy, False);
    XErrorHandler was = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ::Window found = FindBelow(dpy, under, title);
    XSync(dpy, False);
    XSetErrorHandler(was);
    return found;
}

bool Mapped(Display* dpy, const char* title) { return Find(dpy, DefaultRootWindow(dpy), title) != 0; }

// Waits until a window of that title is mapped on the display.
bool WaitForWindow(const std::string& display, const char* title, std::chrono::milliseconds within) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    auto end = std::chrono::steady_clock::now() + within;
    bool up = false;
    while (!(up = Mapped(dpy, title)) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
    XCloseDisplay(dpy);
    return up;
}

bool HasWindowOf(Display* dpy, ::Window under, Atom wm_pid, pid_t pid) {
    ::Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, under, &root, &parent, &kids, &n)) return false;
    bool found = false;
    for (unsigned i = 0; i < n && !found; ++i) {
        Atom type;
        int format;
        unsigned long items = 0, rest;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, kids[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &rest, &data) ==
                Success && format == 32 && items == 1 && data)
            found = *reinterpret_cast<const unsigned long*>(data) == static_cast<unsigned long>(pid);
        if (data) XFree(data);
        if (!found) found = HasWindowOf(dpy, kids[i], wm_pid, pid);
    }
    if (kids) XFree(kids);
    return found;
}

// Waits until no window on the display says it is the process's
// (_NET_WM_PID, as SDL sets it). A process that ends leaves its windows to
// the server, which takes them back when it sees the connection close:
// that can come just after the process has ended.
bool WaitForItsWindowsToGo(const std::string& display, pid_t pid, std::chrono::milliseconds within) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    const Atom wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    XErrorHandler was = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    auto end = std::chrono::steady_clock::now() + within;
    bool gone = false;
    while (!(gone = !HasWindowOf(dpy, DefaultRootWindow(dpy), wm_pid, pid)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    XSync(dpy, False);
    XSetErrorHandler(was);
    XCloseDisplay(dpy);
    return gone;
}

// Waits until the saver's window is up and most of the screen is black, as
// it is after the "-2" intro. (The bare root window is black too, hence the
// window first.)
bool WaitForBlack(const std::string& display, std::chrono::milliseconds within, int width = 640, int height = 480) {
    setenv("DISPLAY", display.c_str(), 1);
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    auto end = std::chrono::steady_clock::now() + within;
    bool ok = false;
    while (!ok && std::chrono::steady_clock::now() < end) {
        if (Mapped(dpy, "Telvora: Lumo 5")) {
            if (auto shot = host::CaptureRoot({0, 0, width, height})) {
                int black = 0;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) black += shot->At(x, y) == 0;
                ok = black > width * height / 10 * 9;
            }
        }
        if (!ok) std::this_thread::sleep_for(50ms);
    }
    XCloseDisplay(dpy);
    return ok;
}

// Waits until a dialog stands in the middle of the screen (its white face
// over the black saver) or, with `gone`, until none does.
bool WaitForDialog(const std::string& display, bool gone, std::chrono::milliseconds within) {
    setenv("DISPLAY", display.c_str(), 1);
    auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
        if (auto shot = host::CaptureRoot({270, 200, 370, 280})) {
            int white = 0;
            for (int y = 0; y < shot->Height(); ++y)
                for (int x = 0; x < shot->Width(); ++x) white += shot->At(x, y) == 0xFFFFFF;
            if ((white > 2000) != gone) return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

class LiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(x_.Display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(x_.WindowManagerUp()) << "openbox did not start";
        profile_.Write("control.ini", "[Screen Saver.Telvora]\nintroType=-2\n");
        platform::Surface white(640, 480, 0xFFFFFF);
        std::string error;
        ASSERT_TRUE(app::WritePng(files_.File("white.png"), white, error));
    }
    std::vector<std::string> Args() {
        return {"--profile-dir", profile_.Path().string(), "--desktop", files_.File("white.png"), "/s"};
    }
    Xvfb x_;
    TempDir profile_, files_;
};

TEST_F(LiveTest, CoversTheScreenAndEndsOnAKey) {
    Lumo5 saver(x_.Display(), Args());
    ASSERT_TRUE(WaitForBlack(x_.Display(), 5s)) << "the saver's picture, not the desktop's";
    EXPECT_EQ(saver.Wait(300ms), -1) << "runs until input comes";
    Sh("DISPLAY=" + x_.Display() + " xdotool key a");
    EXPECT_EQ(saver.Wait(5s), 0);
}

// Measured from where the pointer stood when the saver appeared: the user's
// first movement counts as every later one does.
TEST_F(LiveTest, MouseMovementWakesIt) {
    Sh("DISPLAY=" + x_.Display() + " xdotool mousemove 300 200");
    Lumo5 saver(x_.Display(), Args());
    ASSERT_TRUE(WaitForBlack(x_.Display(), 5s));
    std::this_thread::sleep_for(300ms);  // what mapping the window brings has arrived
    Sh("DISPLAY=" + x_.Display() + " xdotool mousemove_relative 2 0");
    EXPECT_EQ(saver.Wait(500ms), -1) << "2 pixels are not enough";
    Sh("DISPLAY=" + x_.Display() + " xdotool mousemove_relative 1 1");
    EXPECT_EQ(saver.Wait(5s), 0) << "(3, 1) from where the pointer stood";
}

// With protection on, the keyboard is the saver's alone; a signal ends the
// run with the module's own status and leaves the profile as it was.
TEST_F(LiveTest, ProtectedRunHoldsTheKeyboardAndEndsOnSignal) {
    const std::string ini = "[Screen Saver.Telvora]\r\nintroType=-2\r\n[Screen Saver.Telvora Lum5]\r\nPWProtected=1\r\n";
    profile_.Write("control.ini", ini);
    Lumo5 saver(x_.Display(), Args());
    ASSERT_TRUE(WaitForBlack(x_.Display(), 5s));
    Display* dpy = XOpenDisplay(x_.Display().c_str());
    ASSERT_TRUE(dpy);
    int result = GrabSuccess;
    for (int i = 0; i < 50 && result == GrabSuccess; ++i) {
        result = XGrabKeyboard(dpy, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (result == GrabSuccess) {
            XUngrabKeyboard(dpy, CurrentTime);
            XSync(dpy, False);
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_EQ(result, AlreadyGrabbed) << "another client could take the keyboard";
    XCloseDisplay(dpy);
    Sh("DISPLAY=" + x_.Display() + " xdotool key a");
    EXPECT_EQ(saver.Wait(500ms), -1) << "the key opens the prompt; the saver stays";
    saver.Signal(SIGTERM);
    EXPECT_EQ(saver.Wait(5s), 0);
    EXPECT_EQ(profile_.Read("control.ini"), ini);
}

// The whole way of a protected saver: a key wakes the prompt, the right
// password typed on the real keyboard ends the run.
TEST_F(LiveTest, RightPasswordEndsAProtectedRun) {
    const std::string form = Scrambled("geheim");
    profile_.Write("control.ini", std::string("[Screen Saver.Telvora]\nintroType=-2\n[Screen Saver.Telvora Lum5]\n"
                                              "PWProtected=1\n[ScreenSaver]\nPassword=") + form + "\n");
    Lumo5 saver(x_.Display(), Args());
    ASSERT_TRUE(WaitForBlack(x_.Display(), 5s));
    // Each step waits for the dialogs, also on a busy machine.
    Sh("DISPLAY=" + x_.Display() + " xdotool key a");
    ASSERT_TRUE(WaitForDialog(x_.Display(), false, 10s)) << "the prompt";
    Sh("DISPLAY=" + x_.Display() + " xdotool type --delay 20 falsch");
    Sh("DISPLAY=" + x_.Display() + " xdotool key Return");
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(WaitForDialog(x_.Display(), false, 10s)) << "the notice";
    Sh("DISPLAY=" + x_.Display() + " xdotool key Return");  // the notice
    ASSERT_TRUE(WaitForDialog(x_.Display(), true, 10s)) << "both closed";
    EXPECT_EQ(saver.Wait(300ms), -1) << "a wrong password keeps it running";
    Sh("DISPLAY=" + x_.Display() + " xdotool key b");
    ASSERT_TRUE(WaitForDialog(x_.Display(), false, 10s)) << "a new prompt";
    Sh("DISPLAY=" + x_.Display() + " xdotool type --delay 20 GeHeIm");
    Sh("DISPLAY=" + x_.Display() + " xdotool key Return");
    EXPECT_EQ(saver.Wait(5s), 0);
}

// A character the keyboard's layout lacks, typed by a tool that maps a
// spare key to it for a moment (as password managers type), is part of the
// password.
TEST_F(LiveTest, ACharacterTheLayoutLacksCountsInThePassword) {
    profile_.Write("control.ini", std::string("[Screen Saver.Telvora]\nintroType=-2\n[Screen Saver.Telvora Lum5]\n"
                                              "PWProtected=1\n[ScreenSaver]\nPassword=") +
                                      Scrambled("k\xE4se") + "\n");
    Lumo5 saver(x_.Display(), Args());
    ASSERT_TRUE(WaitForBlack(x_.Display(), 5s));
    // The tool puts its key's mapping back right after the key: on a loaded
    // machine the saver may look the key up only after that, and then no
    // program can see what it typed. The tool waits half its --delay after
    // the press and again after the release before it puts the mapping back:
    // 200 ms each here, where 10 ms were too short for a sanitizer build in a
    // full test run. Up to three tries; before the fix the umlaut was lost on
    // every one.
    int status = -1;
    for (int attempt = 0; attempt < 3 && status != 0; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt + 1));
        Sh("DISPLAY=" + x_.Display() + " xdotool key a");
        ASSERT_TRUE(WaitForDialog(x_.Display(), false, 10s)) << "the prompt";
        Sh("DISPLAY=" + x_.Display() + " LC_ALL=C.UTF-8 xdotool type --delay 400 'k\xC3\xA4se'");
        Sh("DISPLAY=" + x_.Display() + " xdotool key Return");
        status = saver.Wait(3s);
        if (status == 0) break;
        ASSERT_TRUE(WaitForDialog(x_.Display(), false, 10s)) << "the notice";
        Sh("DISPLAY=" + x_.Display() + " xdotool key Return");
        ASSERT_TRUE(WaitForDialog(x_.Display(), true, 10s)) << "both closed";
    }
    EXPECT_EQ(status, 0) << "the password with its umlaut";
}

// Typed on a German keyboard (the server's layout, real keycodes): what
// its keys type, with Shift, AltGr and a dead key, is the password. A tap
// of AltGr first types nothing and takes no key away.
TEST_F(LiveTest, APasswordTypedOnAGermanKeyboard) {
    ASSERT_EQ(Sh("DISPLAY=" + x_.Display() + " setxkbmap de"), 0);
    profile_.Write("control.ini", std::string("[Screen Saver.Telvora]\nintroType=-2\n[Screen Saver.Telvora Lum5]\n"
                                              "PWProtected=1\n[ScreenSaver]\nPassword=") +
                                      Scrambled("a/b@Caf\xE9") + "\n");
    Lumo5 saver(x_.Display(), Args());
    ASSERT_TRUE(WaitForBlack(x_.Display(), 5s));
    const std::string keys = "DISPLAY=" + x_.Display() + " " XTEST_KEYS " ";
    // The keycodes of a PC keyboard: Shift 50, AltGr 108, Enter 36, space
    // 65; 16 the 7 (Shift: /), 24 Q (AltGr: @), 21 right of the 0 (the
    // dead acute).
    Sh(keys + "65");
    ASSERT_TRUE(WaitForDialog(x_.Display(), false, 10s)) << "the prompt";
    Sh(keys + "+108 -108  38 +50 16 -50 56 +108 24 -108  +50 54 -50 38 41 21 26  36");
    EXPECT_EQ(saver.Wait(5s), 0) << "a/b@Caf\xE9 as typed";
}

TEST_F(LiveTest, SecondCopyReturnsAtOnce) {
    Lumo5 first(x_.Display(), Args());
    ASSERT_TRUE(WaitForBlack(x_.Display(), 5s));
    Lumo5 second(x_.Display(), Args());
    EXPECT_EQ(second.Wait(3s), 0);
    EXPECT_EQ(first.Wait(100ms), -1) << "the first one runs on";
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(5s), 0);
}

// The settings in a window of their own, worked with real keys.
TEST_F(LiveTest, SettingsInAWindow) {
    Lumo5 settings(x_.Display(), {"--profile-dir", profile_.Path().string(), "/c"});
    ASSERT_TRUE(WaitForWindow(x_.Display(), "Telvora: Lumo 5", 5s));
    std::this_thread::sleep_for(300ms);
    Sh("DISPLAY=" + x_.Display() + " xdotool search --name 'Telvora: Lumo 5' windowfocus --sync key alt+k Return");
    EXPECT_EQ(settings.Wait(5s), 1);
    EXPECT_NE(profile_.Read("control.ini").find("PWProtected=1"), std::string::npos) << profile_.Read("control.ini");
}

// What another window covered is shown again at once when it goes: an
// override-redirect pop-up (a notification) leaves nothing behind.
TEST_F(LiveTest, ShownAgainWhereAPopUpWas) {
    Lumo5 saver(x_.Display(), Args());
    ASSERT_TRUE(WaitForBlack(x_.Display(), 5s));
    Display* dpy = XOpenDisplay(x_.Display().c_str());
    ASSERT_TRUE(dpy);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = WhitePixel(dpy, DefaultScreen(dpy));
    ::Window popup = XCreateWindow(dpy, DefaultRootWindow(dpy), 100, 100, 200, 150, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(dpy, popup);
    XSync(dpy, False);
    std::this_thread::sleep_for(300ms);
    XUnmapWindow(dpy, popup);
    XSync(dpy, False);
    std::this_thread::sleep_for(250ms);
    auto shot = host::CaptureRoot({100, 100, 300, 250});
    ASSERT_TRUE(shot);
    int white = 0;
    for (int y = 0; y < shot->Height(); ++y)
        for (int x = 0; x < shot->Width(); ++x) white += shot->At(x, y) == 0xFFFFFF;
    EXPECT_LT(white, 100) << "the pop-up's picture stayed";
    XDestroyWindow(dpy, popup);
    XCloseDisplay(dpy);
    EXPECT_EQ(saver.Wait(100ms), -1);
}

// A window the window manager activates while the saver runs does not get
// the keys typed afterwards: the saver keeps the focus, and the key wakes it.
TEST_F(LiveTest, AnotherWindowTakingTheFocusGetsNoKeys) {
    Lumo5 saver(x_.Display(), Args());
    ASSERT_TRUE(WaitForBlack(x_.Display(), 5s));
    Display* dpy = XOpenDisplay(x_.Display().c_str());
    ASSERT_TRUE(dpy);
    ::Window other = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 50, 50, 200, 100, 0, 0, 0xFFFFFF);
    XStoreName(dpy, other, "other program");
    XSelectInput(dpy, other, KeyPressMask);
    XMapWindow(dpy, other);
    XSync(dpy, False);
    std::this_thread::sleep_for(300ms);
    Sh("DISPLAY=" + x_.Display() + " xdotool search --name 'other program' windowactivate");
    std::this_thread::sleep_for(500ms);
    Sh("DISPLAY=" + x_.Display() + " xdotool key a");
    EXPECT_EQ(saver.Wait(5s), 0) << "the key reached the saver";
    XEvent e;
    EXPECT_FALSE(XCheckWindowEvent(dpy, other, KeyPressMask, &e)) << "the hidden window got a key";
    XCloseDisplay(dpy);
}

// With protection on, a grab the server ended without a word to the saver
// is the saver's again soon: its window taken off the screen and put back
// by another program, the focus on it again. (The server tells a grab's end
// only where the focus or the pointer was elsewhere; its grab-breaking key,
// which the same remedy meets, is the X.Org server's alone.)
TEST_F(LiveTest, GrabsEndedUnsaidAreTheSaversAgain) {
    profile_.Write("control.ini", "[Screen Saver.Telvora]\nintroType=-2\n[Screen Saver.Telvora Lum5]\nPWProtected=1\n");
    Lumo5 saver(x_.Display(), Args());
    ASSERT_TRUE(WaitForBlack(x_.Display(), 5s));
    Sh("DISPLAY=" + x_.Display() +
       " xdotool search --name 'Telvora: Lumo 5' windowunmap --sync windowmap --sync windowfocus --sync");
    std::this_thread::sleep_for(1500ms);
    Display* dpy = XOpenDisplay(x_.Display().c_str());
    ASSERT_TRUE(dpy);
    ::Window focus;
    int revert;
    XGetInputFocus(dpy, &focus, &revert);
    EXPECT_EQ(focus, Find(dpy, DefaultRootWindow(dpy), "Telvora: Lumo 5")) << "the saver's window has the focus";
    const int keyboard = XGrabKeyboard(dpy, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (keyboard == GrabSuccess) XUngrabKeyboard(dpy, CurrentTime);
    const int pointer = XGrabPointer(dpy, DefaultRootWindow(dpy), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                     None, None, CurrentTime);
    if (pointer == GrabSuccess) XUngrabPointer(dpy, CurrentTime);
    XCloseDisplay(dpy);
    EXPECT_EQ(keyboard, AlreadyGrabbed) << "another client could take the keyboard";
    EXPECT_EQ(pointer, AlreadyGrabbed) << "another client could take the pointer";
    EXPECT_EQ(saver.Wait(100ms), -1);
    saver.Signal(SIGTERM);
    EXPECT_EQ(saver.Wait(5s), 0);
}

// With protection on, another program holds the keyboard and keeps it:
// the saver cannot keep keys from the windows under it, so it ends as a
// key would end it, and says why.
TEST_F(LiveTest, AKeyboardHeldElsewhereEndsItAndSaysWhy) {
    profile_.Write("control.ini", "[Screen Saver.Telvora]\nintroType=-2\n[Screen Saver.Telvora Lum5]\nPWProtected=1\n");
    Display* dpy = XOpenDisplay(x_.Display().c_str());
    ASSERT_TRUE(dpy);
    ASSERT_EQ(XGrabKeyboard(dpy, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XSync(dpy, False);
    Lumo5 saver(x_.Display(), Args(), files_.File("err"));
    EXPECT_EQ(saver.Wait(10s), 0);
    EXPECT_NE(files_.Read("err").find("another program holds the keyboard"), std::string::npos) << files_.Read("err");
    XCloseDisplay(dpy);
}

// The platform had no wheel; a turn of it wakes the saver as a button does.
TEST_F(LiveTest, WheelWakesIt) {
    Lumo5 saver(x_.Display(), Args());
    ASSERT_TRUE(WaitForBlack(x_.Display(), 5s));
    std::this_thread::sleep_for(300ms);
    Sh("DISPLAY=" + x_.Display() + " xdotool click 5");
    EXPECT_EQ(saver.Wait(5s), 0);
}

// Where the pointer stands on that display.
std::pair<int, int> PointerOn(const std::string& display) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return {-1, -1};
    ::Window root, child;
    int x = -1, y = -1, wx, wy;
    unsigned mask;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &wx, &wy, &mask);
    XCloseDisplay(dpy);
    return {x, y};
}

// A click before any movement is a press where the pointer stands, not a
// movement: it leaves the pointer 1 pixel right of and 1 above where it was
// (a platform pixel, at any scale), and the prompt it opened, cancelled,
// leaves the baseline where it was, so that 4 pixels open it again.
TEST_F(LiveTest, AClickBeforeAnyMovementNudgesThePointer) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        Sh("DISPLAY=" + x_.Display() + " xdotool mousemove 300 200");
        std::vector<std::string> args = Args();
        args.insert(args.begin(), {"--scale", std::to_string(scale)});
        Lumo5 saver(x_.Display(), args);
        ASSERT_TRUE(WaitForBlack(x_.Display(), 5s));
        std::this_thread::sleep_for(300ms);  // what mapping the window brings has arrived
        Sh("DISPLAY=" + x_.Display() + " xdotool click 1");
        EXPECT_EQ(saver.Wait(5s), 0);
        // The platform's pixel (150, 100) at scale 2 is shown at 300..301, 200..201.
        EXPECT_EQ(PointerOn(x_.Display()), scale == 1 ? std::make_pair(301, 199) : std::make_pair(303, 199));
    }
    profile_.Write("control.ini", "[Screen Saver.Telvora]\nintroType=-2\n[Screen Saver.Telvora Lum5]\nPWProtected=1\n");
    Sh("DISPLAY=" + x_.Display() + " xdotool mousemove 300 200");
    std::vector<std::string> args = Args();
    args.insert(args.begin(), {"--scale", "1"});
    Lumo5 saver(x_.Display(), args);
    ASSERT_TRUE(WaitForBlack(x_.Display(), 5s));
    std::this_thread::sleep_for(300ms);
    Sh("DISPLAY=" + x_.Display() + " xdotool click 1");
    ASSERT_TRUE(WaitForDialog(x_.Display(), false, 10s)) << "the prompt";
    EXPECT_EQ(PointerOn(x_.Display()), std::make_pair(301, 199));
    Sh("DISPLAY=" + x_.Display() + " xdotool key Escape");
    ASSERT_TRUE(WaitForDialog(x_.Display(), true, 10s)) << "the prompt cancelled";
    Sh("DISPLAY=" + x_.Display() + " xdotool mousemove_relative 4 0");
    EXPECT_TRUE(WaitForDialog(x_.Display(), false, 10s)) << "the prompt again";
    saver.Signal(SIGTERM);
    EXPECT_EQ(saver.Wait(5s), 0);
}

// SIGTERM, SIGINT and SIGHUP end the settings as they end the saver: every
// window goes, and the status is the module's.
TEST_F(LiveTest, SignalsEndTheSettings) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        Lumo5 settings(x_.Display(), {"--profile-dir", profile_.Path().string(), "/c"});
        ASSERT_TRUE(WaitForWindow(x_.Display(), "Telvora: Lumo 5", 5s));
        std::this_thread::sleep_for(200ms);
        settings.Signal(sig);
        EXPECT_EQ(settings.Wait(5s), 1) << "signal " << sig;
        EXPECT_TRUE(WaitForItsWindowsToGo(x_.Display(), settings.Pid(), 5s)) << "signal " << sig;
    }
}

// A window manager that takes the map requests and never maps (a stuck
// one): SDL waits in its own call for the window to appear, and an end
// signal still ends the settings at once, with their status, not after
// the grace kept for a frozen server.
TEST(LiveEnd, ASignalEndsTheSettingsWhileSdlWaitsForTheWindowManager) {
    Xvfb x(640, 480, false);
    ASSERT_FALSE(x.Display().empty());
    Display* wm = XOpenDisplay(x.Display().c_str());
    ASSERT_TRUE(wm);
    XSelectInput(wm, DefaultRootWindow(wm), SubstructureRedirectMask);
    XSync(wm, False);
    TempDir profile, out;
    Lumo5 settings(x.Display(), {"--profile-dir", profile.Path().string(), "/c"}, out.File("err"));
    bool asked = false;
    for (int i = 0; i < 250 && !asked; ++i) {
        XEvent e;
        while (!asked && XCheckTypedEvent(wm, MapRequest, &e)) asked = true;
        if (!asked) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(asked) << "no map request";
    std::this_thread::sleep_for(100ms);
    settings.Signal(SIGTERM);
    EXPECT_EQ(settings.Wait(10s), 1);
    EXPECT_EQ(out.Read("err"), "");
    XCloseDisplay(wm);
}

// Windows that go while Find reads the tree are no error that ends the
// test program (Xlib's own handler would, leaving the programs it started
// running, and ctest waiting for their output until its timeout).
TEST(LiveHelpers, FindReadsATreeWhoseWindowsGo) {
    Xvfb x(320, 240, false);
    ASSERT_FALSE(x.Display().empty());
    Display* dpy = XOpenDisplay(x.Display().c_str());
    Display* other = XOpenDisplay(x.Display().c_str());
    ASSERT_TRUE(dpy && other);
    std::vector<::Window> windows;
    for (int i = 0; i < 2000; ++i) {
        windows.push_back(XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 8, 8, 0, 0, 0));
        XMapWindow(other, windows.back());
    }
    XSync(other, False);
    std::thread destroyer([&] {
        for (::Window w : windows) {
            XDestroyWindow(other, w);
            XFlush(other);
        }
        XSync(other, False);
    });
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Find(dpy, DefaultRootWindow(dpy), "no such window"), 0u);
    destroyer.join();
    XCloseDisplay(other);
    XCloseDisplay(dpy);
}

// The 1280x480 screen of one output as two monitors side by side, as
// `xrandr --setmonitor` makes them.
bool SplitIntoTwoMonitors(const std::string& display) {
    const std::string env = "DISPLAY=" + display + " ";
    return Sh(env + "xrandr --setmonitor left 640/170x480/127+0+0 none && " + env +
              "xrandr --setmonitor right 640/170x480/127+640+0 none") == 0;
}

// What the window shows is the platform's screen pixel for pixel, k times
// as large: the first picture whole, then the areas said to have changed.
// On a screen 1024 wide too, where the image's rows are padded
// (Surface::StrideFor) at each scale: 1024, 512, and 341 widened here.
TEST(LivePresent, ShowsThePixelsAtEachScale) {
    for (const auto& [screen_w, screen_h] : {std::pair{640, 480}, std::pair{1024, 768}}) {
        Xvfb x(screen_w, screen_h, false);
        ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
        setenv("DISPLAY", x.Display().c_str(), 1);
        for (int k : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(screen_w) + "x" + std::to_string(screen_h) + ", scale " + std::to_string(k));
            std::string error;
            std::unique_ptr<host::SdlHost> live = host::SdlHost::OpenSaver(0, k, error);
            ASSERT_TRUE(live) << error;
            const int w = live->Width(), h = live->Height();
            platform::Surface screen(w, h);
            if (auto fb = live->LendScreen(w, h)) screen.UseMemory(fb->pixels, fb->stride);
            live->ScreenMade(&screen);
            auto paint = [&](const platform::Rect& r, uint32_t seed) {
                for (int y = r.top; y < r.bottom; ++y)
                    for (int px = r.left; px < r.right; ++px)
                        screen.Row(y)[px] = (static_cast<uint32_t>(px) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u ^ seed) & 0xFFFFFF;
            };
            auto shown_right = [&] {
                auto shot = host::CaptureRoot({0, 0, w * k, h * k});
                if (!shot) return false;
                for (int y = 0; y < h * k; ++y)
                    for (int px = 0; px < w * k; ++px)
                        if (shot->At(px, y) != screen.At(px / k, y / k)) {
                            ADD_FAILURE() << "at " << px << "," << y << ": " << std::hex << shot->At(px, y) << " for "
                                          << screen.At(px / k, y / k);
                            return false;
                        }
                return true;
            };
            paint(screen.Bounds(), 1);
            live->Present(screen, {});
            EXPECT_TRUE(shown_right());
            const std::vector<platform::Rect> changed{{13, 7, 101, 59}, {w - 37, h - 21, w, h}, {0, h / 2, w, h / 2 + 1}};
            for (size_t i = 0; i < changed.size(); ++i) paint(changed[i], 0x9E3779u * static_cast<uint32_t>(i + 2));
            live->Present(screen, changed);
            EXPECT_TRUE(shown_right());
            // A change said for more than changed: the part that did is shown.
            paint({w / 2, h / 4, w / 2 + 3, h * 3 / 4}, 0x5A5A5A);
            const platform::Rect all = screen.Bounds();
            live->Present(screen, std::span<const platform::Rect>(&all, 1));
            EXPECT_TRUE(shown_right());
            live->ScreenMade(nullptr);
        }
    }
}

// One output split into two monitors: the saver covers both (whatever the
// window manager does with full-screen windows), with the cursor hidden on
// either.
TEST(LiveMonitors, CoversEveryMonitorWithTheCursorHidden) {
    Xvfb x(1280, 480);
    ASSERT_TRUE(x.WindowManagerUp());
    ASSERT_TRUE(SplitIntoTwoMonitors(x.Display()));
    Sh("DISPLAY=" + x.Display() + " xdotool mousemove 1000 240");
    TempDir profile, files;
    profile.Write("control.ini", "[Screen Saver.Telvora]\nintroType=-2\n");
    std::string error;
    ASSERT_TRUE(app::WritePng(files.File("white.png"), platform::Surface(1280, 480, 0xFFFFFF), error));
    Lumo5 saver(x.Display(), {"--profile-dir", profile.Path().string(), "--desktop", files.File("white.png"), "/s"});
    ASSERT_TRUE(WaitForBlack(x.Display(), 5s, 1280, 480)) << "black over both monitors";
    Display* dpy = XOpenDisplay(x.Display().c_str());
    ASSERT_TRUE(dpy);
    ::Window w = Find(dpy, DefaultRootWindow(dpy), "Telvora: Lumo 5");
    XWindowAttributes a{};
    ASSERT_TRUE(w && XGetWindowAttributes(dpy, w, &a));
    EXPECT_EQ(std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" +
                  std::to_string(a.height),
              "0,0 1280x480");
    // The pointer stands on the right monitor: its cursor shows nothing, from
    // the moment the pointer's arrival over the saver reaches it (the server
    // tells it after the first frame).
    int shown = -1, width = 0, height = 0;
    for (auto end = std::chrono::steady_clock::now() + 2s; shown != 0 && std::chrono::steady_clock::now() < end;) {
        if (shown > 0) std::this_thread::sleep_for(20ms);
        XFixesCursorImage* cursor = XFixesGetCursorImage(dpy);
        ASSERT_TRUE(cursor);
        shown = 0, width = cursor->width, height = cursor->height;
        for (int i = 0; i < cursor->width * cursor->height; ++i) shown += (cursor->pixels[i] >> 24) != 0;
        XFree(cursor);
    }
    EXPECT_EQ(shown, 0) << "a visible cursor of " << width << "x" << height;
    XCloseDisplay(dpy);
    EXPECT_EQ(saver.Wait(100ms), -1);
}

// The white face of the dialog in the middle of the screen, in physical pixels.
int WhiteAround(const std::string& display, int cx, int cy, int half) {
    setenv("DISPLAY", display.c_str(), 1);
    auto shot = host::CaptureRoot({cx - half, cy - half, cx + half, cy + half});
    int white = 0;
    if (shot)
        for (int y = 0; y < shot->Height(); ++y)
            for (int x = 0; x < shot->Width(); ++x) white += shot->At(x, y) == 0xFFFFFF;
    return white;
}

// A dense screen that says so only by its Xft.dpi: the settings and the
// password prompt are shown twice as large; --scale 1 keeps every pixel.
TEST(LiveScale, XftDpiMakesTheScreenLarger) {
    Xvfb x(1280, 960);
    ASSERT_TRUE(x.WindowManagerUp());
    Display* dpy = XOpenDisplay(x.Display().c_str());
    ASSERT_TRUE(dpy);
    const char resources[] = "Xft.dpi:\t192\n";
    XChangeProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "RESOURCE_MANAGER", False), XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(resources), sizeof resources - 1);
    XSync(dpy, False);
    TempDir profile;
    for (const char* scale : {"", "1"}) {
        std::vector<std::string> args{"--profile-dir", profile.Path().string(), "/c"};
        if (*scale) args.insert(args.begin(), {"--scale", scale});
        Lumo5 settings(x.Display(), args);
        ::Window w = 0;
        for (int i = 0; i < 100 && !(w = Find(dpy, DefaultRootWindow(dpy), "Telvora: Lumo 5")); ++i)
            std::this_thread::sleep_for(50ms);
        XWindowAttributes a{};
        ASSERT_TRUE(w && XGetWindowAttributes(dpy, w, &a));
        EXPECT_EQ(std::to_string(a.width) + "x" + std::to_string(a.height), *scale ? "640x480" : "1280x960");
        settings.Signal(SIGTERM);
        EXPECT_EQ(settings.Wait(5s), 1);
        EXPECT_TRUE(WaitForItsWindowsToGo(x.Display(), settings.Pid(), 5s));
    }
    // The prompt over the saver: four times the white of the one at scale 1.
    profile.Write("control.ini", "[Screen Saver.Telvora]\nintroType=-2\n[Screen Saver.Telvora Lum5]\nPWProtected=1\n");
    int white[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        std::vector<std::string> args{"--profile-dir", profile.Path().string(), "/s"};
        if (k == 1) args.insert(args.begin(), {"--scale", "1"});
        Lumo5 saver(x.Display(), args);
        ASSERT_TRUE(WaitForBlack(x.Display(), 5s, 1280, 960));
        Sh("DISPLAY=" + x.Display() + " xdotool key a");
        for (int i = 0; i < 100 && white[k] < 2000; ++i) {
            std::this_thread::sleep_for(50ms);
            white[k] = WhiteAround(x.Display(), 640, 480, 300);
        }
        saver.Signal(SIGTERM);
        EXPECT_EQ(saver.Wait(5s), 0);
        EXPECT_TRUE(WaitForItsWindowsToGo(x.Display(), saver.Pid(), 5s));
    }
    EXPECT_GT(white[0], white[1] * 3) << white[0] << " against " << white[1];
    EXPECT_LT(white[0], white[1] * 5) << white[0] << " against " << white[1];
    XCloseDisplay(dpy);
}

// The first picture of a recording, as giflib reads it.
std::optional<platform::Surface> FirstFrame(const std::string& path) {
    int err = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
    if (!gif) return std::nullopt;
    std::optional<platform::Surface> picture;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& im = gif->SavedImages[0];
        const GifImageDesc& r = im.ImageDesc;
        const ColorMapObject* map = r.ColorMap ? r.ColorMap : gif->SColorMap;
        if (map && r.Left == 0 && r.Top == 0 && r.Width == gif->SWidth && r.Height == gif->SHeight) {
            picture.emplace(r.Width, r.Height);
            for (int y = 0; y < r.Height; ++y)
                for (int x = 0; x < r.Width; ++x) {
                    const int k = im.RasterBits[y * r.Width + x];
                    if (k >= map->ColorCount) continue;
                    const GifColorType& c = map->Colors[k];
                    picture->Row(y)[x] = (uint32_t(c.Red) << 16) | (uint32_t(c.Green) << 8) | c.Blue;
                }
        }
    }
    DGifCloseFile(gif, &err);
    return picture;
}

// A display of two X screens of different sizes, each with a desktop of its
// own (a colour, a white square in the bottom right corner): the saver and
// the settings open on the screen DISPLAY names, the saver at its size and
// from that screen's picture; the other screen is left alone, and a key
// ends the saver. The second is 1024 wide, where the window's image has
// rows wider than the screen (Surface::StrideFor) that the picture is read into.
TEST(LiveScreens, TheScreenDisplayNamesIsTheOneCovered) {
    Xvfb x(800, 600, false, "1024x768x24");
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    Display* dpy = XOpenDisplay(x.Display().c_str());
    ASSERT_TRUE(dpy);
    ASSERT_EQ(ScreenCount(dpy), 2);
    const platform::Rect whole[2] = {{0, 0, 800, 600}, {0, 0, 1024, 768}};
    const unsigned long colour[2] = {0x3060A0, 0xA06030};
    for (int s = 0; s < 2; ++s) {
        ::Window root = RootWindow(dpy, s);
        XSetWindowBackground(dpy, root, colour[s]);
        XClearWindow(dpy, root);
        GC gc = XCreateGC(dpy, root, 0, nullptr);
        XSetForeground(dpy, gc, 0xFFFFFF);
        XFillRectangle(dpy, root, gc, whole[s].right - 40, whole[s].bottom - 40, 40, 40);
        XFreeGC(dpy, gc);
    }
    XSync(dpy, False);
    TempDir profile, files;
    profile.Write("control.ini", "[Screen Saver.Telvora]\nintroType=-3\n");
    auto where = [&](const char* what, int s, std::function<bool()> running) {
        ::Window win = 0;
        for (int i = 0; i < 100 && !(win = Find(dpy, RootWindow(dpy, s), "Telvora: Lumo 5")) && running(); ++i)
            std::this_thread::sleep_for(50ms);
        XWindowAttributes a{};
        if (!win || !XGetWindowAttributes(dpy, win, &a))
            return std::string("no ") + what + " on this screen; it said " + files.Read("err");
        if (Find(dpy, RootWindow(dpy, 1 - s), "Telvora: Lumo 5")) return std::string("one on the other screen too");
        return std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" +
               std::to_string(a.height);
    };
    for (int s = 0; s < 2; ++s) {
        const std::string on = x.Display() + "." + std::to_string(s);
        SCOPED_TRACE("DISPLAY=" + on);
        const int w = whole[s].Width(), h = whole[s].Height();
        setenv("DISPLAY", on.c_str(), 1);
        std::optional<platform::Surface> desktop = host::CaptureRoot(whole[s]);
        ASSERT_TRUE(desktop);
        ASSERT_EQ(desktop->At(w - 1, h - 1), 0xFFFFFFu);
        {
            Lumo5 saver(on, {"--profile-dir", profile.Path().string(), "--record", files.File("run.gif"), "/s"},
                        files.File("err"));
            EXPECT_EQ(where("saver", s, [&] { return saver.Wait(1ms) == -1; }),
                      "0,0 " + std::to_string(w) + "x" + std::to_string(h));
            EXPECT_EQ(saver.Wait(200ms), -1) << "runs until input comes";
            Sh("DISPLAY=" + on + " xdotool key a");
            EXPECT_EQ(saver.Wait(5s), 0);
            EXPECT_TRUE(WaitForItsWindowsToGo(on, saver.Pid(), 5s));
        }
        const std::string err = files.Read("err");
        EXPECT_EQ(err.find("X Error"), std::string::npos) << err;
        EXPECT_EQ(err.find("picture of its own"), std::string::npos) << err;
        // What it showed first: the screen's picture, pixel for pixel (the
        // built-in one has neither its colour nor the square).
        std::optional<platform::Surface> shown = FirstFrame(files.File("run.gif"));
        ASSERT_TRUE(shown);
        ASSERT_EQ(std::to_string(shown->Width()) + "x" + std::to_string(shown->Height()),
                  std::to_string(w) + "x" + std::to_string(h));
        int differ = 0;
        for (int y = 0; y < h; ++y)
            for (int px = 0; px < w; ++px) differ += shown->At(px, y) != desktop->At(px, y);
        EXPECT_EQ(differ, 0) << "pixels of " << w * h;
        Lumo5 settings(on, {"--profile-dir", profile.Path().string(), "/c"}, files.File("err"));
        const std::string at = where("settings", s, [&] { return settings.Wait(1ms) == -1; });
        EXPECT_EQ(at.find_first_not_of("0123456789,x "), std::string::npos) << at;
        settings.Signal(SIGTERM);
        EXPECT_EQ(settings.Wait(5s), 1);
        EXPECT_TRUE(WaitForItsWindowsToGo(on, settings.Pid(), 5s));
    }
    XCloseDisplay(dpy);
}

// The density of each screen its own: the named screen's resources
// (SCREEN_RESOURCES, as xrdb sets them where the screens differ) over
// those of all screens; the saver's screen is as many times smaller.
TEST(LiveScreens, EachScreenItsOwnDensity) {
    Xvfb x(800, 600, false, "1366x768x24");
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    Display* dpy = XOpenDisplay(x.Display().c_str());
    ASSERT_TRUE(dpy);
    auto set = [&](int s, const char* name, const std::string& value) {
        XChangeProperty(dpy, RootWindow(dpy, s), XInternAtom(dpy, name, False), XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
    };
    set(0, "RESOURCE_MANAGER", "Xft.dpi:\t96\n");
    set(1, "SCREEN_RESOURCES", "Xft.dpi:\t192\n");
    XSync(dpy, False);
    XCloseDisplay(dpy);
    TempDir profile, files;
    profile.Write("control.ini", "[Screen Saver.Telvora]\nintroType=-3\n");
    for (auto [s, size] : {std::pair{0, "800x600"}, std::pair{1, "683x384"}}) {
        const std::string on = x.Display() + "." + std::to_string(s);
        SCOPED_TRACE("DISPLAY=" + on);
        Lumo5 saver(on, {"--profile-dir", profile.Path().string(), "--record", files.File("run.gif"), "/s"});
        ASSERT_TRUE(WaitForWindow(on, "Telvora: Lumo 5", 5s));
        Sh("DISPLAY=" + on + " xdotool key a");
        EXPECT_EQ(saver.Wait(5s), 0);
        std::optional<platform::Surface> shown = FirstFrame(files.File("run.gif"));
        ASSERT_TRUE(shown);
        EXPECT_EQ(std::to_string(shown->Width()) + "x" + std::to_string(shown->Height()), size);
    }
}

// An area the root window does not hold is no picture, and no X error.
TEST(LiveScreens, AnAreaBeyondTheRootIsNoPicture) {
    Xvfb x(320, 240, false);
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", x.Display().c_str(), 1);
    EXPECT_TRUE(host::CaptureRoot({0, 0, 320, 240}));
    EXPECT_FALSE(host::CaptureRoot({0, 0, 640, 480}));
    EXPECT_FALSE(host::CaptureRoot({300, 200, 340, 260}));
}

// A screen whose pixels are no colours of their own (8 bits, a palette):
// the saver starts from its built-in picture and says so once.
TEST(LiveScreens, ADesktopItCannotReadIsSaidOnce) {
    Xvfb x(320, 240, false, "320x240x8");
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    TempDir profile, files;
    profile.Write("control.ini", "[Screen Saver.Telvora]\nintroType=-3\n");
    const std::string on = x.Display() + ".1";
    Lumo5 saver(on, {"--profile-dir", profile.Path().string(), "/s"}, files.File("err"));
    ASSERT_TRUE(WaitForWindow(on, "Telvora: Lumo 5", 5s)) << files.Read("err");
    Sh("DISPLAY=" + on + " xdotool key a");
    EXPECT_EQ(saver.Wait(5s), 0);
    const std::string err = files.Read("err");
    EXPECT_NE(err.find("picture of its own"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(Live, NoDisplaySaysSoAndExitsTwo) {
    TempDir d;
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(LUMO5_BINARY) + " --profile-dir " +
                      d.File("p") + " /s 2>" + d.File("err");
    int ws = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(ws), 2);
    std::string err = d.Read("err");
    EXPECT_NE(err.find("DISPLAY is not set"), std::string::npos) << err;
    EXPECT_NE(err.find("cannot show the saver"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(LUMO5_BINARY) + " --profile-dir " + d.File("p") +
          " /c 2>" + d.File("err");
    EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 2);
    err = d.Read("err");
    EXPECT_NE(err.find("cannot show the settings"), std::string::npos) << err;
}

TEST(Displays, ScaleFromTheDesktopsDpi) {
    EXPECT_EQ(host::XftDpiFrom("Xft.antialias:\t1\nXft.dpi:\t192\n"), 192.0);
    EXPECT_EQ(host::XftDpiFrom("*.Xft.dpi: 144.5\nXft.dpi:\t120"), 120.0) << "the last one counts";
    EXPECT_EQ(host::XftDpiFrom("Xft.dpix:\t192\nXft.dpi:\tmany\n"), std::nullopt);
    const struct {
        std::optional<double> xft, physical;
        int scale;
    } cases[] = {{192, 96, 2}, {std::nullopt, 200, 2}, {std::nullopt, std::nullopt, 1}, {96, 300, 1}, {143.9, {}, 1},
                 {288, {}, 3}, {50, {}, 1}, {1e9, {}, 16}};
    for (const auto& c : cases) EXPECT_EQ(host::ScaleFor(c.xft, c.physical), c.scale);
}

TEST(Displays, TheScreenHoldsAllDisplays) {
    std::vector<platform::Rect> two{{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
    EXPECT_EQ(host::UnionOfDisplays(two), (platform::Rect{0, 0, 3200, 1080}));
    std::vector<platform::Rect> left{{0, 0, 1280, 1024}, {-1024, 200, 0, 968}};
    EXPECT_EQ(host::UnionOfDisplays(left), (platform::Rect{-1024, 0, 1280, 1024}));
    EXPECT_TRUE(host::UnionOfDisplays({}).Empty());
}

}  // namespace

namespace {

// A window that another program (xsecurelock, xscreensaver) hands to the hack.
struct HandedWindow {
    Display* dpy;
    ::Window w;
    HandedWindow(Display* d, int width, int height) : dpy(d) {
        w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, width, height, 0, 0, 0);
        XSetWindowAttributes a{};
        a.override_redirect = True;
        XChangeWindowAttributes(dpy, w, CWOverrideRedirect, &a);
        XMapRaised(dpy, w);
        XSync(dpy, False);
    }
    ~HandedWindow() {
        XDestroyWindow(dpy, w);
        XSync(dpy, False);
    }
    std::string Id() const { return std::to_string(w); }
};

// An X server with a window manager, a connection to it, and a profile
// (by default one whose runs start without an intro): where a hack run in a
// handed window is tested.
struct HackDesk {
    explicit HackDesk(int width, int height, const std::string& ini = "[Screen Saver.Telvora]\nintroType=-3\n")
        : x(width, height), dpy(x.WindowManagerUp() ? XOpenDisplay(x.Display().c_str()) : nullptr) {
        profile.Write("control.ini", ini);
    }
    ~HackDesk() {
        if (dpy) XCloseDisplay(dpy);
    }
    HackDesk(const HackDesk&) = delete;
    HackDesk& operator=(const HackDesk&) = delete;
    bool Up() const { return dpy != nullptr; }
    const std::string& Display() const { return x.Display(); }
    std::string ProfileDir() const { return profile.Path().string(); }
    Xvfb x;
    ::Display* dpy;
    TempDir profile;
};

// A picture of one colour on the window, where xscreensaver leaves its
// screenshot of the desktop.
struct Screenshot {
    Screenshot(::Display* d, ::Window w, int width, int height, unsigned long colour) : dpy(d) {
        pixmap = XCreatePixmap(dpy, DefaultRootWindow(dpy), width, height, DefaultDepth(dpy, DefaultScreen(dpy)));
        GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
        XSetForeground(dpy, gc, colour);
        XFillRectangle(dpy, pixmap, gc, 0, 0, width, height);
        XFreeGC(dpy, gc);
        XChangeProperty(dpy, w, XInternAtom(dpy, "_SCREENSAVER_SCREENSHOT", False), XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pixmap), 1);
        XSync(dpy, False);
    }
    ~Screenshot() { XFreePixmap(dpy, pixmap); }
    Screenshot(const Screenshot&) = delete;
    Screenshot& operator=(const Screenshot&) = delete;
    ::Display* dpy;
    Pixmap pixmap;
};

// Pixels of the area that are neither black nor `except`.
int Drawn(const std::string& display, const platform::Rect& r, uint32_t except = 0) {
    setenv("DISPLAY", display.c_str(), 1);
    auto shot = host::CaptureRoot(r);
    int n = 0;
    if (shot)
        for (int y = 0; y < shot->Height(); ++y)
            for (int x = 0; x < shot->Width(); ++x) n += shot->At(x, y) != 0 && shot->At(x, y) != except;
    return n;
}

// Runs the hack binary with this environment and these arguments.
class Hack {
public:
    // `program`: the hack as installed among xscreensaver's, or lumo5 itself;
    // with `err`, its stderr goes into that file.
    Hack(const std::string& display, const std::string& window_env, std::vector<std::string> args,
         std::string program = std::string(LUMO5_BINARY) + "-hack", const std::string& err = "") {
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // as lumo5's, above
            if (!err.empty()) {
                int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) dup2(fd, 2);
            }
            setenv("DISPLAY", display.c_str(), 1);
            if (!window_env.empty()) setenv("XSCREENSAVER_WINDOW", window_env.c_str(), 1);
            else unsetenv("XSCREENSAVER_WINDOW");
            std::string path = program;
            std::vector<char*> argv{path.data()};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Hack() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Until the hack has a socket open (its X connection), for 10 s at most.
    void WaitForASocket() const {
        const std::string proc = "/proc/" + std::to_string(pid_), fds = proc + "/fd";
        for (int i = 0; i < 100000; ++i) {
            std::error_code ec;
            if (std::filesystem::read_symlink(proc + "/exe", ec).filename() != "lumo5-hack") {
                std::this_thread::sleep_for(100us);
                continue;
            }
            for (std::filesystem::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
                std::string target = std::filesystem::read_symlink(it->path(), ec).string();
                if (target.rfind("socket:", 0) == 0) return;
            }
            std::this_thread::sleep_for(100us);
        }
    }
    int Stop() {
        kill(pid_, SIGTERM);
        int ws = 0;
        for (int i = 0; i < 250; ++i) {
            if (waitpid(pid_, &ws, WNOHANG) == pid_) {
                done_ = true;
                return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool done_ = false;
};

// xsecurelock's saver interface: a window in $XSCREENSAVER_WINDOW and
// "-root"; the hack draws there at the window's size, follows its size,
// takes no input and ends on SIGTERM with status 0.
TEST(LiveHack, DrawsIntoTheWindowItIsHanded) {
    HackDesk desk(640, 480, "[Screen Saver.Telvora]\nintroType=-3\n[Screen Saver.Telvora Lum5]\nPWProtected=1\n");
    ASSERT_TRUE(desk.Up());
    {
        HandedWindow handed(desk.dpy, 320, 240);
        Hack hack(desk.Display(), handed.Id(), {"-root", "--profile-dir", desk.ProfileDir()});
        int drawn = 0;
        for (int i = 0; i < 100 && drawn <= 50; ++i) {
            std::this_thread::sleep_for(50ms);
            drawn = Drawn(desk.Display(), {0, 0, 320, 240});
        }
        EXPECT_GT(drawn, 50) << "the sweep in the window";
        EXPECT_EQ(Drawn(desk.Display(), {330, 250, 640, 480}), 0) << "nothing outside it";
        // No grab: another client takes the keyboard at once.
        EXPECT_EQ(
            XGrabKeyboard(desk.dpy, DefaultRootWindow(desk.dpy), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
        XUngrabKeyboard(desk.dpy, CurrentTime);
        Sh("DISPLAY=" + desk.Display() + " xdotool key a mousemove 10 10 mousemove 300 200");
        // A larger window: the sweep reaches its new edges.
        XResizeWindow(desk.dpy, handed.w, 600, 440);
        XSync(desk.dpy, False);
        int beyond = 0;
        for (int i = 0; i < 100 && beyond <= 20; ++i) {
            std::this_thread::sleep_for(50ms);
            beyond = Drawn(desk.Display(), {330, 250, 600, 440});
        }
        EXPECT_GT(beyond, 20) << "drawn at the new size";
        EXPECT_EQ(hack.Stop(), 0);
    }
}

// Pixels of the area other than `colour`.
int Other(const std::string& display, const platform::Rect& r, uint32_t colour) {
    setenv("DISPLAY", display.c_str(), 1);
    auto shot = host::CaptureRoot(r);
    int n = -1;
    if (shot) {
        n = 0;
        for (int y = 0; y < shot->Height(); ++y)
            for (int x = 0; x < shot->Width(); ++x) n += shot->At(x, y) != colour;
    }
    return n;
}

// "lumo5 --root" by hand: the saver on the root window, and after SIGTERM
// the root's own background again.
TEST(LiveHack, RootIsItsOwnAgainAfterTheEnd) {
    Xvfb x(640, 480);
    ASSERT_TRUE(x.WindowManagerUp());
    Sh("DISPLAY=" + x.Display() + " xsetroot -solid '#336699'");
    ASSERT_EQ(Other(x.Display(), {0, 0, 640, 480}, 0x336699), 0);
    TempDir profile;
    profile.Write("control.ini", "[Screen Saver.Telvora]\nintroType=-3\n");
    Hack hack(x.Display(), "", {"--root", "--speed", "10", "--profile-dir", profile.Path().string()}, LUMO5_BINARY);
    int drawn = 0;
    for (int i = 0; i < 100 && drawn < 50; ++i) {
        std::this_thread::sleep_for(50ms);
        drawn = Other(x.Display(), {0, 0, 640, 480}, 0x336699);
    }
    EXPECT_GE(drawn, 50) << "the sweep on the root";
    EXPECT_EQ(hack.Stop(), 0);
    int left = -1;
    for (int i = 0; i < 50 && left != 0; ++i) {
        std::this_thread::sleep_for(20ms);
        left = Other(x.Display(), {0, 0, 640, 480}, 0x336699);
    }
    EXPECT_EQ(left, 0) << "pixels of the saver left on the root";
}

// A handed window that grows: the run starts again from its last picture
// scaled to the new size, not from black.
TEST(LiveHack, AfterAResizeFromTheLastPicture) {
    HackDesk desk(640, 480);
    ASSERT_TRUE(desk.Up());
    HandedWindow handed(desk.dpy, 320, 240);
    Screenshot shot(desk.dpy, handed.w, 320, 240, 0x3060A0);
    // The slowest timer: no tick while the test looks.
    Hack hack(desk.Display(), handed.Id(), {"-root", "-speed", "65535", "--profile-dir", desk.ProfileDir()});
    int other = -1;
    for (int i = 0; i < 100 && other != 0; ++i) {
        std::this_thread::sleep_for(50ms);
        other = Other(desk.Display(), {0, 0, 320, 240}, 0x3060A0);
    }
    ASSERT_EQ(other, 0) << "the screenshot in the window";
    XResizeWindow(desk.dpy, handed.w, 600, 440);
    XSync(desk.dpy, False);
    other = -1;
    for (int i = 0; i < 100 && other != 0; ++i) {
        std::this_thread::sleep_for(50ms);
        other = Other(desk.Display(), {0, 0, 600, 440}, 0x3060A0);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Other(desk.Display(), {0, 0, 600, 440}, 0x3060A0), 0) << "the new size shows the last picture";
    EXPECT_EQ(hack.Stop(), 0);
}

// $XSCREENSAVER_WINDOW that names no window is refused as --window-id is.
TEST(LiveHack, AWindowThatIsNotThereIsSaid) {
    Xvfb x(320, 240);
    const std::string hack = std::string(LUMO5_BINARY) + "-hack";
    const std::string env = "DISPLAY=" + x.Display() + " ";
    for (const std::string& run : {env + "XSCREENSAVER_WINDOW=0xdeadbeef " + hack + " -root",
                                   env + "XSCREENSAVER_WINDOW=0xdeadbeef " + std::string(LUMO5_BINARY) + " --root",
                                   env + hack + " -window-id 0xdeadbeef"}) {
        BinaryResult r = testing_support::Lumo5("--version >/dev/null && " + run);
        EXPECT_EQ(r.status, 2) << run;
        EXPECT_EQ(r.err, "lumo5: no window 0xdeadbeef to draw into\n") << run;
    }
}

// The X server killed under the saver ends it as the end of a session
// does, with status 0; a frozen server keeps no end signal from ending it.
TEST(LiveEnd, AGoneOrFrozenServerEndsTheSaverWithZero) {
    TempDir profile;
    profile.Write("control.ini", "[Screen Saver.Telvora]\nintroType=-3\n");
    for (int frozen : {0, 1}) {
        Xvfb x(320, 240, false);
        ASSERT_FALSE(x.Display().empty());
        Lumo5 saver(x.Display(), {"--profile-dir", profile.Path().string(), "/s"});
        std::this_thread::sleep_for(1500ms);
        if (frozen) {
            kill(x.Pid(), SIGSTOP);
            saver.Signal(SIGTERM);
        } else {
            kill(x.Pid(), SIGKILL);
        }
        EXPECT_EQ(saver.Wait(10s), 0) << (frozen ? "frozen server, SIGTERM" : "server killed") << " (-1: still running)";
        if (frozen) kill(x.Pid(), SIGCONT);
    }
}

// The root's children: every window a client has made at the top.
std::set<::Window> TopLevelWindows(Display* dpy) {
    ::Window root, parent, *kids = nullptr;
    unsigned n = 0;
    std::set<::Window> windows;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &n)) windows.insert(kids, kids + n);
    if (kids) XFree(kids);
    return windows;
}

// The shared-memory segments that the process `pid` made and that are
// still there (attached somewhere, or not yet marked for removal).
int SegmentsMadeBy(pid_t pid) {
    shm_info info{};
    const int last = shmctl(0, SHM_INFO, reinterpret_cast<shmid_ds*>(&info));
    int made = 0;
    for (int index = 0; index <= last; ++index) {
        shmid_ds ds{};
        if (shmctl(index, SHM_STAT, &ds) >= 0 && ds.shm_cpid == pid) ++made;
    }
    return made;
}

// An end signal leaves nothing of the saver, the settings or the hack in a
// window of its own on the server: once the server has seen the connection
// close (the process leaves its window and its shared pixels to the
// server's cleanup of a client that goes), no window and no shared-memory
// segment of it is left. Each ends with its status.
TEST(LiveEnd, ASignalLeavesNoWindowNorSharedMemoryBehind) {
    Xvfb x(640, 480, false);
    ASSERT_FALSE(x.Display().empty());
    Display* dpy = XOpenDisplay(x.Display().c_str());
    ASSERT_TRUE(dpy);
    TempDir profile;
    profile.Write("control.ini", "[Screen Saver.Telvora]\nintroType=-3\n");
    const std::string dir = profile.Path().string();
    const std::set<::Window> before = TopLevelWindows(dpy);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool hack;
        int status;
    };
    for (const Case& c : {Case{"saver", {"--profile-dir", dir, "/s"}, false, 0},
                          Case{"settings", {"--profile-dir", dir, "/c"}, false, 1},
                          Case{"hack in a window of its own", {"-window", "--profile-dir", dir}, true, 0}}) {
        std::optional<Lumo5> lumo;
        std::optional<Hack> hack;
        if (c.hack)
            hack.emplace(x.Display(), "", c.args);
        else
            lumo.emplace(x.Display(), c.args);
        const pid_t pid = c.hack ? hack->Pid() : lumo->Pid();
        ASSERT_TRUE(WaitForWindow(x.Display(), "Telvora: Lumo 5", 5s)) << c.name;
        std::this_thread::sleep_for(300ms);
        EXPECT_GT(SegmentsMadeBy(pid), 0) << c.name << ": its picture is not shared with the server";
        int status = -1;
        if (c.hack) {
            status = hack->Stop();
        } else {
            lumo->Signal(SIGTERM);
            status = lumo->Wait(5s);
        }
        EXPECT_EQ(status, c.status) << c.name;
        bool clean = false;
        for (int i = 0; i < 250 && !clean; ++i) {
            clean = TopLevelWindows(dpy) == before && SegmentsMadeBy(pid) == 0;
            if (!clean) std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(clean) << c.name << ": " << TopLevelWindows(dpy).size() - before.size() << " windows and "
                           << SegmentsMadeBy(pid) << " segments left";
    }
    XCloseDisplay(dpy);
}

// A window wider than the platform's largest screen is drawn in its top
// left part, said once; the run still ends on SIGTERM with status 0.
TEST(LiveHack, AWindowBeyondTheLargestScreenIsDrawnInPart) {
    HackDesk desk(640, 480);
    ASSERT_TRUE(desk.Up());
    {
        HandedWindow handed(desk.dpy, 20000, 40);
        TempDir out;
        Hack hack(desk.Display(), "", {"-window-id", handed.Id(), "--profile-dir", desk.ProfileDir()},
                  std::string(LUMO5_BINARY) + "-hack", out.File("err"));
        // The signal once it has said so: an earlier one ends it before it
        // looks at the window.
        for (int i = 0; i < 500 && out.Read("err").empty(); ++i) std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(hack.Stop(), 0) << out.Read("err");
        EXPECT_EQ(out.Read("err"), "lumo5: the window is 20000x40; the saver draws its top left 16384x40\n");
    }
}

// A signal that comes while the window changes size ends the run as any
// other does: none is lost to the restart at the new size.
TEST(LiveHack, SignalsDuringResizesEndIt) {
    HackDesk desk(1920, 1080);
    ASSERT_TRUE(desk.Up());
    std::vector<int> statuses;
    for (int run = 0; run < 20; ++run) {
        HandedWindow handed(desk.dpy, 1600, 900);
        Hack hack(desk.Display(), handed.Id(), {"-root", "--profile-dir", desk.ProfileDir()});
        for (int i = 0; i < 100 && Drawn(desk.Display(), {0, 0, 1600, 900}) == 0; ++i)
            std::this_thread::sleep_for(20ms);
        std::thread resizer([&] {
            Display* own = XOpenDisplay(desk.Display().c_str());
            for (int i = 0; i < 40; ++i) {
                XResizeWindow(own, handed.w, 1200 + (i % 2) * 600 + i, 700 + (i % 3) * 150);
                XFlush(own);
                std::this_thread::sleep_for(5ms);
            }
            XCloseDisplay(own);
        });
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + run * 10000));  // early, midway, late
        statuses.push_back(hack.Stop());
        resizer.join();
    }
    EXPECT_EQ(statuses, std::vector<int>(20, 0)) << "-1: still running 5 s after SIGTERM";
}

// -speed and -intro make a run of their own settings: control.ini stays as
// it was, though the run writes its transition back, and where no private
// place can be had, too. End signals from the first moment end the run with
// status 0, and nothing of it stays behind.
TEST(LiveHack, OverridesLeaveControlIniAloneAndEarlySignalsEndIt) {
    const std::string ini = "[Screen Saver.Telvora Lum5]\nSpeed=100\n";  // no introType: the run writes -1
    HackDesk desk(320, 240, ini);
    ASSERT_TRUE(desk.Up());
    TempDir runtime;
    const char* old_runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string kept_runtime = old_runtime ? old_runtime : "";
    {
        HandedWindow handed(desk.dpy, 320, 240);
        setenv("XDG_RUNTIME_DIR", runtime.File("missing").c_str(), 1);
        Hack hack(desk.Display(), handed.Id(), {"-root", "-speed", "50", "--profile-dir", desk.ProfileDir()});
        for (int i = 0; i < 100 && Drawn(desk.Display(), {0, 0, 320, 240}) == 0; ++i) std::this_thread::sleep_for(50ms);
        EXPECT_EQ(hack.Stop(), 0);
        EXPECT_EQ(desk.profile.Read("control.ini"), ini);

        setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        std::vector<int> statuses;
        for (int i = 0; i < 20; ++i) {
            Hack early(desk.Display(), handed.Id(), {"-root", "-intro", "3", "--profile-dir", desk.ProfileDir()});
            // The moment its X connection is there, the run is under way
            // (and has made its settings, were it to make any).
            early.WaitForASocket();
            statuses.push_back(early.Stop());
        }
        EXPECT_EQ(statuses, std::vector<int>(20, 0));
        EXPECT_EQ(desk.profile.Read("control.ini"), ini);
        EXPECT_TRUE(std::filesystem::is_empty(runtime.Path())) << "a run's settings left behind";
    }
    if (old_runtime)
        setenv("XDG_RUNTIME_DIR", kept_runtime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// The screenshot xscreensaver leaves on the window it hands over is the
// picture the run starts from.
TEST(LiveHack, StartsFromTheScreenshotOnTheWindow) {
    HackDesk desk(640, 480);
    ASSERT_TRUE(desk.Up());
    HandedWindow handed(desk.dpy, 640, 480);
    Screenshot shot(desk.dpy, handed.w, 640, 480, 0x3060A0);
    Hack hack(desk.Display(), "", {"-window-id", "0x" + [&] {
                                   char b[32];
                                   std::snprintf(b, sizeof b, "%lx", handed.w);
                                   return std::string(b);
                               }(), "--profile-dir", desk.ProfileDir()});
    setenv("DISPLAY", desk.Display().c_str(), 1);
    int desktop = 0;
    for (int i = 0; i < 100 && desktop < 640 * 480 / 2; ++i) {
        std::this_thread::sleep_for(50ms);
        auto pic = host::CaptureRoot({0, 0, 640, 480});
        desktop = 0;
        if (pic)
            for (int y = 0; y < 480; y += 4)
                for (int xx = 0; xx < 640; xx += 4) desktop += (pic->At(xx, y) == 0x3060A0) * 16;
    }
    EXPECT_GT(desktop, 640 * 480 / 2) << "the screenshot shows under the sweep";
    EXPECT_EQ(hack.Stop(), 0);
}

}  // namespace

namespace {

// A real xscreensaver daemon with the hack in its list, activated on a
// screen split into two monitors: the saver shows over both. xscreensaver
// refuses to run as root, so as root the daemon runs as "nobody" with a
// home of its own.
TEST(LiveXscreensaver, RunsTheHackOverEveryMonitor) {
    if (Sh("command -v xscreensaver >/dev/null && command -v xscreensaver-command >/dev/null") != 0)
        GTEST_SKIP() << "xscreensaver is not installed";
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (uid == 0) {
        passwd* nobody = getpwnam("nobody");
        if (!nobody) GTEST_SKIP() << "running as root and there is no unprivileged user";
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    std::string hack = std::string(LUMO5_BINARY) + "-hack";
    Xvfb x(1280, 480);
    ASSERT_TRUE(x.WindowManagerUp());
    ASSERT_TRUE(SplitIntoTwoMonitors(x.Display()));
    TempDir home;
    std::filesystem::create_directories(home.Path() / ".config" / "telvora");
    home.Write(".config/telvora/control.ini", "[Screen Saver.Telvora]\nintroType=-3\n");
    home.Write(".xscreensaver", "timeout:\t0:30:00\nlock:\tFalse\nfade:\tFalse\nunfade:\tFalse\nsplash:\tFalse\n"
                                "mode:\tone\nselected:\t0\nprograms:\t\"Telvora: Lumo 5\" " + hack + " -root \\n\n");
    Sh("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " + home.Path().string() + " && chmod 755 " +
       home.Path().string());
    // Runs a command as that user, in that home.
    auto as_user = [&](const std::vector<std::string>& cmd, bool wait) {
        pid_t pid = fork();
        if (pid == 0) {
            if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) _exit(126);
            setenv("HOME", home.Path().c_str(), 1);
            setenv("DISPLAY", x.Display().c_str(), 1);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            std::vector<char*> argv;
            for (const std::string& a : cmd) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        int ws = 0;
        if (wait) waitpid(pid, &ws, 0);
        return wait ? (WIFEXITED(ws) ? WEXITSTATUS(ws) : -1) : pid;
    };
    if (as_user({"test", "-x", hack}, true) != 0) GTEST_SKIP() << hack << " is out of that user's reach";
    pid_t daemon = as_user({"xscreensaver", "-no-splash"}, false);
    int activated = 1;
    for (int i = 0; i < 50 && activated != 0; ++i) {
        std::this_thread::sleep_for(100ms);
        activated = as_user({"xscreensaver-command", "-activate"}, true);
    }
    ASSERT_EQ(activated, 0) << "the daemon took no command";
    int left = 0, right = 0;
    for (int i = 0; i < 100 && (left == 0 || right == 0); ++i) {
        std::this_thread::sleep_for(100ms);
        left = Drawn(x.Display(), {0, 0, 640, 480});
        right = Drawn(x.Display(), {640, 0, 1280, 480});
    }
    EXPECT_GT(left, 20) << "the sweep on the left monitor";
    EXPECT_GT(right, 20) << "the sweep on the right monitor";
    // The daemon's helpers and the hack, held before the daemon goes, for
    // those it leaves behind.
    std::vector<int> below = DescendantsOf(daemon);
    as_user({"xscreensaver-command", "-exit"}, true);
    for (int i = 0; i < 50 && waitpid(daemon, nullptr, WNOHANG) != daemon; ++i) std::this_thread::sleep_for(100ms);
    kill(daemon, SIGKILL);
    waitpid(daemon, nullptr, WNOHANG);
    for (int fd : below) {
        syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
        close(fd);
    }
}

}  // namespace
