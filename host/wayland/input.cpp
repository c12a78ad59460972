// The seats: keyboards through libxkbcommon to the platform's virtual keys
// and code page 1252 characters, pointers to its moves and buttons, and
// the cursor over our surfaces. A keyboard or pointer that appears later
// is taken when it appears.
#include <linux/input-event-codes.h>

#include <cstring>

#include "contract/cp1252.h"
#include "contract/keyboard.h"
#include "host/wayland/client_impl.h"

namespace host::wayland {

using platform::InputEvent;

namespace {

// One static table serves the keyboards of all seats; the Seat comes back through the data pointer
// given to add_listener. It has to be static because libwayland keeps the pointer to it and makes
// no copy.
const wl_keyboard_listener& KeyboardListener() {
    static const auto listener = MakeListener<wl_keyboard_listener>([](wl_keyboard_listener& l) {
        l.keymap = [](void* d, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
            Self<Seat>(d).owner->Keymap(Self<Seat>(d), format, fd, size);
        };
        l.enter = [](void* d, wl_keyboard*, uint32_t, wl_surface*, wl_array* keys) {
            auto& s = Self<Seat>(d);
            if (s.owner->window) {
                InputEvent ev;
                ev.kind = InputEvent::Kind::FocusGained;
                s.owner->Push(ev);
            }
            // Takes back the mark a leave set over fullscreen covers: the focus only went from one
            // of our surfaces to another.
            s.owner->focus_left = false;
            // A keyboard that appears while the saver shows was plugged
            // in (or a virtual one made) to type: its first key counts.
            if (!s.new_keyboard) return;
            s.new_keyboard = false;
            // The array's size is in bytes: 8 bytes are two held keys. They go to Key() as presses
            // but start no repeat, as that is done only in the key handler below.
            const uint32_t* k = static_cast<const uint32_t*>(keys->data);
            for (size_t i = 0; i < keys->size / sizeof *k; ++i) s.owner->Key(s, k[i], true);
        };
        l.leave = [](void* d, wl_keyboard*, uint32_t, wl_surface*) {
            // Another window took the activation (or, over the fullscreen
            // covers, it goes to another of ours: the enter that follows says).
            auto& s = Self<Seat>(d);
            // The release of a held key will go to whoever has the focus next, so without this the
            // key would go on repeating here.
            s.repeat.Stop();
            if (s.owner->fullscreen) s.owner->focus_left = true;
            if (!s.owner->window) return;
            InputEvent ev;
            ev.kind = InputEvent::Kind::FocusLost;
            s.owner->Push(ev);
        };
        l.key = [](void* d, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
            auto& s = Self<Seat>(d);
            const bool down = state == WL_KEYBOARD_KEY_STATE_PRESSED;
            s.owner->Key(s, key, down);
            // Wayland leaves a held key's repeats to the client.
            if (!down)
                s.repeat.Release(key);
            else if (s.keymap)
                s.repeat.Press(key, xkb_keymap_key_repeats(s.keymap, key + 8), KeyRepeat::Clock::now());
        };
        l.modifiers = [](void* d, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                         uint32_t group) {
            auto& s = Self<Seat>(d);
            // The compositor's masks are the only source of modifier state; Key() never updates it
            // from the keys it sees. The group goes in as the locked layout, which is the last
            // argument.
            if (s.state) xkb_state_update_mask(s.state, depressed, latched, locked, 0, 0, group);
        };
        l.repeat_info = [](void* d, wl_keyboard*, int32_t rate, int32_t delay) { Self<Seat>(d).repeat.SetRate(rate, delay); };
    });
    return listener;
}

const wl_pointer_listener& PointerListener() {
    static const auto listener = MakeListener<wl_pointer_listener>([](wl_pointer_listener& l) {
        l.enter = [](void* d, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
            auto& s = Self<Seat>(d);
            s.enter_serial = serial;
            // Cleared first, so a surface that is neither an output's nor the settings window's
            // leaves no target, and Motion() then sends nothing.
            s.under = nullptr;
            for (auto& o : s.owner->outputs)
                if (o->surface == surface) s.under = o.get();
            if (s.owner->window && s.owner->window->surface == surface) s.under = s.owner->window.get();
            s.owner->SetCursor(s);
            // The enter event carries a position of its own, and a pointer that then rests sends
            // no motion, so the place is reported from here.
            s.owner->Motion(s, wl_fixed_to_double(x), wl_fixed_to_double(y));
        };
        l.leave = [](void* d, wl_pointer*, uint32_t, wl_surface*) { Self<Seat>(d).under = nullptr; };
        l.motion = [](void* d, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
            Self<Seat>(d).owner->Motion(Self<Seat>(d), wl_fixed_to_double(x), wl_fixed_to_double(y));
        };
        l.button = [](void* d, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
            Self<Seat>(d).owner->Button(Self<Seat>(d), button, state == WL_POINTER_BUTTON_STATE_PRESSED);
        };
        l.axis = [](void* d, wl_pointer*, uint32_t, uint32_t, wl_fixed_t value) {
            auto& s = Self<Seat>(d);
            if (value == 0) return;
            // Only marked here: several axis events in one frame, say vertical and horizontal,
            // make a single Wheel() call when the frame ends.
            s.wheel = true;
            if (s.version < 5) s.owner->Wheel(s);  // no frames to wait for
        };
        l.frame = [](void* d, wl_pointer*) {
            auto& s = Self<Seat>(d);
            if (s.wheel) s.owner->Wheel(s);
        };
        l.axis_source = Ignore;
        l.axis_stop = Ignore;
        l.axis_discrete = Ignore;
    });
    return listener;
}

}  // namespace

// Serves both a lost capability and the destructor, so each pointer is tested and then cleared,
// and a second call does nothing. With the state null, Key() ignores whatever still comes.
void Seat::DropKeyboard() {
    if (keyboard) wl_keyboard_release(keyboard);
    repeat.Stop();
    if (compose) xkb_compose_state_unref(compose);
    if (state) xkb_state_unref(state);
    if (keymap) xkb_keymap_unref(keymap);
    keyboard = nullptr, state = nullptr, keymap = nullptr, compose = nullptr;
}

void Seat::DropPointer() {
    if (pointer) wl_pointer_release(pointer);
    pointer = nullptr, under = nullptr;
}

Seat::~Seat() {
    DropKeyboard();
    DropPointer();
    if (seat) wl_seat_release(seat);
}

void Client::Impl::AddSeat(uint32_t name, uint32_t version) {
    auto s = std::make_unique<Seat>();
    s->owner = this;
    s->name = name;
    // The pointer table above handles events up to version 5 of the seat. A compositor offering 9
    // is bound at 5, so it sends no newer ones.
    s->version = std::min(version, 5u);
    s->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, s->version));
    static const auto listener = MakeListener<wl_seat_listener>([](wl_seat_listener& l) {
        l.capabilities = [](void* d, wl_seat*, uint32_t caps) { Self<Seat>(d).owner->Capabilities(Self<Seat>(d), caps); };
        l.name = Ignore;
    });
    // The listener keeps the Seat's address. The Seat lives on the heap, so the address stays good
    // when the unique_ptr moves into the vector and when the vector grows.
    wl_seat_add_listener(s->seat, &listener, s.get());
    if (inhibit_shortcuts)
        for (auto& o : outputs) InhibitShortcuts(*o, *s);
    seats.push_back(std::move(s));
}

