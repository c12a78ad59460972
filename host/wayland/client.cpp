/*
 * Speaks to a Wayland compositor for the platform: it learns the outputs and seats, keeps one
 * shared-memory screen spanning the outputs, or one window's content, and turns what the
 * compositor reports into queued input events. Connect or ConnectWindow comes first, then
 * CaptureOutputs if the desktop is wanted, then Show, and after that Damage for what was drawn and
 * Dispatch for what came in. Each surface shows its part of the screen memory directly, so drawing
 * needs no copy, and a frame callback holds back the next commit. The listeners run inside the
 * dispatch calls, on the caller's thread.
 */
#include "host/wayland/client.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ext-session-lock-v1-client.h"
#include "xdg-shell-client.h"
#include "contract/cp1252.h"
#include "contract/keyboard.h"
#include "wlr-input-inhibitor-unstable-v1-client.h"
// The header names a parameter "namespace".
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client.h"
#undef namespace
#include "wlr-screencopy-unstable-v1-client.h"
#include "xdg-output-unstable-v1-client.h"

namespace host::wayland {

using platform::InputEvent;
using platform::Rect;

namespace {

constexpr uint16_t kNoUsKey = 0xE5;  // a key whose character comes as text, not by translation
// The session lock instead of the input inhibitor: on sway 1.10 the saver's
// lock surfaces did not show in the live test yet, so it stays off until
// they do (a lock that shows nothing is worse than the notice on stderr).
constexpr bool kSessionLock = false;

// A listener table with every handler the caller did not set left empty.
template <typename Listener, typename Fill>
Listener MakeListener(Fill fill) {
    // Value-initialised, so a handler not set is null, and libwayland aborts when an event meets a
    // null handler. That is why the globals are bound at capped versions: a higher one could bring
    // events that no table here answers. The tables are static because libwayland keeps the
    // pointer to them.
    Listener l{};
    fill(l);
    return l;
}

// Shared memory the compositor can read: a file of its own, mapped here.
class ShmBlock {
public:
    // Each step that fails returns with pool_ still null, which is what Ok() reports, and the
    // destructor undoes just the steps that were done. At least 4 bytes are asked for, as mmap
    // refuses a length of 0. The file starts out as zeros.
    ShmBlock(wl_shm* shm, size_t size) : size_(std::max<size_t>(size, 4)) {
        fd_ = memfd_create("lumo5", MFD_CLOEXEC);
        if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(size_)) != 0) return;
        // MAP_SHARED is what lets the compositor see later writes; a private mapping would keep
        // them in this process.
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (p == MAP_FAILED) return;
        data_ = static_cast<uint8_t*>(p);
        pool_ = wl_shm_create_pool(shm, fd_, static_cast<int32_t>(size_));
    }
    ~ShmBlock() {
        if (pool_) wl_shm_pool_destroy(pool_);
        if (data_) munmap(data_, size_);
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the descriptor and unmap the memory a second time.
    ShmBlock(const ShmBlock&) = delete;
    ShmBlock& operator=(const ShmBlock&) = delete;
    bool Ok() const { return pool_ != nullptr; }
    uint8_t* Data() const { return data_; }
    // Offset and stride are in bytes, w and h in pixels. The caller owns the wl_buffer and
    // destroys it; Ok() must have held, since the pool is used unchecked.
    wl_buffer* Buffer(size_t offset, int w, int h, int stride, uint32_t format) const {
        return wl_shm_pool_create_buffer(pool_, static_cast<int32_t>(offset), w, h, stride, format);
    }

private:
    size_t size_;
    int fd_ = -1;
    uint8_t* data_ = nullptr;
    wl_shm_pool* pool_ = nullptr;
};

// The platform's virtual key for a key's unshifted symbol, as SDL's keycodes
// name it on X11.
uint16_t VkFromSym(xkb_keysym_t s) {
    // Both cases give the capital's code, which is how the virtual keys of letters are numbered: c
    // and C both become 'A' + 2, which is 'C'. Whether Shift is down travels as a key of its own.
    if (s >= XKB_KEY_a && s <= XKB_KEY_z) return static_cast<uint16_t>('A' + (s - XKB_KEY_a));
    if (s >= XKB_KEY_A && s <= XKB_KEY_Z) return static_cast<uint16_t>('A' + (s - XKB_KEY_A));
    if (s >= XKB_KEY_0 && s <= XKB_KEY_9) return static_cast<uint16_t>('0' + (s - XKB_KEY_0));
    if (s >= XKB_KEY_F1 && s <= XKB_KEY_F12) return static_cast<uint16_t>(VK_F1 + (s - XKB_KEY_F1));
    switch (s) {
        case XKB_KEY_Return:
        case XKB_KEY_KP_Enter: return VK_RETURN;
        case XKB_KEY_Escape: return VK_ESCAPE;
        case XKB_KEY_BackSpace: return VK_BACK;
        case XKB_KEY_Tab:
        case XKB_KEY_ISO_Left_Tab: return VK_TAB;
        case XKB_KEY_space: return VK_SPACE;
        case XKB_KEY_Delete: return VK_DELETE;
        case XKB_KEY_Left: return VK_LEFT;
        case XKB_KEY_Right: return VK_RIGHT;
        case XKB_KEY_Up: return VK_UP;
        case XKB_KEY_Down: return VK_DOWN;
        case XKB_KEY_Home: return VK_HOME;
        case XKB_KEY_End: return VK_END;
        case XKB_KEY_Prior: return 0x21;
        case XKB_KEY_Next: return 0x22;
        case XKB_KEY_Insert: return 0x2D;
        case XKB_KEY_Shift_L:
        case XKB_KEY_Shift_R: return VK_SHIFT;
        case XKB_KEY_Control_L:
        case XKB_KEY_Control_R: return VK_CONTROL;
        // Alt, Meta and AltGr are one key to the platform.
        case XKB_KEY_Alt_L:
        case XKB_KEY_Alt_R:
        case XKB_KEY_Meta_L:
        case XKB_KEY_Meta_R:
        case XKB_KEY_ISO_Level3_Shift: return VK_MENU;
        default: break;
    }
    // Punctuation goes by the US key that types it. A symbol that key gives only with Shift is
    // refused, because the user holds no Shift and the platform would translate the bare key to
    // another character; such a key becomes kNoUsKey and its text follows as a Char event.
    if (s > 0x20 && s < 0x7F) {
        auto stroke = platform::KeyForChar(static_cast<uint8_t>(s));
        if (stroke && !stroke->shift) return stroke->vk;
    }
    return kNoUsKey;
}

}  // namespace

