// The saver on a real Wayland compositor: a headless sway of our own, run
// as an unprivileged user (sway refuses root) with outputs of different
// sizes. What the outputs show is read with grim; keys come from wtype, the
// pointer from a virtual pointer, the idle start from swayidle.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "app/media/png.h"
#include "host/wayland/key_repeat.h"
#include "host/wayland/upright.h"
#include "support/child.h"
#include "support/fixtures.h"
#include "support/user_session.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

int Sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// A desktop picture no output shows by chance.
platform::Surface Pattern(int w, int h) {
    platform::Surface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.Row(y)[x] = static_cast<uint32_t>((x * 7 & 255) << 16 | (y * 5 & 255) << 8 | ((x ^ y) * 3 & 255));
    return s;
}

// A headless sway with outputs of 800x600 at 0,0 and 736x480 at 800,0, the
// pattern on both, a key binding that leaves a file behind. The screen is
// 1536 wide: the platform's rows of it are padded (Surface::StrideFor), and
// so are those of the memory the outputs show from.
class Sway : public UserSession {
public:
    Sway() {
        if (Sh("command -v sway >/dev/null && command -v grim >/dev/null && command -v wtype >/dev/null && "
               "command -v swaymsg >/dev/null") != 0) {
            skip_ = "sway, grim or wtype is not installed";
            return;
        }
        if (!skip_.empty()) return;
        std::string error;
        if (!app::WritePng(Home().File("desktop.png"), Pattern(800, 600), error)) return;
        Home().Write("config", "xwayland disable\n"
                               "output HEADLESS-1 mode 800x600 position 0 0 bg " + Home().File("desktop.png") + " fill\n"
                               "output HEADLESS-2 mode 736x480 position 800 0 bg " + Home().File("desktop.png") + " fill\n"
                               "output HEADLESS-3 mode 320x240 position 1536 0 bg " + Home().File("desktop.png") + " fill\n"
                               "bindsym Ctrl+Shift+k exec touch " + Home().File("fired") + "\n");
        if (!HandOver({LUMO5_BINARY, VIRTUAL_POINTER, VIRTUAL_KEYBOARD})) return;
        sway_ = StartSway();
        // Each step takes seconds on a loaded machine.
        if (!WaitForCompositor(30s, true)) return;
        // The second output: the headless backend starts with one.
        As("swaymsg -q create_output");
        auto end = std::chrono::steady_clock::now() + 10s;
        while (Outputs() < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(25ms);
        // swaybg has drawn the desktop on both.
        end = std::chrono::steady_clock::now() + 15s;
        while (!(Differ(Shot(), Pattern(800, 600), {0, 0, 800, 600}) == 0 && !Black({800, 0, 1536, 480}, 1)) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(25ms);
        ready_ = Outputs() == 2;
    }
    ~Sway() { Stop(sway_); }

    bool Ready() const { return ready_; }

    // lumo5 as the user, with control.ini as given; stderr into lumo5.log.
    pid_t Lumo5(const std::string& ini, const std::string& env = "", const std::string& mode = "/s") {
        WriteForUser("profile/control.ini", ini);
        std::filesystem::remove(Home().File("lumo5.log"));  // what an earlier run wrote is no news of this one
        return Start(env + " exec " LUMO5_BINARY " --profile-dir " + Home().File("profile") + " " + mode + " 2>" +
                     Home().File("lumo5.log"));
    }

    // What the outputs show: the whole layout, or one output.
    platform::Surface Shot(const std::string& output = "") {
        const std::string file = Home().File("shot.png");
        std::filesystem::remove(file);
        if (As("grim " + (output.empty() ? "" : "-o " + output + " ") + file) != 0) return {};
        platform::Surface s;
        std::string error;
        app::ReadPng(file, s, error);
        return s;
    }
    // Pixels that differ in `area` (all of it when either is too small).
    static int Differ(const platform::Surface& a, const platform::Surface& b, platform::Rect area) {
        if (a.Width() < area.right || a.Height() < area.bottom || b.Width() < area.right || b.Height() < area.bottom)
            return area.Width() * area.Height();
        int n = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) n += (a.At(x, y) & 0xFFFFFF) != (b.At(x, y) & 0xFFFFFF);
        return n;
    }
    // Whether more than `tenths` of the area is black now.
    bool Black(platform::Rect area, int tenths = 9, const std::string& output = "") {
        platform::Surface s = Shot(output);
        if (s.Width() < area.right || s.Height() < area.bottom) return false;
        int black = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) black += (s.At(x, y) & 0xFFFFFF) == 0;
        return black > area.Width() * area.Height() / 10 * tenths;
    }
    // Waits until most of the area is black, as the saver makes it.
    bool WaitForBlack(platform::Rect area, std::chrono::milliseconds within, const std::string& output = "") {
        auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            if (Black(area, 9, output)) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // Waits until the first output shows the desktop picture again.
    bool WaitForDesktop(std::chrono::milliseconds within) {
        auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(50ms);
            if (Differ(Shot(), Pattern(800, 600), {0, 0, 800, 600}) == 0) return true;
        }
        return false;
    }
    // Waits until a dialog's white face stands in the area, or with `gone`
    // until none does.
    bool WaitForDialog(platform::Rect area, bool gone, std::chrono::milliseconds within) {
        auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            platform::Surface s = Shot();
            if (s.Width() >= area.right && s.Height() >= area.bottom) {
                int white = 0;
                for (int y = area.top; y < area.bottom; ++y)
                    for (int x = area.left; x < area.right; ++x) white += (s.At(x, y) & 0xFFFFFF) == 0xFFFFFF;
                if ((white > area.Width() * area.Height() / 5) != gone) return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // Whether a saver started with WAYLAND_DEBUG=1 has had its first
    // picture shown: an attach to a cover's surface, then a frame's end.
    bool FirstPictureShown(std::chrono::milliseconds within) {
        auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            const std::string log = Home().Read("lumo5.log");
            size_t cover = log.find("get_layer_surface");
            if (cover == std::string::npos) cover = log.find("get_lock_surface");
            const size_t attach = cover == std::string::npos ? cover : log.find("attach(", cover);
            if (attach != std::string::npos && log.find(".done(", attach) != std::string::npos) return true;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }
    int Outputs() {
        const std::string file = Home().File("outputs.json");
        if (As("swaymsg -t get_outputs >" + file) != 0) return 0;
        std::string json = Home().Read("outputs.json");
        int n = 0;
        for (size_t at = 0; (at = json.find("\"name\": \"HEADLESS-", at)) != std::string::npos; ++at) ++n;
        return n;
    }

private:
    pid_t sway_ = -1;
    bool ready_ = false;
};

#define SWAY_OR_SKIP(s)                                   \
    if (!(s).Skip().empty()) GTEST_SKIP() << (s).Skip();  \
    ASSERT_TRUE((s).Ready()) << "sway did not come up: " << (s).Home().Read("sway.log")

const char kBlack[] = "[Screen Saver.Telvora]\nintroType=-2\n";

// The black intro with protection on and the password "geheim".
std::string ProtectedProfile() {
    return std::string(kBlack) + "[Screen Saver.Telvora Lum5]\nPWProtected=1\n[ScreenSaver]\nPassword=" + Scrambled("geheim") +
           "\n";
}

// The first picture on every output is the desktop as it was, to the
// pixel; the sweep follows on each; an output added later is covered.
TEST(LiveWayland, EveryOutputShowsTheDesktopThenTheSweep) {
    Sway sway;
    SWAY_OR_SKIP(sway);
    const platform::Surface before = sway.Shot();
    ASSERT_EQ(before.Width(), 1536);
    // The first tick 4 s after the start: till then the screen is the
    // desktop picture. The protocol log tells when the compositor has shown it.
    pid_t saver = sway.Lumo5("[Screen Saver.Telvora]\nintroType=-3\n[Screen Saver.Telvora Lum5]\nSpeed=4000\n",
                             "WAYLAND_DEBUG=1");
    ASSERT_TRUE(sway.FirstPictureShown(5s)) << "no picture shown";
    const platform::Surface first = sway.Shot();
    EXPECT_EQ(Sway::Differ(first, before, {0, 0, 800, 600}), 0) << "the first output at start";
    EXPECT_EQ(Sway::Differ(first, before, {800, 0, 1536, 480}), 0) << "the second output at start";
    // A third output while it runs: covered by the saver, not the desktop.
    sway.As("swaymsg -q create_output");
    EXPECT_TRUE(sway.WaitForBlack({0, 0, 320, 240}, 5s, "HEADLESS-3")) << "the new output";
    // The sweep's lines on both outputs, over the desktop.
    int left = 0, right = 0;
    for (int i = 0; i < 100 && (left < 20 || right < 20); ++i) {
        std::this_thread::sleep_for(100ms);
        platform::Surface now = sway.Shot();
        left = Sway::Differ(now, before, {0, 0, 800, 600});
        right = Sway::Differ(now, before, {800, 0, 1536, 480});
    }
    EXPECT_GT(left, 20) << "the sweep on the first output";
    EXPECT_GT(right, 20) << "the sweep on the second output";
    EXPECT_EQ(WaitFor(saver, 0ms), -1);
    Stop(saver);
}

// A turned or flipped output: the capture holds it as scanned out, the
// saver's first picture is the desktop as it is seen there.
TEST(LiveWayland, TurnedOutputsStartFromTheDesktopAsSeen) {
    Sway sway;
    SWAY_OR_SKIP(sway);
    for (std::string transform : {"90", "180", "270", "flipped-90"}) {
        SCOPED_TRACE(transform);
        sway.As("swaymsg -q output HEADLESS-1 transform " + transform);
        const bool sideways = transform.find("90") != std::string::npos || transform == "270";
        const platform::Rect first_output{0, 0, sideways ? 600 : 800, sideways ? 800 : 600};
        // The background redrawn for the new shape: two shots alike.
        platform::Surface before = sway.Shot(), again;
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(50ms);
            again = sway.Shot();
            if (again.Height() == first_output.bottom && Sway::Differ(again, before, first_output) == 0) break;
            before = again;
        }
        ASSERT_EQ(before.Height(), first_output.bottom);
        pid_t saver = sway.Lumo5("[Screen Saver.Telvora]\nintroType=-3\n[Screen Saver.Telvora Lum5]\nSpeed=4000\n",
                                 "WAYLAND_DEBUG=1");
        ASSERT_TRUE(sway.FirstPictureShown(5s)) << "no picture shown";
        EXPECT_EQ(Sway::Differ(sway.Shot(), before, first_output), 0);
        Stop(saver);
    }
}

// The saver over black outputs: it runs on through `quiet` (input too
// small to wake it, or none) and ends with status 0 on `wake`.
void WakesOn(Sway& sway, const std::function<void()>& quiet, std::chrono::milliseconds quiet_for,
             const std::function<void()>& wake) {
    pid_t saver = sway.Lumo5(kBlack);
    ASSERT_TRUE(sway.WaitForBlack({0, 0, 1536, 480}, 10s));
    quiet();
    EXPECT_EQ(WaitFor(saver, quiet_for), -1) << "runs until waking input comes";
    wake();
    EXPECT_EQ(WaitFor(saver, 5s), 0);
    Stop(saver);
}

TEST(LiveWayland, AKeyEndsIt) {
    Sway sway;
    SWAY_OR_SKIP(sway);
    WakesOn(sway, [] {}, 300ms, [&] { sway.As("wtype -s 300 a"); });  // the keyboard device there before the key
}

TEST(LiveWayland, PointerMovesAndClicksWakeIt) {
    Sway sway;
    SWAY_OR_SKIP(sway);
    // One pointer device for the whole test, fed through a pipe.
    const std::string fifo = sway.Home().File("pointer");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    chmod(fifo.c_str(), 0666);
    pid_t driver = sway.Start("exec " VIRTUAL_POINTER " <" + fifo);
    int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    auto send = [&](const std::string& line) {
        EXPECT_EQ(write(fd, (line + "\n").data(), line.size() + 1), static_cast<ssize_t>(line.size() + 1));
        std::this_thread::sleep_for(300ms);
    };
    send("move 1 1");  // the pointer's device is there before the saver
    for (const char* wake : {"move 8 4", "click", "wheel"}) {
        SCOPED_TRACE(wake);
        auto two_pixels = [&] {  // not enough
            send("move 1 0");
            send("move 2 0");
        };
        ASSERT_NO_FATAL_FAILURE(WakesOn(sway, two_pixels, 200ms, [&] { send(wake); }));
    }
    close(fd);
    EXPECT_EQ(WaitFor(driver, 5s), 0);
    Stop(driver);
}

// With protection on, the compositor's own key bindings do not fire, and
// the prompt takes the password from the real keyboard.
TEST(LiveWayland, ProtectedKeepsKeysFromTheCompositorAndTakesThePassword) {
    Sway sway;
    SWAY_OR_SKIP(sway);
    const std::string fired = sway.Home().File("fired");
    sway.As("wtype -M ctrl -M shift k -m shift -m ctrl");
    for (int i = 0; i < 100 && !std::filesystem::exists(fired); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::filesystem::exists(fired)) << "the binding works without the saver";
    std::filesystem::remove(fired);
    pid_t saver = sway.Lumo5(ProtectedProfile());
    ASSERT_TRUE(sway.WaitForBlack({0, 0, 1536, 480}, 10s));
    if (sway.Home().Read("lumo5.log").find("no way to keep keys") != std::string::npos)
        GTEST_SKIP() << "the compositor has neither the input inhibitor (sway 1.7) nor the session lock (sway 1.8 on)";
    sway.As("wtype -s 300 -M ctrl -M shift k -m shift -m ctrl");
    const platform::Rect middle{670, 260, 770, 340};
    EXPECT_TRUE(sway.WaitForDialog(middle, false, 10s)) << "the key opens the prompt";
    EXPECT_EQ(WaitFor(saver, 0ms), -1) << "the saver stays";
    EXPECT_FALSE(std::filesystem::exists(fired)) << "the compositor's binding fired under the saver";
    sway.As("wtype -s 300 -d 20 GeHeIm -k Return");  // one keyboard device, there before the keys
    EXPECT_EQ(WaitFor(saver, 10s), 0) << sway.Home().Read("lumo5.log");
    // The desktop is back: a session lock was given up, not left behind.
    EXPECT_TRUE(sway.WaitForDesktop(5s)) << "the desktop after the saver";
    Stop(saver);
}

// Typed on a German keyboard (a device with that layout's own keymap, a
// German locale): what its keys type, with Shift, AltGr and a dead key, is
// the password.
TEST(LiveWayland, APasswordTypedOnAGermanKeyboard) {
    Sway sway;
    SWAY_OR_SKIP(sway);
    pid_t saver = sway.Lumo5(std::string(kBlack) + "[Screen Saver.Telvora Lum5]\nPWProtected=1\n[ScreenSaver]\nPassword=" +
                                 Scrambled("a/b@Caf\xE9") + "\n",
                             "LANG=de_DE.UTF-8");
    ASSERT_TRUE(sway.WaitForBlack({0, 0, 1536, 480}, 10s));
    // evdev's key codes: space 57, Enter 28, left Shift 42, right Alt 100
    // (AltGr), 8 the 7 (Shift: /), 16 Q (AltGr: @), 13 right of the 0 (the
    // dead acute).
    sway.As(VIRTUAL_KEYBOARD " de 57");
    EXPECT_TRUE(sway.WaitForDialog({670, 260, 770, 340}, false, 10s)) << "the key opens the prompt";
    sway.As(VIRTUAL_KEYBOARD " de 30 +42 8 -42 48 +100 16 -100 +42 46 -42 30 33 13 18 28");
    EXPECT_EQ(WaitFor(saver, 10s), 0) << "a/b@Caf\xE9 as typed; " << sway.Home().Read("lumo5.log");
    Stop(saver);
}

// A held key repeats as the compositor's rate says: held Backspace clears
// what the prompt holds, so that the password typed after it is right.
TEST(LiveWayland, HeldKeysRepeat) {
    Sway sway;
    SWAY_OR_SKIP(sway);
    pid_t saver = sway.Lumo5(ProtectedProfile());
    ASSERT_TRUE(sway.WaitForBlack({0, 0, 1536, 480}, 10s));
    sway.As("wtype -s 300 -k Shift_L");
    ASSERT_TRUE(sway.WaitForDialog({670, 260, 770, 340}, false, 10s)) << "the key opens the prompt";
    // Sway's default beat: 25 a second after 600 ms; 1.5 s of it clears 8 characters.
    sway.As("wtype -s 300 -d 20 xxxxxxxx -P BackSpace -s 1500 -p BackSpace -d 20 geheim -k Return");
    EXPECT_EQ(WaitFor(saver, 10s), 0) << "the characters typed before were not all taken back";
    Stop(saver);
}

// swayidle starts it after its timeout, as the README's recipe does.
TEST(LiveWayland, SwayidleStartsIt) {
    Sway sway;
    SWAY_OR_SKIP(sway);
    if (sway.As("command -v swayidle >/dev/null") != 0) GTEST_SKIP() << "swayidle is not installed";
    sway.Home().Write("profile/control.ini", kBlack);
    pid_t idle = sway.Start("exec swayidle -w timeout 1 '" LUMO5_BINARY " --profile-dir " + sway.Home().File("profile") +
                            " /s'");
    EXPECT_TRUE(sway.WaitForBlack({0, 0, 1536, 480}, 15s)) << "no saver after the idle timeout";
    sway.As("wtype -s 300 a");  // the keyboard device there before the key
    // The saver went with the key (swayidle waits for it), the desktop is back.
    EXPECT_TRUE(sway.WaitForDesktop(5s)) << "the saver ended on the key";
    Stop(idle);
}

// The settings in an ordinary window of the compositor's, worked with real keys.
TEST(LiveWayland, SettingsInAWindow) {
    Sway sway;
    SWAY_OR_SKIP(sway);
    pid_t settings = sway.Lumo5(kBlack, "", "/c");
    // Up when most of the middle no longer shows the desktop.
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
        std::this_thread::sleep_for(50ms);
        up = Sway::Differ(sway.Shot(), Pattern(800, 600), {200, 150, 600, 450}) > 400 * 300 / 2;
    }
    ASSERT_TRUE(up) << "no window";
    sway.As("wtype -s 300 -P Alt_L k -p Alt_L -s 200 -k Return");
    EXPECT_EQ(WaitFor(settings, 10s), 1);
    EXPECT_NE(sway.Home().Read("profile/control.ini").find("PWProtected=1"), std::string::npos)
        << sway.Home().Read("profile/control.ini");
    Stop(settings);
}

