// A host that records what another shows: every change the platform
// presents goes to the animated GIF as well, at the wrapped host's time.
#pragma once

#include <string>

#include "contract/host.h"
#include "app/media/gif.h"

namespace app {

class RecordingHost : public platform::Host {
public:
    // Records into a new file at `path`, of a screen `width` x `height`.
    RecordingHost(platform::Host& shown, const std::string& path, int width, int height)
        : shown_(shown), recorder_(path, width, height) {}
    bool Ok() const { return recorder_.Ok(); }
    const std::string& Error() const { return recorder_.Error(); }

    uint32_t Now() override { return shown_.Now(); }
    int64_t CalendarSeconds() override { return shown_.CalendarSeconds(); }
    std::optional<platform::InputEvent> Wait(std::optional<uint32_t> deadline) override { return shown_.Wait(deadline); }
    std::optional<platform::InputEvent> Poll() override { return shown_.Poll(); }
    std::optional<platform::Framebuffer> LendScreen(int width, int height) override {
        return shown_.LendScreen(width, height);
    }
    void Present(const platform::Surface& screen, std::span<const platform::Rect> changed) override {
        recorder_.Frame(screen, changed, shown_.Now());
        shown_.Present(screen, changed);
    }
    std::optional<std::pair<int, int>> CursorAtStart() override { return shown_.CursorAtStart(); }
    void WarpCursor(int x, int y) override { shown_.WarpCursor(x, y); }
    void ShowCursor(bool visible) override { shown_.ShowCursor(visible); }
    void ScreenMade(platform::Surface* screen) override { shown_.ScreenMade(screen); }

    // Ends the recording: the last frame stays until now. False when the
    // file could not be written (the recorder says why).
    bool Finish() { return recorder_.Finish(shown_.Now()); }

private:
    platform::Host& shown_;
    app::GifRecorder recorder_;
};

}  // namespace app