struct Output {
    Client::Impl* owner = nullptr;
    uint32_t name = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    int gx = 0, gy = 0, mode_w = 0, mode_h = 0, scale = 1;  // wl_output's own account
    int lx = 0, ly = 0, lw = 0, lh = 0;                     // xdg-output's logical place
    // done is set by OutputDone once the output has a non-empty logical place; until then it is
    // neither captured nor covered. have_logical says that xdg-output's size has come and outranks
    // wl_output's account.
    bool have_logical = false, done = false;
    Rect place;  // where it shows the screen, in screen pixels

    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    ext_session_lock_surface_v1* lock_surface = nullptr;
    xdg_surface* window = nullptr;  // the settings' window instead of an output's cover
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffer = nullptr;
    std::unique_ptr<ShmBlock> own;  // the black of an output beyond the screen
    int bw = 0, bh = 0;             // the buffer's size
    bool configured = false;
    wl_callback* frame = nullptr;
    std::vector<Rect> pending;  // damage waiting for the frame to go out

    // The logical place in the compositor's space.
    Rect Logical() const {
        // Without xdg-output the place is worked out from the mode: 3840 by 2160 at scale 2 takes
        // up 1920 by 1080. The scale is held to at least 1 so that the division stands.
        if (have_logical) return {lx, ly, lx + lw, ly + lh};
        int s = std::max(1, scale);
        return {gx, gy, gx + mode_w / s, gy + mode_h / s};
    }
    // Takes the output back to the state before MakeSurface. Role objects go before the wl_surface
    // they belong to, and the toplevel before its xdg_surface, as the protocols demand. Destroying
    // the frame callback keeps a late done from reaching this output. All is nulled, so a second
    // call, as from the destructor, does nothing.
    void DropSurface() {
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
    ~Output() {
        DropSurface();
        if (xdg) zxdg_output_v1_destroy(xdg);
        if (output) wl_output_release(output);
    }
};

struct Seat {
    Client::Impl* owner = nullptr;
    uint32_t name = 0;
    wl_seat* seat = nullptr;
    // The version bound, not the one offered: from 5 on the pointer's events are grouped by frame
    // events, and the axis handler has to know whether one will come.
    uint32_t version = 1;
    wl_keyboard* keyboard = nullptr;
    wl_pointer* pointer = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    // Borrowed from Impl's outputs or window. RemoveGlobal clears it before an output goes, else
    // the next motion would read a freed place.
    Output* under = nullptr;  // the output the pointer is over
    double px = 0, py = 0;    // the pointer there, surface-local
    uint32_t enter_serial = 0;
    bool new_keyboard = false;  // came while the saver shows: the keys held at its entry are new input
    bool wheel = false;  // a wheel turn in this pointer frame

    // State and keymap leave with the keyboard; Key drops events while there is no state, until
    // the next keyboard's keymap arrives.
    void DropKeyboard() {
        if (keyboard) wl_keyboard_release(keyboard);
        if (state) xkb_state_unref(state);
        if (keymap) xkb_keymap_unref(keymap);
        keyboard = nullptr, state = nullptr, keymap = nullptr;
    }
    void DropPointer() {
        if (pointer) wl_pointer_release(pointer);
        pointer = nullptr, under = nullptr;
    }
    ~Seat() {
        DropKeyboard();
        DropPointer();
        if (seat) wl_seat_release(seat);
    }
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
    xdg_wm_base* wm_base = nullptr;
    wl_cursor_theme* cursor_theme = nullptr;
    wl_surface* cursor_surface = nullptr;
    xkb_context* xkb = nullptr;
    // Held by pointer because the listeners keep the address of each Output as their user data,
    // and the vector moves its elements when it grows.
    std::vector<std::unique_ptr<Output>> outputs;
    std::unique_ptr<Output> window;  // the settings' window, when there is one
    std::vector<std::unique_ptr<Seat>> seats;

    // The top left of the outputs' bounds in the compositor's space, and the screen's size. With
    // outputs at -1920 to 0 and 0 to 2560 across, origin_x is -1920 and width 4480, and their
    // places in the screen start at 0 and 1920. Set once while connecting; an output that comes
    // later does not enlarge the screen.
    int origin_x = 0, origin_y = 0, width = 0, height = 0;
    std::unique_ptr<ShmBlock> screen;
    // shown also changes how newcomers are treated: an output is covered at once, and the keys
    // held on a new keyboard count as input. lost is set once and never cleared.
    bool shown = false, cursor_visible = false, lost = false;

    // What was made from a global goes before the global, and every proxy before the connection,
    // since a proxy still refers to its display. The null checks let this run after a connection
    // that failed halfway.
    ~Impl() {
        seats.clear();
        outputs.clear();
        window.reset();
        if (cursor_surface) wl_surface_destroy(cursor_surface);
        if (cursor_theme) wl_cursor_theme_destroy(cursor_theme);
        if (wm_base) xdg_wm_base_destroy(wm_base);
        screen.reset();
        if (inhibitor) zwlr_input_inhibitor_v1_destroy(inhibitor);
        if (lock) {
            // A lock dropped without this would keep the session locked.
            if (locked) ext_session_lock_v1_unlock_and_destroy(lock);
            else ext_session_lock_v1_destroy(lock);
        }
        if (lock_manager) ext_session_lock_manager_v1_destroy(lock_manager);
        if (inhibit_manager) zwlr_input_inhibit_manager_v1_destroy(inhibit_manager);
        if (screencopy) zwlr_screencopy_manager_v1_destroy(screencopy);
        if (layer_shell) zwlr_layer_shell_v1_destroy(layer_shell);
        if (xdg_outputs) zxdg_output_manager_v1_destroy(xdg_outputs);
        if (shm) wl_shm_destroy(shm);
        if (compositor) wl_compositor_destroy(compositor);
        if (registry) wl_registry_destroy(registry);
        if (xkb) xkb_context_unref(xkb);
        if (display) {
            wl_display_roundtrip(display);  // the unlock reaches the compositor
            wl_display_disconnect(display);
        }
    }

    void Push(const InputEvent& ev) { self->events_.push_back(ev); }

    // --- outputs ---

