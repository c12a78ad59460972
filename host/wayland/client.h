// A Wayland connection as the saver needs it: every output covered by a
// surface of the overlay layer (or of a session lock), all of them showing
// windows into one block of shared memory that is the platform's screen,
// the desktop captured into that block before anything shows, and the
// seats' keyboards and pointers turned into the platform's input.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "contract/host.h"

namespace host::wayland {

class Client {
public:
    // Connects to $WAYLAND_DISPLAY and learns the outputs; nothing when
    // there is no compositor or it lacks what the saver needs (with the reason).
    static std::unique_ptr<Client> Connect(std::string& error);
    // Or for one ordinary window of `width` x `height` (an xdg toplevel),
    // the platform's whole screen.
    static std::unique_ptr<Client> ConnectWindow(int width, int height, std::string& error);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The outputs' logical places, put together: the platform's screen.
    int Width() const;
    int Height() const;
    // The screen's pixels, 0x00RRGGBB, rows Stride() pixels apart: the
    // memory the compositor shows from.
    uint32_t* Pixels();
    int Stride() const;

    // Copies what every output shows now into Pixels(); false when the
    // compositor cannot be asked for it (nothing was changed then).
    bool CaptureOutputs();

    // Keys reach no other client while the saver shows: decided before Show.
    void SetExclusive(bool exclusive) { exclusive_ = exclusive; }
    // Covers every output, now and those that come later (or maps the window).
    void Show();
    // Tells the compositor which parts of the screen changed.
    void Damage(std::span<const platform::Rect> changed);
    void SetCursorVisible(bool visible);

    // Handles what the compositor sent, first waiting up to `timeout_ms`
    // (-1: no limit) for it or for `other_fd` to become readable; true
    // when `other_fd` did.
    bool Dispatch(int timeout_ms, int other_fd);
    // Milliseconds until a held key repeats (none: no key is held); Dispatch presses it.
    std::optional<int> RepeatInMs() const;
    // Sends what is queued; the connection's descriptor to wait on (-1 once lost).
    int FlushConnection();
    // The input taken so far, and EndSession when the compositor is gone.
    std::deque<platform::InputEvent>& Events() { return events_; }

    struct Impl;

private:
    Client();
    std::unique_ptr<Impl> impl_;
    std::deque<platform::InputEvent> events_;
    bool exclusive_ = false;
};

}  // namespace host::wayland
