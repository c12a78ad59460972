// What both live hosts share: the real clock, and the wait for input on
// the display's connection and the end signals.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "contract/host.h"

namespace host {

class LiveHost : public platform::Host {
public:
    // Milliseconds since the host was made.
    uint32_t Now() override;
    // The calendar time given at the start, on by the real clock.
    int64_t CalendarSeconds() override { return clock_start_ + Now() / 1000; }
    // Polls, and between polls blocks until the connection or an end signal
    // has something, or the deadline.
    std::optional<platform::InputEvent> Wait(std::optional<uint32_t> deadline) final;

protected:
    explicit LiveHost(int64_t clock_start) : clock_start_(clock_start) {}
    // Before blocking: the output sent, the connection's descriptor to wait
    // on (-1: none).
    virtual int FlushConnection() = 0;
    // The longest a block may last (none: no limit), for a host that must
    // try something again soon.
    virtual std::optional<int> RetryMs() { return std::nullopt; }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    int64_t clock_start_;
};

}  // namespace host