    void AddOutput(uint32_t name, uint32_t version) {
        auto o = std::make_unique<Output>();
        o->owner = this;
        o->name = name;
        // Bound at 3 at most: the four handlers below cover the events of that version, and from 3
        // on wl_output_release exists.
        o->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 3u)));
        static const auto listener = MakeListener<wl_output_listener>([](wl_output_listener& l) {
            l.geometry = [](void* d, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
                            const char*, int32_t) {
                auto* o = static_cast<Output*>(d);
                o->gx = x, o->gy = y;
            };
            l.mode = [](void* d, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
                auto* o = static_cast<Output*>(d);
                if (flags & WL_OUTPUT_MODE_CURRENT) o->mode_w = w, o->mode_h = h;
            };
            l.done = [](void* d, wl_output*) { static_cast<Output*>(d)->owner->OutputDone(*static_cast<Output*>(d)); };
            l.scale = [](void* d, wl_output*, int32_t s) { static_cast<Output*>(d)->scale = s; };
        });
        wl_output_add_listener(o->output, &listener, o.get());
        // The globals come in no fixed order. If the xdg-output manager is not known yet, Global
        // makes up for it when the manager arrives.
        if (xdg_outputs) WatchLogical(*o);
        outputs.push_back(std::move(o));
    }

    void WatchLogical(Output& o) {
        o.xdg = zxdg_output_manager_v1_get_xdg_output(xdg_outputs, o.output);
        static const auto listener = MakeListener<zxdg_output_v1_listener>([](zxdg_output_v1_listener& l) {
            l.logical_position = [](void* d, zxdg_output_v1*, int32_t x, int32_t y) {
                auto* o = static_cast<Output*>(d);
                o->lx = x, o->ly = y;
            };
            l.logical_size = [](void* d, zxdg_output_v1*, int32_t w, int32_t h) {
                auto* o = static_cast<Output*>(d);
                o->lw = w, o->lh = h, o->have_logical = true;
            };
            l.done = [](void*, zxdg_output_v1*) {};  // wl_output.done closes the set from version 3 on
            l.name = [](void*, zxdg_output_v1*, const char*) {};
            l.description = [](void*, zxdg_output_v1*, const char*) {};
        });
        zxdg_output_v1_add_listener(o.xdg, &listener, &o);
    }

    // Runs at the end of each set of output events, so that place is never worked out from half of
    // them. An empty logical area is ignored and done stays as it was. While connecting, the
    // origin is still 0; Connect calls this again once it knows the real one.
    void OutputDone(Output& o) {
        Rect logical = o.Logical();
        if (logical.Empty()) return;
        Rect was = o.place;
        o.place = logical.Offset(-origin_x, -origin_y);
        bool first = !o.done;
        o.done = true;
        // One that came (or moved) while the saver shows is covered at once.
        if (shown && (first || !(was == o.place))) {
            o.DropSurface();
            MakeSurface(o);
        }
    }

    // The compositor gives just the number of what went, which may be an output, a seat or a
    // global that is not tracked, so both lists are searched and a number in neither changes
    // nothing.
    void RemoveGlobal(uint32_t name) {
        std::erase_if(outputs, [&](const std::unique_ptr<Output>& o) {
            if (o->name != name) return false;
            for (auto& s : seats)
                if (s->under == o.get()) s->under = nullptr;
            return true;
        });
        std::erase_if(seats, [&](const std::unique_ptr<Seat>& s) { return s->name == name; });
    }

    // --- surfaces ---

    void MakeSurface(Output& o) {
        o.surface = wl_compositor_create_surface(compositor);
        // The role follows from whether a lock was asked for, so Show has to settle that before
        // the first surface is made. Either way the size comes by configure and ends in
        // Configured.
        if (lock) {
            o.lock_surface = ext_session_lock_v1_get_lock_surface(lock, o.surface, o.output);
            static const auto listener =
                MakeListener<ext_session_lock_surface_v1_listener>([](ext_session_lock_surface_v1_listener& l) {
                    l.configure = [](void* d, ext_session_lock_surface_v1* s, uint32_t serial, uint32_t w, uint32_t h) {
                        ext_session_lock_surface_v1_ack_configure(s, serial);
                        auto* o = static_cast<Output*>(d);
                        o->owner->Configured(*o, static_cast<int>(w), static_cast<int>(h));
                    };
                });
            ext_session_lock_surface_v1_add_listener(o.lock_surface, &listener, &o);
        } else {
            o.layer = zwlr_layer_shell_v1_get_layer_surface(layer_shell, o.surface, o.output,
                                                            ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "lumo5");
            // Tied to all four edges and with no size of its own, the surface is given the
            // output's whole size in configure.
            zwlr_layer_surface_v1_set_anchor(o.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                          ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                          ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
            // -1 asks to lie over the room that panels keep for themselves; with 0 the surface
            // would be moved clear of them.
            zwlr_layer_surface_v1_set_exclusive_zone(o.layer, -1);
            zwlr_layer_surface_v1_set_keyboard_interactivity(o.layer, 1);  // exclusive (1 in every version)
            static const auto listener = MakeListener<zwlr_layer_surface_v1_listener>([](zwlr_layer_surface_v1_listener& l) {
                l.configure = [](void* d, zwlr_layer_surface_v1* s, uint32_t serial, uint32_t w, uint32_t h) {
                    zwlr_layer_surface_v1_ack_configure(s, serial);
                    auto* o = static_cast<Output*>(d);
                    o->owner->Configured(*o, static_cast<int>(w), static_cast<int>(h));
                };
                l.closed = [](void* d, zwlr_layer_surface_v1*) { static_cast<Output*>(d)->DropSurface(); };
            });
            zwlr_layer_surface_v1_add_listener(o.layer, &listener, &o);
        }
        wl_surface_commit(o.surface);
    }

    // The settings' window: one toplevel of the screen's size, which the
    // compositor scales with the output.
    void MakeWindow() {
        Output& o = *window;
        o.surface = wl_compositor_create_surface(compositor);
        o.window = xdg_wm_base_get_xdg_surface(wm_base, o.surface);
        static const auto surface_listener = MakeListener<xdg_surface_listener>([](xdg_surface_listener& l) {
            l.configure = [](void* d, xdg_surface* s, uint32_t serial) {
                xdg_surface_ack_configure(s, serial);
                auto* o = static_cast<Output*>(d);
                // The size is left at 0, which makes Configured take the window's place, whatever
                // the compositor suggested.
                o->owner->Configured(*o, 0, 0);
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
            l.configure = [](void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {};
            l.close = [](void* d, xdg_toplevel*) {
                // The compositor's close: what Alt+F4 does.
                auto* o = static_cast<Output*>(d);
                InputEvent ev;
                // Alt goes down first and comes up last, so that F4 is seen with Alt held and no
                // key is left down afterwards.
                for (auto [kind, vk] : {std::pair{InputEvent::Kind::KeyDown, uint16_t(VK_MENU)},
                                        std::pair{InputEvent::Kind::KeyDown, uint16_t(VK_F4)},
                                        std::pair{InputEvent::Kind::KeyUp, uint16_t(VK_F4)},
                                        std::pair{InputEvent::Kind::KeyUp, uint16_t(VK_MENU)}}) {
                    ev.kind = kind;
                    ev.vk = vk;
                    o->owner->Push(ev);
                }
            };
        });
        xdg_toplevel_add_listener(o.toplevel, &toplevel_listener, &o);
        // A commit without a buffer: it asks for the first configure, and xdg-shell allows no
        // buffer before that has been acknowledged. Commit keeps to this by waiting for
        // configured.
        wl_surface_commit(o.surface);
    }

    // The pointer over our surfaces: the theme's arrow, or none.
    void SetCursor(Seat& s) {
        if (!s.pointer) return;
        wl_cursor* arrow = nullptr;
        // The theme is loaded when an arrow is first wanted and then kept. Themes differ in the
        // arrow's name, so a second one is tried before giving up.
        if (cursor_visible) {
            if (!cursor_theme) cursor_theme = wl_cursor_theme_load(nullptr, 24, shm);
            if (cursor_theme) arrow = wl_cursor_theme_get_cursor(cursor_theme, "left_ptr");
            if (cursor_theme && !arrow) arrow = wl_cursor_theme_get_cursor(cursor_theme, "default");
        }
        if (!arrow || arrow->image_count == 0) {
            // A null surface hides the pointer. A theme that could not be loaded ends here too, so
            // the pointer is then hidden even while cursor_visible is set.
            wl_pointer_set_cursor(s.pointer, s.enter_serial, nullptr, 0, 0);
            return;
        }
        wl_cursor_image* image = arrow->images[0];
        // One surface serves all seats. The image belongs to the theme, so its buffer is not
        // destroyed here.
        if (!cursor_surface) cursor_surface = wl_compositor_create_surface(compositor);
        wl_surface_attach(cursor_surface, wl_cursor_image_get_buffer(image), 0, 0);
        wl_surface_damage(cursor_surface, 0, 0, static_cast<int32_t>(image->width), static_cast<int32_t>(image->height));
        wl_surface_commit(cursor_surface);
        wl_pointer_set_cursor(s.pointer, s.enter_serial, cursor_surface, static_cast<int32_t>(image->hotspot_x),
                              static_cast<int32_t>(image->hotspot_y));
    }

    // Answers each configure, the first and any later one. The buffer is made anew just when the
    // size changed or there is none, so a failed attempt is tried again at the next configure. The
    // whole surface is then marked as changed, and goes out at once unless a frame is still under
    // way, whose callback will send it.
    void Configured(Output& o, int w, int h) {
        if (w <= 0 || h <= 0 || o.window) w = o.place.Width(), h = o.place.Height();
        o.configured = true;
        if (!o.buffer || w != o.bw || h != o.bh) {
            if (o.buffer) wl_buffer_destroy(o.buffer);
            o.buffer = nullptr;
            o.own.reset();
            o.bw = w, o.bh = h;
            // The output's place with the size the compositor gave. On a screen 3840 by 1080 the
            // right one of two outputs has its place at 1920, 0, and its buffer starts (0 * 3840 +
            // 1920) * 4 = 7680 bytes in, with the whole screen's row step of 15360 bytes.
            const Rect part{o.place.left, o.place.top, o.place.left + w, o.place.top + h};
            if (Rect{0, 0, width, height}.Contains(part)) {
                // A window into the screen's own memory: nothing is copied.
                size_t offset = (static_cast<size_t>(part.top) * width + part.left) * 4;
                o.buffer = screen->Buffer(offset, w, h, width * 4, WL_SHM_FORMAT_XRGB8888);
            } else {
                // An output that reaches past the screen, as one plugged in later may, gets memory
                // of its own. It is never drawn into, so the zeros of the new file show as black.
                // If that fails, buffer stays null and Commit leaves the surface alone.
                o.own = std::make_unique<ShmBlock>(shm, static_cast<size_t>(w) * h * 4);
                if (o.own->Ok()) o.buffer = o.own->Buffer(0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
            }
        }
        // Replaces the damage gathered so far, which the whole surface includes and which may have
        // been measured on the old size.
        o.pending.assign(1, Rect{0, 0, w, h});
        if (!o.frame) Commit(o);
    }

    // Sends one picture: the buffer, the pending damage and a request for the frame callback, made
    // current together by the final commit. The callback has to be asked for before that commit to
    // belong to it. Callers check that frame is null first, since a second callback would
    // overwrite the pointer to the first.
    void Commit(Output& o) {
        if (!o.surface || !o.buffer || !o.configured) return;
        // Attached again although it is mostly the same buffer: this hands the memory back to the
        // compositor to be read anew.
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
            // frame is cleared before Commit sets it again. With nothing pending no new callback
            // is asked for, so an unchanging picture causes no traffic, and the next Damage
            // commits directly.
            l.done = [](void* d, wl_callback* cb, uint32_t) {
                auto* o = static_cast<Output*>(d);
                wl_callback_destroy(cb);
                o->frame = nullptr;
                if (!o->pending.empty()) o->owner->Commit(*o);
            };
        });
        wl_callback_add_listener(o.frame, &listener, &o);
        wl_surface_commit(o.surface);
    }

    // Gives every view its share of the changes and commits where no frame is under way; elsewhere
    // the parts wait in pending for the callback. Views without a buffer need nothing, as their
    // first configure marks everything, and those with black of their own show nothing of the
    // screen.
    void Damage(std::span<const Rect> changed) {
        std::vector<Output*> views;
        for (auto& op : outputs) views.push_back(op.get());
        if (window) views.push_back(window.get());
        for (Output* view : views) {
            Output& o = *view;
            if (!o.surface || !o.buffer || o.own) continue;
            const Rect mine{o.place.left, o.place.top, o.place.left + o.bw, o.place.top + o.bh};
            // Cut to the view and moved to its own coordinates. A change from 1900 to 1940 across,
            // on two views 1920 wide, becomes 1900 to 1920 on the left one and 0 to 20 on the
            // right one.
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

    // --- seats ---

    void AddSeat(uint32_t name, uint32_t version) {
        auto s = std::make_unique<Seat>();
        s->owner = this;
        s->name = name;
        s->version = std::min(version, 5u);
        s->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, s->version));
        static const auto listener = MakeListener<wl_seat_listener>([](wl_seat_listener& l) {
            l.capabilities = [](void* d, wl_seat*, uint32_t caps) { static_cast<Seat*>(d)->owner->Capabilities(*static_cast<Seat*>(d), caps); };
            l.name = [](void*, wl_seat*, const char*) {};
        });
        wl_seat_add_listener(s->seat, &listener, s.get());
        seats.push_back(std::move(s));
    }

    // The event names the full set each time, so it is compared with what the seat has: a device
    // that is new in it is fetched, one no longer in it is dropped, and a repeated set changes
    // nothing. A keyboard unplugged and put back is therefore a new wl_keyboard.
    void Capabilities(Seat& s, uint32_t caps) {
        if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !s.keyboard) {
            s.keyboard = wl_seat_get_keyboard(s.seat);
            s.new_keyboard = shown;
            wl_keyboard_add_listener(s.keyboard, &KeyboardListener(), &s);
        } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && s.keyboard) {
            s.DropKeyboard();
        }
        if ((caps & WL_SEAT_CAPABILITY_POINTER) && !s.pointer) {
            s.pointer = wl_seat_get_pointer(s.seat);
            wl_pointer_add_listener(s.pointer, &PointerListener(), &s);
        } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && s.pointer) {
            s.DropPointer();
        }
    }

    // One table for all keyboards; the user data tells the handlers which seat is meant.
    static const wl_keyboard_listener& KeyboardListener() {
        static const auto listener = MakeListener<wl_keyboard_listener>([](wl_keyboard_listener& l) {
            l.keymap = [](void* d, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
                static_cast<Seat*>(d)->owner->Keymap(*static_cast<Seat*>(d), format, fd, size);
            };
            l.enter = [](void* d, wl_keyboard*, uint32_t, wl_surface*, wl_array* keys) {
                auto* s = static_cast<Seat*>(d);
                if (s->owner->window) {
                    InputEvent ev;
                    ev.kind = InputEvent::Kind::FocusGained;
                    s->owner->Push(ev);
                }
                // A keyboard that appears while the saver shows was plugged
                // in (or a virtual one made) to type: its first key counts.
                if (!s->new_keyboard) return;
                s->new_keyboard = false;
                const uint32_t* k = static_cast<const uint32_t*>(keys->data);
                // The compositor lists the keys already down and sends no press for them, so they
                // are played as presses here. For a keyboard that was there before, they are left
                // out: such a key was pressed for another program.
                for (size_t i = 0; i < keys->size / sizeof *k; ++i) s->owner->Key(*s, k[i], true);
            };
            l.leave = [](void* d, wl_keyboard*, uint32_t, wl_surface*) {
                // Another window took the activation.
                auto* s = static_cast<Seat*>(d);
                if (!s->owner->window) return;
                InputEvent ev;
                ev.kind = InputEvent::Kind::FocusLost;
                s->owner->Push(ev);
            };
            l.key = [](void* d, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
                static_cast<Seat*>(d)->owner->Key(*static_cast<Seat*>(d), key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
            };
            l.modifiers = [](void* d, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                             uint32_t group) {
                auto* s = static_cast<Seat*>(d);
                // The layout group goes in as the locked layout, which is where Key looks when it
                // asks the state for a key's layout. Without it a switch of layout would go
                // unnoticed.
                if (s->state) xkb_state_update_mask(s->state, depressed, latched, locked, 0, 0, group);
            };
            l.repeat_info = [](void*, wl_keyboard*, int32_t, int32_t) {};
        });
        return listener;
    }

    // A keyboard sends this before its first keys and again when its keymap changes. A format or
    // text that cannot be used leaves the previous keymap in force.
    void Keymap(Seat& s, uint32_t format, int fd, uint32_t size) {
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
            void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                // strnlen finds the end of the text but looks no further than the mapping, should
                // the closing zero not be there.
                xkb_keymap* keymap = xkb_keymap_new_from_buffer(xkb, static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size),
                                                                XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
                munmap(map, size);
                // State and keymap are exchanged together, as a state belongs to the keymap it was
                // made from. The new state starts with no modifiers until the next modifiers
                // event.
                if (keymap) {
                    if (s.state) xkb_state_unref(s.state);
                    if (s.keymap) xkb_keymap_unref(s.keymap);
                    s.keymap = keymap;
                    s.state = xkb_state_new(keymap);
                }
            }
        }
        // The descriptor came with the event and is ours to close, whatever became of the keymap.
        close(fd);
    }

    void Key(Seat& s, uint32_t key, bool down) {
        if (!s.state) return;
        // The protocol sends the kernel's key codes and XKB counts 8 higher: the key with code 30
        // is looked up as 38.
        const xkb_keycode_t code = key + 8;
        const xkb_keysym_t* syms = nullptr;
        xkb_keysym_t base = XKB_KEY_NoSymbol;
        // Level 0 is the key without Shift, so that Shift+1 still reports the key 1 and not an
        // exclamation mark. A key without symbols stays NoSymbol and ends as kNoUsKey.
        if (xkb_keymap_key_get_syms_by_level(s.keymap, code, xkb_state_key_get_layout(s.state, code), 0, &syms) > 0)
            base = syms[0];
        InputEvent ev;
        ev.kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
        ev.vk = VkFromSym(base);
        Push(ev);
        // Only characters of keys the US layout lacks; the platform
        // translates the others from their keys.
        if (ev.vk == kNoUsKey && down) {
            // The state's text, unlike the key above, does count Shift and the layout. On a German
            // keyboard the o with dots sends the key kNoUsKey and then the character 0xF6, with
            // Shift 0xD6. A key that gives no text, or none the conversion accepts, sends no
            // character.
            int c = platform::UnicodeToCp1252(xkb_state_key_get_utf32(s.state, code));
            if (c > 0) {
                InputEvent ch;
                ch.kind = InputEvent::Kind::Char;
                ch.ch = static_cast<uint8_t>(c);
                Push(ch);
            }
        }
    }

    static const wl_pointer_listener& PointerListener() {
        static const auto listener = MakeListener<wl_pointer_listener>([](wl_pointer_listener& l) {
            l.enter = [](void* d, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
                auto* s = static_cast<Seat*>(d);
                // wl_pointer_set_cursor must name the latest entry or the compositor ignores it.
                // It is kept for changes of the cursor later on.
                s->enter_serial = serial;
                s->under = nullptr;
                for (auto& o : s->owner->outputs)
                    if (o->surface == surface) s->under = o.get();
                if (s->owner->window && s->owner->window->surface == surface) s->under = s->owner->window.get();
                // The pointer's image is undefined after an entry until it is set, so it is set on
                // each one. The motion that follows tells the platform where the pointer came in,
                // before any real movement.
                s->owner->SetCursor(*s);
                s->owner->Motion(*s, wl_fixed_to_double(x), wl_fixed_to_double(y));
            };
            l.leave = [](void* d, wl_pointer*, uint32_t, wl_surface*) { static_cast<Seat*>(d)->under = nullptr; };
            l.motion = [](void* d, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
                static_cast<Seat*>(d)->owner->Motion(*static_cast<Seat*>(d), wl_fixed_to_double(x), wl_fixed_to_double(y));
            };
            l.button = [](void* d, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
                static_cast<Seat*>(d)->owner->Button(*static_cast<Seat*>(d), button, state == WL_POINTER_BUTTON_STATE_PRESSED);
            };
            l.axis = [](void* d, wl_pointer*, uint32_t, uint32_t, wl_fixed_t value) {
                auto* s = static_cast<Seat*>(d);
                if (value == 0) return;
                // Just noted here: a turn on both axes arrives as two events in one frame and
                // should count once.
                s->wheel = true;
                if (s->version < 5) s->owner->Wheel(*s);  // no frames to wait for
            };
            l.frame = [](void* d, wl_pointer*) {
                auto* s = static_cast<Seat*>(d);
                if (s->wheel) s->owner->Wheel(*s);
            };
            l.axis_source = [](void*, wl_pointer*, uint32_t) {};
            l.axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {};
            l.axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {};
        });
        return listener;
    }

    void Motion(Seat& s, double x, double y) {
        // Kept even when the pointer is over none of our surfaces, for Button to use. The
        // surface's units are the screen's pixels, so adding the place is enough: 100.7 on an
        // output placed at 1920 gives x = 2020.
        s.px = x, s.py = y;
        if (!s.under) return;
        InputEvent ev;
        ev.kind = InputEvent::Kind::MouseMove;
        ev.x = s.under->place.left + static_cast<int>(x);
        ev.y = s.under->place.top + static_cast<int>(y);
        Push(ev);
    }

    void Button(Seat& s, uint32_t button, bool down) {
        // A move goes ahead of the button, so that the platform has the right position for it even
        // if other seats moved its pointer meanwhile.
        Motion(s, s.px, s.py);
        InputEvent ev;
        ev.kind = down ? InputEvent::Kind::ButtonDown : InputEvent::Kind::ButtonUp;
        // Any further button, such as one at the side of a mouse, counts as the left one.
        ev.button = button == BTN_RIGHT ? InputEvent::Button::Right
                    : button == BTN_MIDDLE ? InputEvent::Button::Middle
                                           : InputEvent::Button::Left;
        Push(ev);
    }

    // The platform has no wheel; on the saver a turn of it is what any
    // button is: the middle one pressed and released.
    void Wheel(Seat& s) {
        // Cleared before the way out below as well, or every later frame event would report the
        // same turn again.
        s.wheel = false;
        if (window) return;  // the settings have no use for it
        InputEvent ev;
        ev.kind = InputEvent::Kind::ButtonDown;
        ev.button = InputEvent::Button::Middle;
        Push(ev);
        ev.kind = InputEvent::Kind::ButtonUp;
        Push(ev);
    }

    // --- the registry ---

    void Global(uint32_t name, const char* iface, uint32_t version) {
        // Binding above the offered version is a protocol error, and above `most` would bring
        // events without a handler, so the lower of the two is used.
        auto bind = [&](const wl_interface* i, uint32_t most) {
            return wl_registry_bind(registry, name, i, std::min(version, most));
        };
        const std::string_view n = iface;
        if (n == wl_compositor_interface.name) {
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
            // Outputs announced before the manager get their logical watch now; the check spares
            // any that already have one.
            for (auto& o : outputs)
                if (!o->xdg) WatchLogical(*o);
        } else if (n == xdg_wm_base_interface.name) {
            wm_base = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
            static const auto listener = MakeListener<xdg_wm_base_listener>([](xdg_wm_base_listener& l) {
                // A compositor takes a client that does not answer its pings for hung, so Dispatch
                // has to be called regularly while the window is open.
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
        }
    }

    // Waits until `ready` holds or the compositor has been silent too long.
    template <typename Ready>
    bool DispatchUntil(Ready ready, int within_ms = 3000) {
        // Fixed on entry, so events that keep coming without making `ready` true do not prolong
        // the wait. The condition is tested before the time, and one that already holds costs
        // nothing.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(within_ms);
        while (!ready()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || lost) return false;
            // What is left becomes the poll's limit, so a silent compositor cannot stretch the
            // wait. Input that arrives meanwhile is not lost; it stays queued for the platform.
            self->Dispatch(static_cast<int>(left), -1);
        }
        return true;
    }
};

