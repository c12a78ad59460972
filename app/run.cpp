/*
 * Carries out a command line: it prints the help or version, runs the module on a headless,
 * Wayland or SDL host, or draws the saver as the X11 hack. Main chooses between Run and RunHack,
 * which open a host, find a starting picture and hand both to a Session. The session builds the
 * system, runs the module and writes the files asked for. It holds hosts and recorders by
 * reference, so they are declared before it.
 */
#include "app/run.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/media/desktop.h"
#include "app/media/png.h"
#include "app/program_start.h"
#include "app/recording_host.h"
#include "contract/cp1252.h"
#include "host/common/signals.h"
#include "host/headless/headless_host.h"
#include "host/headless/script.h"
#include "host/sdl/sdl_host.h"
#include "host/wayland/wayland_host.h"
#include "host/xwindow/xwindow_host.h"
#include "platform/program.h"
#include "shell/lumo5.h"

namespace app {

namespace {

// In virtual milliseconds, for a headless run given neither --limit-ms nor --ticks, which might
// otherwise have no end.
constexpr uint32_t kDefaultLimitMs = 60000;
constexpr int kSettingsDesktopW = 640, kSettingsDesktopH = 480;  // holds every dialog at its template place

int Fail(const std::string& message) {
    std::fprintf(stderr, "lumo5: %s\n", message.c_str());
    return 2;
}

// An empty file is a success with an empty text: the copy then sets failbit on s, not on in, and
// only in is tested.
bool ReadText(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return !in.bad();
}

// Reads the definition's table directly and so works before the module is loaded, as RunSettings
// needs; null when the id isn't there.
const char* ModuleString(UINT id) {
    for (int i = 0; i < ModuleDefinition.stringCount; ++i)
        if (ModuleDefinition.strings[i].id == id) return ModuleDefinition.strings[i].text;
    return nullptr;
}

// What both hosts share: the system on the host, the desktop picture, the
// module and the end of the run.
struct Session {
    // The callers fill these fields by position, so their order matters. The references and
    // pointers are borrowed and must outlive Run.
    const Options& o;
    const RunHooks* hooks;
    platform::Host& host;
    RecordingHost* recording;  // the same host, when the run is recorded
    bool saver;
    // Called with the loaded instance before the module runs; the live saver uses it to pass the
    // protection switch to its host. May be empty.
    std::function<void(HINSTANCE)> before_module;
    bool check_previous = true;
    const host::HeadlessHost* scripted = nullptr;  // its script's snapshot lines count as files we write
    platform::Surface* last_picture = nullptr;     // gets the screen as the run left it, for a new start
    const std::string* settings_in_memory = nullptr;  // the run's control.ini, kept in memory

