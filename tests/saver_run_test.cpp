// Whole saver runs, headless: the entry's steps and mode table, the first
// ticks' pictures, the erase rule and the failure paths.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>

#include "app/media/png.h"
#include "platform/kernel/instance_lock.h"
#include "shell/lumo5.h"
#include "support/child.h"
#include "support/fixtures.h"
#include "support/plain_window.h"

using namespace testing_support;
using platform::Surface;

namespace {

class SaverRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No intro, so the sweep runs over the picture from the first tick.
        profile_.Write("control.ini", "[Screen Saver.Telvora]\nintroType=-3\n");
        picture_ = PositionPicture(64, 48);
        std::string error;
        ASSERT_TRUE(app::WritePng(desktop(), picture_, error)) << error;
    }
    std::string desktop() const { return files_.File("desktop.png"); }
    std::vector<std::string> Args(std::vector<std::string> more) const {
        std::vector<std::string> a{"--profile-dir", profile_.Path().string(), "--desktop", desktop(), "--clock", "1000"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    TempDir profile_, files_;
    Surface picture_;
};

struct Colour {
    int r, g, b;
};
Colour Of(uint32_t px) { return {int(px >> 16), int((px >> 8) & 255), int(px & 255)}; }

TEST_F(SaverRunTest, FirstTickDrawsTheBorderOverTheUntouchedPicture) {
    SaverRun run = RunSaver(Args({"--ticks", "1", "/s"}));
    ASSERT_EQ(run.status, 0) << run.report;
    ASSERT_EQ(run.screen.Width(), 64);
    uint32_t colour = run.screen.At(0, 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            bool border = x == 0 || y == 0 || x == 63 || y == 47;
            EXPECT_EQ(run.screen.At(x, y), border ? colour : picture_.At(x, y)) << x << "," << y;
        }
    // One component drifted from (64, 128, 192), by what its divisor allows.
    Colour c = Of(colour);
    int changed = (c.r != 64) + (c.g != 128) + (c.b != 192);
    EXPECT_LE(changed, 1);
    EXPECT_TRUE(c.r - 64 <= 4 && c.g - 128 <= 5 && c.b - 192 <= 6 && c.r >= 64 && c.g >= 128 && c.b >= 192);
}

TEST_F(SaverRunTest, ColourDriftStaysWithinItsBoundsForManySeeds) {
    std::set<int> components;
    for (int clock : {0, 1, 77, 4242, 65535, 99999}) {
        SaverRun run = RunSaver({"--profile-dir", profile_.Path().string(), "--desktop", desktop(), "--clock",
                                 std::to_string(clock), "--ticks", "1", "/s"});
        ASSERT_EQ(run.status, 0);
        Colour c = Of(run.screen.At(0, 0));
        int d[3] = {c.r - 64, c.g - 128, c.b - 192};
        int moved = 0;
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(d[k], 0);
            EXPECT_LE(d[k], 4 + k) << "clock " << clock;
            if (d[k]) {
                ++moved;
                components.insert(k);
            }
        }
        EXPECT_LE(moved, 1);
    }
    EXPECT_GE(components.size(), 2u) << "the seed picks which component drifts";
}

// Second tick: the corners' quadrilateral is drawn over in black, the new
// one (position 1) in the new colour; nothing else changes.
TEST_F(SaverRunTest, SecondTickBlacksOutThePreviousQuadrilateral) {
    SaverRun run = RunSaver(Args({"--ticks", "2", "/s"}));
    ASSERT_EQ(run.status, 0);
    uint32_t colour = run.screen.At(1, 0);  // P0 at position 1
    EXPECT_NE(colour, 0u);
    EXPECT_EQ(run.screen.At(0, 0), 0u) << "the old corner is black";
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            uint32_t px = run.screen.At(x, y);
            bool border = x == 0 || y == 0 || x == 63 || y == 47;
            if (px == picture_.At(x, y)) continue;
            if (px == 0) {
                EXPECT_TRUE(border) << "black off the old border at " << x << "," << y;
            }
        }
}