Client::Client() : impl_(std::make_unique<Impl>()) { impl_->self = this; }
Client::~Client() = default;

namespace {

// Connects and learns the globals, the outputs and the seats.
std::unique_ptr<Client> Open(std::unique_ptr<Client> c, Client::Impl& m, std::string& error) {
    // Looked at first because wl_display_connect would fall back to a default socket name when the
    // variable is missing, and the user would get a less telling error.
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) {
        error = "no Wayland display (WAYLAND_DISPLAY is not set)";
        return nullptr;
    }
    m.display = wl_display_connect(nullptr);
    if (!m.display) {
        error = std::string("cannot connect to the Wayland display ") + name;
        return nullptr;
    }
    m.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    m.registry = wl_display_get_registry(m.display);
    static const auto listener = MakeListener<wl_registry_listener>([](wl_registry_listener& l) {
        l.global = [](void* d, wl_registry*, uint32_t name, const char* iface, uint32_t version) {
            static_cast<Client::Impl*>(d)->Global(name, iface, version);
        };
        l.global_remove = [](void* d, wl_registry*, uint32_t name) { static_cast<Client::Impl*>(d)->RemoveGlobal(name); };
    });
    // The listener has to be in place before the first round trip, since events for a proxy
    // without one are dropped and the globals are announced just once.
    wl_registry_add_listener(m.registry, &listener, &m);
    // The globals, then what they tell of themselves, then xdg-output's part.
    for (int i = 0; i < 3; ++i) wl_display_roundtrip(m.display);
    if (!m.compositor || !m.shm) {
        error = "the Wayland compositor offers no shared-memory surfaces";
        return nullptr;
    }
    return c;
}

}  // namespace

