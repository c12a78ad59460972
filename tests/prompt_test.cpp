// Password protection: the stored form, and the prompt on wake with its
// wrong-password notice, through scripted headless runs.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "shell/lumo5.h"
#include "support/fixtures.h"

using namespace testing_support;

namespace {

// ---- the stored form ----

TEST(Scramble, MixByteTakesOnlyStorableResults) {
    // The loop starts at 1 because a zero byte would end a stored string. The word 0x1FF is there
    // to show that the low byte alone is mixed in: b = 1 gives 1 ^ 0xFF = 0xFE, as it does for
    // 0xFF.
    for (int b = 1; b < 256; ++b)
        for (int v : {0x01, 0x20, 0x41, 0x80, 0xFF, 0x1FF}) {
            // MixByte writes through the pointer, so each step gets a fresh copy of b to compare
            // with afterwards.
            BYTE x = static_cast<BYTE>(b);
            WORD r = MixByte(&x, static_cast<WORD>(v));
            int t = b ^ (v & 0xFF);
            // The expected branch is chosen by StorableByte itself. This pins that the two
            // functions agree, not which bytes count as storable.
            if (StorableByte(t)) {
                EXPECT_EQ(r, 1);
                EXPECT_EQ(x, t);
            } else {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(x, b) << "a refused step leaves the byte";
            }
        }
}

// Worked cases of the two passes (worked step by step: one character takes
// pass 1 alone, two characters nine steps); the stored form is shared with
// the other savers of the collection, so these bytes must not move.
TEST(Scramble, WorkedCases) {
    const struct {
        const char* text;
        const char* scrambled;
    } kCases[] = {
        {"", ""},
        {"A", "\x40"},
        {"KQ", "\x4B\x50"},
        {"ab", "\x61\x54"},
        {"Z", "\x5A"},
        {"secret", "\x41\x66\x22\x25\x73\x45"},
        {"12345678901234567890", "\x26\x43\x47\x22\x71\x7A\x2D\x5C\x54\x25\x71\x6E\x38\x49\x53\x66\x50\x67\x4E\x77"},
        {"\xE4\xF6\xFC\xDF", "\x49\xF9\xBB\x35"},
    };
    for (const auto& c : kCases) {
        // ScrambleText works in place, so the literal is copied into a writable buffer first. The
        // longest case has 20 characters and fits with its terminator.
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s", c.text);
        ScrambleText(buf);
        EXPECT_STREQ(buf, c.scrambled) << c.text;
    }
}

TEST(Scramble, CaseBlindLengthKeptOnlyStorableBytes) {
    // Upper and lower case share one stored form, which is why the prompt later accepts SeCrEt for
    // a stored "secret".
    EXPECT_EQ(Scrambled("secret"), Scrambled("SECRET"));
    EXPECT_EQ(Scrambled("SeCrEt"), Scrambled("sEcReT"));
    EXPECT_EQ(Scrambled("m\xE4use"), Scrambled("M\xC4USE")) << "code page 1252 letters too";
    // The fixed seed gives the same 3000 texts in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int k = 0; k < 3000; ++k) {
        // Lengths run from 1 to 20 and characters from 1 to 255. Zero is left out because it would
        // end the text early.
        std::string t(static_cast<size_t>(1 + rng() % 20), 'x');
        for (char& c : t) c = static_cast<char>(1 + rng() % 255);
        std::string f = Scrambled(t);
        ASSERT_EQ(f.size(), t.size());
        for (size_t i = 0; i < f.size(); ++i) {
            uint8_t b = static_cast<uint8_t>(f[i]);
            ASSERT_NE(b, 0);
        }
    }
}

// ---- the prompt ----

struct PromptRun {
    // 0 when the saver ended by itself, kStoppedByLimit when it was still running at the time
    // limit.
    int status;
    // What Probe wrote, after anything a test's own hook added to the report first.
    std::string probe;
};

