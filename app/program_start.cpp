/*
 * Builds the system on a host with the desktop picture on its screen, and can arm it to end at a
 * given tick of the saver's timer. The system from StartProgram goes to EndAtTick before the
 * module runs. The callback installed there refers to that system, which must therefore stay in
 * place.
 */
#include "app/program_start.h"

#include <cstdio>

#include "app/media/desktop.h"
#include "shell/lumo5.h"

namespace app {

platform::Program StartProgram(platform::Host& host, int width, int height, platform::Surface picture,
                               const std::filesystem::path& profile_dir, bool saver) {
    const bool fits = picture.Width() == width && picture.Height() == height;
    platform::Surface kept;
    if (!saver) kept = picture;  // the settings' dialogs move about the desktop, which then shows again
    // Only a picture that fits is moved away here; otherwise it is still whole for PlaceDesktop
    // below.
    platform::Program system = fits ? platform::Program(host, std::move(picture), profile_dir)
                                    : platform::Program(host, width, height, profile_dir);
    system.OnWarning([](const std::string& m) { std::fprintf(stderr, "lumo5: %s\n", m.c_str()); });
    if (!fits) PlaceDesktop(system.Screen(), picture);
    if (!saver) system.SetDesktop(fits ? std::move(kept) : platform::Surface(system.Screen()));
    return system;
}

void EndAtTick(platform::Program& system, std::optional<uint32_t> limit, std::function<void()> at_end,
               std::function<void(const MSG&)> each) {
    if (!limit && !each) return;
    system.OnDispatched([&system, limit, at_end = std::move(at_end), each = std::move(each),
                         ticks = uint32_t{0}](const MSG& m) mutable {
        if (each) each(m);
        // ++ticks stands last, so only WM_TIMER messages of the saver's window are counted. With a
        // limit of 3 the third one ends the run, and later ones no longer match.
        if (!limit || m.message != WM_TIMER || system.ClassNameOf(m.hwnd) != SaverClassName || ++ticks != *limit)
            return;
        system.Present();
        if (at_end) at_end();
        system.EndSession();
    });
}

}  // namespace app