std::unique_ptr<Client> Client::Connect(std::string& error) {
    std::unique_ptr<Client> c(new Client());
    // The Impl stays where it is on the heap while the pointer to its client moves into Open and
    // back, so m remains good. After a null return the client is gone, and m with it.
    Impl& m = *c->impl_;
    c = Open(std::move(c), m, error);
    if (!c) return nullptr;
    if (!m.layer_shell) {
        error = "the Wayland compositor offers no layer shell (wlr-layer-shell)";
        return nullptr;
    }
    Rect all;
    bool any = false;
    for (auto& o : m.outputs) {
        Rect r = o->Logical();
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
    // The bounds of all outputs become the screen. Where outputs of different heights or places
    // leave gaps, the screen has pixels there that no output shows.
    m.origin_x = all.left, m.origin_y = all.top, m.width = all.Width(), m.height = all.Height();
    for (auto& o : m.outputs) {
        // The places worked out while connecting were measured from an origin of 0. Running
        // OutputDone again puts them in screen coordinates; shown is still false, so no surface is
        // made yet.
        o->done = false;
        m.OutputDone(*o);
    }
    m.screen = std::make_unique<ShmBlock>(m.shm, static_cast<size_t>(m.width) * m.height * 4);
    if (!m.screen->Ok()) {
        error = "cannot share memory with the Wayland compositor";
        return nullptr;
    }
    return c;
}

std::unique_ptr<Client> Client::ConnectWindow(int width, int height, std::string& error) {
    std::unique_ptr<Client> c(new Client());
    Impl& m = *c->impl_;
    c = Open(std::move(c), m, error);
    if (!c) return nullptr;
    if (!m.wm_base) {
        error = "the Wayland compositor offers no windows (xdg-shell)";
        return nullptr;
    }
    m.width = width, m.height = height;
    m.cursor_visible = true;
    m.window = std::make_unique<Output>();
    m.window->owner = &m;
    // The window is treated as an output placed at the screen's origin with the screen's size, so
    // Configured gives it the screen memory as its buffer, and Damage and Motion work on it
    // unchanged.
    m.window->place = {0, 0, width, height};
    m.screen = std::make_unique<ShmBlock>(m.shm, static_cast<size_t>(width) * height * 4);
    if (!m.screen->Ok()) {
        error = "cannot share memory with the Wayland compositor";
        return nullptr;
    }
    return c;
}

int Client::Width() const { return impl_->width; }
int Client::Height() const { return impl_->height; }
uint32_t* Client::Pixels() { return reinterpret_cast<uint32_t*>(impl_->screen->Data()); }
// In pixels, not bytes: the rows of the screen follow each other without padding.
int Client::Stride() const { return impl_->width; }

namespace {

// One output's capture: the compositor names the buffer it wants, we make
// one (a window into the screen itself where the layouts agree), it copies.
struct Capture {
    Client::Impl* owner = nullptr;
    Output* output = nullptr;
    zwlr_screencopy_frame_v1* frame = nullptr;
    uint32_t format = 0;
    int w = 0, h = 0, stride = 0;
    bool offered = false, asked = false, ready = false, failed = false, y_invert = false, direct = false;
    std::unique_ptr<ShmBlock> block;
    wl_buffer* buffer = nullptr;
    ~Capture() {
        if (buffer) wl_buffer_destroy(buffer);
        if (frame) zwlr_screencopy_frame_v1_destroy(frame);
    }
};

bool Usable(uint32_t f) {
    return f == WL_SHM_FORMAT_XRGB8888 || f == WL_SHM_FORMAT_ARGB8888 || f == WL_SHM_FORMAT_XBGR8888 ||
           f == WL_SHM_FORMAT_ABGR8888;
}

}  // namespace

// Fills the screen memory with what the outputs show now, so it has to come before Show, when our
// own surfaces would be in the picture. False means nothing was copied, as when the compositor has
// no screencopy; the caller then has no desktop picture to rely on.
bool Client::CaptureOutputs() {
    Impl& m = *impl_;
    if (!m.screencopy) return false;
    std::vector<std::unique_ptr<Capture>> captures;
    static const auto listener = MakeListener<zwlr_screencopy_frame_v1_listener>([](zwlr_screencopy_frame_v1_listener& l) {
        l.buffer = [](void* d, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t w, uint32_t h, uint32_t stride) {
            auto* c = static_cast<Capture*>(d);
            if (c->offered && !Usable(format)) return;
            if (c->offered && Usable(c->format) && format != WL_SHM_FORMAT_XRGB8888) return;  // ours is best
            c->offered = true;
            c->format = format, c->w = static_cast<int>(w), c->h = static_cast<int>(h), c->stride = static_cast<int>(stride);
        };
        l.flags = [](void* d, zwlr_screencopy_frame_v1*, uint32_t flags) {
            static_cast<Capture*>(d)->y_invert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
        };
        l.ready = [](void* d, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) { static_cast<Capture*>(d)->ready = true; };
        l.failed = [](void* d, zwlr_screencopy_frame_v1*) { static_cast<Capture*>(d)->failed = true; };
        l.damage = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {};
        l.linux_dmabuf = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {};
        l.buffer_done = [](void*, zwlr_screencopy_frame_v1*) {};
    });
    for (auto& o : m.outputs) {
        if (!o->done) continue;
        // Allocated one by one, as the listener keeps the address while the vector may still grow.
        auto c = std::make_unique<Capture>();
        c->owner = &m;
        c->output = o.get();
        c->frame = zwlr_screencopy_manager_v1_capture_output(m.screencopy, 0, o->output);
        zwlr_screencopy_frame_v1_add_listener(c->frame, &listener, c.get());
        captures.push_back(std::move(c));
    }
    const uint32_t version = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(m.screencopy));
    // Every buffer described (version 3 says when; older ones describe it at once).
    if (version >= 3)
        wl_display_roundtrip(m.display);
    else
        m.DispatchUntil([&] { return std::all_of(captures.begin(), captures.end(), [](auto& c) { return c->offered || c->failed; }); });
    for (auto& c : captures) {
        if (!c->offered || !Usable(c->format) || c->failed) {
            // Counts as answered, so that the wait for the copies does not hold out for one never
            // requested.
            c->failed = true;
            continue;
        }
        const Rect& p = c->output->place;
        // The frame's row step must be the whole screen's. With a screen 3840 across, that is
        // 15360 bytes; an output 1920 wide whose rows are packed at 7680 therefore goes through a
        // block of its own, while a single output that fills the screen can match.
        c->direct = c->format == WL_SHM_FORMAT_XRGB8888 && c->w == p.Width() && c->h == p.Height() &&
                    c->stride == m.width * 4;
        if (c->direct) {
            c->buffer = m.screen->Buffer((static_cast<size_t>(p.top) * m.width + p.left) * 4, c->w, c->h, c->stride, c->format);
        } else {
            c->block = std::make_unique<ShmBlock>(m.shm, static_cast<size_t>(c->stride) * c->h);
            if (!c->block->Ok()) {
                c->failed = true;
                continue;
            }
            c->buffer = c->block->Buffer(0, c->w, c->h, c->stride, c->format);
        }
        zwlr_screencopy_frame_v1_copy(c->frame, c->buffer);
    }
    m.DispatchUntil([&] { return std::all_of(captures.begin(), captures.end(), [](auto& c) { return c->ready || c->failed; }); });
    bool any = false;
    uint32_t* screen = Pixels();
    for (auto& c : captures) {
        if (!c->ready) continue;
        any = true;
        const Rect& p = c->output->place;
        auto line = [&](int y) { return screen + static_cast<size_t>(p.top + y) * m.width + p.left; };
        // A flipped picture is turned over in place by exchanging rows from the outside in: of
        // 1080 rows, 0 goes with 1079 and 539 with 540. With an odd number the middle row stays
        // where it is.
        if (c->direct) {
            // In place already: upright, and the byte above the colour the platform's zero.
            for (int y = 0; c->y_invert && y < p.Height() / 2; ++y)
                std::swap_ranges(line(y), line(y) + p.Width(), line(p.Height() - 1 - y));
            for (int y = 0; y < p.Height(); ++y)
                for (uint32_t *q = line(y), *e = q + p.Width(); q < e; ++q) *q &= 0xFFFFFF;
            continue;
        }
        // Else each row to its place, scaled to the logical size where the
        // output's own is larger.
        const bool swap = c->format == WL_SHM_FORMAT_XBGR8888 || c->format == WL_SHM_FORMAT_ABGR8888;
        for (int y = 0; y < p.Height(); ++y) {
            // Picks the nearest earlier source row: for 2160 rows shown on 1080, row 500 takes row
            // 1000, or 2159 - 1000 = 1159 when the buffer is upside down. As y stays below the
            // height, the result stays inside the buffer. The product is 64 bits wide against
            // overflow.
            int sy = static_cast<int>(static_cast<int64_t>(y) * c->h / p.Height());
            if (c->y_invert) sy = c->h - 1 - sy;
            const uint32_t* src = reinterpret_cast<const uint32_t*>(c->block->Data() + static_cast<size_t>(sy) * c->stride);
            uint32_t* dst = line(y);
            for (int x = 0; x < p.Width(); ++x) {
                uint32_t v = src[static_cast<int64_t>(x) * c->w / p.Width()];
                // With red and blue exchanged, 0x332211 becomes 0x112233; green stays in the
                // middle. Either way the top byte ends as zero.
                dst[x] = swap ? (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF) : v & 0xFFFFFF;
            }
        }
    }
    return any;
}