// Each event gives the full set of capabilities, not a change, so it is compared with what the
// seat holds: a device is taken once, and dropped when its bit is gone.
void Client::Impl::Capabilities(Seat& s, uint32_t caps) {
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

// The descriptor is ours once received and is closed on every path, whatever the format. The old
// keymap and state are replaced only after the new text has compiled; if mapping or compiling
// fails, the seat goes on with what it had.
void Client::Impl::Keymap(Seat& s, uint32_t format, int fd, uint32_t size) {
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            // The compiled keymap keeps nothing of the text, so the mapping can go right after.
            // strnlen leaves out the terminating zero and never reads past the size.
            xkb_keymap* keymap = xkb_keymap_new_from_buffer(xkb, static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size),
                                                            XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            munmap(map, size);
            if (keymap) {
                if (s.state) xkb_state_unref(s.state);
                if (s.keymap) xkb_keymap_unref(s.keymap);
                s.keymap = keymap;
                s.state = xkb_state_new(keymap);
                // The compose state depends on the locale's table and not on the keymap, so one is
                // made per keyboard and outlives later keymaps.
                if (!s.compose && compose_table)
                    s.compose = xkb_compose_state_new(compose_table, XKB_COMPOSE_STATE_NO_FLAGS);
            }
        }
    }
    close(fd);
}