// A held key's beat: the delay, then the rate; let go, or a key that does
// not repeat pressed after it, and it stops; a long wait makes no burst.
TEST(WaylandKeys, RepeatBeat) {
    using host::wayland::KeyRepeat;
    const auto t0 = KeyRepeat::Clock::now();
    auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
    KeyRepeat r;
    r.SetRate(25, 600);
    r.Press(30, true, t0);
    EXPECT_EQ(r.Until(t0), 600);
    EXPECT_FALSE(r.Due(at(599)));
    EXPECT_EQ(r.Due(at(600)), 30u);
    EXPECT_FALSE(r.Due(at(600)));
    EXPECT_EQ(r.Until(at(620)), 20);
    EXPECT_EQ(r.Due(at(640)), 30u);
    int burst = 0;
    while (r.Due(at(5000))) ++burst;
    EXPECT_LE(burst, 5) << "a busy spell made a burst";
    EXPECT_EQ(r.Until(at(5000)), 40);
    r.Press(42, false, at(5000));  // Shift under a held key: neither repeats, as on X11
    EXPECT_FALSE(r.Until(at(5000)));
    r.Press(30, true, at(6000));
    r.Release(42);
    EXPECT_TRUE(r.Until(at(6000)));
    r.Release(30);
    EXPECT_FALSE(r.Due(at(9000)));
    r.SetRate(0, 600);  // the compositor's "no repeats"
    r.Press(30, true, at(9000));
    EXPECT_FALSE(r.Due(at(20000)));
}

