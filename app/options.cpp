#include "app/options.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>

namespace app {

namespace {

template <typename T>
bool Number(const std::string& s, T lo, T hi, T& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= lo && out <= hi;
}

}  // namespace

std::string UsageLine() {
    return "usage: lumo5 [--headless] [--screen WxH] [--desktop FILE.png] [--profile-dir DIR] [--clock SECONDS] "
           "[--input FILE] [--ticks N] [--limit-ms MS] [--snapshot FILE.png] [--record FILE.gif] [--] [/s | /c]";
}

std::string HelpText() {
    return UsageLine() +
           "\n\n"
           "Telvora: Lumo 5, the screen saver. \"/s\" runs the saver; \"/c\" or anything else opens its settings.\n\n"
           "  --headless          no display: a virtual screen and clock, scripted input\n"
           "  --screen WxH        size of the virtual screen (1x1 to 16384x16384)\n"
           "  --desktop FILE.png  the picture the screen shows at start\n"
           "  --profile-dir DIR   the directory that holds control.ini\n"
           "  --clock SECONDS     calendar time at start, in seconds since 1970 UTC\n"
           "  --input FILE        scripted input for a headless run\n"
           "  --ticks N           end the run after the saver window's Nth timer tick\n"
           "  --limit-ms MS       headless: stop with status 124 at virtual time MS\n"
           "  --snapshot FILE.png write the screen when the run ends\n"
           "  --record FILE.gif   write an animated GIF of the run\n"
           "  --help, --version\n";
}

bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
    size_t i = 0;
    for (; i < args.size(); ++i) {
        std::string a = args[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.rfind("--", 0) != 0) break;
        std::string value;
        bool has_value = false;
        size_t eq = a.find('=');
        if (eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            has_value = true;
        }
        auto flag = [&]() {
            if (has_value) {
                error = "option " + a + " takes no value";
                return false;
            }
            return true;
        };
        auto take = [&]() {
            if (has_value) return true;
            if (i + 1 >= args.size()) {
                error = "option " + a + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        if (a == "--headless") {
            if (!flag()) return false;
            o.headless = true;
        } else if (a == "--help") {
            if (!flag()) return false;
            o.help = true;
        } else if (a == "--version") {
            if (!flag()) return false;
            o.version = true;
        } else if (a == "--screen") {
            if (!take()) return false;
            size_t x = value.find('x');
            int w, h;
            if (x == std::string::npos || !Number(value.substr(0, x), 1, 16384, w) ||
                !Number(value.substr(x + 1), 1, 16384, h)) {
                error = "bad --screen '" + value + "': give WxH, each from 1 to 16384";
                return false;
            }
            o.screen = std::make_pair(w, h);
        } else if (a == "--desktop") {
            if (!take()) return false;
            o.desktop = value;
        } else if (a == "--profile-dir") {
            if (!take()) return false;
            if (value.empty()) {
                error = "--profile-dir needs a directory";
                return false;
            }
            o.profile_dir = value;
        } else if (a == "--clock") {
            if (!take()) return false;
            int64_t c;
            if (!Number<int64_t>(value, 0, int64_t(1) << 40, c)) {
                error = "bad --clock '" + value + "': give whole seconds since 1970";
                return false;
            }
            o.clock = c;
        } else if (a == "--input") {
            if (!take()) return false;
            o.input = value;
        } else if (a == "--ticks") {
            if (!take()) return false;
            uint32_t n;
            if (!Number<uint32_t>(value, 1, 0xFFFFFFFFu, n)) {
                error = "bad --ticks '" + value + "': give a number of ticks from 1";
                return false;
            }
            o.ticks = n;
        } else if (a == "--limit-ms") {
            if (!take()) return false;
            uint32_t n;
            if (!Number<uint32_t>(value, 0, 0xFFFFFFFFu, n)) {
                error = "bad --limit-ms '" + value + "': give milliseconds";
                return false;
            }
            o.limit_ms = n;
        } else if (a == "--snapshot") {
            if (!take()) return false;
            o.snapshot = value;
        } else if (a == "--record") {
            if (!take()) return false;
            o.record = value;
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    for (size_t k = i; k < args.size(); ++k) {
        if (k > i) o.command_line += ' ';
        o.command_line += args[k];
    }
    return true;
}

std::string ProfileDir(const Options& o) {
    if (!o.profile_dir.empty()) return o.profile_dir;
    if (const char* d = std::getenv("TELVORA_PROFILE_DIR"); d && *d) return d;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/telvora";
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
    }
    return std::string(home ? home : ".") + "/.config/telvora";
}

}  // namespace app
