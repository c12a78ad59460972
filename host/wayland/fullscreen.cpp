// Where the compositor has no layer shell (GNOME's mutter): each output
// covered by a fullscreen toplevel of its own, the compositor's shortcuts
// inhibited while keys must stay the saver's. The keyboard leaving these
// windows is the platform's deactivation, as a window manager's focus
// change is on X11 (see input.cpp).
#include "host/wayland/client_impl.h"

namespace host::wayland {

void Client::Impl::MakeFullscreen(Output& o) {
    o.window = xdg_wm_base_get_xdg_surface(wm_base, o.surface);
    static const auto surface_listener = MakeListener<xdg_surface_listener>([](xdg_surface_listener& l) {
        l.configure = [](void* d, xdg_surface* s, uint32_t serial) {
            xdg_surface_ack_configure(s, serial);
            auto& o = Self<Output>(d);
            o.owner->Configured(o, o.asked_w, o.asked_h);
        };
    });
    xdg_surface_add_listener(o.window, &surface_listener, &o);
    o.toplevel = xdg_surface_get_toplevel(o.window);
    xdg_toplevel_set_title(o.toplevel, "Telvora: Lumo 5");
    xdg_toplevel_set_app_id(o.toplevel, "lumo5");
    static const auto toplevel_listener = MakeListener<xdg_toplevel_listener>([](xdg_toplevel_listener& l) {
        // The size comes here, the go-ahead with the surface's configure
        // (none yet: the output's own).
        l.configure = [](void* d, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
            auto& o = Self<Output>(d);
            o.asked_w = w, o.asked_h = h;
        };
        l.close = [](void* d, xdg_toplevel*) { Self<Output>(d).owner->CloseAsked(); };
    });
    xdg_toplevel_add_listener(o.toplevel, &toplevel_listener, &o);
    xdg_toplevel_set_fullscreen(o.toplevel, o.output);
    if (inhibit_shortcuts)
        for (auto& s : seats) InhibitShortcuts(o, *s);
}

void Client::Impl::InhibitShortcuts(Output& o, Seat& s) {
    if (!shortcuts_inhibit || !o.toplevel || !s.seat) return;
    auto* inhibitor = zwp_keyboard_shortcuts_inhibit_manager_v1_inhibit_shortcuts(shortcuts_inhibit, o.surface, s.seat);
    // Whether the compositor grants it is its affair (GNOME Shell asks the user).
    static const auto listener = MakeListener<zwp_keyboard_shortcuts_inhibitor_v1_listener>(
        [](zwp_keyboard_shortcuts_inhibitor_v1_listener& l) {
            l.active = Ignore;
            l.inactive = Ignore;
        });
    zwp_keyboard_shortcuts_inhibitor_v1_add_listener(inhibitor, &listener, &o);
    o.shortcut_inhibitors.push_back(inhibitor);
}

}  // namespace host::wayland