    // Makes a new system for one run, so a restart needs another call with another picture.
    // Callbacks and replaced settings are in place before RunModule; files are finished after it,
    // while the system and its screen still exist. Returns 2 if a file failed, else the module's
    // status or the code it was stopped with.
    int Run(int width, int height, platform::Surface picture) {
        platform::Program system = StartProgram(host, width, height, std::move(picture), ProfileDir(o), saver);

        // A file that cannot be written is said at once and ends the run
        // with status 2 when it is over.
        bool write_failed = false;
        // snapshot is called by EndAtTick at the tick limit and again after the run. The first
        // call wins, so the file shows the screen at that tick and not what may be drawn while
        // closing down.
        bool snapshot_taken = false;
        auto snapshot = [&]() {
            if (o.snapshot.empty() || snapshot_taken) return;
            snapshot_taken = true;
            host::EndAfterWrites();  // at the tick limit too: an end signal must not cut the file short
            std::string error;
            if (!app::WritePng(o.snapshot, system.Screen(), error)) {
                std::fprintf(stderr, "lumo5: cannot write the snapshot %s: %s\n", platform::Echo(o.snapshot).c_str(),
                             error.c_str());
                write_failed = true;
            }
        };
        std::function<void(const MSG&)> each;
        if (hooks && hooks->on_dispatched) each = [&](const MSG& m) { hooks->on_dispatched(system.Inside(), m); };
        EndAtTick(system, o.ticks, snapshot, each);

        HINSTANCE instance = system.LoadModule(ModuleDefinition, check_previous);
        if (settings_in_memory)
            if (const char* file = ModuleString(IDS_PROFILEFILE)) system.KeepSettingsInMemory({{file, *settings_in_memory}});
        if (before_module) before_module(instance);
        if (hooks && hooks->before_start) hooks->before_start(system.Inside());
        int status;
        try {
            // A stopped run leaves RunModule by this exception; catching it here lets the snapshot
            // and the recording still be finished.
            status = system.RunModule(instance, o.command_line, SW_SHOWNORMAL);
        } catch (const platform::RunStopped& stop) {
            status = stop.Code();
        }
        // The files asked for are written whole, also after an end signal.
        if (recording) host::EndAfterWrites();
        snapshot();
        if (recording && !recording->Finish()) {
            std::fprintf(stderr, "lumo5: cannot write the recording %s: %s\n", platform::Echo(o.record).c_str(),
                         recording->Error().c_str());
            write_failed = true;
        }
        if (scripted && !scripted->Failures().empty()) write_failed = true;
        // After an end signal no new start follows.
        if (last_picture && !host::EndSignalled()) *last_picture = system.Screen();
        if (hooks && hooks->after_end) hooks->after_end(system.Inside(), status);
        return write_failed ? 2 : status;
    }
};

bool IsSaverMode(const Options& o) { return IsSaverArgument(o.command_line.c_str()); }

// Whether the module's protection switch is on, read as the module reads
// it: its own section, key and file names from its string table.
bool ProtectionOn(HINSTANCE instance) {
    // file holds 12 characters and the terminator, enough for an 8.3 name. These are char arrays,
    // so sizeof is also the length that LoadString takes.
    char section[40], key[22], file[13];
    LoadString(instance, IDS_SAVERSECTION, section, sizeof section);
    LoadString(instance, IDS_PROTECTEDKEY, key, sizeof key);
    LoadString(instance, IDS_PROFILEFILE, file, sizeof file);
    return GetPrivateProfileInt(section, key, 0, file) != 0;
}

// On Wayland unless asked for X11: where the session is a Wayland one.
bool UseWayland(const Options& o) {
    // An explicit --host decides alone: x11 gives false even in a Wayland session. Otherwise a
    // set, non-empty WAYLAND_DISPLAY counts as such a session.
    if (!o.host.empty()) return o.host == "wayland";
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return w && *w;
}

// Runs the saver only; Run handles the settings itself. The picture from --desktop comes first,
// then a capture, then the built-in one.
int RunOnWayland(const Options& o, const RunHooks* hooks, host::WaylandHost& wl, std::optional<platform::Surface> picture) {
    const int width = wl.Width(), height = wl.Height();
    if (!picture) picture = wl.CaptureDesktop();
    if (!picture) {
        std::fprintf(stderr, "lumo5: the Wayland compositor lets no program see the desktop (no wlr-screencopy); "
                             "the saver starts from a picture of its own\n");
        picture = app::BuiltInDesktop(width, height);
    }
    std::optional<RecordingHost> recording;
    if (!o.record.empty()) {
        recording.emplace(wl, o.record, width, height);
        if (!recording->Ok()) return Fail("cannot write the recording " + o.record + ": " + recording->Error());
    }
    host::WaylandHost* h = &wl;
    // The cast gives both arms of the conditional the common type Host&, so the session refers to
    // the recorder or to the host itself and copies neither.
    Session session{o, hooks, recording ? static_cast<platform::Host&>(*recording) : wl,
                    recording ? &*recording : nullptr, true,
                    [h](HINSTANCE instance) { h->SetExclusive(ProtectionOn(instance)); }};
    return session.Run(width, height, std::move(*picture));
}

}  // namespace

// Reads the script and the picture before a host is opened, so a bad file fails without a window
// appearing. Headless runs return from their own branch; live ones try Wayland where it applies
// and then SDL.
int Run(const Options& o, const RunHooks* hooks) {
    std::vector<host::ScriptEvent> script;
    if (!o.input.empty()) {
        if (!o.headless) return Fail("--input needs --headless: a live run takes the real keyboard and mouse");
        std::string text, error;
        if (!ReadText(o.input, text)) return Fail("cannot read the input script " + platform::Echo(o.input));
        if (!host::ParseScript(text, script, error)) return Fail(platform::Echo(o.input) + ": " + error);
    }
    platform::Surface picture;
    bool have_picture = false;
    if (!o.desktop.empty()) {
        std::string error;
        if (!app::ReadPng(o.desktop, picture, error))
            return Fail("cannot read --desktop " + platform::Echo(o.desktop) + " as a PNG picture: " + error);
        have_picture = true;
    }
    int64_t clock = o.clock ? *o.clock : static_cast<int64_t>(std::time(nullptr));

    if (o.headless) {
        if (o.scale) return Fail("--scale is for live runs; a headless screen is as large as --screen says");
        // --screen outranks the picture's own size, and 640x480 is used when neither is given.
        // With --screen 800x600 and a 1024x768 picture the screen is 800x600 and StartProgram
        // places the picture on it.
        int width = 640, height = 480;
        if (o.screen) {
            width = o.screen->first;
            height = o.screen->second;
        } else if (have_picture) {
            width = picture.Width();
            height = picture.Height();
        }
        std::optional<uint32_t> limit = o.limit_ms;
        // With --ticks 50 alone the limit stays empty, leaving the end to the tick count; with
        // neither option it becomes 60000.
        if (!limit && !o.ticks) limit = kDefaultLimitMs;
        host::HeadlessHost headless(std::move(script), limit, clock, WritePng);
        std::optional<RecordingHost> recording;
        if (!o.record.empty()) {
            recording.emplace(headless, o.record, width, height);
            if (!recording->Ok())
                return Fail("cannot write the recording " + platform::Echo(o.record) + ": " + recording->Error());
        }
        headless.WarpCursor(width / 2, height / 2);
        if (!have_picture) picture = app::BuiltInDesktop(width, height);
        Session session{o, hooks, recording ? static_cast<platform::Host&>(*recording) : headless,
                        recording ? &*recording : nullptr, IsSaverMode(o), nullptr};
        session.scripted = &headless;
        return session.Run(width, height, std::move(picture));
    }

    if (o.screen) return Fail("--screen is for --headless runs; a live run covers the whole desktop");
    if (o.limit_ms) return Fail("--limit-ms is for --headless runs");
    std::string error;
    // The settings open in a window of their own that shows a desktop of
    // this size; the saver covers the real one.
    bool saver = IsSaverMode(o);
    host::SetEndStatus(saver ? 0 : 1);  // as the module ends at the end of a session
    // A failed open is fatal only when --host wayland was given; otherwise the run goes on to the
    // SDL host below. The picture is moved only after the open succeeded, so the fallback still
    // has it.
    if (saver && UseWayland(o)) {
        std::unique_ptr<host::WaylandHost> wl = host::WaylandHost::OpenSaver(clock, error);
        if (wl) return RunOnWayland(o, hooks, *wl, have_picture ? std::optional(std::move(picture)) : std::nullopt);
        if (o.host == "wayland") return Fail("cannot show the saver on Wayland: " + error);
        std::fprintf(stderr, "lumo5: %s; showing the saver through XWayland\n", error.c_str());
        error.clear();
    }
    if (!saver && UseWayland(o)) {
        std::unique_ptr<host::WaylandHost> wl =
            host::WaylandHost::OpenWindowed(clock, kSettingsDesktopW, kSettingsDesktopH, error);
        if (wl) {
            if (!have_picture) picture = app::BuiltInDesktop(kSettingsDesktopW, kSettingsDesktopH);
            Session session{o, hooks, *wl, nullptr, false, nullptr};
            return session.Run(kSettingsDesktopW, kSettingsDesktopH, std::move(picture));
        }
        if (o.host == "wayland") return Fail("cannot show the settings on Wayland: " + error);
        std::fprintf(stderr, "lumo5: %s; showing the settings through XWayland\n", error.c_str());
        error.clear();
    }
    // Reached with --host x11, without a Wayland session, or after a Wayland open that was allowed
    // to fail.
    std::unique_ptr<host::SdlHost> live =
        saver ? host::SdlHost::OpenSaver(clock, o.scale, error)
              : host::SdlHost::OpenWindowed(clock, kSettingsDesktopW, kSettingsDesktopH, o.scale, error);
    if (!live)
        return Fail(std::string("cannot show the ") + (saver ? "saver" : "settings") + ": " + error +
                    "; run it in a desktop session, or with --headless");
    int width = live->Width(), height = live->Height();
    if (!have_picture) {
        std::optional<platform::Surface> shot;
        if (saver) shot = live->CaptureDesktop();
        if (saver && !shot)
            std::fprintf(stderr, "lumo5: the X server gave no picture of the desktop; "
                                 "the saver starts from a picture of its own\n");
        picture = shot ? std::move(*shot) : app::BuiltInDesktop(width, height);
    }
    std::optional<RecordingHost> recording;
    if (!o.record.empty()) {
        recording.emplace(*live, o.record, width, height);
        if (!recording->Ok())
            return Fail("cannot write the recording " + platform::Echo(o.record) + ": " + recording->Error());
    }
    host::SdlHost* sdl = live.get();
    Session session{o, hooks, recording ? static_cast<platform::Host&>(*recording) : *live,
                    recording ? &*recording : nullptr, saver,
                    [sdl](HINSTANCE instance) { sdl->SetExclusive(ProtectionOn(instance)); }};
    return session.Run(width, height, std::move(picture));
}

namespace {

// The settings of a hack run with --speed or --intro, kept in memory: the
// saver's speed and transition, each from its option or else from the
// user's control.ini, which is left alone.
std::string RunSettings(const std::string& profile_dir, std::optional<long> speed, std::optional<long> intro) {
    const char* file = ModuleString(IDS_PROFILEFILE);
    const char* section = ModuleString(IDS_SAVERSECTION);
    std::string text;
    auto copy = [&](const char* sec, const char* key, std::optional<long> value) {
        // The option wins over the user's file. With --speed 50 alone the text gets 50 as the
        // speed and the transition as the file has it; a value found in neither place is left out,
        // not written empty.
        std::optional<std::string> v = value   ? std::optional(std::to_string(*value))
                                       : file ? platform::ReadSetting(profile_dir, file, sec, key)
                                              : std::nullopt;
        if (v) text += std::string("[") + sec + "]\n" + key + "=" + *v + "\n";
    };
    if (section) copy(section, SpeedKey, speed);
    copy(CollectionSection, IntroTypeKey, intro);
    return text;
}

// `from` scaled to `width` x `height`, each pixel the one nearest to it.
platform::Surface Scaled(const platform::Surface& from, int width, int height) {
    // An empty picture has no row to read, so the built-in one stands in for it.
    if (from.Width() == 0 || from.Height() == 0) return app::BuiltInDesktop(width, height);
    platform::Surface to(width, height);
    for (int y = 0; y < height; ++y) {
        // The division rounds down: from 480 rows to 960, rows 0 and 1 both read row 0 and row 959
        // reads row 479, so the index stays below the source height. The product is 64 bits wide
        // because an int could overflow with large sizes.
        const uint32_t* src = from.Row(static_cast<int>(static_cast<int64_t>(y) * from.Height() / height));
        uint32_t* dst = to.Row(y);
        for (int x = 0; x < width; ++x) dst[x] = src[static_cast<int64_t>(x) * from.Width() / width];
    }
    return to;
}

}  // namespace

int RunHack(const Options& options) {
    using Where = Options::Hack::Where;
    host::XWindowHost::Target where;
    where.kind = options.hack.where == Where::OwnWindow ? host::XWindowHost::Target::Kind::OwnWindow
                 : options.hack.where == Where::WindowId ? host::XWindowHost::Target::Kind::WindowId
                                                        : host::XWindowHost::Target::Kind::Root;
    where.id = options.hack.window_id;
    // The window xscreensaver or xsecurelock hands over, checked as
    // --window-id is.
    if (const char* env = std::getenv("XSCREENSAVER_WINDOW"); options.hack.where == Where::Root && env && *env) {
        std::string error;
        std::optional<unsigned long> id = WindowId("$XSCREENSAVER_WINDOW", env, error);
        // A malformed variable ends the run instead of falling back to the root window. It is
        // consulted for --root only, so an explicit --window-id or --window isn't overridden.
        if (!id) return Fail(error);
        where.kind = host::XWindowHost::Target::Kind::WindowId;
        where.id = *id;
    }
    std::string error;
    auto x = host::XWindowHost::Open(where, static_cast<int64_t>(std::time(nullptr)), error);
    if (!x) {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            error += "; the hack is for X11 screen savers (xscreensaver, xsecurelock) only: on Wayland run lumo5 /s";
        return Fail(error);
    }
    std::optional<std::string> settings;
    // Worked out once before the loop, so restarts after a resize keep the same speed and
    // transition. With neither option settings stays empty and the session gets no in-memory file.
    if (options.hack.speed || options.hack.intro)
        settings = RunSettings(ProfileDir(options), options.hack.speed, options.hack.intro);
    Options o;
    o.profile_dir = options.profile_dir;
    o.command_line = "/s";
    std::optional<platform::Surface> shot = x->DesktopPicture();
    platform::Surface picture = shot ? std::move(*shot) : app::BuiltInDesktop(x->Width(), x->Height());
    for (;;) {
        // Filled by Session::Run before its system goes away, and used below as the start of the
        // next pass.
        platform::Surface last;
        Session session{o, nullptr, *x, nullptr, true, nullptr, false};
        session.last_picture = &last;
        if (settings) session.settings_in_memory = &*settings;
        session.Run(x->Width(), x->Height(), std::move(picture));
        // Tested before the resize so that an end signal isn't answered with a new run.
        if (x->Signalled()) break;
        // A new size: the run starts again from its last picture, scaled to it.
        if (!x->TakeResized()) break;
        picture = Scaled(last, x->Width(), x->Height());
    }
    return 0;  // however the daemon ends it
}

// Parsing comes first, so a usage error wins even over --help, and --help wins over --version. The
// notice goes to stderr and leaves stdout to the text asked for.
int Main(const std::vector<std::string>& args) {
    Options options;
    std::string error;
    if (!ParseOptions(args, options, error)) {
        return Fail(error);  // one line; --help shows the usage
    }
    if (!options.notice.empty()) std::fprintf(stderr, "lumo5: %s\n", options.notice.c_str());
    if (options.help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts("lumo5 (Telvora: Lumo 5) " LUMO5_VERSION);
        return 0;
    }
    return options.hack.where == Options::Hack::Where::NoHack ? Run(options) : RunHack(options);
}

}  // namespace app
