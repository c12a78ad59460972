// The headless host: a virtual clock that jumps to the next timer or
// scripted event, scripted input, snapshots and an optional recording.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "host/headless/script.h"
#include "host/image/gif.h"
#include "platform/host/host.h"

namespace host {

class HeadlessHost : public platform::Host {
public:
    HeadlessHost(std::vector<ScriptEvent> script, std::optional<uint32_t> limit_ms, int64_t clock_start,
                 GifRecorder* recorder);

    uint32_t Now() override { return now_; }
    int64_t CalendarSeconds() override { return clock_start_ + now_ / 1000; }
    std::optional<platform::InputEvent> Wait(std::optional<uint32_t> deadline, bool deadline_is_progress) override;
    std::optional<platform::InputEvent> Poll() override { return std::nullopt; }
    void Present(platform::Surface& screen, std::span<const platform::Rect> changed) override;
    void WarpCursor(int x, int y) override {
        cursor_x_ = x;
        cursor_y_ = y;
    }
    void ShowCursor(bool visible) override { cursor_visible_ = visible; }

    bool CursorVisible() const { return cursor_visible_; }
    // Snapshot files named by the script that could not be written.
    const std::vector<std::string>& Failures() const { return failures_; }

private:
    void TakeSnapshot(const std::string& file);

    std::deque<ScriptEvent> script_;
    std::deque<platform::InputEvent> ready_;
    std::optional<uint32_t> limit_;
    int64_t clock_start_;
    GifRecorder* recorder_;
    const platform::Surface* screen_ = nullptr;
    uint32_t now_ = 0;
    int cursor_x_ = 0, cursor_y_ = 0;
    bool cursor_visible_ = true;
    std::vector<std::string> failures_;
};

}  // namespace host
