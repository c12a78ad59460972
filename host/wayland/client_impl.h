// What the parts of the Wayland client share: the connection's globals, the
// outputs with the surfaces that cover them, the seats. Each concern's code
// lies in a file of its own (registry, outputs, input, surfaces, fullscreen,
// capture, protection); this header is theirs alone.
#pragma once

#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <vector>

#include "ext-session-lock-v1-client.h"
#include "host/wayland/client.h"
#include "host/wayland/key_repeat.h"
#include "host/wayland/shm_block.h"
#include "keyboard-shortcuts-inhibit-unstable-v1-client.h"
#include "wlr-input-inhibitor-unstable-v1-client.h"
#include "xdg-shell-client.h"
// The header names a parameter "namespace".
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client.h"
#undef namespace
#include "wlr-screencopy-unstable-v1-client.h"
#include "xdg-output-unstable-v1-client.h"

namespace host::wayland {

// A listener table with every handler the caller did not set left empty.
template <typename Listener, typename Fill>
Listener MakeListener(Fill fill) {
    Listener l{};
    fill(l);
    return l;
}

// A handler for an event that has nothing to tell us; libwayland wants one
// for every event that can come.
template <typename... Args>
void Ignore(void*, Args...) {}

// The object a listener's user data points at.
template <typename T>
T& Self(void* data) {
    return *static_cast<T*>(data);
}

struct Output {
    Client::Impl* owner = nullptr;
    uint32_t name = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    int gx = 0, gy = 0, mode_w = 0, mode_h = 0, scale = 1, transform = 0;  // wl_output's own account
    int lx = 0, ly = 0, lw = 0, lh = 0;                     // xdg-output's logical place
    bool have_logical = false, done = false;
    platform::Rect place;  // where it shows the screen, in screen pixels

    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    ext_session_lock_surface_v1* lock_surface = nullptr;
    xdg_surface* window = nullptr;  // a toplevel's: the settings' window, or a fullscreen cover
    xdg_toplevel* toplevel = nullptr;
    int asked_w = 0, asked_h = 0;   // the size a toplevel's configure asks
    std::vector<zwp_keyboard_shortcuts_inhibitor_v1*> shortcut_inhibitors;
    wl_buffer* buffer = nullptr;
    std::unique_ptr<ShmBlock> own;  // the black of an output beyond the screen
    int bw = 0, bh = 0;             // the buffer's size
    bool configured = false;
    wl_callback* frame = nullptr;
    std::vector<platform::Rect> pending;  // damage waiting for the frame to go out

    // The logical place in the compositor's space.
    platform::Rect Logical() const;
    void DropSurface();
    ~Output();
};

struct Seat {
    Client::Impl* owner = nullptr;
    uint32_t name = 0;
    wl_seat* seat = nullptr;
    uint32_t version = 1;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    xkb_compose_state* compose = nullptr;  // a dead key or compose sequence under way (none: no table)
    Output* under = nullptr;  // the output the pointer is over
    double px = 0, py = 0;    // the pointer there, surface-local
    uint32_t enter_serial = 0;
    bool new_keyboard = false;  // came while the saver shows: the keys held at its entry are new input
    bool wheel = false;         // a wheel turn in this pointer frame
    KeyRepeat repeat;

    void DropKeyboard();
    void DropPointer();
    ~Seat();
};

struct Client::Impl {
    Client* self = nullptr;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    uint32_t compositor_version = 1;
    wl_shm* shm = nullptr;
    zxdg_output_manager_v1* xdg_outputs = nullptr;
    zwlr_layer_shell_v1* layer_shell = nullptr;
    zwlr_screencopy_manager_v1* screencopy = nullptr;
    zwlr_input_inhibit_manager_v1* inhibit_manager = nullptr;
    ext_session_lock_manager_v1* lock_manager = nullptr;
    zwlr_input_inhibitor_v1* inhibitor = nullptr;
    ext_session_lock_v1* lock = nullptr;
    bool locked = false;
    zwp_keyboard_shortcuts_inhibit_manager_v1* shortcuts_inhibit = nullptr;
    bool inhibit_shortcuts = false;  // the covers ask for it
    xdg_wm_base* wm_base = nullptr;
    wl_cursor_theme* cursor_theme = nullptr;
    wl_surface* cursor_surface = nullptr;
    xkb_context* xkb = nullptr;
    xkb_compose_table* compose_table = nullptr;  // the locale's dead keys and compose sequences, if it has them
    std::vector<std::unique_ptr<Output>> outputs;
    std::unique_ptr<Output> window;  // the settings' window, when there is one
    std::vector<std::unique_ptr<Seat>> seats;

    int origin_x = 0, origin_y = 0, width = 0, height = 0;
    int stride = 0;  // pixels from one row of `screen` to the next
    std::unique_ptr<ShmBlock> screen;
    bool shown = false, cursor_visible = false, lost = false;
    // The outputs covered by fullscreen toplevels (no layer shell); the
    // keyboard left one of them and, unless it entered another in the same
    // dispatch, the platform hears of its deactivation.
    bool fullscreen = false, focus_left = false;

    ~Impl();

    void Push(const platform::InputEvent& ev) { self->events_.push_back(ev); }

    // registry.cpp
    void Global(uint32_t name, const char* iface, uint32_t version);
    void RemoveGlobal(uint32_t name);
    // Waits until `ready` holds or the compositor has been silent too long.
    template <typename Ready>
    bool DispatchUntil(Ready ready, int within_ms = 3000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(within_ms);
        while (!ready()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || lost) return false;
            self->Dispatch(static_cast<int>(left), -1);
        }
        return true;
    }

    // outputs.cpp
    void AddOutput(uint32_t name, uint32_t version);
    void WatchLogical(Output& o);
    void OutputDone(Output& o);

    // surfaces.cpp
    void MakeSurface(Output& o);
    void MakeWindow();
    void Configured(Output& o, int w, int h);
    void CloseAsked();
    void Commit(Output& o);
    void Damage(std::span<const platform::Rect> changed);

    // fullscreen.cpp
    void MakeFullscreen(Output& o);
    void InhibitShortcuts(Output& o, Seat& s);

    // input.cpp
    void AddSeat(uint32_t name, uint32_t version);
    void Capabilities(Seat& s, uint32_t caps);
    void Keymap(Seat& s, uint32_t format, int fd, uint32_t size);
    void Key(Seat& s, uint32_t key, bool down);
    // What a press types: its character in the layout, or the one a dead
    // key or compose sequence makes with it; 0 for none.
    std::string Typed(Seat& s, xkb_keycode_t code);
    // Held keys pressed again where their beat has come.
    void PressHeldKeys();
    void SetCursor(Seat& s);
    void Motion(Seat& s, double x, double y);
    void Button(Seat& s, uint32_t button, bool down);
    void Wheel(Seat& s);

    // protection.cpp
    // Keeps keys from other clients where the compositor can (decided before the surfaces are made).
    void Protect();
    // The session lock's surface for an output, when the session is locked.
    void MakeLockSurface(Output& o);
    // The lock refused or ended by the compositor: the overlay layer instead.
    void LockFinished();
    // Ends what Protect began (a lock dropped without unlocking keeps the session locked).
    void Unprotect();
};

}  // namespace host::wayland