// A capture the compositor filled bottom row first, in red-blue order, at
// twice the logical size: upright, in the platform's order, each pixel the
// nearest (the turns are checked live against grim).
TEST(WaylandCapture, UprightFromInvertedBgrAtTwiceTheSize) {
    const uint32_t bgr[4][4] = {{0x0000FF, 0x0000FF, 0x00FF00, 0x00FF00},
                                {0x0000FF, 0x0000FF, 0x00FF00, 0x00FF00},
                                {0xFF0000, 0xFF0000, 0xFFFFFF, 0xFFFFFF},
                                {0xFF0000, 0xFF0000, 0xFFFFFF, 0xFFFFFF}};
    host::wayland::CapturedBuffer in;
    in.data = reinterpret_cast<const uint8_t*>(bgr);
    in.width = 4, in.height = 4, in.stride = 16;
    in.bgr = true, in.y_invert = true;
    uint32_t out[2][3] = {};
    host::wayland::Upright(in, &out[0][0], 2, 2, 3);
    // The top left from the buffer's last rows: 0xFF0000 in red-blue order is blue.
    EXPECT_EQ(out[0][0], 0x0000FFu);
    EXPECT_EQ(out[0][1], 0xFFFFFFu);
    EXPECT_EQ(out[1][0], 0xFF0000u);
    EXPECT_EQ(out[1][1], 0x00FF00u);
    EXPECT_EQ(out[0][2], 0u) << "beyond the width";
}