// Runs once; later calls return at once. The waits are limited in time, so it also returns when a
// surface was never configured, and that surface gets its picture whenever its configure comes.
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
    // Keys are claimed before any surface exists, because a lock would change the kind of surface
    // MakeSurface makes. With kSessionLock off, a compositor without the inhibitor gets the notice
    // even if it offers a lock. The saver shows in either case.
    if (exclusive_) {
        if (m.inhibit_manager) {
            m.inhibitor = zwlr_input_inhibit_manager_v1_get_inhibitor(m.inhibit_manager);
        } else if (kSessionLock && m.lock_manager) {
            m.lock = ext_session_lock_manager_v1_lock(m.lock_manager);
            static const auto listener = MakeListener<ext_session_lock_v1_listener>([](ext_session_lock_v1_listener& l) {
                l.locked = [](void* d, ext_session_lock_v1*) { static_cast<Impl*>(d)->locked = true; };
                l.finished = [](void* d, ext_session_lock_v1*) {
                    auto* m = static_cast<Impl*>(d);
                    if (!m->locked) std::fprintf(stderr, "lumo5: the Wayland compositor refused to lock the session\n");
                };
            });
            ext_session_lock_v1_add_listener(m.lock, &listener, &m);
        } else {
            std::fprintf(stderr,
                         "lumo5: the Wayland compositor offers no way to keep keys from other programs "
                         "(input inhibitor or session lock); they may see what is typed\n");
        }
    }
    // Set before the wait below, so that an output or keyboard that turns up during it is already
    // treated as arriving while the saver shows.
    m.shown = true;
    for (auto& o : m.outputs)
        if (o->done) m.MakeSurface(*o);
    // Shown when every output's surface has its first picture.
    m.DispatchUntil([&] {
        // An output without a usable place has no surface to wait for, and one whose surface the
        // compositor closed meanwhile will never be configured; both count as settled.
        return std::all_of(m.outputs.begin(), m.outputs.end(), [](auto& o) { return !o->done || o->configured || !o->surface; });
    });
    wl_display_flush(m.display);
}

