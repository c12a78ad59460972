// The host of the xscreensaver hack: the platform's screen drawn into an X
// window that someone else owns (xscreensaver's, xsecurelock's, or the
// virtual root), at that window's size. It takes no input: the program that
// handed over the window owns the keyboard, the mouse and the locking. It
// ends the session on SIGTERM, SIGINT or SIGHUP, and when the window's size
// changes (the caller then starts again at the new size).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/common/live_host.h"

namespace host {

class XWindowHost : public LiveHost {
public:
    // Which window to draw into.
    struct Target {
        enum class Kind { WindowId, Root, OwnWindow } kind = Kind::OwnWindow;
        unsigned long id = 0;  // Kind::WindowId
    };
    // Connects and looks at the window; nothing when it cannot (with the reason).
    static std::unique_ptr<XWindowHost> Open(const Target& target, int64_t clock_start, std::string& error);
    ~XWindowHost() override;

    int Width() const;
    int Height() const;
    // The desktop under the window: the screenshot xscreensaver left on the
    // window (_SCREENSAVER_SCREENSHOT), else what the root shows there (for
    // a window of our own, which this maps, what it covers).
    std::optional<platform::Surface> DesktopPicture() const;
    // True once when the session ended because the window's size changed.
    bool TakeResized();
    // A signal ended the session.
    bool Signalled() const;

    std::optional<platform::InputEvent> Poll() override;
    std::optional<platform::Framebuffer> LendScreen(int width, int height) override;
    void Present(const platform::Surface& screen, std::span<const platform::Rect> changed) override;
    void ScreenMade(platform::Surface* screen) override;
    void WarpCursor(int, int) override {}
    void ShowCursor(bool) override {}

    struct Impl;

private:
    explicit XWindowHost(int64_t clock_start);
    int FlushConnection() override;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host
