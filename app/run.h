// Puts the module on a host and runs it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/options.h"
#include "win16/types.h"

namespace platform {
class System;
}

namespace app {

// For tests: a look at the system before the module starts and after it ends.
struct RunHooks {
    std::function<void(platform::System&)> before_start;
    std::function<void(platform::System&, int status)> after_end;
    std::function<void(platform::System&, const MSG&)> on_dispatched;
};

// Runs lumo5 with parsed options; returns the exit status. Messages for the
// user go to stderr.
int Run(const Options& options, const RunHooks* hooks = nullptr);

// The xscreensaver hack (options.hack.where is not None): the saver drawn
// into a window that another program owns, or into one of its own. Never
// the settings, no grab, no password: that program owns input and locking.
// Returns 0 when the run ends (SIGTERM), 2 when there is no window to draw
// into.
int RunHack(const Options& options);

// The whole program for its arguments: options, --help, --version, the
// module's run or the hack's. Returns the exit status.
int Main(const std::vector<std::string>& args);

}  // namespace app