// Without the display each needs, each says which it wanted and exits 2.
TEST(WaylandChoice, NoDisplaySaysWhichItNeeds) {
    struct Case {
        std::string command, says;
    } cases[] = {
        {LUMO5_BINARY " --host wayland /s", "no Wayland display"},
        {LUMO5_BINARY "-hack", "for X11 screen savers (xscreensaver, xsecurelock) only: on Wayland run lumo5 /s"},
    };
    TempDir d;
    for (const Case& c : cases) {
        int status = Sh("env -u DISPLAY -u WAYLAND_DISPLAY TELVORA_PROFILE_DIR=" + d.Path().string() + " " + c.command +
                        " 2>" + d.File("err"));
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << c.command;
        EXPECT_NE(d.Read("err").find(c.says), std::string::npos) << d.Read("err");
    }
}

// A headless mutter (GNOME's compositor, no layer shell, no screencopy) of
// our own as the unprivileged user, in a D-Bus session of its own, with
// monitors of 800x600 and 640x480. Keys and the pointer come through its
// remote-desktop interface (mutter_input); what the saver is told comes
// from libwayland's own account of the protocol (WAYLAND_DEBUG).
class Mutter : public UserSession {
public:
    Mutter() {
#ifndef MUTTER_INPUT
        skip_ = "the remote-desktop driver was not built (no gio-2.0)";
        return;
#else
        if (Sh("command -v mutter >/dev/null && command -v dbus-daemon >/dev/null") != 0) {
            skip_ = "mutter or dbus-daemon is not installed";
            return;
        }
        if (Sh("for o in --headless --virtual-monitor --no-x11; do mutter --help 2>&1 | grep -q -- \"$o\" || exit 1; done") != 0) {
            skip_ = "this mutter has no headless virtual monitors";
            return;
        }
        if (!skip_.empty() || !HandOver({LUMO5_BINARY, MUTTER_INPUT})) return;
        // A session bus of our own, started here so that its pid is ours to
        // end (dbus-run-session leaves its daemon behind when it is killed).
        const std::string h = Home().Path().string();
        const std::string bus = "unix:path=" + Home().File("run/bus");
        bus_daemon_ = Start("exec dbus-daemon --session --nofork --nopidfile --address=" + bus + " >" + h +
                            "/dbus.log 2>&1");
        for (int i = 0; i < 400 && !std::filesystem::exists(Home().Path() / "run" / "bus"); ++i)
            std::this_thread::sleep_for(5ms);
        Set("DBUS_SESSION_BUS_ADDRESS", bus);
        // PipeWire for mutter's screen casts where it is installed; the pids
        // from the shell, mutter's the shell's own (it execs mutter).
        Home().Write("session.sh",
                     "if command -v pipewire >/dev/null && command -v wireplumber >/dev/null; then\n"
                     "  pipewire >" + h + "/pipewire.log 2>&1 & echo $! >" + h + "/pipewire.pid\n"
                     "  for i in $(seq 400); do [ -S \"$XDG_RUNTIME_DIR/pipewire-0\" ] && break; sleep 0.05; done\n"
                     "  wireplumber >" + h + "/wireplumber.log 2>&1 & echo $! >" + h + "/wireplumber.pid\n"
                     "fi\n"
                     "exec mutter --headless --wayland --no-x11 --virtual-monitor 800x600 --virtual-monitor 640x480\n");
        mutter_ = Start("exec sh " + Home().File("session.sh") + " >" + Home().File("mutter.log") + " 2>&1");
        ready_ = WaitForCompositor(30s, false);  // seconds on a loaded machine
#endif
    }
    ~Mutter() {
        Stop(mutter_);
        for (const char* helper : {"wireplumber.pid", "pipewire.pid"})
            if (pid_t pid = std::atoi(Home().Read(helper).c_str()); pid > 0) kill(pid, SIGTERM);
        Stop(bus_daemon_);
    }

