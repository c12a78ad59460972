// The one interface between the platform and a host (headless or live).
// The platform owns the screen surface, the windows and the queue; a host
// owns the clock, real input devices and whatever shows the surface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "contract/surface.h"

namespace platform {

struct InputEvent {
    // FocusGained: the host's window got the activation back from another program.
    // EndSession: the system is shutting down (a signal to the process):
    // every window goes, as at the end of a session.
    enum class Kind { KeyDown, KeyUp, Char, MouseMove, ButtonDown, ButtonUp, FocusLost, FocusGained, EndSession };
    enum class Button { Left, Right, Middle };
    Kind kind = Kind::KeyDown;
    uint16_t vk = 0;      // KeyDown, KeyUp: the platform's virtual-key code
    // KeyDown: the code page 1252 character the press types in the user's
    // layout (Shift, AltGr, Caps Lock, a dead key or compose before it
    // applied; 0: none, as for a dead key's own press); the host is the
    // keyboard driver. Char: a character that came with no key (a typing
    // tool's, an input method's).
    uint8_t ch = 0;
    int x = 0, y = 0;     // MouseMove: new screen position
    Button button = Button::Left;
};

// Memory a host lends the platform for the screen: the pixels it shows
// from, `stride` pixels from one row to the next (where the host makes that
// memory, as Surface::StrideFor lays rows out); what lies past the width
// stays the host's.
struct Framebuffer {
    uint32_t* pixels = nullptr;
    int stride = 0;
};

// What a host does for the platform. The platform calls it from one thread;
// none of the calls happens while the platform draws.
//   - The screen is lent once: when the platform makes it, LendScreen may
//     hand over the memory the host shows from (the platform then draws
//     there, starting with its picture), else the platform keeps its own.
//     The host takes it back, or lends another after a size change, with
//     Relend.
//   - Present only tells what changed since the last Present; the host
//     reads the pixels from its own memory or from `screen`.
//   - Wait blocks until input or a deadline; Poll takes what is there.
class Host {
public:
    virtual ~Host() = default;

    // Milliseconds since the module started.
    virtual uint32_t Now() = 0;
    // Calendar time in whole seconds since 1970-01-01 00:00 UTC.
    virtual int64_t CalendarSeconds() = 0;

    // Blocks until input arrives or the clock reaches `deadline` (none: input
    // alone ends the wait). Returns the input, or nothing at the deadline.
    virtual std::optional<InputEvent> Wait(std::optional<uint32_t> deadline) = 0;
    // Input that is already waiting, without blocking.
    virtual std::optional<InputEvent> Poll() = 0;

    // The screen is being made, `width` x `height`: the memory to draw it
    // in, or none for memory of the platform's own.
    virtual std::optional<Framebuffer> LendScreen(int /*width*/, int /*height*/) { return std::nullopt; }
    // The screen changed within `changed` (whole tiles) since the last
    // Present; at the first, a host shows all of it.
    virtual void Present(const Surface& screen, std::span<const Rect> changed) = 0;

    // Where the pointer is when the system starts (none: the screen's centre).
    virtual std::optional<std::pair<int, int>> CursorAtStart() { return std::nullopt; }
    // The platform moved the cursor (SetCursorPos) or changed its visibility.
    virtual void WarpCursor(int x, int y) = 0;
    virtual void ShowCursor(bool visible) = 0;

    // The platform's: the screen made on this host, until it goes (nullptr).
    // A host that wraps another hands it on.
    virtual void ScreenMade(Surface* screen) { screen_ = screen; }

protected:
    // Takes the lent memory back: the platform draws in `next` from now on
    // (none: memory of its own), with the picture carried over. The old
    // memory must still hold the picture. From Wait, Poll or Present only.
    void Relend(std::optional<Framebuffer> next) {
        if (!screen_) return;
        if (next)
            screen_->UseMemory(next->pixels, next->stride);
        else
            screen_->UseOwnMemory();
    }

private:
    Surface* screen_ = nullptr;
};

// Thrown by a host's Wait when the run must end from outside the module (a
// time limit, or no further progress possible); carries the exit status.
class RunStopped : public std::exception {
public:
    explicit RunStopped(int status) : status_(status) {}
    int Code() const { return status_; }
    const char* what() const noexcept override { return "run stopped"; }

private:
    int status_;
};

}  // namespace platform
