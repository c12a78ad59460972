/*
 * Turns the program's arguments into an Options, through one table that also yields the usage and
 * help texts. ParseOptions splits off the leading options, looks each up with FindOption and lets
 * the rule's own function check and store the value. The words left over are joined into the
 * module's command line, and the combination is then checked for the hack or the ordinary run.
 * Errors travel as a one-line string beside a false or empty result.
 */
#include "app/options.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "contract/cp1252.h"

namespace app {

namespace {

// Succeeds only when the whole text is one decimal number from lo to hi, both included. After a
// failure out may be unset or hold a refused value, so callers read it only after true.
template <typename T>
bool Number(const std::string& s, T lo, T hi, T& out) {
    if (s.empty()) return false;
    // from_chars takes no leading space or plus sign, and a minus only for a signed T, so "-1"
    // fails for uint32_t. Comparing p with the end refuses trailing text: "12ms" stops at the m. A
    // number too big for T comes back as an error code, not wrapped.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= lo && out <= hi;
}

// An option: its name, the value it takes (empty: none), its help line,
// and what it does to the options; false with a reason for a bad value.
struct OptionRule {
    const char* name;
    const char* value;
    // Null keeps an option out of the generated texts. IsHackOption tests the opening words "the
    // hack:", so rewording them moves the option to the other usage line.
    const char* help;
    bool (*apply)(const std::string& value, Options& o, std::string& error);
};

// The order here is the order of the usage and help lines. The functions capture nothing and so
// convert to plain function pointers. Many return "assignment, true": the comma binds loosest, so
// the value is stored first and true is the result.
const OptionRule kOptions[] = {
    {"--headless", "", "no display: a virtual screen and clock, scripted input",
     [](const std::string&, Options& o, std::string&) { return o.headless = true; }},
    {"--screen", "WxH", "size of the virtual screen (1x1 to 16384x16384)",
     [](const std::string& v, Options& o, std::string& error) {
         size_t x = v.find('x');
         int w, h;
         // "800x600" splits at index 3 into 800 and 600. The split is at the first x, so
         // "800x600x2" leaves "600x2" as the height, which Number refuses. w and h are read only
         // after both halves passed.
         if (x == std::string::npos || !Number(v.substr(0, x), 1, 16384, w) || !Number(v.substr(x + 1), 1, 16384, h)) {
             error = "bad --screen " + platform::Echo(v) + ": give WxH, each from 1 to 16384";
             return false;
         }
         o.screen = std::make_pair(w, h);
         return true;
     }},
    {"--desktop", "FILE.png", "the picture the screen shows at start",
     [](const std::string& v, Options& o, std::string&) { return o.desktop = v, true; }},
    {"--profile-dir", "DIR", "the directory that holds control.ini",
     [](const std::string& v, Options& o, std::string& error) {
         if (v.empty()) return error = "--profile-dir needs a directory", false;
         return o.profile_dir = v, true;
     }},
    {"--clock", "SECONDS", "calendar time at start, in seconds since 1970 UTC",
     [](const std::string& v, Options& o, std::string& error) {
         int64_t c;
         if (!Number<int64_t>(v, 0, int64_t(1) << 40, c))
             return error = "bad --clock " + platform::Echo(v) + ": give whole seconds since 1970", false;
         return o.clock = c, true;
     }},
    {"--input", "FILE", "scripted input for a headless run",
     [](const std::string& v, Options& o, std::string&) { return o.input = v, true; }},
    {"--ticks", "N", "end the run after the saver window's Nth timer tick",
     [](const std::string& v, Options& o, std::string& error) {
         uint32_t n;
         // Zero is refused because EndAtTick raises its counter before comparing, so the first
         // tick counts as 1.
         if (!Number<uint32_t>(v, 1, 0xFFFFFFFFu, n))
             return error = "bad --ticks " + platform::Echo(v) + ": give a number of ticks from 1", false;
         return o.ticks = n, true;
     }},
    {"--limit-ms", "MS", "headless: stop with status 124 at virtual time MS",
     [](const std::string& v, Options& o, std::string& error) {
         uint32_t n;
         if (!Number<uint32_t>(v, 0, 0xFFFFFFFFu, n))
             return error = "bad --limit-ms " + platform::Echo(v) + ": give milliseconds", false;
         return o.limit_ms = n, true;
     }},
    {"--snapshot", "FILE.png", "write the screen when the run ends",
     [](const std::string& v, Options& o, std::string&) { return o.snapshot = v, true; }},
    {"--record", "FILE.gif", "write an animated GIF of the run",
     [](const std::string& v, Options& o, std::string&) { return o.record = v, true; }},
    {"--scale", "N", "live: show the screen N times as large (default: from the desktop's dpi)",
     [](const std::string& v, Options& o, std::string& error) {
         int n;
         if (!Number(v, 1, 16, n))
             return error = "bad --scale " + platform::Echo(v) + ": give a whole number from 1 to 16", false;
         return o.scale = n, true;
     }},
    {"--host", "x11|wayland", "live: the display system to use (default: Wayland where the compositor allows)",
     [](const std::string& v, Options& o, std::string& error) {
         if (v != "x11" && v != "wayland")
             return error = "bad --host " + platform::Echo(v) + ": give x11 or wayland", false;
         return o.host = v, true;
     }},
    {"--root", "", "the hack: draw into $XSCREENSAVER_WINDOW, else the (virtual) root window",
     [](const std::string&, Options& o, std::string&) { return o.hack.where = Options::Hack::Where::Root, true; }},
    {"--window-id", "ID", "the hack: draw into the X window ID (decimal or 0x hex)",
     [](const std::string& v, Options& o, std::string& error) {
         std::optional<unsigned long> id = WindowId("--window-id", v, error);
         if (!id) return false;
         // Set only once the id has parsed, so a bad id leaves the target as it was. Of several
         // window options the last one given wins.
         o.hack.where = Options::Hack::Where::WindowId;
         return o.hack.window_id = *id, true;
     }},
    {"--window", "", "the hack: in a window of its own",
     [](const std::string&, Options& o, std::string&) { return o.hack.where = Options::Hack::Where::OwnWindow, true; }},
    {"--speed", "MS", "the hack: the timer interval of this run (1 to 65535)",
     [](const std::string& v, Options& o, std::string& error) {
         long n;
         if (!Number(v, 1L, 65535L, n))
             return error = "bad --speed " + platform::Echo(v) + ": give milliseconds from 1 to 65535", false;
         return o.hack.speed = n, true;
     }},
    {"--intro", "N", "the hack: the transition of this run (-3 to 12, -1 at random)",
     [](const std::string& v, Options& o, std::string& error) {
         long n;
         if (!Number(v, -32768L, 32767L, n))
             return error = "bad --intro " + platform::Echo(v) + ": give a transition number", false;
         return o.hack.intro = n, true;
     }},
    {"--help", "", nullptr, [](const std::string&, Options& o, std::string&) { return o.help = true; }},
    {"--version", "", nullptr, [](const std::string&, Options& o, std::string&) { return o.version = true; }},
};

const OptionRule* FindOption(const std::string& name) {
    for (const OptionRule& rule : kOptions)
        if (name == rule.name) return &rule;
    return nullptr;
}

// help is tested first because a string_view can't be built from the null of --help and --version.
bool IsHackOption(const OptionRule& rule) { return rule.help && std::string_view(rule.help).starts_with("the hack:"); }

}  // namespace

std::optional<unsigned long> WindowId(const std::string& source, const std::string& text, std::string& error) {
    unsigned long id = 0;
    // The prefix picks the base and is skipped, since from_chars doesn't accept it: "0x1a" parses
    // "1a" as 26. A lone "0x" is too short to count as hex, and as decimal it stops at the x and
    // fails.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    auto [p, ec] = std::from_chars(begin, text.data() + text.size(), id, hex ? 16 : 10);
    // unsigned long can be 64 bits wide, while the id must fit in 32, hence the explicit upper
    // bound.
    if (text.empty() || ec != std::errc() || p != text.data() + text.size() || id == 0 || id > 0xFFFFFFFFul) {
        error = "bad " + source + " " + platform::Echo(text) + ": give an X window id, decimal or 0x hex";
        return std::nullopt;
    }
    return id;
}

namespace {

// The program's line, or the hack's: its window options are one choice.
std::string Usage(bool hack) {
    std::string line = hack ? "       lumo5 " : "usage: lumo5";
    // For the hack, true until the first window option is written: --root follows the name
    // directly and the later ones follow " | ", as in "lumo5 --root | --window-id ID | --window
    // [--speed MS]". This counts on the window options standing before the hack's other options in
    // the table.
    bool choice = hack;
    for (const OptionRule& rule : kOptions) {
        if (!rule.help || IsHackOption(rule) != hack) continue;
        std::string text = std::string(rule.name) + (*rule.value ? std::string(" ") + rule.value : "");
        bool window = hack && (text.starts_with("--root") || text.starts_with("--window"));
        if (window) line += (choice ? "" : " | ") + text;
        else line += " [" + text + "]";
        choice = choice && !window;
    }
    return line + (hack ? " [--profile-dir DIR]" : " [--] [/s | /c]");
}

}  // namespace

std::string UsageLine() { return Usage(false) + "\n" + Usage(true); }

std::string HelpText() {
    std::string text = UsageLine() +
                       "\n\n"
                       "Telvora: Lumo 5, the screen saver. \"/s\" runs the saver; \"/c\" or anything else opens its "
                       "settings. With --root, --window-id or --window it is the xscreensaver hack, which draws the "
                       "saver until SIGTERM and never asks for the password; the hack is also installed as lumo5 in "
                       "xscreensaver's folder of hacks, where it takes these options with one dash as well (-root).\n\n";
    for (const OptionRule& rule : kOptions) {
        if (!rule.help) continue;
        std::string head = std::string(rule.name) + (*rule.value ? std::string(" ") + rule.value : "");
        head.resize(std::max<size_t>(head.size() + 1, 20), ' ');
        text += "  " + head + rule.help + "\n";
    }
    return text + "  --help, --version\n";
}

// Expects a fresh Options, since command_line is appended to and the checks at the end look at
// what is set. After a false result o may be partly filled.
bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error) {
    size_t i = 0;
    bool ended = false;  // by "--": what follows is meant as the argument
    for (; i < args.size(); ++i) {
        std::string name = args[i];
        if (name == "--") {
            ++i;
            ended = true;
            break;
        }
        if (name.rfind("--", 0) != 0) break;
        std::optional<std::string> value;
        // "--screen=800x600" becomes the name "--screen" and the value "800x600". "--desktop="
        // gives a value that is present but empty, so the next word isn't taken for it.
        if (size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const OptionRule* rule = FindOption(name);
        if (!rule) return error = "unknown option " + platform::Echo(name), false;
        if (!*rule->value && value) return error = "option " + name + " takes no value", false;
        if (*rule->value && !value) {
            if (i + 1 >= args.size()) return error = "option " + name + " needs a value", false;
            // The next word is taken as it stands, even if it begins with dashes, and ++i keeps
            // the loop from reading it again.
            value = args[++i];
        }
        if (!rule->apply(value.value_or(""), o, error)) return false;
    }
    for (size_t k = i; k < args.size(); ++k) {
        if (k > i) o.command_line += ' ';
        o.command_line += args[k];
    }
    if (o.hack.where == Options::Hack::Where::NoHack) {
        if (o.hack.speed || o.hack.intro)
            return error = std::string(o.hack.speed ? "--speed" : "--intro") +
                           " is for the hack: give --root, --window-id or --window as well",
                   false;
    } else {
        const std::pair<bool, const char*> not_for_the_hack[] = {
            {o.headless, "--headless"}, {o.screen.has_value(), "--screen"},  {!o.desktop.empty(), "--desktop"},
            {o.clock.has_value(), "--clock"}, {!o.input.empty(), "--input"}, {o.ticks.has_value(), "--ticks"},
            {o.limit_ms.has_value(), "--limit-ms"}, {!o.snapshot.empty(), "--snapshot"},
            {!o.record.empty(), "--record"}, {o.scale.has_value(), "--scale"}, {!o.host.empty(), "--host"},
        };
        for (auto [given, name] : not_for_the_hack)
            if (given) return error = std::string(name) + " is not for the hack (--root, --window-id, --window)", false;
        // i stands at the first word of the argument. A dashed word is called an unknown option
        // unless "--" came before it: "--root -x" against "--root -- -x".
        if (i < args.size())
            return error = (args[i].starts_with("-") && !ended ? "unknown option " : "the hack takes no argument, found ") +
                           platform::Echo(args[i]),
                   false;
    }
    // Only a note: in "/s --ticks=5" the words stay in the argument and parsing succeeds. The loop
    // stops at the first match, and "--" silences it because the words are then meant.
    for (size_t k = i; k < args.size() && !ended && o.notice.empty(); ++k)
        if (FindOption(args[k].substr(0, args[k].find('='))))
            o.notice = "note: " + platform::Echo(args[k]) + " is not read as an option but as part of the argument " +
                       platform::Echo(o.command_line) + "; options go before the argument";
    return true;
}

// The first source that is set and not empty wins: the option, TELVORA_PROFILE_DIR,
// XDG_CONFIG_HOME, then HOME or the user's password entry. The first two name the directory
// itself, the others a parent to which a subdirectory is added.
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
