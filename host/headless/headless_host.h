// The headless host: a virtual clock that jumps to the next timer or
// scripted event, scripted input, and the snapshots the script asks for.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contract/host.h"
#include "host/headless/script.h"

namespace host {

class HeadlessHost : public platform::Host {
public:
    // Writes the screen to a file a script's snapshot names; false with the
    // reason when it cannot.
    using SnapshotWriter = std::function<bool(const std::string& file, const platform::Surface&, std::string& error)>;

    HeadlessHost(std::vector<ScriptEvent> script, std::optional<uint32_t> limit_ms, int64_t clock_start,
                 SnapshotWriter write_snapshot = {});

    uint32_t Now() override { return now_; }
    int64_t CalendarSeconds() override { return clock_start_ + now_ / 1000; }
    std::optional<platform::InputEvent> Wait(std::optional<uint32_t> deadline) override;
    std::optional<platform::InputEvent> Poll() override { return std::nullopt; }
    void Present(const platform::Surface& screen, std::span<const platform::Rect>) override { screen_ = &screen; }
    void WarpCursor(int x, int y) override {
        cursor_x_ = x;
        cursor_y_ = y;
    }
    void ShowCursor(bool) override {}

    // Snapshot files named by the script that could not be written.
    const std::vector<std::string>& Failures() const { return failures_; }

private:
    void TakeSnapshot(const std::string& file);

    std::deque<ScriptEvent> script_;
    std::deque<platform::InputEvent> ready_;
    std::optional<uint32_t> limit_;
    int64_t clock_start_;
    SnapshotWriter write_snapshot_;
    const platform::Surface* screen_ = nullptr;
    uint32_t now_ = 0;
    int cursor_x_ = 0, cursor_y_ = 0;
    std::vector<std::string> failures_;
    bool ended_ = false;
};

}  // namespace host
