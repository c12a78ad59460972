// The live host: one SDL2 window over the whole desktop, real keyboard and
// mouse, the real clock. SDL types stay inside the host/sdl sources.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "host/common/live_host.h"

union SDL_Event;  // SDL itself stays inside the host/sdl sources

namespace host {

class SdlHost : public LiveHost {
public:
    // Opens the display; nothing when there is none (with the reason).
    // A saver covers every monitor with one window the window manager does
    // not manage (kept on top and keeping the focus); the settings get a
    // window of their own that shows a desktop of `desk_w` x `desk_h`. Both
    // show the platform's pixels `scale` times as large (none: from the
    // desktop's Xft.dpi, else the monitors' density).
    static std::unique_ptr<SdlHost> OpenSaver(int64_t clock_start, std::optional<int> scale, std::string& error);
    static std::unique_ptr<SdlHost> OpenWindowed(int64_t clock_start, int desk_w, int desk_h, std::optional<int> scale,
                                                 std::string& error);
    ~SdlHost() override;

    // The platform's screen: all monitors, in platform pixels (physical
    // pixels / Scale()).
    int Width() const { return screen_.Width(); }
    int Height() const { return screen_.Height(); }
    int Scale() const { return scale_; }
    // What the desktop shows now, before any window of ours appears, in
    // platform pixels; it may draw in the saver window's pixels already.
    std::optional<platform::Surface> CaptureDesktop();
    // Keyboard and pointer go to the saver alone while it runs.
    void SetExclusive(bool exclusive) { exclusive_ = exclusive; }

    std::optional<platform::InputEvent> Poll() override;
    std::optional<std::pair<int, int>> CursorAtStart() override { return pointer_start_; }
    std::optional<platform::Framebuffer> LendScreen(int width, int height) override;
    void Present(const platform::Surface& screen, std::span<const platform::Rect> changed) override;
    void ScreenMade(platform::Surface* screen) override;
    void WarpCursor(int x, int y) override;
    void ShowCursor(bool visible) override;

    struct Impl;

private:
    explicit SdlHost(int64_t clock_start);
    int FlushConnection() override;
    std::optional<int> RetryMs() override;
    void Pump();
    void TakeEvent(const SDL_Event& e);
    void TakeKey(const SDL_Event& e);
    // Where the pointer is, in platform pixels, from an SDL event's window pixels.
    std::pair<int, int> PointerAt(int window_x, int window_y) const;
    void TakeMotion(std::pair<int, int> at);
    void PushMove(std::pair<int, int> at);
    void TakeWindowEvent(int event);
    void TakeXEvent(const void* xevent);
    void TakeXKey(const void* xevent);
    void KeepOnTop();
    void TryGrab();
    void WithholdFocusEvents();
    bool KeyboardWanted() const;
    void TakeFocusChanges();
    bool OpenWindow(bool hidden);
    bool DrawsInWindow(int width, int height) const;
    bool MakeImage();
    void ShowAgain();

    // SDL can keep a call waiting for long (for a window manager that does
    // not map the window, or on a stuck server): an end signal ends the
    // process this soon, whatever it is doing.
    static constexpr int kEndWithinMs = 6;
    static constexpr int kEventsPerPump = 64;
    // The grabs tried again this often while one is missing, and made again
    // this often while they are held; the saver ends when it has been
    // without the keyboard this long.
    static constexpr uint32_t kGrabRetryMs = 100;
    static constexpr uint32_t kGrabCheckMs = 500;
    static constexpr uint32_t kGrabGiveUpMs = 2000;
    // The window raised (and the focus taken) at most this often.
    static constexpr uint32_t kTopEveryMs = 250;

    std::unique_ptr<Impl> impl_;
    platform::Rect physical_;  // the window's place on the desktop, in physical pixels
    platform::Rect screen_;    // the platform's screen
    std::deque<platform::InputEvent> queue_;
    std::optional<std::pair<int, int>> pointer_start_;
    std::optional<std::pair<int, int>> warped_to_;
    std::optional<std::pair<int, int>> reported_;  // where the platform's cursor was last put
    bool exclusive_ = false;
    bool wayland_session_ = false;  // the X server is XWayland's
    bool keyboard_grabbed_ = false;
    bool pointer_grabbed_ = false;
    bool grab_reported_ = false;
    uint32_t next_grab_try_ = 0;
    std::optional<uint32_t> keyboard_missing_since_;
    bool focused_ = true;       // the saver's window has the focus (it takes it when shown)
    bool told_active_ = true;   // what the platform last heard
    bool top_wanted_ = false;  // raise the window when next_top_ comes
    uint32_t next_top_ = 0;
    bool cursor_visible_ = true;
    bool x_key_altgr_ = false;  // the X key event just seen is of AltGr (SDL names it right Alt)
    bool ended_ = false;
    bool more_events_ = false;  // the last Pump left events in SDL's queue
    bool shown_ = false;
    bool windowed_ = false;
    int scale_ = 1;
    bool surface_stale_ = false;
    bool exposed_ = false;
    bool lent_ = false;  // the platform draws in the window's pixels
};

}  // namespace host
