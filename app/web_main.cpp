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
#include "app/program_start.h"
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
    platform::Program system = app::StartProgram(web, width, height, std::move(picture), kProfileDir, saver);
    // The canvas keeps the screen as the last tick left it.
    app::EndAtTick(system, o.ticks, [&web] {
        web.Show();
        web.Freeze();
    });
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