// Writes the close flag and then one bracketed part per dialog, so tests count dialogs by counting
// '['. A 240x120 prompt on a 640x480 screen reads "close=1 [TELVORA: LUMO 5 at 200,180 size
// 240x120 close-grey focus=107]". The tests parse this text with find and sscanf, so a change of
// format has to be made there too.
std::string Probe(platform::System& s) {
    std::string out = "close=" + std::to_string(CloseInProgress);
    for (auto& [h, w] : s.wm.windows) {
        if (!w.dlg.is_dialog) continue;
        RECT r;
        GetWindowRect(h, &r);
        out += " [" + w.title + " at " + std::to_string(r.left) + "," + std::to_string(r.top) + " size " +
               std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
        for (const auto& item : s.SystemMenuItems(h))
            if (item.id == SC_CLOSE && (item.flags & MF_GRAYED)) out += " close-grey";
        HWND f = GetFocus();
        // The focus part is added when the focused control belongs to this dialog. With both
        // prompt and notice open, at most one of them shows it.
        if (f && GetWindowWord(f, GWW_HWNDPARENT) == h) out += " focus=" + std::to_string(GetWindowWord(f, GWW_ID));
        out += "]";
    }
    return out;
}

// The defaults are a stored "secret", protection on and a 640x480 screen. A null switch_value
// leaves out the whole protection section, which is a different case from writing 0.
PromptRun Prompt(const std::string& script, const std::string& password_section = "[ScreenSaver]\nPassword=" +
                                                                                    Scrambled("secret") + "\n",
                 const char* switch_value = "1", const char* screen = "640x480",
                 const ScriptedRun::Setup& more = nullptr) {
    std::string ini = "[Screen Saver.Telvora]\nintroType=-3\n" + password_section;
    if (switch_value) ini += std::string("[Screen Saver.Telvora Lum5]\nPWProtected=") + switch_value + "\n";
    // The limit ends a run that nothing else ends, for example one whose prompt is left standing.
    // The scripts finish long before it, so reaching it means the saver was not released.
    auto run = ScriptedRun()
                   .Ini(ini)
                   .Script(script)
                   .Options({"--screen", screen, "--limit-ms", "5000"})
                   .Probe(Probe)
                   .Hooks(more)
                   .Run("/s");
    // The whole text is compared, so each test that goes through this helper also checks that
    // waking, failing and cancelling leave the settings alone.
    EXPECT_EQ(run.ini, ini) << "the prompt writes nothing";
    return {run.status, run.report};
}

TEST(PromptOnWake, Outcomes) {
    struct Case {
        const char* name;
        // The first key wakes the saver. With protection on it raises the prompt, and the later
        // lines go to that prompt. The waking key must not land in the entry, or the right
        // password after it would fail.
        std::string script;
        // Empty means the usual stored "secret". A case without a stored password therefore has to
        // spell out its section, with an empty value or with no Password line at all.
        std::string passwords;
        // In the case with 2, an empty entry is refused and the run goes on to the limit. Had 2
        // counted as off, the first key alone would have ended the run with 0.
        const char* switch_value;
        int status;
    } cases[] = {
        {"right password and Enter", "100 key A\n300 type secret\n400 key ENTER\n", "", "1", 0},
        {"right password and OK by its mnemonic", "100 key A\n300 type secret\n400 key ALT+O\n", "", "1", 0},
        {"other letter case", "100 key A\n300 type SeCrEt\n400 key ENTER\n", "", "1", 0},
        {"wrong password, notice dismissed", "100 key A\n300 type nope\n400 key ENTER\n500 key ENTER\n", "", "1",
         kStoppedByLimit},
        {"Cancel by Escape", "100 key A\n300 key ESCAPE\n", "", "1", kStoppedByLimit},
        {"Cancel by its mnemonic", "100 key A\n300 key ALT+A\n", "", "1", kStoppedByLimit},
        {"no password stored: an empty entry passes", "100 key A\n300 key ENTER\n", "[ScreenSaver]\nPassword=\n", "1", 0},
        {"no password stored: anything else fails", "100 key A\n300 type x\n400 key ENTER\n500 key ENTER\n",
         "[ScreenSaver]\n", "1", kStoppedByLimit},
        {"protection off", "100 key A\n", "", "0", 0},
        {"protection absent", "100 key A\n", "", nullptr, 0},
        {"protection 2 counts as on", "100 key A\n300 key ENTER\n", "", "2", kStoppedByLimit},
        {"after a cancel, a new prompt and the right password", "100 key A\n300 key ESCAPE\n400 key B\n500 type secret\n600 key ENTER\n",
         "", "1", 0},
    };
    for (const Case& c : cases) {
        // The switch value comes after the password section in the parameter list, so the default
        // section has to be written out again to reach it.
        PromptRun r = c.passwords.empty() ? Prompt(c.script, "[ScreenSaver]\nPassword=" + Scrambled("secret") + "\n", c.switch_value)
                                          : Prompt(c.script, c.passwords, c.switch_value);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.probe;
    }
}