TEST_F(SaverRunTest, SameOptionsGiveTheSamePicture) {
    SaverRun a = RunSaver(Args({"--ticks", "77", "/s"}));
    SaverRun b = RunSaver(Args({"--ticks", "77", "/s"}));
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    int differ = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) differ += a.screen.At(x, y) != b.screen.At(x, y);
    EXPECT_EQ(differ, 0);
}

// A window that opens over the saver and closes again leaves black where it
// was: the saver's later erases fill, only the first one is swallowed.
TEST_F(SaverRunTest, LaterErasesFillBlack) {
    SaverRun run = RunSaver(Args({"--ticks", "6", "/s"}), [](app::RunHooks& hooks, std::string&) {
        hooks.on_dispatched = [](platform::System&, const MSG& m) {
            static int ticks = 0;
            static HWND popup = 0;
            if (m.message != WM_TIMER) return;
            ++ticks;
            if (ticks == 2) popup = PlainWindow("Visitor", 20, 15, 12, 10, WS_EX_TOPMOST);
            if (ticks == 4) DestroyWindow(popup);
        };
    });
    ASSERT_EQ(run.status, 0);
    for (int y = 15; y < 25; ++y)
        for (int x = 20; x < 32; ++x) EXPECT_EQ(run.screen.At(x, y), 0u) << x << "," << y;
    EXPECT_EQ(run.screen.At(10, 10), picture_.At(10, 10));
}

TEST_F(SaverRunTest, KeyPressEndsTheRunWhenUnprotected) {
    files_.Write("keys.txt", "250 key SHIFT\n");
    SaverRun run = RunSaver(Args({"--input", files_.File("keys.txt"), "--limit-ms", "5000", "/s"}));
    EXPECT_EQ(run.status, 0) << "ended by the key, not by the limit";
    SaverRun idle = RunSaver(Args({"--limit-ms", "1000", "/s"}));
    EXPECT_EQ(idle.status, kStoppedByLimit);
}

// Which mode each command line gives: the saver window exists or not, and
// the module's result.
TEST_F(SaverRunTest, ModeTable) {
    struct Case {
        std::string arg;
        bool saver;
        int status;
    } cases[] = {
        {"/s", true, 0}, {"-s", true, 0}, {"s", true, 0}, {"/S", true, 0}, {"-S", true, 0}, {"S", true, 0},
        {"/c", false, 1}, {"-C", false, 1}, {"c", false, 1}, {" /s", false, 1}, {"/s ", false, 1},
        {"/s 5", false, 1}, {"/s:1234", false, 1}, {"", false, 1},
    };
    files_.Write("esc.txt", "100 key ESCAPE\n");
    for (const Case& c : cases) {
        SaverRun run = RunSaver(Args({"--ticks", "3", "--limit-ms", "2000", "--input", files_.File("esc.txt"), "--", c.arg}),
                                [](app::RunHooks& hooks, std::string& report) {
                                    hooks.on_dispatched = [&report](platform::System& s, const MSG& m) {
                                        if (s.ClassNameOf(m.hwnd) == SaverClassName) report = "saver";
                                    };
                                });
        EXPECT_EQ(run.status, c.status) << "'" << c.arg << "'";
        EXPECT_EQ(run.report == "saver", c.saver) << "'" << c.arg << "'";
    }
}

