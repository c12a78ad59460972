#include "app/run.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "host/headless/headless_host.h"
#include "host/headless/script.h"
#include "host/image/desktop.h"
#include "host/image/gif.h"
#include "host/image/png.h"
#include "platform/system.h"
#include "shell/lumo5.h"

namespace app {

namespace {

constexpr uint32_t kDefaultLimitMs = 60000;
const char kSaverClass[] = "WindowsScreenSaverClass";

int Fail(const std::string& message) {
    std::fprintf(stderr, "lumo5: %s\n", message.c_str());
    return 2;
}

bool ReadText(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return !in.bad();
}

}  // namespace

int Run(const Options& o, const RunHooks* hooks) {
    if (!o.headless)
        return Fail("no live display host in this build; run with --headless (a virtual screen)");

    std::vector<host::ScriptEvent> script;
    if (!o.input.empty()) {
        std::string text, error;
        if (!ReadText(o.input, text)) return Fail("cannot read the input script " + o.input);
        if (!host::ParseScript(text, script, error)) return Fail(o.input + ": " + error);
    }
    platform::Surface picture;
    bool have_picture = false;
    if (!o.desktop.empty()) {
        std::string error;
        if (!host::ReadPng(o.desktop, picture, error))
            return Fail("cannot read --desktop " + o.desktop + " as a PNG picture: " + error);
        have_picture = true;
    }
    int width = 640, height = 480;
    if (o.screen) {
        width = o.screen->first;
        height = o.screen->second;
    } else if (have_picture) {
        width = picture.Width();
        height = picture.Height();
    }

    std::unique_ptr<host::GifRecorder> recorder;
    if (!o.record.empty()) {
        recorder = std::make_unique<host::GifRecorder>(o.record, width, height);
        if (!recorder->Ok()) return Fail("cannot write the recording " + o.record + ": " + recorder->Error());
    }
    std::optional<uint32_t> limit = o.limit_ms;
    if (!limit && !o.ticks) limit = kDefaultLimitMs;
    int64_t clock = o.clock ? *o.clock : static_cast<int64_t>(std::time(nullptr));
    host::HeadlessHost headless(std::move(script), limit, clock, recorder.get());
    headless.WarpCursor(width / 2, height / 2);

    platform::System system(headless, width, height, ProfileDir(o));
    if (have_picture)
        host::PlaceDesktop(system.Screen(), picture);
    else
        host::PlaceDesktop(system.Screen(), host::BuiltInDesktop(width, height));

    bool snapshot_taken = false;
    auto snapshot = [&]() {
        if (o.snapshot.empty() || snapshot_taken) return;
        snapshot_taken = true;
        std::string error;
        if (!host::WritePng(o.snapshot, system.Screen(), error))
            std::fprintf(stderr, "lumo5: cannot write snapshot %s: %s\n", o.snapshot.c_str(), error.c_str());
    };
    uint32_t ticks = 0;
    if (o.ticks || (hooks && hooks->on_dispatched)) {
        system.on_dispatched = [&](const MSG& m) {
            if (hooks && hooks->on_dispatched) hooks->on_dispatched(system, m);
            if (!o.ticks || m.message != WM_TIMER || system.ClassNameOf(m.hwnd) != kSaverClass || ++ticks != *o.ticks) return;
            // The end of the run, as a shutting-down system ends it.
            if (recorder) recorder->Frame(system.Screen(), system.Screen().TakeChanges(), headless.Now());
            snapshot();
            system.EndSession();
        };
    }

    HINSTANCE instance = system.LoadModule(ModuleDefinition);
    if (hooks && hooks->before_start) hooks->before_start(system);
    int status;
    try {
        status = system.RunModule(instance, o.command_line, SW_SHOWNORMAL);
    } catch (const platform::RunStopped& stop) {
        status = stop.Status();
    }
    snapshot();
    if (recorder) {
        recorder->Frame(system.Screen(), system.Screen().TakeChanges(), headless.Now());
        if (!recorder->Finish(headless.Now()))
            std::fprintf(stderr, "lumo5: cannot write the recording %s: %s\n", o.record.c_str(),
                         recorder->Error().c_str());
    }
    if (hooks && hooks->after_end) hooks->after_end(system, status);
    return status;
}

}  // namespace app
