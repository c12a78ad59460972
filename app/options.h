// The program's command line: its own options, then the words that form
// the module's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct Options {
    bool headless = false;
    std::optional<std::pair<int, int>> screen;
    std::string desktop;
    std::string profile_dir;
    std::optional<int64_t> clock;
    std::string input;
    std::optional<uint32_t> ticks;
    std::optional<uint32_t> limit_ms;
    std::string snapshot;
    std::string record;
    std::optional<int> scale;
    std::string host;  // live: "x11", "wayland", or empty to choose by the session
    bool help = false;
    bool version = false;
    // The xscreensaver hack: the saver drawn into a window that another
    // program owns (--root, --window-id), or into one of its own (--window).
    struct Hack {
        enum class Where { NoHack, Root, WindowId, OwnWindow } where = Where::NoHack;
        unsigned long window_id = 0;
        std::optional<long> speed, intro;  // for this run only
    } hack;
    std::string command_line;  // what the module receives
    // A line for stderr when the module's argument holds one of our options
    // (they go before it); empty otherwise.
    std::string notice;
};

// False with a one-line reason for a usage error.
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error);
// A window id as the hack takes it (decimal or 0x hex, not 0); nothing with
// a one-line reason that names `source` (an option, $XSCREENSAVER_WINDOW).
std::optional<unsigned long> WindowId(const std::string& source, const std::string& text, std::string& error);
std::string UsageLine();
std::string HelpText();
// The profile directory from the options and the environment.
std::string ProfileDir(const Options& o);

}  // namespace app
