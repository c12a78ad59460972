// The browser host: the screen on the page's canvas (id "screen", one canvas
// pixel per screen pixel), input from the page's keyboard and mouse events,
// the page's clock. A wait gives the browser its turn at most once a frame:
// what falls due before the next frame is drawn without yielding, so a timer
// of 1 ms does not meet the browser's clamp of its timeouts.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include <emscripten/html5.h>

#include "contract/host.h"

namespace host {

class WebHost : public platform::Host {
public:
    // The canvas is sized to the screen's `width` x `height`.
    WebHost(int64_t clock_start, int width, int height);
    ~WebHost() override;
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    uint32_t Now() override;
    int64_t CalendarSeconds() override { return clock_start_ + Now() / 1000; }
    std::optional<platform::InputEvent> Wait(std::optional<uint32_t> deadline) override;
    std::optional<platform::InputEvent> Poll() override;
    void Present(const platform::Surface& screen, std::span<const platform::Rect> changed) override;
    void WarpCursor(int x, int y) override;
    void ShowCursor(bool visible) override;

    // Puts what changed since the last time on the canvas.
    void Show();
    // The canvas keeps the picture it has: the run's last frame.
    void Freeze() { frozen_ = true; }

private:
    // EM_BOOL: int in older Emscripten, bool in newer.
    static EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void* self);
    static EM_BOOL OnMouse(int type, const EmscriptenMouseEvent* e, void* self);
    static EM_BOOL OnFocus(int type, const EmscriptenFocusEvent* e, void* self);
    void Take(const platform::InputEvent& ev);
    double Elapsed() const;

    int64_t clock_start_;
    double start_ms_;
    double frame_end_ = 0;  // what falls due before it is drawn without yielding
    uint32_t now_ = 0;
    int width_, height_;
    int mouse_x_, mouse_y_;
    bool frozen_ = false;
    std::deque<platform::InputEvent> queue_;
    const platform::Surface* screen_ = nullptr;
    platform::Region pending_;
    std::vector<uint32_t> rgba_;  // one changed rectangle as the canvas takes it
};

}  // namespace host