TEST_F(SaverRunTest, SecondCopyOnTheSameProfileReturnsAtOnce) {
    platform::InstanceLock other(ModuleDefinition.name, profile_.Path());
    ASSERT_TRUE(other.First());
    SaverRun run = RunSaver(Args({"--ticks", "3", "/s"}), [](app::RunHooks& hooks, std::string& report) {
        hooks.after_end = [&report](platform::System& s, int) {
            bool saver_class = std::any_of(s.wm.classes.begin(), s.wm.classes.end(),
                                           [](const auto& c) { return c.name == SaverClassName; });
            report = s.wm.windows.empty() && !saver_class ? "none" : "some";
        };
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "none") << "no class, no window";
    // The settings still open.
    files_.Write("esc.txt", "100 key ESCAPE\n");
    EXPECT_EQ(RunSaver(Args({"--input", files_.File("esc.txt"), "/c"})).status, 1);
    // Another profile directory is another copy's business.
    TempDir elsewhere;
    SaverRun free_run = RunSaver({"--profile-dir", elsewhere.Path().string(), "--ticks", "2", "/s"},
                                 [](app::RunHooks& hooks, std::string& report) {
                                     hooks.after_end = [&report](platform::System& s, int) {
                                         bool saver_class = std::any_of(
                                             s.wm.classes.begin(), s.wm.classes.end(),
                                             [](const auto& c) { return c.name == SaverClassName; });
                                         report = saver_class ? "class" : "none";
                                     };
                                 });
    EXPECT_EQ(free_run.report, "class");
}

// Another user cannot keep this user's saver from starting by taking the
// names the previous-instance check uses (abstract socket names have no
// owner): the check looks at who holds a name. Needs root to be the other user.
TEST_F(SaverRunTest, AnotherUserCannotSuppressTheSaver) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t squatter = fork();
    if (squatter == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(1);
        // All but the last name the check could use for us, and the plain
        // name of before. (With every name taken each copy runs: the check
        // gives way, never the saver.)
        std::vector<std::string> names;
        for (int n = 0; n < platform::InstanceLock::kNames - 1; ++n)
            names.push_back(platform::InstanceLock::Name(ModuleDefinition.name, profile_.Path(), 0, n));
        names.push_back("telvora-" + std::string(ModuleDefinition.name) + "-" + names[0].substr(names[0].size() - 18, 16));
        for (const std::string& name : names) {
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path + 1, name.data(), std::min(name.size(), sizeof addr.sun_path - 2));
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            bind(fd, reinterpret_cast<sockaddr*>(&addr),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size()));
            listen(fd, 1);
        }
        char c = 1;
        if (write(ready[1], &c, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    SaverRun run = RunSaver(Args({"--ticks", "2", "/s"}), [](app::RunHooks& hooks, std::string& report) {
        hooks.after_end = [&report](platform::System& s, int) {
            bool saver_class = std::any_of(s.wm.classes.begin(), s.wm.classes.end(),
                                           [](const auto& c) { return c.name == SaverClassName; });
            report = saver_class ? "ran" : "suppressed";
        };
    });
    // A second copy of this user's own is still told apart.
    ChildResult second = InChild([&](std::string&) {
        platform::InstanceLock mine(ModuleDefinition.name, profile_.Path());
        ChildResult again = InChild([&](std::string&) {
            return platform::InstanceLock(ModuleDefinition.name, profile_.Path()).First() ? 1 : 0;
        });
        return mine.First() && again.status == 0 ? 0 : 1;
    });
    kill(squatter, SIGKILL);
    waitpid(squatter, nullptr, 0);
    EXPECT_EQ(run.report, "ran");
    EXPECT_EQ(second.status, 0);
}

// Checks are connections to the holder; were they left queued, the queue
// would fill after some thousand checks, and every later copy would find
// the name unheld and run. Another user's connections do the same unless
// the holder takes them off the queue.
TEST_F(SaverRunTest, ManyChecksAndOtherConnectionsKeepTheLockHeld) {
    platform::InstanceLock holder(ModuleDefinition.name, profile_.Path());
    ASSERT_TRUE(holder.First());
    // The holder takes the checks off its queue as a running saver does
    // at each wait for input (each tick at the latest).
    int runs = 0;
    for (int i = 0; i < 5000; ++i) {
        runs += platform::InstanceLock(ModuleDefinition.name, profile_.Path()).First();
        if (i % 100 == 99) holder.TakeChecks();
    }
    EXPECT_EQ(runs, 0) << "of 5000 checks";

    const std::string name = platform::InstanceLock::Name(ModuleDefinition.name, profile_.Path(), geteuid(), 0);
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t other = fork();
    if (other == 0) {
        close(ready[0]);
        close(done[1]);
        // Another user where there is root to become one; this user otherwise.
        if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) _exit(1);
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, name.data(), name.size());
        auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        std::vector<int> held;
        for (int i = 0; i < 5000; ++i) {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0) break;
            if (connect(fd, reinterpret_cast<sockaddr*>(&addr), size) == 0)
                held.push_back(fd);
            else
                close(fd);
        }
        char c = 1;
        if (write(ready[1], &c, 1) != 1) _exit(1);
        if (read(done[0], &c, 1) < 0) _exit(1);  // holds them until told, then closes them all
        _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    holder.TakeChecks();
    EXPECT_FALSE(platform::InstanceLock(ModuleDefinition.name, profile_.Path()).First()) << "while they are open";
    close(done[1]);
    waitpid(other, nullptr, 0);
    close(ready[0]);
    holder.TakeChecks();
    EXPECT_FALSE(platform::InstanceLock(ModuleDefinition.name, profile_.Path()).First()) << "after they closed";
}

