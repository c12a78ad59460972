// The live host: one SDL2 window over the whole desktop, real keyboard and
// mouse, the real clock. SDL types stay inside sdl_host.cpp.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "host/image/gif.h"
#include "platform/host/host.h"

union SDL_Event;  // SDL itself stays inside sdl_host.cpp

namespace host {

class SdlHost : public platform::Host {
public:
    // Opens the display; nothing when there is none (with the reason).
    // A saver covers every display; the settings get a window of their own
    // that shows a desktop of `desk_w` x `desk_h`, scaled by a whole number
    // on dense screens.
    static std::unique_ptr<SdlHost> OpenSaver(int64_t clock_start, std::string& error);
    static std::unique_ptr<SdlHost> OpenWindowed(int64_t clock_start, int desk_w, int desk_h, std::string& error);
    ~SdlHost() override;

    // The desktop, in the platform's screen coordinates: all displays.
    int Width() const { return screen_.Width(); }
    int Height() const { return screen_.Height(); }
    // What the desktop shows now, before any window of ours appears.
    std::optional<platform::Surface> CaptureDesktop() const;
    // Keyboard and pointer go to the saver alone while it runs.
    void SetExclusive(bool exclusive) { exclusive_ = exclusive; }
    void SetRecorder(GifRecorder* recorder) { recorder_ = recorder; }

    uint32_t Now() override;
    int64_t CalendarSeconds() override;
    std::optional<platform::InputEvent> Wait(std::optional<uint32_t> deadline, bool deadline_is_progress) override;
    std::optional<platform::InputEvent> Poll() override;
    std::optional<std::pair<int, int>> CursorAtStart() override { return pointer_start_; }
    void Present(platform::Surface& screen, std::span<const platform::Rect> changed) override;
    void WarpCursor(int x, int y) override;
    void ShowCursor(bool visible) override;

    struct Impl;

private:
    SdlHost();
    void Pump();
    void TakeEvent(const SDL_Event& e);
    void TakeMotion(int x, int y);
    void TakeWindowEvent(int event);
    void TryGrab();

    std::unique_ptr<Impl> impl_;
    platform::Rect screen_;
    std::deque<platform::InputEvent> queue_;
    std::optional<std::pair<int, int>> pointer_start_;
    std::optional<std::pair<int, int>> warped_to_;
    int64_t clock_start_ = 0;
    bool exclusive_ = false;
    bool grabbed_ = false;
    bool grab_reported_ = false;
    uint32_t next_grab_try_ = 0;
    bool cursor_visible_ = true;
    bool text_pending_ = false;
    bool ended_ = false;
    bool shown_ = false;
    bool windowed_ = false;
    int scale_ = 1;
    bool surface_stale_ = false;
    GifRecorder* recorder_ = nullptr;
};

}  // namespace host
