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
    std::string command_line;  // what the module receives
    // A line for stderr when the module's argument holds one of our options
    // (they go before it); empty otherwise.
    std::string notice;
};

// False with a one-line reason for a usage error.
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error);
std::string UsageLine();
std::string HelpText();
// The profile directory from the options and the environment.
std::string ProfileDir(const Options& o);

}  // namespace app