// The entry's failure paths, each through the failures-on-purpose switch.
TEST_F(SaverRunTest, EntryFailurePaths) {
    struct Case {
        const char* name;
        std::function<void(platform::Faults&)> fault;
        const char* arg;
        int status;
        const char* report;
    } cases[] = {
        {"no class", [](platform::Faults& f) { f.register_class = true; }, "/s", 0, " pen="},
        {"no window", [](platform::Faults& f) { f.create_window = true; }, "/s", 0, " pen="},
        {"no timer", [](platform::Faults& f) { f.set_timer = true; }, "/s", kStoppedByLimit, "windows=1 hooks=1 pen="},
        {"no hook instance", [](platform::Faults& f) { f.make_proc_instance = true; }, "/s", 0,
         "windows=1 hooks=0 pen="},
        {"no dialog instance", [](platform::Faults& f) { f.make_proc_instance = true; }, "/c", 0, " pen="},
        {"no help message", [](platform::Faults& f) { f.register_window_message = true; }, "/s", 0,
         "windows=1 hooks=0 pen="},
        {"pen extension present", [](platform::Faults& f) { f.pen_extension_present = true; }, "/s", 0,
         "windows=1 hooks=1 pen=1:1,1:0,"},
    };
    for (const Case& c : cases) {
        SaverRun run = RunSaver(Args({"--ticks", "2", "--limit-ms", "3000", c.arg}),
                                [&](app::RunHooks& hooks, std::string& report) {
                                    hooks.before_start = [&](platform::System& s) { c.fault(s.probes.faults); };
                                    hooks.after_end = [&report](platform::System& s, int status) {
                                        report += " pen=";
                                        for (auto p : s.probes.pen_calls)
                                            report += std::to_string(p.flags) + ":" + std::to_string(p.reg) + ",";
                                        if (status == kStoppedByLimit) return;  // stopped from outside: nothing undone
                                        if (!s.queue.msgfilter_hooks.empty()) report += " hook left installed";
                                        if (!s.kernel.proc_instances.empty()) report += " instance left";
                                    };
                                    // The first message shows what the start left in place.
                                    hooks.on_dispatched = [&report](platform::System& s, const MSG&) {
                                        if (report.empty())
                                            report = "windows=" + std::to_string(s.wm.windows.size()) +
                                                     " hooks=" + std::to_string(s.queue.msgfilter_hooks.size());
                                    };
                                });
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.report, c.report) << c.name;
    }
}

}  // namespace