    bool Ready() const { return ready_; }

    // lumo5 as the user, its protocol and stderr into lumo5.log.
    pid_t Lumo5(const std::string& ini, const std::string& options = "") {
        std::filesystem::remove(Home().File("lumo5.log"));  // the last run's is no sign of this one's windows
        WriteForUser("profile/control.ini", ini);
        return Start("WAYLAND_DEBUG=client exec " LUMO5_BINARY " --profile-dir " + Home().File("profile") + " " + options +
                     " /s 2>" + Home().File("lumo5.log"));
    }
    // The remote desktop's keys and pointer (mutter_input's words); 2 when
    // there is none to be had.
    int Input(const std::string& words) {
#ifdef MUTTER_INPUT
        return As("exec " MUTTER_INPUT " " + words);
#else
        return -1;
#endif
    }
    // Waits until every monitor's window has been configured.
    bool WaitForCovers(pid_t saver) {
        for (int i = 0; i < 400; ++i) {
            const std::string log = Home().Read("lumo5.log");
            if (Configured(log, 800, 600) && Configured(log, 640, 480)) return true;
            if (WaitFor(saver, 25ms) != -1) return false;
        }
        return false;
    }
    // The monitors' logical places, as xdg-output told them.
    static std::vector<platform::Rect> Places(const std::string& log) {
        static const std::regex place(R"(logical_position\((-?\d+), (-?\d+)\)[^\n]*\n[^\n]*logical_size\((\d+), (\d+)\))");
        std::vector<platform::Rect> places;
        for (std::sregex_iterator it(log.begin(), log.end(), place), end; it != end; ++it) {
            const int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]);
            places.push_back({x, y, x + std::stoi((*it)[3]), y + std::stoi((*it)[4])});
        }
        return places;
    }
    // Whether a toplevel was configured at w x h. An object is
    // interface@id in libwayland's WAYLAND_DEBUG lines up to 1.22 and
    // interface#id from 1.23 (Debian 13) on: both are read.
    static bool Configured(const std::string& log, int w, int h) {
        static const std::regex line(R"(xdg_toplevel[@#]\d+\.configure\((\d+), (\d+), )");
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
            if (std::stoi((*it)[1]) == w && std::stoi((*it)[2]) == h) return true;
        return false;
    }

