// The connection: the globals the compositor offers, connecting for the
// saver or for a window, and waiting for what it sends.
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/wayland/client_impl.h"

namespace host::wayland {

using platform::InputEvent;
using platform::Rect;

// Releases by hand, because the members' own destructors would run after this body, when the
// display is already disconnected. The pointers are tested since a failed connection destroys an
// Impl that is only partly filled.
Client::Impl::~Impl() {
    // Unlocked before the lock's surfaces go, which the compositor would
    // otherwise replace with a plain colour for a moment.
    Unprotect();
    // Seats point at outputs through `under`, so they go before them.
    seats.clear();
    outputs.clear();
    window.reset();
    if (cursor_surface) wl_surface_destroy(cursor_surface);
    if (cursor_theme) wl_cursor_theme_destroy(cursor_theme);
    if (wm_base) xdg_wm_base_destroy(wm_base);
    // The outputs' and the window's buffers are cut from this pool, so it goes after them.
    screen.reset();
    if (shortcuts_inhibit) zwp_keyboard_shortcuts_inhibit_manager_v1_destroy(shortcuts_inhibit);
    if (lock_manager) ext_session_lock_manager_v1_destroy(lock_manager);
    if (inhibit_manager) zwlr_input_inhibit_manager_v1_destroy(inhibit_manager);
    if (screencopy) zwlr_screencopy_manager_v1_destroy(screencopy);
    if (layer_shell) zwlr_layer_shell_v1_destroy(layer_shell);
    if (xdg_outputs) zxdg_output_manager_v1_destroy(xdg_outputs);
    if (shm) wl_shm_destroy(shm);
    if (compositor) wl_compositor_destroy(compositor);
    if (registry) wl_registry_destroy(registry);
    if (compose_table) xkb_compose_table_unref(compose_table);
    if (xkb) xkb_context_unref(xkb);
    if (display) {
        wl_display_roundtrip(display);  // the unlock reaches the compositor
        wl_display_disconnect(display);
    }
}

// Runs for each global the registry announces and binds those it knows by interface name; others
// are ignored. A pointer left null means the compositor does not offer that global, which Open,
// Connect and ConnectWindow test for what they need.
void Client::Impl::Global(uint32_t name, const char* iface, uint32_t version) {
    // Binding above the offered version is a protocol error, so the lower of the two is taken:
    // with `most` at 4, an offer of 6 is bound at 4 and an offer of 3 at 3.
    auto bind = [&](const wl_interface* i, uint32_t most) { return wl_registry_bind(registry, name, i, std::min(version, most)); };
    const std::string_view n = iface;
    if (n == wl_compositor_interface.name) {
        // Kept because Commit may send wl_surface_damage_buffer only from version 4 on.
        compositor_version = std::min(version, 4u);
        compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (n == wl_shm_interface.name) {
        shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (n == wl_output_interface.name) {
        AddOutput(name, version);
    } else if (n == wl_seat_interface.name) {
        AddSeat(name, version);
    } else if (n == zxdg_output_manager_v1_interface.name) {
        xdg_outputs = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
        // Globals come in no fixed order, so outputs announced before this manager are caught up
        // here.
        for (auto& o : outputs)
            if (!o->xdg) WatchLogical(*o);
    } else if (n == xdg_wm_base_interface.name) {
        wm_base = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
        // Static because libwayland keeps the pointer, not a copy. A ping left unanswered lets the
        // compositor take the client for hung.
        static const auto listener = MakeListener<xdg_wm_base_listener>([](xdg_wm_base_listener& l) {
            l.ping = [](void*, xdg_wm_base* b, uint32_t serial) { xdg_wm_base_pong(b, serial); };
        });
        xdg_wm_base_add_listener(wm_base, &listener, this);
    } else if (n == zwlr_layer_shell_v1_interface.name) {
        // KWin offers version 3, sway 4: what the saver asks is in both.
        layer_shell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
    } else if (n == zwlr_screencopy_manager_v1_interface.name) {
        screencopy = static_cast<zwlr_screencopy_manager_v1*>(bind(&zwlr_screencopy_manager_v1_interface, 3));
    } else if (n == zwlr_input_inhibit_manager_v1_interface.name) {
        inhibit_manager = static_cast<zwlr_input_inhibit_manager_v1*>(bind(&zwlr_input_inhibit_manager_v1_interface, 1));
    } else if (n == ext_session_lock_manager_v1_interface.name) {
        lock_manager = static_cast<ext_session_lock_manager_v1*>(bind(&ext_session_lock_manager_v1_interface, 1));
    } else if (n == zwp_keyboard_shortcuts_inhibit_manager_v1_interface.name) {
        shortcuts_inhibit = static_cast<zwp_keyboard_shortcuts_inhibit_manager_v1*>(
            bind(&zwp_keyboard_shortcuts_inhibit_manager_v1_interface, 1));
    }
}

// `name` is the registry's number for the global, not its interface. A number that is neither an
// output's nor a seat's changes nothing.
void Client::Impl::RemoveGlobal(uint32_t name) {
    std::erase_if(outputs, [&](const std::unique_ptr<Output>& o) {
        if (o->name != name) return false;
        // Seats must let go of the output before erase_if destroys it.
        for (auto& s : seats)
            if (s->under == o.get()) s->under = nullptr;
        return true;
    });
    std::erase_if(seats, [&](const std::unique_ptr<Seat>& s) { return s->name == name; });
}

Client::Client() : impl_(std::make_unique<Impl>()) { impl_->self = this; }
Client::~Client() = default;

namespace {

// Connects and learns the globals, the outputs and the seats.
std::unique_ptr<Client> Open(std::unique_ptr<Client> c, Client::Impl& m, std::string& error) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    // Checked first because libwayland, given no name, would fall back to a default socket.
    if (!name || !*name) {
        error = "no Wayland display (WAYLAND_DISPLAY is not set)";
        // `c` was passed by value, so a null return destroys the Client, and `m` with it. Callers
        // must not touch `m` after that.
        return nullptr;
    }
    m.display = wl_display_connect(nullptr);
    if (!m.display) {
        error = std::string("cannot connect to the Wayland display ") + name;
        return nullptr;
    }
    m.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // The locale's compose table, as the environment names the locale
    // (libxkbcommon takes C for en_US.UTF-8); without one, dead keys type nothing.
    const char* locale = std::getenv("LC_ALL");
    // The usual precedence, an empty variable counting as unset: LC_ALL="" with LANG=de_DE.UTF-8
    // and no LC_CTYPE gives de_DE.UTF-8.
    if (!locale || !*locale) locale = std::getenv("LC_CTYPE");
    if (!locale || !*locale) locale = std::getenv("LANG");
    if (!locale || !*locale) locale = "C";
    if (m.xkb) m.compose_table = xkb_compose_table_new_from_locale(m.xkb, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
    m.registry = wl_display_get_registry(m.display);
    static const auto listener = MakeListener<wl_registry_listener>([](wl_registry_listener& l) {
        l.global = [](void* d, wl_registry*, uint32_t name, const char* iface, uint32_t version) {
            Self<Client::Impl>(d).Global(name, iface, version);
        };
        l.global_remove = [](void* d, wl_registry*, uint32_t name) { Self<Client::Impl>(d).RemoveGlobal(name); };
    });
    wl_registry_add_listener(m.registry, &listener, &m);
    // The globals, then what they tell of themselves, then xdg-output's part.
    for (int i = 0; i < 3; ++i) wl_display_roundtrip(m.display);
    // Only what both kinds of connection need is required here; the shells are left to the
    // callers, whose needs differ.
    if (!m.compositor || !m.shm) {
        error = "the Wayland compositor offers no shared-memory surfaces";
        return nullptr;
    }
    return c;
}

}  // namespace

// Makes one screen out of the bounds of all outputs and shares memory for it. No surface exists
// until Show, so the pixels can be filled first.
std::unique_ptr<Client> Client::Connect(std::string& error) {
    std::unique_ptr<Client> c(new Client());
    // The Impl stays at its address while `c` moves through Open and back, so this reference and
    // the listeners' pointer hold.
    Impl& m = *c->impl_;
    c = Open(std::move(c), m, error);
    if (!c) return nullptr;
    if (!m.layer_shell && !m.wm_base) {
        error = "the Wayland compositor offers neither a layer shell (wlr-layer-shell) nor windows (xdg-shell)";
        return nullptr;
    }
    // Makes MakeSurface use fullscreen windows instead of layer surfaces, unless the session lock
    // is held.
    m.fullscreen = !m.layer_shell;
    Rect all;
    bool any = false;
    for (auto& o : m.outputs) {
        Rect r = o->Logical();
        // An output without a size adds nothing to the bounds. `any` keeps the initial rectangle
        // out of them too, so a lone output at left 1920 gives 1920, not a union with the default.
        if (r.Empty()) continue;
        all = any ? Rect{std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                         std::max(all.bottom, r.bottom)}
                  : r;
        any = true;
    }
    if (!any) {
        error = "the Wayland compositor reports no output";
        return nullptr;
    }
    // The origin may be negative: outputs spanning -1280 to 0 and 0 to 1920 give origin_x -1280
    // and width 3200.
    m.origin_x = all.left, m.origin_y = all.top, m.width = all.Width(), m.height = all.Height();
    for (auto& o : m.outputs) {
        // The origin and size are known only now, so each output goes through OutputDone again
        // with `done` cleared.
        o->done = false;
        m.OutputDone(*o);
    }
    m.stride = platform::Surface::StrideFor(m.width);
    // The stride counts pixels of 4 bytes. Widening it first keeps the product out of int: stride
    // 3200 by 1080 rows is 13,824,000 bytes.
    m.screen = std::make_unique<ShmBlock>(m.shm, static_cast<size_t>(m.stride) * m.height * 4);
    if (!m.screen->Ok()) {
        error = "cannot share memory with the Wayland compositor";
        return nullptr;
    }
    if (m.fullscreen)
        std::fprintf(stderr, "lumo5: the Wayland compositor offers no layer shell (wlr-layer-shell); "
                             "the saver covers each output with a fullscreen window\n");
    return c;
}

// Here the caller sets the screen's size and the outputs do not matter. The window is an Output of
// its own, outside `outputs`, placed over the whole screen, so Configured and Commit treat it like
// the others.
std::unique_ptr<Client> Client::ConnectWindow(int width, int height, std::string& error) {
    std::unique_ptr<Client> c(new Client());
    Impl& m = *c->impl_;
    c = Open(std::move(c), m, error);
    if (!c) return nullptr;
    if (!m.wm_base) {
        error = "the Wayland compositor offers no windows (xdg-shell)";
        return nullptr;
    }
    m.width = width, m.height = height, m.stride = platform::Surface::StrideFor(width);
    m.cursor_visible = true;
    m.window = std::make_unique<Output>();
    m.window->owner = &m;
    m.window->place = {0, 0, width, height};
    m.screen = std::make_unique<ShmBlock>(m.shm, static_cast<size_t>(m.stride) * height * 4);
    if (!m.screen->Ok()) {
        error = "cannot share memory with the Wayland compositor";
        return nullptr;
    }
    return c;
}

int Client::Width() const { return impl_->width; }
int Client::Height() const { return impl_->height; }
// The compositor reads this same memory, so what is written here needs no copy, only Damage to
// announce it. Valid while the Client lives.
uint32_t* Client::Pixels() { return reinterpret_cast<uint32_t*>(impl_->screen->Data()); }
// In pixels, not bytes.
int Client::Stride() const { return impl_->stride; }

// For a caller that waits by itself: sends what is queued, so the compositor is not left waiting
// too, then gives the descriptor to poll, or -1 once the connection is lost.
int Client::FlushConnection() {
    if (impl_->lost) return -1;
    wl_display_flush(impl_->display);
    return wl_display_get_fd(impl_->display);
}

// Waits up to `timeout_ms` (0 not at all, negative without limit) and runs the listeners. The
// result speaks only of `other_fd`, which may be -1 for none; input and the loss of the connection
// arrive through events_.
bool Client::Dispatch(int timeout_ms, int other_fd) {
    Impl& m = *impl_;
    if (m.lost) return false;
    // Preparing to read fails while events are still queued, so those are dispatched first. Once
    // it succeeds, either a read or a cancel must follow.
    wl_display* d = m.display;
    while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
    wl_display_flush(d);
    pollfd fds[2] = {{wl_display_get_fd(d), POLLIN, 0}, {other_fd, POLLIN, 0}};
    int n = poll(fds, other_fd >= 0 ? 2 : 1, timeout_ms);
    // A hangup or error is read as well, so that libwayland records the failure tested below. A
    // timeout or an interrupted poll cancels the read.
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
        wl_display_read_events(d);
    else
        wl_display_cancel_read(d);
    // Reading only queues the events; the listeners run here.
    wl_display_dispatch_pending(d);
    m.PressHeldKeys();
    if (m.focus_left) {
        // Gone from all our windows, not from one to another: deactivated.
        m.focus_left = false;
        InputEvent ev;
        ev.kind = InputEvent::Kind::FocusLost;
        events_.push_back(ev);
    }
    // The error stays set in libwayland; `lost` makes the report and EndSession happen once, and
    // later calls return at the top.
    if (wl_display_get_error(d) && !m.lost) {
        m.lost = true;
        std::fprintf(stderr, "lumo5: the connection to the Wayland compositor was lost\n");
        InputEvent ev;
        ev.kind = InputEvent::Kind::EndSession;
        events_.push_back(ev);
    }
    return n > 0 && other_fd >= 0 && (fds[1].revents & POLLIN);
}

}  // namespace host::wayland
