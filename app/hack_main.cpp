// lumo5 as an xscreensaver hack (also run by xsecurelock): it draws the
// saver into the window it is handed and follows the hack conventions.
// (Each also with two dashes, as xscreensaver passes them.)
//   -window-id ID   draw into that window (decimal or 0x hex)
//   -root           draw into $XSCREENSAVER_WINDOW, else the virtual root
//   -window         a window of its own (the default)
//   -speed MS       the timer interval for this run ("Speed")
//   -intro N        the transition for this run ("introType")
//   --profile-dir D where control.ini lives (as for lumo5)
// -speed and -intro leave control.ini alone: the run reads a copy of the two
// settings in a private directory that goes with the run.
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/run.h"
#include "platform/kernel/profile_store.h"
#include "shell/lumo5.h"

namespace {

const char kUsage[] =
    "usage: lumo5 [-window-id ID | -root | -window] [-speed MS] [-intro N] [--profile-dir DIR]\n"
    "the xscreensaver hack of lumo5(1), installed as lumo5 in xscreensaver's folder of hacks\n";

bool Int(const std::string& s, long lo, long hi, long& out) {
    int base = s.rfind("0x", 0) == 0 ? 16 : 10;
    const char* b = s.data() + (base == 16 ? 2 : 0);
    auto [p, ec] = std::from_chars(b, s.data() + s.size(), out, base);
    return !s.empty() && ec == std::errc() && p == s.data() + s.size() && out >= lo && out <= hi;
}

// The settings of this run only, in a directory of the user's own that is
// removed at the end (it holds no password: the hack never asks for one).
class RunSettings {
public:
    RunSettings(const std::string& profile_dir, std::optional<long> speed, std::optional<long> intro) {
        if (!speed && !intro) return;
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string tmpl = std::string(runtime && *runtime ? runtime : "/tmp") + "/lumo5-hack-XXXXXX";
        if (!mkdtemp(tmpl.data())) return;
        dir_ = tmpl;
        platform::ProfileStore user(profile_dir);
        platform::ProfileStore mine(dir_);
        const char* section = nullptr;
        for (int i = 0; i < ModuleDefinition.stringCount; ++i)
            if (ModuleDefinition.strings[i].id == IDS_SAVERSECTION) section = ModuleDefinition.strings[i].text;
        auto copy = [&](const char* sec, const char* key, std::optional<long> value) {
            std::optional<std::string> v = value ? std::optional(std::to_string(*value)) : user.Read("control.ini", sec, key);
            std::string why;
            if (v) mine.Write("control.ini", sec, key, *v, {}, why);
        };
        if (section) copy(section, SpeedKey, speed);
        copy(CollectionSection, IntroTypeKey, intro);
    }
    ~RunSettings() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    RunSettings(const RunSettings&) = delete;
    RunSettings& operator=(const RunSettings&) = delete;
    // The directory the run reads, empty for the user's own.
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    app::HackTarget target;
    std::optional<long> speed, intro;
    std::string profile_dir;
    for (size_t i = 0; i < args.size(); ++i) {
        // xscreensaver hands options over with two dashes ("--root").
        const std::string a = args[i].rfind("--", 0) == 0 && args[i] != "--profile-dir" && args[i] != "--help"
                                  ? args[i].substr(1)
                                  : args[i];
        auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        long n = 0;
        if (a == "-root") {
            target.root = true;
        } else if (a == "-window") {
            target = {};
        } else if (a == "-window-id") {
            const std::string* v = value();
            if (!v || !Int(*v, 1, 0xFFFFFFFFL, n)) {
                std::fprintf(stderr, "lumo5: -window-id needs a window id\n%s", kUsage);
                return 2;
            }
            target.window_id = static_cast<unsigned long>(n);
        } else if (a == "-speed") {
            const std::string* v = value();
            if (!v || !Int(*v, 1, 65535, n)) {
                std::fprintf(stderr, "lumo5: -speed needs milliseconds from 1 to 65535\n%s", kUsage);
                return 2;
            }
            speed = n;
        } else if (a == "-intro") {
            const std::string* v = value();
            if (!v || !Int(*v, -32768, 32767, n)) {
                std::fprintf(stderr, "lumo5: -intro needs a transition number\n%s", kUsage);
                return 2;
            }
            intro = n;
        } else if (a == "--profile-dir") {
            const std::string* v = value();
            if (!v || v->empty()) {
                std::fprintf(stderr, "lumo5: --profile-dir needs a directory\n%s", kUsage);
                return 2;
            }
            profile_dir = *v;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "lumo5: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    app::Options defaults;
    defaults.profile_dir = profile_dir;
    RunSettings settings(app::ProfileDir(defaults), speed, intro);
    return app::RunHack(target, settings.Dir().empty() ? profile_dir : settings.Dir());
}
