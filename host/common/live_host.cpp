/*
 * Counts milliseconds on the steady clock and waits in a loop: poll for input, check the deadline,
 * then block on the descriptors.
 */
#include "host/common/live_host.h"

#include <poll.h>

#include <algorithm>

#include "host/common/signals.h"

namespace host {

uint32_t LiveHost::Now() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
}

std::optional<platform::InputEvent> LiveHost::Wait(std::optional<uint32_t> deadline) {
    for (;;) {
        if (auto ev = Poll()) return ev;
        uint32_t now = Now();
        if (deadline && now >= *deadline) return std::nullopt;
        int timeout = deadline ? static_cast<int>(*deadline - now) : -1;
        // No limit is -1, which a plain min would pick; -1 with a retry of 50 gives 50.
        if (auto retry = RetryMs()) timeout = timeout < 0 ? *retry : std::min(timeout, *retry);
        const int fd = FlushConnection();
        pollfd fds[2] = {{InstallEndSignals(), POLLIN, 0}, {fd, POLLIN, 0}};
        // Left undrained, the pipe would stay readable and later blocks would return at once.
        if (poll(fds, fd >= 0 ? 2 : 1, timeout) > 0 && (fds[0].revents & POLLIN)) DrainEndSignals();
    }
}

}  // namespace host
