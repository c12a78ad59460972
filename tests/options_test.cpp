// The program's options and its answers to bad input, through the binary.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "app/options.h"
#include "host/headless/script.h"
#include "support/fixtures.h"

using namespace testing_support;

namespace {

struct Result {
    int status;
    std::string err;
};

// Runs the built program; stderr comes back, stdout is dropped.
Result Lumo5(const std::string& args) {
    TempDir d;
    std::string cmd = std::string(LUMO5_BINARY) + " " + args + " 2>" + d.File("err") + " >/dev/null </dev/null";
    int ws = std::system(cmd.c_str());
    return {WIFEXITED(ws) ? WEXITSTATUS(ws) : -1, d.Read("err")};
}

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
        {"--frobnicate /s", "unknown option --frobnicate"},
        {"--screen 800 /s", "bad --screen"},
        {"--screen 0x600 /s", "bad --screen"},
        {"--screen 16385x10 /s", "bad --screen"},
        {"--ticks -1 /s", "bad --ticks"},
        {"--ticks", "needs a value"},
        {"--clock soon /s", "bad --clock"},
        {"--limit-ms 1e3 /s", "bad --limit-ms"},
        {"--headless --desktop " + d.File("bad.png") + " /s", "cannot read --desktop"},
        {"--headless --desktop " + d.File("missing.png") + " /s", "cannot read --desktop"},
        {"--headless --input " + d.File("script.txt") + " /s", "line 3: unknown event 'jump'"},
        {"--headless --input " + d.File("late.txt") + " /s", "line 2:"},
    };
    for (const Case& c : cases) {
        Result r = Lumo5(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << " said: " << r.err;
        EXPECT_EQ(r.err.rfind("lumo5: ", 0), 0u) << r.err;
    }
}

TEST(Options, HeadlessRunNeedsNoDisplayAndWritesOnlyItsProfile) {
    TempDir d;
    Result r = Lumo5("--headless --profile-dir " + d.File("prof") + " --ticks 5 --snapshot " + d.File("s.png") +
                     " --record " + d.File("r.gif") + " /s");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(d.File("s.png")));
    EXPECT_GT(std::filesystem::file_size(d.File("r.gif")), 100u);
    EXPECT_EQ(Lumo5("--help").status, 0);
    EXPECT_EQ(Lumo5("--version").status, 0);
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