TEST(PromptOnWake, LooksAndPlace) {
    for (auto [screen, w, h] : {std::tuple{"640x480", 640, 480}, std::tuple{"1024x768", 1024, 768}}) {
        PromptRun r = Prompt("100 key A\n", "[ScreenSaver]\nPassword=" + Scrambled("secret") + "\n", "1", screen);
        EXPECT_EQ(r.status, kStoppedByLimit);
        // [TELVORA: LUMO 5 at X,Y size WxH close-grey focus=107]
        int x, y, cw, ch;
        size_t at = r.probe.find("[TELVORA: LUMO 5 at ");
        // The offset is added to the string pointer below, so a missing prompt has to stop the
        // test here.
        ASSERT_NE(at, std::string::npos) << r.probe;
        ASSERT_EQ(std::sscanf(r.probe.c_str() + at, "[TELVORA: LUMO 5 at %d,%d size %dx%d", &x, &y, &cw, &ch), 4);
        // The centre and half the size are rounded separately. A prompt 241 wide on 640 would sit
        // at 320 - 120 = 200, while (640 - 241) / 2 gives 199.
        EXPECT_EQ(x, w / 2 + (-cw) / 2) << screen;
        EXPECT_EQ(y, h / 2 + (-ch) / 2) << screen;
        // The closing bracket makes the match exact: a control number that merely begins with 107
        // would not pass.
        EXPECT_NE(r.probe.find("close-grey focus=107]"), std::string::npos) << r.probe;
        EXPECT_NE(r.probe.find("close=1"), std::string::npos);
    }
    // One Enter submits the wrong password and nothing dismisses the notice, so both dialogs are
    // still open at the limit.
    PromptRun notice = Prompt("100 key A\n300 type nope\n400 key ENTER\n");
    EXPECT_NE(notice.probe.find("[TELVORA: LUMO 5 at"), std::string::npos);
    EXPECT_EQ(std::count(notice.probe.begin(), notice.probe.end(), '['), 2) << "prompt and notice: " << notice.probe;
}

// While the prompt is up: the refused system commands, and wake input that
// still reaches the saver starts no second prompt.
// A double click on the prompt's system-menu box would be Close, which the
// prompt greys: it stays.
TEST(PromptOnWake, DoubleClickOnTheBoxIsRefused) {
    // A first run finds out where the prompt sits. The second run repeats the same start, so the
    // position still holds when the clicks arrive.
    PromptRun first = Prompt("100 key A\n");
    int x, y, cw, ch;
    size_t at = first.probe.find("[TELVORA: LUMO 5 at ");
    ASSERT_NE(at, std::string::npos) << first.probe;
    ASSERT_EQ(std::sscanf(first.probe.c_str() + at, "[TELVORA: LUMO 5 at %d,%d size %dx%d", &x, &y, &cw, &ch), 4);
    // Ten pixels in and down from the window's corner lies on the system-menu box.
    std::string box = std::to_string(x + 10) + " " + std::to_string(y + 10);
    PromptRun r = Prompt("100 key A\n300 click left " + box + "\n350 click left " + box + "\n");
    EXPECT_EQ(r.status, kStoppedByLimit);
    EXPECT_NE(r.probe.find("[TELVORA: LUMO 5 at"), std::string::npos) << r.probe;
}

