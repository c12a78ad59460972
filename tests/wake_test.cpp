// Which input wakes the saver, through scripted headless runs: a run that
// closes ends with 0, one that keeps running is stopped by the limit (124).
#include <gtest/gtest.h>

#include "shell/lumo5.h"
#include "support/fixtures.h"
#include "support/plain_window.h"

using namespace testing_support;

namespace {

// Runs the saver headless on scripted input and judges it by its exit status and a report string.
// Wake writes the profile and the script, lets a test add hooks, and returns both results. By
// default the report holds the cursor's position at the end; the tests that send messages to the
// saver's window write the answers into it instead. They do so from a hook on a timer message,
// while the saver is running.
struct WakeRun {
    int status;
    std::string report;
};

// ini follows introType, so keys before its first section header would land in [Screen
// Saver.Telvora].
WakeRun Wake(const std::string& script, const std::string& ini = "",
             const std::function<void(app::RunHooks&, std::string&)>& setup = nullptr) {
    TempDir profile, files;
    profile.Write("control.ini", "[Screen Saver.Telvora]\nintroType=-3\n" + ini);
    files.Write("input.txt", script);
    SaverRun run = RunSaver({"--profile-dir", profile.Path().string(), "--input", files.File("input.txt"),
                             "--limit-ms", "3000", "--clock", "1", "/s"},
                            [&](app::RunHooks& hooks, std::string& report) {
                                if (setup) setup(hooks, report);
                                // A setup that writes its own report must set after_end too, even
                                // to an empty function, or this one would overwrite the report
                                // with the cursor position.
                                if (!hooks.after_end)
                                    hooks.after_end = [&report](platform::System& s, int) {
                                        report = std::to_string(s.queue.cursor.x) + "," + std::to_string(s.queue.cursor.y);
                                    };
                            });
    return {run.status, run.report};
}

// The move cases fit a limit on |dx| + |dy| from the first position seen: 3 + 0 and 2 + 1 make 3
// and keep it running, 2 + 2, 4 + 0 and 3 + 1 make 4 and wake it. Two moves of 2 wake it as well,
// so the distance counts from the captured point, not from the last move.
TEST(Wake, InputTable) {
    struct Case {
        const char* name;
        const char* script;
        int status;
    } cases[] = {
        {"first move only captures", "100 move 100 100\n", kStoppedByLimit},
        {"(3, 0) keeps running", "100 move 100 100\n200 move 103 100\n", kStoppedByLimit},
        {"(2, 1) keeps running", "100 move 100 100\n200 move 102 101\n", kStoppedByLimit},
        {"(2, 2) wakes", "100 move 100 100\n200 move 102 102\n", 0},
        {"(4, 0) wakes", "100 move 100 100\n200 move 104 100\n", 0},
        {"(-3, -1) wakes", "100 move 100 100\n200 move 97 99\n", 0},
        {"two moves of 2 add up", "100 move 100 100\n200 move 102 100\n300 move 104 100\n", 0},
        {"loss of activation first only captures", "100 focus-lost\n", kStoppedByLimit},
        {"key", "100 key A\n", 0},
        {"lone Shift", "100 key SHIFT\n", 0},
        {"lone Ctrl", "100 key CONTROL\n", 0},
        {"Alt combination (system key)", "100 key ALT+X\n", 0},
        {"Alt+F4", "100 key ALT+F4\n", 0},
        {"left button", "100 click left\n", 0},
        {"right button", "100 click right\n", 0},
        {"middle button", "100 click middle\n", 0},
        {"typed text", "100 type x\n", 0},
        {"a character without a key is no key-down", "100 type \xC3\xA4\n", kStoppedByLimit},
    };
    for (const Case& c : cases) EXPECT_EQ(Wake(c.script).status, c.status) << c.name;
}

// The press leaves the cursor 1 right and 1 up, or where the screen's edge
// holds it: 1 up at the right edge, 1 left and 1 up in the corner.
TEST(Wake, CursorNudge) {
    struct Case {
        const char* script;
        const char* cursor;
    } cases[] = {
        {"100 click left 300 200\n", "301,199"},
        {"100 click right 639 200\n", "639,199"},
        {"100 click middle 639 479\n", "638,478"},
    };
    for (const Case& c : cases) {
        // No setup is given, so the report is the cursor position.
        WakeRun r = Wake(c.script);
        EXPECT_EQ(r.status, 0) << c.script;
        EXPECT_EQ(r.report, c.cursor) << c.script;
    }
}

// The cursor went away over another window, so no movement reached the
// saver; the loss of activation that follows finds it far off and wakes it.
TEST(Wake, LossOfActivationAfterTheCursorWentAway) {
    WakeRun r = Wake("200 move 600 50\n300 focus-lost\n", "", [](app::RunHooks& hooks, std::string&) {
        hooks.on_dispatched = [](platform::System&, const MSG& m) {
            static bool made = false;
            // The hook sees more than timer messages and more than one of those; the flag keeps it
            // to a single window, made on the first. At 500,0 and 140 by 100, that window holds
            // the point 600,50 the script moves to.
            if (m.message != WM_TIMER || made) return;
            made = true;
            PlainWindow("Other", 500, 0, 140, 100, WS_EX_TOPMOST);
        };
    });
    EXPECT_EQ(r.status, 0);
    // Without the window the move itself wakes; the loss alone does not.
    EXPECT_EQ(Wake("200 focus-lost\n300 focus-lost\n").status, kStoppedByLimit);
}

TEST(Wake, CloseAndScreenSaveCommandsAreSwallowed) {
    for (WPARAM cmd : {WPARAM(SC_CLOSE), WPARAM(SC_SCREENSAVE), WPARAM(SC_TASKLIST)}) {
        WakeRun r = Wake("", "", [cmd](app::RunHooks& hooks, std::string& report) {
            hooks.on_dispatched = [cmd, &report](platform::System&, const MSG& m) {
                // The report doubles as the flag that this has run: it is empty until the first
                // timer message.
                if (m.message != WM_TIMER || !report.empty()) return;
                LRESULT answer = SendMessage(SaverWindowHandle, WM_SYSCOMMAND, cmd, 0);
                report = "answer=" + std::to_string(answer) + (IsWindow(SaverWindowHandle) ? " alive" : " gone");
            };
            hooks.after_end = [](platform::System&, int) {};
        });
        EXPECT_EQ(r.status, kStoppedByLimit) << std::hex << cmd;
        EXPECT_EQ(r.report, "answer=0 alive") << std::hex << cmd;
    }
}

// A zero answer to WM_NCACTIVATE with wParam 0 refuses the change to inactive; the request to
// become active still gets 1.
TEST(Wake, DeactivationIsDeclinedWhileWatching) {
    WakeRun r = Wake("", "", [](app::RunHooks& hooks, std::string& report) {
        hooks.on_dispatched = [&report](platform::System&, const MSG& m) {
            if (m.message != WM_TIMER || !report.empty()) return;
            report = "ncactivate(0)=" + std::to_string(SendMessage(SaverWindowHandle, WM_NCACTIVATE, 0, 0)) +
                     " ncactivate(1)=" + std::to_string(SendMessage(SaverWindowHandle, WM_NCACTIVATE, 1, 0));
        };
        hooks.after_end = [](platform::System&, int) {};
    });
    EXPECT_EQ(r.report, "ncactivate(0)=0 ncactivate(1)=1");
}

// Protection on: a wake opens the prompt, and the saver stays until it is answered.
TEST(Wake, ProtectedSaverAsksFirst) {
    // The two runs differ only in PWProtected. Nothing in the script answers the prompt, so the
    // first lasts until the limit.
    EXPECT_EQ(Wake("100 key A\n", "[Screen Saver.Telvora Lum5]\nPWProtected=1\n").status, kStoppedByLimit);
    EXPECT_EQ(Wake("100 key A\n", "[Screen Saver.Telvora Lum5]\nPWProtected=0\n").status, 0);
}

}  // namespace