void Client::Damage(std::span<const Rect> changed) {
    impl_->Damage(changed);
    wl_display_flush(impl_->display);
}

void Client::SetCursorVisible(bool visible) {
    if (impl_->cursor_visible == visible) return;
    impl_->cursor_visible = visible;
    // A seat whose pointer is elsewhere may not set the image now; it gets the right one through
    // SetCursor at its next entry.
    for (auto& s : impl_->seats)
        if (s->under) impl_->SetCursor(*s);
}

// For a caller that waits on the descriptor itself: requests still in the buffer are sent first,
// else it could sleep waiting for answers to what was never sent. -1 once the connection is lost.
int Client::FlushConnection() {
    if (impl_->lost) return -1;
    wl_display_flush(impl_->display);
    return wl_display_get_fd(impl_->display);
}

// Waits up to timeout_ms, or without limit if negative, for the compositor or other_fd, and runs
// the handlers for what came. True just when other_fd has something to read; Wayland input shows
// in events_ instead. After a loss it returns false without waiting, so the timeout no longer
// paces a loop.
bool Client::Dispatch(int timeout_ms, int other_fd) {
    Impl& m = *impl_;
    if (m.lost) return false;
    // Reading may be prepared only while no event is queued, so queued ones are handled first.
    // Polling with events still in the queue could sleep although there was work to do.
    wl_display* d = m.display;
    while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
    wl_display_flush(d);
    pollfd fds[2] = {{wl_display_get_fd(d), POLLIN, 0}, {other_fd, POLLIN, 0}};
    int n = poll(fds, other_fd >= 0 ? 2 : 1, timeout_ms);
    // A successful prepare has to be followed by a read or a cancel. The cancel covers a timeout,
    // an interrupted poll and the case where just other_fd woke it. Hang-up and error also go to
    // the read, which is what makes the display record the loss.
    if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
        wl_display_read_events(d);
    else
        wl_display_cancel_read(d);
    wl_display_dispatch_pending(d);
    // Reported once. The platform hears of it as the end of the session, through the same queue as
    // input and after whatever was queued before.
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
