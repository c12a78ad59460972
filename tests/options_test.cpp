// The program's options and its answers to bad input, through the binary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "app/options.h"
#include "host/headless/script.h"
#include "support/fixtures.h"

using namespace testing_support;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMO5_HAS_ASAN 1
#endif
#endif
#ifndef LUMO5_HAS_ASAN
#define LUMO5_HAS_ASAN 0
#endif

namespace {


TEST(Options, CommandLineForTheModule) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
        bool headless;
    } cases[] = {
        {{"/s"}, "/s", false},
        {{" /s"}, " /s", false},
        {{}, "", false},
        {{"--headless", "-s"}, "-s", true},
        {{"--headless", "--", "--s", "x"}, "--s x", true},
        {{"/c", "--headless"}, "/c --headless", false},
        {{"--screen=800x600", "a", "b"}, "a b", false},
    };
    for (const Case& c : cases) {
        app::Options o;
        std::string error;
        ASSERT_TRUE(app::ParseOptions(c.args, o, error)) << error;
        EXPECT_EQ(o.command_line, c.line);
        EXPECT_EQ(o.headless, c.headless);
    }
}

TEST(Options, UsageErrorsExitTwoWithOneReason) {
    TempDir d;
    d.Write("bad.png", "not a picture");
    d.Write("script.txt", "# a comment\n100 move 5 5\n200 jump\n");
    d.Write("late.txt", "300 key A\n200 key B\n");
    struct Case {
        std::string args;
        std::string says;
    } cases[] = {
        {"--frobnicate /s", "unknown option '--frobnicate'"},
        {"--screen 800 /s", "bad --screen"},
        {"--screen 0x600 /s", "bad --screen"},
        {"--screen 16385x10 /s", "bad --screen"},
        {"--ticks -1 /s", "bad --ticks"},
        {"--ticks", "needs a value"},
        {"--clock soon /s", "bad --clock"},
        {"--limit-ms 1e3 /s", "bad --limit-ms"},
        {"--host mir /s", "bad --host"},
        {"--headless --desktop " + d.File("bad.png") + " /s", "cannot read --desktop"},
        {"--headless --desktop " + d.File("missing.png") + " /s", "cannot read --desktop"},
        {"--headless --input " + d.File("script.txt") + " /s", "line 3: unknown event 'jump'"},
        {"--headless --input " + d.File("late.txt") + " /s", "line 2:"},
    };
    for (const Case& c : cases) {
        BinaryResult r = Lumo5(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << " said: " << r.err;
        EXPECT_EQ(r.err.rfind("lumo5: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << " said: " << r.err;
    }
}

// What was typed comes back escaped: one line for the error, no control
// character reaches the terminal.
TEST(Options, EchoedInputIsEscaped) {
    TempDir d;
    d.Write("esc.txt", "100 key A\x1b[2J\n");
    d.Write("c1.txt", "100 jump\xc2\x9b" "1m\n");
    struct Case {
        std::string args;
        std::string line;
    } cases[] = {
        {"--screen \"$(printf '\\n385x1')\" /s", "lumo5: bad --screen '\\n385x1': give WxH, each from 1 to 16384"},
        {"\"--x$(printf '\\033')[2J\" /s", "lumo5: unknown option '--x\\x1b[2J'"},
        {"--ticks \"1'\\\\\" /s", "lumo5: bad --ticks '1\\'\\\\': give a number of ticks from 1"},
        {"--headless --input " + d.File("esc.txt") + " /s", "lumo5: '" + d.File("esc.txt") + "': line 1: unknown key 'A\\x1b[2J'"},
        {"--headless --input " + d.File("c1.txt") + " /s", "lumo5: '" + d.File("c1.txt") + "': line 1: unknown event 'jump\\xc2\\x9b1m'"},
        {"--clock \"$(printf '\\303\\244\\t')\" /s", "lumo5: bad --clock '\xc3\xa4\\t': give whole seconds since 1970"},
        {"--host \"$(printf 'x\\016')\" /s", "lumo5: bad --host 'x\\x0e': give x11 or wayland"},
    };
    for (const Case& c : cases) {
        BinaryResult r = Lumo5(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, c.line + "\n") << c.args;
        for (char ch : r.err) EXPECT_TRUE(ch == '\n' || static_cast<uint8_t>(ch) >= 0x20) << c.args << ": " << r.err;
    }
}

// A snapshot or a recording that cannot be written is said with its file
// and reason, and the run, carried out to its end, ends with status 2.
TEST(Options, UnwritableFilesEndTheRunWithTwo) {
    TempDir d;
    d.Write("shot.txt", "50 snapshot " + d.File("no/early.png") + "\n");
    // No transition, so that the screen is the desktop picture, whose PNG
    // and GIF are well beyond the limit below (a random transition that
    // blacks the screen at once makes a PNG of 2 KiB).
    std::filesystem::create_directories(d.Path() / "prof");
    d.Write("prof/control.ini", "[Screen Saver.Telvora]\nintroType=-3\n");
    const std::string run = "--headless --ticks 3 --profile-dir " + d.File("prof") + " ";
    // Files of at most 8 KiB: a write beyond fails as on a full disk.
    const std::string small = "--version >/dev/null && trap '' XFSZ && ulimit -f 8 && " + std::string(LUMO5_BINARY) + " ";
    struct Case {
        std::string args;
        std::string says;
    } cases[] = {
        {run + "--snapshot " + d.File("no/s.png") + " /s",
         "lumo5: cannot write the snapshot '" + d.File("no/s.png") + "': No such file or directory\n"},
        {small + run + "--snapshot " + d.File("big.png") + " /s",
         "lumo5: cannot write the snapshot '" + d.File("big.png") + "': File too large\n"},
        {run + "--input " + d.File("shot.txt") + " /s",
         "lumo5: cannot write the snapshot '" + d.File("no/early.png") + "': No such file or directory\n"},
        {run + "--record " + d.File("no/r.gif") + " /s",
         "lumo5: cannot write the recording '" + d.File("no/r.gif") + "': No such file or directory\n"},
        {small + run + "--record " + d.File("big.gif") + " /s",
         "lumo5: cannot write the recording '" + d.File("big.gif") + "': File too large\n"},
    };
    for (const Case& c : cases) {
        BinaryResult r = Lumo5(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, c.says) << c.args;
    }
    // The file that failed is left as it is, not removed.
    EXPECT_TRUE(std::filesystem::exists(d.File("big.png")));
}

// Our options after the module's argument are part of it (the mode table
// reads it whole), and a note says that they go before it.
TEST(Options, OptionsAfterTheArgumentAreNoted) {
    TempDir d;
    const std::string run = "--headless --limit-ms 100 --profile-dir " + d.File("prof") + " ";
    BinaryResult late = Lumo5(run + "/s --scale 1");
    EXPECT_EQ(late.status, kStoppedByLimit) << "the settings, as before";
    EXPECT_EQ(late.err, "lumo5: note: '--scale' is not read as an option but as part of the argument '/s --scale 1'; "
                        "options go before the argument\n");
    EXPECT_NE(Lumo5(run + "/c --ticks=5").err.find("note: '--ticks=5'"), std::string::npos);
    for (const char* plain : {"/s", "-- /s --scale 1", "/s scale"}) EXPECT_EQ(Lumo5(run + plain).err, "") << plain;
}

std::string Output(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The hack's options, in lumo5 itself and in the hack as installed among
// xscreensaver's (one dash as well); $XSCREENSAVER_WINDOW checked as
// --window-id is; what was typed echoed as typed. None of these needs a
// display.
TEST(Options, TheHacksOptions) {
    const std::string hack = std::string(LUMO5_BINARY) + "-hack";
    struct Case {
        std::string command;
        std::string says;
    } cases[] = {
        {"--speed 50 /s", "lumo5: --speed is for the hack: give --root, --window-id or --window as well"},
        {"--root --headless", "lumo5: --headless is not for the hack (--root, --window-id, --window)"},
        {"--root /s", "lumo5: the hack takes no argument, found '/s'"},
        {"--window-id garbage", "lumo5: bad --window-id 'garbage': give an X window id, decimal or 0x hex"},
        {"--window-id 0", "lumo5: bad --window-id '0': give an X window id, decimal or 0x hex"},
        {"--window-id 0x1ffffffff", "lumo5: bad --window-id '0x1ffffffff': give an X window id, decimal or 0x hex"},
        {"--root --speed 0", "lumo5: bad --speed '0': give milliseconds from 1 to 65535"},
        {"--bogus", "lumo5: unknown option '--bogus'"},
        {"-root --bogus", "lumo5: unknown option '--bogus'"},
        {"-root -bogus", "lumo5: unknown option '-bogus'"},
    };
    for (const Case& c : cases)
        for (const std::string& program : {std::string(LUMO5_BINARY), hack}) {
            // -root is the settings' argument in lumo5; the hack alone has a window of its own.
            if (c.command.starts_with("-root") && program != hack) continue;
            if (c.command.starts_with("--speed") && program == hack) continue;
            BinaryResult r = Lumo5("--version >/dev/null && env -u DISPLAY " + program + " " + c.command);
            EXPECT_EQ(r.status, 2) << program << " " << c.command;
            EXPECT_EQ(r.err, c.says + "\n") << program << " " << c.command;
        }
    for (const char* env : {"garbage", "0", "12abc", "-5"})
        for (const std::string& program : {std::string(LUMO5_BINARY) + " --root", hack + " -root", hack}) {
            if (program == hack) continue;
            BinaryResult r = Lumo5(std::string("--version >/dev/null && XSCREENSAVER_WINDOW=") + env + " " + program);
            EXPECT_EQ(r.status, 2) << program << " with " << env;
            EXPECT_EQ(r.err, std::string("lumo5: bad $XSCREENSAVER_WINDOW '") + env +
                                 "': give an X window id, decimal or 0x hex\n")
                << program;
        }
    // Without a display the hack says so, whichever way it is started.
    for (const std::string& program : {std::string(LUMO5_BINARY) + " --root", hack + " -root", hack + " --window-id 7"}) {
        BinaryResult r = Lumo5("--version >/dev/null && env -u DISPLAY -u XSCREENSAVER_WINDOW " + program);
        EXPECT_EQ(r.status, 2) << program;
        EXPECT_TRUE(r.err.starts_with("lumo5: no X11 display (DISPLAY is not set)")) << program << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // --version and --help as the program's, the usage naming lumo5.
    EXPECT_EQ(Output(hack + " --version"), Output(std::string(LUMO5_BINARY) + " --version"));
    EXPECT_EQ(Output(hack + " --help"), Output(std::string(LUMO5_BINARY) + " --help"));
    EXPECT_TRUE(Output(hack + " -help").starts_with("usage: lumo5 "));
}

TEST(Options, HeadlessRunNeedsNoDisplayAndWritesOnlyItsProfile) {
    TempDir d;
    BinaryResult r = Lumo5("--headless --profile-dir " + d.File("prof") + " --ticks 5 --snapshot " + d.File("s.png") +
                     " --record " + d.File("r.gif") + " /s");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(d.File("s.png")));
    EXPECT_GT(std::filesystem::file_size(d.File("r.gif")), 100u);
    EXPECT_EQ(Lumo5("--help").status, 0);
    EXPECT_EQ(Lumo5("--version").status, 0);
}

// A picture whose header claims more pixels than its data can hold is
// refused before its frame is allocated: under a 256 MiB address-space
// limit the 16384x16384 claim still gets its clear message and status 2,
// from a file or a pipe.
TEST(Options, PictureShortForItsSizeIsRefusedBeforeAllocating) {
    std::string picture = std::string(LUMO5_SOURCE_DIR) + "/tests/data/short_for_its_size.png";
    std::vector<BinaryResult> runs{Lumo5("--headless --ticks 1 --desktop " + picture + " /s")};
#if !defined(__SANITIZE_ADDRESS__) && !LUMO5_HAS_ASAN  // the sanitizer reserves more address space than the limit
    runs.push_back(Lumo5("--version >/dev/null && ulimit -v 262144 && " + std::string(LUMO5_BINARY) +
                         " --headless --ticks 1 --desktop " + picture + " /s"));
    // Through a pipe, whose size nobody knows before its end.
    runs.push_back(Lumo5("--version >/dev/null && ulimit -v 262144 && (cat " + picture + " | " +
                         std::string(LUMO5_BINARY) + " --headless --ticks 1 --desktop /dev/stdin /s)"));
#endif
    for (const BinaryResult& x : runs) {
        EXPECT_EQ(x.status, 2) << x.err;
        EXPECT_NE(x.err.find("too short for a picture of 16384x16384"), std::string::npos) << x.err;
    }
}

// What goes wrong with control.ini outside the module's view is said on
// stderr once, and the module's own result stands: the settings' OK still
// ends with status 1. A FIFO in its place stops nothing.
TEST(Options, ProfileTroubleIsSaidAndNothingHangs) {
    TempDir d;
    std::filesystem::create_directories(d.Path() / "prof");
    d.Write("prof/control.ini", "[Screen Saver.Telvora Lum5]\nSpeed=100\n");
    chmod(d.File("prof/control.ini").c_str(), 0444);
    d.Write("ok.txt", "100 key ENTER\n");
    BinaryResult ok = Lumo5("--headless --profile-dir " + d.File("prof") + " --input " + d.File("ok.txt") + " /c");
    EXPECT_EQ(ok.status, 1) << ok.err;
    std::string line = "lumo5: cannot write " + d.File("prof/control.ini") + ": the file is read-only\n";
    EXPECT_EQ(ok.err, line);

    std::filesystem::create_directories(d.Path() / "fifo");
    mkfifo(d.File("fifo/control.ini").c_str(), 0600);
    BinaryResult saver = Lumo5("--headless --profile-dir " + d.File("fifo") + " --ticks 3 /s");
    EXPECT_EQ(saver.status, 0) << saver.err;
    EXPECT_NE(saver.err.find("not a regular file"), std::string::npos) << saver.err << " (the intro type is written back)";
}

TEST(Script, EventsAndTheirExpansion) {
    std::vector<host::ScriptEvent> ev;
    std::string error;
    ASSERT_TRUE(host::ParseScript("  # comment\n0 move 3 4\n10 click right 7 8\n10 key ALT+F4\n20 type Ab #1 \n"
                                  "30 focus-lost\n40 snapshot x.png\n",
                                  ev, error))
        << error;
    ASSERT_EQ(ev.size(), 6u);
    EXPECT_EQ(ev[3].text, "Ab #1 ") << "trailing blanks and # are text";
    using K = platform::InputEvent::Kind;
    auto kinds = [](const std::vector<platform::InputEvent>& v) {
        std::vector<K> k;
        for (auto& e : v) k.push_back(e.kind);
        return k;
    };
    EXPECT_EQ(kinds(host::Expand(ev[1], 7, 8)), (std::vector<K>{K::ButtonDown, K::ButtonUp})) << "no move when there";
    EXPECT_EQ(kinds(host::Expand(ev[1], 0, 0)), (std::vector<K>{K::MouseMove, K::ButtonDown, K::ButtonUp}));
    auto alt_f4 = host::Expand(ev[2], 0, 0);
    ASSERT_EQ(alt_f4.size(), 4u);
    EXPECT_EQ(alt_f4[0].vk, VK_MENU);
    EXPECT_EQ(alt_f4[1].vk, VK_F4);
    EXPECT_EQ(alt_f4[3].vk, VK_MENU);
    // "A" is Shift and the A key; "#" Shift and 3; blanks the space bar.
    auto typed = host::Expand(ev[3], 0, 0);
    EXPECT_EQ(typed.front().vk, VK_SHIFT);
    std::vector<platform::InputEvent> umlaut = host::Expand(host::ScriptEvent{0, host::ScriptEvent::Kind::Type, 0, 0, false, {}, {}, "\xE4"}, 0, 0);
    ASSERT_EQ(umlaut.size(), 1u);
    EXPECT_EQ(umlaut[0].kind, K::Char);
    EXPECT_EQ(umlaut[0].ch, 0xE4);
}

}  // namespace