private:
    pid_t bus_daemon_ = -1, mutter_ = -1;
    bool ready_ = false;
};

#define MUTTER_OR_SKIP(m)                                 \
    if (!(m).Skip().empty()) GTEST_SKIP() << (m).Skip();  \
    ASSERT_TRUE((m).Ready()) << "mutter did not come up: " << (m).Home().Read("mutter.log")

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// Chosen without --host: one fullscreen window on each monitor at its size,
// the built-in picture as the start (mutter lets no client see the desktop),
// each reason said once.
TEST(LiveMutter, FullscreenWindowsCoverEachMonitorFromTheBuiltInPicture) {
    Mutter mutter;
    MUTTER_OR_SKIP(mutter);
    const std::string shot = mutter.Home().File("snap.png");
    const auto started = std::chrono::steady_clock::now();
    pid_t saver = mutter.Lumo5("", "--clock 1000 --ticks 3 --snapshot " + shot);
    ASSERT_EQ(WaitFor(saver, 30s), 0) << mutter.Home().Read("lumo5.log");
    Stop(saver);
    const auto ran = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    const std::string log = mutter.Home().Read("lumo5.log");
    EXPECT_EQ(Count(log, ".set_fullscreen(wl_output@") + Count(log, ".set_fullscreen(wl_output#"), 2);
    EXPECT_TRUE(Mutter::Configured(log, 800, 600) && Mutter::Configured(log, 640, 480)) << "not fullscreen at each monitor's size";
    EXPECT_EQ(Count(log, "offers no layer shell (wlr-layer-shell); the saver covers each output with a fullscreen window"), 1);
    EXPECT_EQ(Count(log, "(no wlr-screencopy); the saver starts from a picture of its own"), 1);
    // The screen spans the monitors' logical places.
    const std::vector<platform::Rect> places = Mutter::Places(log);
    int right = 0, bottom = 0;
    for (const platform::Rect& r : places) right = std::max(right, r.right), bottom = std::max(bottom, r.bottom);
    EXPECT_EQ(places.size(), 2u);
    platform::Surface live, headless;
    std::string error;
    ASSERT_TRUE(app::ReadPng(shot, live, error)) << error;
    EXPECT_EQ(live.Width(), right);
    EXPECT_EQ(live.Height(), bottom);
    // Its first frames are those of a headless run from the built-in picture,
    // seeded with the calendar time when the saver's window came: the given
    // one, seconds later on a loaded machine, whose compositor takes them to
    // show the windows.
    TempDir d;
    const std::string ref = d.File("ref.png");
    int differ = -1;
    for (int64_t clock = 1000; clock <= 1000 + ran.count() && differ != 0; ++clock) {
        SCOPED_TRACE("the calendar time " + std::to_string(clock));
        ASSERT_EQ(Sh(LUMO5_BINARY " --headless --profile-dir " + d.Path().string() + " --screen " +
                     std::to_string(live.Width()) + "x" + std::to_string(live.Height()) + " --clock " +
                     std::to_string(clock) + " --ticks 3 --snapshot " + ref + " /s"),
                  0);
        ASSERT_TRUE(app::ReadPng(ref, headless, error)) << error;
        const int now = Sway::Differ(live, headless, live.Bounds());
        differ = differ < 0 ? now : std::min(differ, now);
    }
    EXPECT_EQ(differ, 0) << "no headless run from 1000 to " << 1000 + ran.count() << " s made the same frames";
}

