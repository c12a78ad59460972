// What every run of the module does alike, on the desktop and in the page:
// the system made on the desktop picture, and the end after a number of
// the saver's ticks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/program.h"

namespace app {

// The system on `host`, its screen of `width` x `height` starting as the
// desktop picture: the picture itself when it has the screen's size
// (nothing goes over the whole frame twice before it is shown), else placed
// at the top left. The settings (not `saver`) keep it as the desktop their
// dialogs move about. Warnings go to stderr.
platform::Program StartProgram(platform::Host& host, int width, int height, platform::Surface picture,
                               const std::filesystem::path& profile_dir, bool saver);

// With a `limit`, the run ends at that tick of the saver's timer as a
// shutting-down system ends it: the screen presented as the tick left it,
// then `at_end`, then the end of the session. `each` sees every message
// dispatched, first.
void EndAtTick(platform::Program& system, std::optional<uint32_t> limit, std::function<void()> at_end,
               std::function<void(const MSG&)> each = {});

}  // namespace app
