// Keys kept from other clients while the saver shows: the input inhibitor
// where the compositor has it (wlroots before 0.17), else a session lock
// (ext-session-lock: newer wlroots, KDE), whose surfaces then cover the
// outputs instead of the overlay layer's; over fullscreen windows, the
// compositor's shortcuts inhibited.
#include <cstdio>

#include "host/wayland/client_impl.h"

namespace host::wayland {

void Client::Impl::Protect() {
    if (inhibit_manager) {
        inhibitor = zwlr_input_inhibit_manager_v1_get_inhibitor(inhibit_manager);
    } else if (lock_manager) {
        lock = ext_session_lock_manager_v1_lock(lock_manager);
        static const auto listener = MakeListener<ext_session_lock_v1_listener>([](ext_session_lock_v1_listener& l) {
            l.locked = [](void* d, ext_session_lock_v1*) { Self<Impl>(d).locked = true; };
            l.finished = [](void* d, ext_session_lock_v1*) { Self<Impl>(d).LockFinished(); };
        });
        ext_session_lock_v1_add_listener(lock, &listener, this);
    } else if (fullscreen && shortcuts_inhibit) {
        // Over fullscreen windows the keys are the saver's while it has
        // the focus (losing it is the deactivation); only the compositor's
        // own shortcuts are left to keep.
        inhibit_shortcuts = true;
    } else {
        std::fprintf(stderr,
                     "lumo5: the Wayland compositor offers no way to keep keys from other programs "
                     "(input inhibitor or session lock); they may see what is typed\n");
    }
}

// The compositor refused the lock (another locker holds it) or ended it:
// the saver goes on over the overlay layer, unprotected.
void Client::Impl::LockFinished() {
    std::fprintf(stderr, locked ? "lumo5: the Wayland compositor ended the session lock; other programs may see what is typed\n"
                                : "lumo5: the Wayland compositor refused to lock the session (another locker holds it?); "
                                  "other programs may see what is typed\n");
    Unprotect();
    for (auto& o : outputs)
        if (o->lock_surface) {
            o->DropSurface();
            MakeSurface(*o);
        }
}

void Client::Impl::MakeLockSurface(Output& o) {
    o.lock_surface = ext_session_lock_v1_get_lock_surface(lock, o.surface, o.output);
    static const auto listener = MakeListener<ext_session_lock_surface_v1_listener>([](ext_session_lock_surface_v1_listener& l) {
        l.configure = [](void* d, ext_session_lock_surface_v1* s, uint32_t serial, uint32_t w, uint32_t h) {
            ext_session_lock_surface_v1_ack_configure(s, serial);
            auto& o = Self<Output>(d);
            o.owner->Configured(o, static_cast<int>(w), static_cast<int>(h));
        };
    });
    ext_session_lock_surface_v1_add_listener(o.lock_surface, &listener, &o);
}

void Client::Impl::Unprotect() {
    if (inhibitor) zwlr_input_inhibitor_v1_destroy(inhibitor);
    if (lock) {
        // A lock dropped without this would keep the session locked.
        if (locked)
            ext_session_lock_v1_unlock_and_destroy(lock);
        else
            ext_session_lock_v1_destroy(lock);
    }
    inhibitor = nullptr, lock = nullptr, locked = false;
}

}  // namespace host::wayland