// What each monitor shows, read through mutter's screen cast, is the
// built-in picture's part there, to the pixel, until the first tick.
TEST(LiveMutter, EachMonitorShowsItsPartOfTheBuiltInPicture) {
    Mutter mutter;
    MUTTER_OR_SKIP(mutter);
    // The first tick a minute away: time to read the casts again, which on
    // a loaded machine take seconds each.
    const std::string ini = "[Screen Saver.Telvora]\nintroType=-3\n[Screen Saver.Telvora Lum5]\nSpeed=60000\n";
    const auto tick = std::chrono::steady_clock::now() + 60s;
    pid_t saver = mutter.Lumo5(ini);
    ASSERT_TRUE(mutter.WaitForCovers(saver)) << mutter.Home().Read("lumo5.log");
    bool shown = false;  // the compositor has shown both windows' first pictures
    for (int i = 0; i < 200 && !shown; ++i) {
        const std::string log = mutter.Home().Read("lumo5.log");
        const std::string since = log.substr(std::min(log.size(), log.rfind(".set_fullscreen(")));
        shown = Count(since, ".attach(") >= 2 && Count(since, ".done(") >= 2;
        std::this_thread::sleep_for(25ms);
    }
    ASSERT_TRUE(shown) << mutter.Home().Read("lumo5.log");
    const std::vector<platform::Rect> places = Mutter::Places(mutter.Home().Read("lumo5.log"));
    ASSERT_EQ(places.size(), 2u);
    int right = 0, bottom = 0;
    for (const platform::Rect& r : places) right = std::max(right, r.right), bottom = std::max(bottom, r.bottom);
    // The built-in picture at the screen's size, before any tick.
    TempDir d;
    d.Write("control.ini", ini);
    d.Write("script", "100 snapshot " + d.File("ref.png") + "\n");
    Sh(LUMO5_BINARY " --headless --profile-dir " + d.Path().string() + " --screen " + std::to_string(right) + "x" +
       std::to_string(bottom) + " --limit-ms 300 --input " + d.File("script") + " /s");
    platform::Surface ref;
    std::string error;
    ASSERT_TRUE(app::ReadPng(d.File("ref.png"), ref, error)) << error;
    // A cast's first frame may be one the compositor made before it showed
    // the saver's (mutter 48 under load), or none may come: read again, a
    // new cast each time, while the first tick is well ahead.
    const std::string m0 = mutter.Home().File("m0.png"), m1 = mutter.Home().File("m1.png");
    int differ[2] = {-1, -1};
    std::string seen[2];  // where the last frames differed first
    int frameless = 0;
    for (int attempt = 0; (differ[0] != 0 || differ[1] != 0) && std::chrono::steady_clock::now() < tick - 15s; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(200ms);
        const std::string shots[] = {m0, m1};
        for (int i = 0; i < 2; ++i) {
            const int cast = mutter.Input("shot:Meta-" + std::to_string(i) + ":" + shots[i]);
            if (cast == 3) {
                Stop(saver);
                GTEST_SKIP() << "no screen cast of mutter's through PipeWire here";
            }
            if (cast == 4) {
                ++frameless;
                continue;
            }
            ASSERT_EQ(cast, 0);
            platform::Surface shot;
            ASSERT_TRUE(app::ReadPng(shots[i], shot, error)) << error;
            auto at = std::find_if(places.begin(), places.end(), [&](const platform::Rect& r) {
                return r.Width() == shot.Width() && r.Height() == shot.Height();
            });
            ASSERT_NE(at, places.end()) << "a shot of " << shot.Width() << "x" << shot.Height();
            const platform::Rect p = *at;
            differ[i] = 0;
            for (int y = 0; y < p.Height(); ++y)
                for (int x = 0; x < p.Width(); ++x) {
                    const uint32_t got = shot.At(x, y) & 0xFFFFFF, want = ref.At(p.left + x, p.top + y) & 0xFFFFFF;
                    if (got != want && differ[i]++ == 0)
                        seen[i] = "first at " + std::to_string(x) + "," + std::to_string(y) + ": " + Hex(got) + " for " +
                                  Hex(want);
                }
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now(), tick) << "the first tick may have come before the pictures were read";
    EXPECT_EQ(WaitFor(saver, 0ms), -1) << "the saver ended";
    Stop(saver);
    EXPECT_EQ(differ[0], 0) << "monitor 0 " << seen[0] << " (" << frameless << " casts gave no frame)";
    EXPECT_EQ(differ[1], 0) << "monitor 1 " << seen[1] << " (" << frameless << " casts gave no frame)";
}

// A key from a keyboard that appears while it runs wakes it with status 0,
// and so does the pointer's moving away (mutter accelerates relative moves:
// the 2-pixel rule is the sway test's).
TEST(LiveMutter, AKeyOrThePointerWakesIt) {
    Mutter mutter;
    MUTTER_OR_SKIP(mutter);
    for (const char* input : {"keyboard wait:300 press:0x20 wait:300 release:0x20",
                              "move:1,0 wait:300 move:60,40 wait:300 move:60,40"}) {
        pid_t saver = mutter.Lumo5(kBlack);
        ASSERT_TRUE(mutter.WaitForCovers(saver)) << mutter.Home().Read("lumo5.log");
        const int driven = mutter.Input(input);
        if (driven == 2) {
            Stop(saver);
            GTEST_SKIP() << "mutter offers no remote desktop to type with";
        }
        EXPECT_EQ(driven, 0);
        EXPECT_EQ(WaitFor(saver, 10s), 0) << input << "\n" << mutter.Home().Read("lumo5.log");
        Stop(saver);
    }
}

// With protection on, the compositor's shortcuts are inhibited (mutter says
// so), and the prompt takes the password.
TEST(LiveMutter, ProtectedInhibitsShortcutsAndTakesThePassword) {
    Mutter mutter;
    MUTTER_OR_SKIP(mutter);
    pid_t saver = mutter.Lumo5(ProtectedProfile());
    ASSERT_TRUE(mutter.WaitForCovers(saver)) << mutter.Home().Read("lumo5.log");
    // The waking key a Shift too, which the prompt takes as no letter
    // whether the keyboard's first Shift woke the saver (mutter 43) or
    // reached no one (mutter 48).
    std::string words = "keyboard wait:300 press:0xffe1 wait:300 release:0xffe1 wait:1500";
    for (char c : std::string("geheim")) words += " press:" + std::to_string(c) + " release:" + std::to_string(c) + " wait:50";
    words += " press:0xff0d release:0xff0d";  // Return
    const int driven = mutter.Input(words);
    if (driven == 2) {
        Stop(saver);
        GTEST_SKIP() << "mutter offers no remote desktop to type with";
    }
    EXPECT_EQ(driven, 0);
    EXPECT_EQ(WaitFor(saver, 10s), 0) << mutter.Home().Read("lumo5.log");
    Stop(saver);
    const std::string log = mutter.Home().Read("lumo5.log");
    EXPECT_EQ(Count(log, "no way to keep keys"), 0);
    EXPECT_EQ(Count(log, ".inhibit_shortcuts("), 2) << "one for each monitor's window";
    static const std::regex granted(R"(zwp_keyboard_shortcuts_inhibitor_v1[@#]\d+\.active\(\))");
    EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), granted), std::sregex_iterator()), 2)
        << "mutter granted both";
}

}  // namespace
