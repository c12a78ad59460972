// The one interface between the platform and a host (headless or live).
// The platform owns the screen surface, the windows and the queue; a host
// owns the clock, real input devices and whatever shows the surface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "platform/host/surface.h"

namespace platform {

struct InputEvent {
    // FocusGained: the host's window got the activation back from another program.
    // EndSession: the system is shutting down (a signal to the process):
    // every window goes, as at the end of a session.
    enum class Kind { KeyDown, KeyUp, Char, MouseMove, ButtonDown, ButtonUp, FocusLost, FocusGained, EndSession };
    enum class Button { Left, Right, Middle };
    Kind kind = Kind::KeyDown;
    uint16_t vk = 0;      // KeyDown, KeyUp: the platform's virtual-key code
    uint8_t ch = 0;       // Char: a code page 1252 character with no key of its own
    int x = 0, y = 0;     // MouseMove: new screen position
    Button button = Button::Left;
};

class Host {
public:
    virtual ~Host() = default;

    // Milliseconds since the module started.
    virtual uint32_t Now() = 0;
    // Calendar time in whole seconds since 1970-01-01 00:00 UTC.
    virtual int64_t CalendarSeconds() = 0;

    // Blocks until input arrives or the clock reaches `deadline` (none: input
    // alone ends the wait). Returns the input, or nothing at the deadline.
    // A deadline that only the platform's own housekeeping needs (a caret's
    // blink) is not progress: a headless run with nothing else left stops.
    virtual std::optional<InputEvent> Wait(std::optional<uint32_t> deadline, bool deadline_is_progress) = 0;

    // Input that is already waiting, without blocking.
    virtual std::optional<InputEvent> Poll() = 0;

    // Shows the screen where it changed. A host may lend the screen the
    // memory it shows from (Surface::UseMemory), and then only tells what changed.
    virtual void Present(Surface& screen, std::span<const Rect> changed) = 0;

    // Where the pointer is when the system starts (none: the screen's centre).
    virtual std::optional<std::pair<int, int>> CursorAtStart() { return std::nullopt; }

    // The platform moved the cursor (SetCursorPos) or changed its visibility.
    virtual void WarpCursor(int x, int y) = 0;
    virtual void ShowCursor(bool visible) = 0;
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
