// The live host on a real X server (Xvfb): the saver covers the screen with
// its own picture, ends on real input, grabs input when protected, and
// answers signals and a missing display.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "host/image/png.h"
#include "host/sdl/displays.h"
#include "host/sdl/x11_capture.h"
#include "shell/lumo5.h"
#include "support/fixtures.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// An X server of our own for the test's lifetime.
class Xvfb {
public:
    // A display number of our own (servers that choose one themselves, side
    // by side, can race for the same); another one when it is taken.
    Xvfb() {
        for (int attempt = 0; attempt < 8 && display_.empty(); ++attempt)
            Start(100 + (static_cast<int>(getpid()) * 7 + attempt * 131) % 800);
    }
    void Start(int number) {
        std::string name = ":" + std::to_string(number);
        std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (access(lock.c_str(), F_OK) == 0) return;  // somebody's server
        pid_ = fork();
        if (pid_ == 0) {
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // Ready when a client gets in; gone when the number was taken.
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            if (::Display* d = XOpenDisplay(name.c_str())) {
                XCloseDisplay(d);
                // Still running a moment later: the server we reached is ours.
                std::this_thread::sleep_for(100ms);
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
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
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// lumo5 started on that display, its status collected at the end.
class Lumo5 {
public:
    Lumo5(const std::string& display, std::vector<std::string> args) {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("DISPLAY", display.c_str(), 1);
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

private:
    pid_t pid_ = -1;
    bool done_ = false;
};

int Sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// Whether a window of that title is mapped on the display.
bool Mapped(Display* dpy, const char* title) {
    ::Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &n)) return false;
    bool found = false;
    for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, kids[i], &a) && a.map_state == IsViewable && XFetchName(dpy, kids[i], &name) &&
            name) {
            found = std::string(name) == title;
        }
        if (name) XFree(name);
    }
    if (kids) XFree(kids);
    return found;
}

// Waits until the saver's window is up and most of the screen is black, as
// it is after the "-2" intro. (The bare root window is black too, hence the
// window first.)
bool WaitForBlack(const std::string& display, std::chrono::milliseconds within) {
    setenv("DISPLAY", display.c_str(), 1);
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    auto end = std::chrono::steady_clock::now() + within;
    bool ok = false;
    while (!ok && std::chrono::steady_clock::now() < end) {
        if (Mapped(dpy, "Telvora: Lumo 5")) {
            if (auto shot = host::CaptureRoot({0, 0, 640, 480})) {
                int black = 0;
                for (int y = 0; y < 480; ++y)
                    for (int x = 0; x < 640; ++x) black += shot->At(x, y) == 0;
                ok = black > 640 * 480 * 9 / 10;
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
        profile_.Write("control.ini", "[Screen Saver.Telvora]\nintroType=-2\n");
        platform::Surface white(640, 480, 0xFFFFFF);
        std::string error;
        ASSERT_TRUE(host::WritePng(files_.File("white.png"), white, error));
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

TEST_F(LiveTest, MouseMovementWakesIt) {
    Sh("DISPLAY=" + x_.Display() + " xdotool mousemove 300 200");
    Lumo5 saver(x_.Display(), Args());
    ASSERT_TRUE(WaitForBlack(x_.Display(), 5s));
    std::this_thread::sleep_for(300ms);  // what mapping the window brings has arrived
    Sh("DISPLAY=" + x_.Display() + " xdotool mousemove_relative 2 0");
    EXPECT_EQ(saver.Wait(500ms), -1) << "2 pixels are not enough";
    Sh("DISPLAY=" + x_.Display() + " xdotool mousemove_relative 8 4");
    EXPECT_EQ(saver.Wait(5s), 0);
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
    char form[21] = "geheim";
    ScramblePassword(form);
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
    Display* dpy = XOpenDisplay(x_.Display().c_str());
    ASSERT_TRUE(dpy);
    bool up = false;
    for (int i = 0; i < 100 && !(up = Mapped(dpy, "Telvora: Lumo 5")); ++i) std::this_thread::sleep_for(50ms);
    XCloseDisplay(dpy);
    ASSERT_TRUE(up);
    std::this_thread::sleep_for(300ms);
    Sh("DISPLAY=" + x_.Display() + " xdotool search --name 'Telvora: Lumo 5' windowfocus --sync key alt+k Return");
    EXPECT_EQ(settings.Wait(5s), 1);
    EXPECT_NE(profile_.Read("control.ini").find("PWProtected=1"), std::string::npos) << profile_.Read("control.ini");
}

TEST(Live, NoDisplaySaysSoAndExitsTwo) {
    TempDir d;
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(LUMO5_BINARY) + " --profile-dir " +
                      d.File("p") + " /s 2>" + d.File("err");
    int ws = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(ws), 2);
    std::string err = d.Read("err");
    EXPECT_NE(err.find("DISPLAY is not set"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(Displays, TheScreenHoldsAllDisplays) {
    std::vector<platform::Rect> two{{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
    EXPECT_EQ(host::UnionOfDisplays(two), (platform::Rect{0, 0, 3200, 1080}));
    std::vector<platform::Rect> left{{0, 0, 1280, 1024}, {-1024, 200, 0, 968}};
    EXPECT_EQ(host::UnionOfDisplays(left), (platform::Rect{-1024, 0, 1280, 1024}));
    EXPECT_TRUE(host::UnionOfDisplays({}).Empty());
}

}  // namespace
