// The nested modal loops of dialogs, menus and moves share one shape: take
// messages from the same queue until the loop's own state says it is done.
#pragma once

#include <functional>

#include "win16/user.h"

namespace platform {

// Runs a loop until `running` says no (asked before each message) or a
// WM_QUIT arrives; each message goes first to the WH_MSGFILTER hook with
// `filter` (none when negative), then, unless the hook took it, to
// `handle`. A WM_QUIT the loop took is posted again after it, so that the
// loops around it end too.
void RunModalLoop(int filter, const std::function<bool()>& running, const std::function<void(MSG&)>& handle);

}  // namespace platform
