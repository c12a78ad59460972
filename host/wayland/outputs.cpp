// The outputs: their modes and logical places (xdg-output), put together
// into the platform's one screen; one that comes or moves while the saver
// shows is covered at once.
#include "host/wayland/client_impl.h"

namespace host::wayland {

using platform::Rect;

// The compositor's own logical rectangle wins once its size has come. Otherwise it is worked out:
// a 3840 by 2160 mode at scale 2, turned a quarter, gives 1080 by 1920. The odd transforms are the
// quarter turns, flipped or not.
Rect Output::Logical() const {
    if (have_logical) return {lx, ly, lx + lw, ly + lh};
    int s = std::max(1, scale);
    const bool sideways = transform & 1;  // turned a quarter: the mode's sides swap
    return {gx, gy, gx + (sideways ? mode_h : mode_w) / s, gy + (sideways ? mode_w : mode_h) / s};
}

// Takes down whatever covers the output and leaves it ready for MakeSurface(). Role objects go
// before the wl_surface they were made from, and the toplevel before its xdg_surface, as the
// protocols demand. Clearing the pointers makes a second call harmless.
void Output::DropSurface() {
    for (auto* i : shortcut_inhibitors) zwp_keyboard_shortcuts_inhibitor_v1_destroy(i);
    shortcut_inhibitors.clear();
    if (frame) wl_callback_destroy(frame);
    if (buffer) wl_buffer_destroy(buffer);
    if (layer) zwlr_layer_surface_v1_destroy(layer);
    if (lock_surface) ext_session_lock_surface_v1_destroy(lock_surface);
    if (toplevel) xdg_toplevel_destroy(toplevel);
    if (window) xdg_surface_destroy(window);
    if (surface) wl_surface_destroy(surface);
    frame = nullptr, buffer = nullptr, layer = nullptr, lock_surface = nullptr, surface = nullptr;
    toplevel = nullptr, window = nullptr;
    own.reset();
    configured = false;
    bw = bh = 0;
    pending.clear();
}

Output::~Output() {
    DropSurface();
    if (xdg) zxdg_output_v1_destroy(xdg);
    if (output) wl_output_release(output);
}

void Client::Impl::AddOutput(uint32_t name, uint32_t version) {
    auto o = std::make_unique<Output>();
    o->owner = this;
    o->name = name;
    // Capped at version 3, as the listener below handles no events newer than that.
    o->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 3u)));
    static const auto listener = MakeListener<wl_output_listener>([](wl_output_listener& l) {
        l.geometry = [](void* d, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
                        int32_t transform) {
            auto& o = Self<Output>(d);
            o.gx = x, o.gy = y, o.transform = transform;
        };
        l.mode = [](void* d, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
            auto& o = Self<Output>(d);
            // A compositor may list other modes as well; only the one in use counts.
            if (flags & WL_OUTPUT_MODE_CURRENT) o.mode_w = w, o.mode_h = h;
        };
        // The other events only store values; nothing acts on them until done says the set is
        // complete.
        l.done = [](void* d, wl_output*) { Self<Output>(d).owner->OutputDone(Self<Output>(d)); };
        l.scale = [](void* d, wl_output*, int32_t s) { Self<Output>(d).scale = s; };
    });
    wl_output_add_listener(o->output, &listener, o.get());
    if (xdg_outputs) WatchLogical(*o);
    outputs.push_back(std::move(o));
}

void Client::Impl::WatchLogical(Output& o) {
    o.xdg = zxdg_output_manager_v1_get_xdg_output(xdg_outputs, o.output);
    static const auto listener = MakeListener<zxdg_output_v1_listener>([](zxdg_output_v1_listener& l) {
        l.logical_position = [](void* d, zxdg_output_v1*, int32_t x, int32_t y) {
            auto& o = Self<Output>(d);
            o.lx = x, o.ly = y;
        };
        l.logical_size = [](void* d, zxdg_output_v1*, int32_t w, int32_t h) {
            auto& o = Self<Output>(d);
            o.lw = w, o.lh = h, o.have_logical = true;
        };
        l.done = Ignore;  // wl_output.done closes the set from version 3 on
        l.name = Ignore;
        l.description = Ignore;
    });
    zxdg_output_v1_add_listener(o.xdg, &listener, &o);
}

// Turns the collected values into the output's place on the platform's screen. While the rectangle
// is empty it returns before setting done, so a later complete set still counts as the first.
void Client::Impl::OutputDone(Output& o) {
    Rect logical = o.Logical();
    if (logical.Empty()) return;
    Rect was = o.place;
    // Places are relative to the origin: with origin_x at -1920, an output at logical x 0 is
    // placed at 1920.
    o.place = logical.Offset(-origin_x, -origin_y);
    bool first = !o.done;
    o.done = true;
    // One that came (or moved) while the saver shows is covered at once.
    if (shown && (first || !(was == o.place))) {
        // The old surface goes first, since MakeSurface() starts the cover anew. An unchanged
        // place keeps its surface.
        o.DropSurface();
        MakeSurface(o);
    }
}

}  // namespace host::wayland