TEST(PromptOnWake, RefusedCommandsAndNoSecondPrompt) {
    // Each command gets a run of its own, so one that closed the prompt could not hide behind
    // another.
    for (const char* keys : {"ALT+F4", "CONTROL+ESCAPE", "ALT+TAB", "ALT+ESCAPE", "SHIFT+ALT+TAB"}) {
        PromptRun r = Prompt(std::string("100 key A\n300 key ") + keys + "\n");
        EXPECT_EQ(r.status, kStoppedByLimit) << keys;
        EXPECT_EQ(std::count(r.probe.begin(), r.probe.end(), '['), 1) << keys << ": " << r.probe;
    }
    // If C had closed the prompt, no dialog would be left. If Enter had reached the prompt, its
    // empty entry would have failed and added the notice, making two.
    PromptRun menu = Prompt("100 key A\n300 key ALT+SPACE\n400 key C\n500 key ENTER\n");
    EXPECT_EQ(std::count(menu.probe.begin(), menu.probe.end(), '['), 1) << "Close is grey: " << menu.probe;
    PromptRun posted = Prompt("100 key A\n300 move 10 10\n", "[ScreenSaver]\nPassword=" + Scrambled("secret") + "\n", "1",
                              "640x480", [](app::RunHooks& hooks, std::string& report) {
                                  hooks.on_dispatched = [&report](platform::System&, const MSG& m) {
                                      static bool sent = false;
                                      // Waits for a timer message dispatched while the prompt is
                                      // up, and the flag keeps later ones from posting again.
                                      if (sent || !CloseInProgress || m.message != WM_TIMER) return;
                                      sent = true;
                                      // Posted straight to the saver window, because typed keys
                                      // would go to the control with the focus and not test the
                                      // saver at all.
                                      PostMessage(SaverWindowHandle, WM_KEYDOWN, 'X', 0);
                                      PostMessage(SaverWindowHandle, WM_LBUTTONDOWN, 0, 0);
                                      report += "posted ";
                                  };
                              });
    // A search backwards from position 0 is a prefix test. It proves that the hook really posted,
    // without which the count of one dialog would say nothing.
    EXPECT_EQ(posted.probe.rfind("posted close=1 [", 0), 0u) << posted.probe;
    EXPECT_EQ(std::count(posted.probe.begin(), posted.probe.end(), '['), 1) << posted.probe;
}

// After a cancelled prompt that a key started, the old baseline stands and
// the next larger movement asks again at once; after one that a movement
// started, the next movement only captures a new baseline.
TEST(PromptOnWake, BaselineAfterACancelledPrompt) {
    // The key leaves the baseline at 100,100, so the move to 110 is 10 away and asks at once.
    PromptRun by_key = Prompt("100 move 100 100\n200 key A\n300 key ESCAPE\n400 move 110 100\n");
    EXPECT_NE(by_key.probe.find("[TELVORA: LUMO 5"), std::string::npos) << by_key.probe;
    // Here 110 raised the prompt, and 120 after the cancel becomes the new baseline without a
    // prompt.
    PromptRun by_move = Prompt("100 move 100 100\n200 move 110 100\n300 key ESCAPE\n400 move 120 100\n");
    EXPECT_EQ(by_move.probe, "close=0") << by_move.probe;
    // The step from the new baseline 120 to 125 is enough to ask again.
    PromptRun then_more = Prompt("100 move 100 100\n200 move 110 100\n300 key ESCAPE\n400 move 120 100\n500 move 125 100\n");
    EXPECT_NE(then_more.probe.find("[TELVORA: LUMO 5"), std::string::npos) << then_more.probe;
}

// The saver runs on behind the prompt; after it closes, the area it
// covered is black and the rest of the picture is as the sweep left it.
TEST(PromptOnWake, UncoveredAreaIsErased) {
    // Run directly, because Prompt hands back the status and the probe but not the screen. A tick
    // count takes the place of the time limit, and the expected status is 0.
    auto run = ScriptedRun()
                   .Ini("[Screen Saver.Telvora]\nintroType=-3\n[Screen Saver.Telvora Lum5]\nPWProtected=1\n")
                   .Script("100 key A\n300 key ESCAPE\n")
                   .Options({"--ticks", "5"})
                   .Run("/s");
    ASSERT_EQ(run.status, 0);
    // The prompt sat in the middle of the screen.
    for (int y = 200; y < 280; y += 7)
        for (int x = 250; x < 390; x += 7) EXPECT_EQ(run.screen.At(x, y), 0u) << x << "," << y;
    // Row 100 lies above the sampled rows 200 to 279, outside the prompt, so a screen that was
    // black all over would fail here.
    EXPECT_NE(run.screen.At(320, 100), 0u) << "the desktop picture elsewhere";
}

}  // namespace
