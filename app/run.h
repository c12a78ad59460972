// Puts the module on a host and runs it.
#pragma once

#include <functional>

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

}  // namespace app
