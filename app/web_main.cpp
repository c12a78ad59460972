// The program in a web page: the page calls lumo5_run with the words its
// query stands for (--clock, --ticks, --screen, then the module's command
// line), the screen's size when none is given, and the desktop picture the
// user dropped, if any; the call returns the exit status.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/media/desktop.h"
#include "host/web/web_host.h"
#include "platform/program.h"
#include "shell/lumo5.h"

namespace {

// Where the page keeps control.ini: a directory it fills from the browser's
// storage and writes back after each change.
constexpr const char* kProfileDir = "/profile";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The page's RGBA bytes as the platform's 0x00RRGGBB.
platform::Surface FromRgba(const uint8_t* rgba, int width, int height) {
    platform::Surface s(width, height);
    for (int y = 0; y < height; ++y) {
        uint32_t* row = s.Row(y);
        for (int x = 0; x < width; ++x, rgba += 4) row[x] = uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2];
    }
    return s;
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE int lumo5_run(const char* words, int width, int height, const uint8_t* picture_rgba,
                                              int picture_width, int picture_height) {
    app::Options o;
    std::string error;
    if (!app::ParseOptions(Lines(words), o, error)) {
        std::fprintf(stderr, "lumo5: %s\n", error.c_str());
        return 2;
    }
    if (o.screen) width = o.screen->first, height = o.screen->second;
    int64_t clock = o.clock ? *o.clock : static_cast<int64_t>(std::time(nullptr));
    const bool saver = IsSaverArgument(o.command_line.c_str());

    platform::Surface picture = picture_rgba ? FromRgba(picture_rgba, picture_width, picture_height)
                                             : app::BuiltInDesktop(width, height);
    host::WebHost web(clock, width, height);
    const bool fits = picture.Width() == width && picture.Height() == height;
    platform::Surface kept;
    if (!saver) kept = picture;  // the settings' dialogs move about the desktop, which then shows again
    platform::Program system = fits ? platform::Program(web, std::move(picture), kProfileDir)
                                    : platform::Program(web, width, height, kProfileDir);
    system.OnWarning([](const std::string& m) { std::fprintf(stderr, "lumo5: %s\n", m.c_str()); });
    if (!fits) app::PlaceDesktop(system.Screen(), picture);
    if (!saver) system.SetDesktop(fits ? std::move(kept) : platform::Surface(system.Screen()));

    uint32_t ticks = 0;
    if (o.ticks) {
        system.OnDispatched([&](const MSG& m) {
            if (m.message != WM_TIMER || system.ClassNameOf(m.hwnd) != SaverClassName || ++ticks != *o.ticks) return;
            // The end of the run, as a shutting-down system ends it; the
            // canvas keeps the screen as the last tick left it.
            system.Present();
            web.Show();
            web.Freeze();
            system.EndSession();
        });
    }
    HINSTANCE instance = system.LoadModule(ModuleDefinition, true);
    int status = system.RunModule(instance, o.command_line, SW_SHOWNORMAL);
    // The saver's last frame stays until the page runs it again; the
    // settings leave their desktop.
    if (!saver) {
        system.Present();
        web.Show();
    }
    return status;
}
