// The surfaces that show the screen: one on the overlay layer per output
// (or a fullscreen toplevel, fullscreen.cpp; or the settings' window), each
// a window into the screen's shared memory, committed once a frame with the
// damage gathered since.
#include "contract/keyboard.h"
#include "host/wayland/client_impl.h"

namespace host::wayland {

using platform::InputEvent;
using platform::Rect;

void Client::Impl::MakeSurface(Output& o) {
    o.surface = wl_compositor_create_surface(compositor);
    if (lock) {
        MakeLockSurface(o);
    } else if (fullscreen) {
        MakeFullscreen(o);
    } else {
        o.layer = zwlr_layer_shell_v1_get_layer_surface(layer_shell, o.surface, o.output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                                                        "lumo5");
        zwlr_layer_surface_v1_set_anchor(o.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                      ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        zwlr_layer_surface_v1_set_exclusive_zone(o.layer, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(o.layer, 1);  // exclusive (1 in every version)
        static const auto listener = MakeListener<zwlr_layer_surface_v1_listener>([](zwlr_layer_surface_v1_listener& l) {
            l.configure = [](void* d, zwlr_layer_surface_v1* s, uint32_t serial, uint32_t w, uint32_t h) {
                zwlr_layer_surface_v1_ack_configure(s, serial);
                auto& o = Self<Output>(d);
                o.owner->Configured(o, static_cast<int>(w), static_cast<int>(h));
            };
            l.closed = [](void* d, zwlr_layer_surface_v1*) { Self<Output>(d).DropSurface(); };
        });
        zwlr_layer_surface_v1_add_listener(o.layer, &listener, &o);
    }
    // A layer surface or window is configured on its first commit; a lock
    // surface is configured at once and must not be committed before.
    if (!o.lock_surface) wl_surface_commit(o.surface);
}

// The settings' window: one toplevel of the screen's size, which the
// compositor scales with the output.
void Client::Impl::MakeWindow() {
    Output& o = *window;
    o.surface = wl_compositor_create_surface(compositor);
    o.window = xdg_wm_base_get_xdg_surface(wm_base, o.surface);
    static const auto surface_listener = MakeListener<xdg_surface_listener>([](xdg_surface_listener& l) {
        l.configure = [](void* d, xdg_surface* s, uint32_t serial) {
            xdg_surface_ack_configure(s, serial);
            auto& o = Self<Output>(d);
            o.owner->Configured(o, 0, 0);
        };
    });
    xdg_surface_add_listener(o.window, &surface_listener, &o);
    o.toplevel = xdg_surface_get_toplevel(o.window);
    xdg_toplevel_set_title(o.toplevel, "Telvora: Lumo 5");
    xdg_toplevel_set_app_id(o.toplevel, "lumo5");
    // One size: the platform's screen does not change.
    xdg_toplevel_set_min_size(o.toplevel, width, height);
    xdg_toplevel_set_max_size(o.toplevel, width, height);
    static const auto toplevel_listener = MakeListener<xdg_toplevel_listener>([](xdg_toplevel_listener& l) {
        l.configure = Ignore;
        l.close = [](void* d, xdg_toplevel*) { Self<Output>(d).owner->CloseAsked(); };
    });
    xdg_toplevel_add_listener(o.toplevel, &toplevel_listener, &o);
    wl_surface_commit(o.surface);
}

// The compositor's close: what Alt+F4 does.
void Client::Impl::CloseAsked() {
    for (const InputEvent& key : platform::CloseKeystrokes()) Push(key);
}

void Client::Impl::Configured(Output& o, int w, int h) {
    if (w <= 0 || h <= 0 || &o == window.get()) w = o.place.Width(), h = o.place.Height();
    o.configured = true;
    if (!o.buffer || w != o.bw || h != o.bh) {
        if (o.buffer) wl_buffer_destroy(o.buffer);
        o.buffer = nullptr;
        o.own.reset();
        o.bw = w, o.bh = h;
        const Rect part{o.place.left, o.place.top, o.place.left + w, o.place.top + h};
        if (Rect{0, 0, width, height}.Contains(part)) {
            // A window into the screen's own memory: nothing is copied.
            size_t offset = (static_cast<size_t>(part.top) * stride + part.left) * 4;
            o.buffer = screen->Buffer(offset, w, h, stride * 4, WL_SHM_FORMAT_XRGB8888);
        } else {
            o.own = std::make_unique<ShmBlock>(shm, static_cast<size_t>(w) * h * 4);
            if (o.own->Ok()) o.buffer = o.own->Buffer(0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
        }
    }
    o.pending.assign(1, Rect{0, 0, w, h});
    if (!o.frame) Commit(o);
}

void Client::Impl::Commit(Output& o) {
    if (!o.surface || !o.buffer || !o.configured) return;
    wl_surface_attach(o.surface, o.buffer, 0, 0);
    for (const Rect& r : o.pending) {
        if (compositor_version >= 4)
            wl_surface_damage_buffer(o.surface, r.left, r.top, r.Width(), r.Height());
        else
            wl_surface_damage(o.surface, r.left, r.top, r.Width(), r.Height());
    }
    o.pending.clear();
    // The next picture goes out when the compositor has shown this one.
    o.frame = wl_surface_frame(o.surface);
    static const auto listener = MakeListener<wl_callback_listener>([](wl_callback_listener& l) {
        l.done = [](void* d, wl_callback* cb, uint32_t) {
            auto& o = Self<Output>(d);
            wl_callback_destroy(cb);
            o.frame = nullptr;
            if (!o.pending.empty()) o.owner->Commit(o);
        };
    });
    wl_callback_add_listener(o.frame, &listener, &o);
    wl_surface_commit(o.surface);
}

void Client::Impl::Damage(std::span<const Rect> changed) {
    std::vector<Output*> views;
    for (auto& op : outputs) views.push_back(op.get());
    if (window) views.push_back(window.get());
    for (Output* view : views) {
        Output& o = *view;
        if (!o.surface || !o.buffer || o.own) continue;
        const Rect mine{o.place.left, o.place.top, o.place.left + o.bw, o.place.top + o.bh};
        for (const Rect& r : changed) {
            Rect part = r.Intersect(mine);
            if (!part.Empty()) o.pending.push_back(part.Offset(-mine.left, -mine.top));
        }
        if (o.pending.size() > 32) {
            // Many small parts: their bounds say as much for less.
            Rect all = o.pending.front();
            for (const Rect& r : o.pending)
                all = {std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                       std::max(all.bottom, r.bottom)};
            o.pending.assign(1, all);
        }
        if (!o.pending.empty() && !o.frame) Commit(o);
    }
}

void Client::Show() {
    Impl& m = *impl_;
    if (m.shown) return;
    if (m.window) {
        m.shown = true;
        m.MakeWindow();
        m.DispatchUntil([&] { return m.window->configured; });
        wl_display_flush(m.display);
        return;
    }
    if (exclusive_) m.Protect();
    m.shown = true;
    for (auto& o : m.outputs)
        if (o->done) m.MakeSurface(*o);
    // Shown when every output's surface has its first picture.
    m.DispatchUntil([&] {
        return std::all_of(m.outputs.begin(), m.outputs.end(), [](auto& o) { return !o->done || o->configured || !o->surface; });
    });
    wl_display_flush(m.display);
}

void Client::Damage(std::span<const Rect> changed) {
    impl_->Damage(changed);
    wl_display_flush(impl_->display);
}

}  // namespace host::wayland