// Due() hands out one repeat per call and moves its beat on, which ends the loop. At 25 a second
// the beat is 40 ms: woken 100 ms after a repeat was due, this presses the key three times, for 0,
// 40 and 80 ms.
void Client::Impl::PressHeldKeys() {
    const auto now = KeyRepeat::Clock::now();
    for (auto& s : seats)
        while (auto key = s->repeat.Due(now)) Key(*s, *key, true);
}

// The soonest repeat over all seats: 0 when one is already due, nothing when no key is held. The
// caller may wait that long before the held keys must be pressed again.
std::optional<int> Client::RepeatInMs() const {
    std::optional<int> soonest;
    const auto now = KeyRepeat::Clock::now();
    for (auto& s : impl_->seats)
        if (auto ms = s->repeat.Until(now); ms && (!soonest || *ms < *soonest)) soonest = ms;
    return soonest;
}

// Turns one evdev key into platform events, for real presses, repeats and keys held on enter
// alike. Without a keymap there is nothing to translate with and the key is dropped.
void Client::Impl::Key(Seat& s, uint32_t key, bool down) {
    if (!s.state) return;
    // XKB keycodes are the evdev ones plus 8: the A key is 30 in evdev and 38 here.
    const xkb_keycode_t code = key + 8;
    const xkb_keysym_t* syms = nullptr;
    xkb_keysym_t base = XKB_KEY_NoSymbol;
    // Level 0 of the current layout is the symbol without Shift, so the virtual key is the same
    // for "a" and "A". The symbols belong to the keymap and are not freed.
    if (xkb_keymap_key_get_syms_by_level(s.keymap, code, xkb_state_key_get_layout(s.state, code), 0, &syms) > 0)
        base = syms[0];
    if (platform::IsAltGrKeysym(base)) {
        for (const InputEvent& k : platform::AltGrKeystrokes(down)) Push(k);
        return;
    }
    InputEvent ev;
    ev.kind = down ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
    ev.vk = platform::VkForKeysym(base);
    if (down) {
        const bool ctrl = xkb_state_mod_name_is_active(s.state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
        const bool alt = xkb_state_mod_name_is_active(s.state, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
        // Called for presses only, since every call feeds the compose sequence; a release fed too
        // would count as a second key. The modifiers' state goes into the character, not into the
        // virtual key.
        std::string typed = Typed(s, code);
        if (auto fixed = platform::FixedCharForKey(ev.vk, ctrl && !alt))
            typed = std::string(1, static_cast<char>(*fixed));
        if (!typed.empty()) {
            // The first character travels with the key press itself. The cast keeps codes above
            // 127 positive: é is 233 in code page 1252, but would be -23 as a signed char.
            ev.ch = static_cast<uint8_t>(typed[0]);
            typed.erase(0, 1);
        }
        Push(ev);
        // What a sequence made beyond one character.
        for (char c : typed) {
            InputEvent ch;
            ch.kind = InputEvent::Kind::Char;
            ch.ch = static_cast<uint8_t>(c);
            Push(ch);
        }
        return;
    }
    Push(ev);
}

std::string Client::Impl::Typed(Seat& s, xkb_keycode_t code) {
    if (s.compose) {
        // Modifiers take no part in a sequence; a key that ends none types
        // nothing, as the X input method has it.
        xkb_compose_state_feed(s.compose, xkb_state_key_get_one_sym(s.state, code));
        // While a sequence is under way the text is empty, yet Key() still pushes the key press,
        // just without a character.
        switch (xkb_compose_state_get_status(s.compose)) {
            case XKB_COMPOSE_COMPOSING: return {};
            case XKB_COMPOSE_CANCELLED: xkb_compose_state_reset(s.compose); return {};
            case XKB_COMPOSE_COMPOSED: {
                char text[64];
                // The text must be read before the reset, which clears it. It is cut to fit the
                // buffer and always ends in a zero.
                xkb_compose_state_get_utf8(s.compose, text, sizeof text);
                xkb_compose_state_reset(s.compose);
                return platform::Utf8ToCp1252(text);
            }
            case XKB_COMPOSE_NOTHING: break;
        }
    }
    const int c = platform::UnicodeToCp1252(xkb_state_key_get_utf32(s.state, code));
    return c > 0 ? std::string(1, static_cast<char>(c)) : std::string();
}

// The pointer over our surfaces: the theme's arrow, or none.
void Client::Impl::SetCursor(Seat& s) {
    if (!s.pointer) return;
    wl_cursor* arrow = nullptr;
    if (cursor_visible) {
        if (!cursor_theme) cursor_theme = wl_cursor_theme_load(nullptr, 24, shm);
        if (cursor_theme) arrow = wl_cursor_theme_get_cursor(cursor_theme, "left_ptr");
        if (cursor_theme && !arrow) arrow = wl_cursor_theme_get_cursor(cursor_theme, "default");
    }
    if (!arrow || arrow->image_count == 0) {
        // A null surface hides the pointer image. This is also the way out when no theme or arrow
        // can be found.
        wl_pointer_set_cursor(s.pointer, s.enter_serial, nullptr, 0, 0);
        return;
    }
    wl_cursor_image* image = arrow->images[0];
    // One surface serves all seats, made at first need. The image's buffer belongs to the theme
    // and must not be destroyed here.
    if (!cursor_surface) cursor_surface = wl_compositor_create_surface(compositor);
    wl_surface_attach(cursor_surface, wl_cursor_image_get_buffer(image), 0, 0);
    wl_surface_damage(cursor_surface, 0, 0, static_cast<int32_t>(image->width), static_cast<int32_t>(image->height));
    wl_surface_commit(cursor_surface);
    wl_pointer_set_cursor(s.pointer, s.enter_serial, cursor_surface, static_cast<int32_t>(image->hotspot_x),
                          static_cast<int32_t>(image->hotspot_y));
}

void Client::Impl::Motion(Seat& s, double x, double y) {
    // Kept even when no surface is under the pointer, because Button() reports from it.
    s.px = x, s.py = y;
    if (!s.under) return;
    InputEvent ev;
    ev.kind = InputEvent::Kind::MouseMove;
    // Surface coordinates become the platform's by adding the surface's place: x 10.7 on an output
    // placed at 1920 gives 1930.
    ev.x = s.under->place.left + static_cast<int>(x);
    ev.y = s.under->place.top + static_cast<int>(y);
    Push(ev);
}

void Client::Impl::Button(Seat& s, uint32_t button, bool down) {
    // Wayland's button event has no position, so the last known one is sent as a move first.
    Motion(s, s.px, s.py);
    InputEvent ev;
    ev.kind = down ? InputEvent::Kind::ButtonDown : InputEvent::Kind::ButtonUp;
    ev.button = button == BTN_RIGHT ? InputEvent::Button::Right
                : button == BTN_MIDDLE ? InputEvent::Button::Middle
                                       : InputEvent::Button::Left;
    Push(ev);
}

// The platform has no wheel; on the saver a turn of it is what any
// button is: the middle one pressed and released.
void Client::Impl::Wheel(Seat& s) {
    // Cleared before the return below, so a turn over the settings is not left for the next frame.
    s.wheel = false;
    if (window) return;  // the settings have no use for it
    InputEvent ev;
    ev.kind = InputEvent::Kind::ButtonDown;
    ev.button = InputEvent::Button::Middle;
    Push(ev);
    ev.kind = InputEvent::Kind::ButtonUp;
    Push(ev);
}

void Client::SetCursorVisible(bool visible) {
    if (impl_->cursor_visible == visible) return;
    impl_->cursor_visible = visible;
    // Seats with the pointer elsewhere need nothing now: the enter handler sets the cursor when
    // they come.
    for (auto& s : impl_->seats)
        if (s->under) impl_->SetCursor(*s);
}

}  // namespace host::wayland
