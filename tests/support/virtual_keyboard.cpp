// virtual_keyboard LAYOUT CODE...: a keyboard of its own for the live
// Wayland tests, through the compositor's virtual-keyboard protocol, with
// the real keymap of an xkb layout (as a plugged-in keyboard has): evdev key
// codes, +N press, -N release, N press and release. The modifiers it sends
// after each key are what its keymap makes of the keys held.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "virtual-keyboard-unstable-v1-client.h"

namespace {

// Connects to the compositor, binds its virtual keyboard manager and a seat, and turns each code
// of the command line into key events, each followed by the modifier state it leads to. Global
// fills these two pointers during the first round trip, and main goes no further without both. One
// keymap serves twice: its text goes to the compositor, and a local xkb_state built from it keeps
// track of the held keys. A failed setup step ends with status 2.
zwp_virtual_keyboard_manager_v1* g_manager = nullptr;
wl_seat* g_seat = nullptr;

void Global(void*, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
    if (std::strcmp(iface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        g_manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    else if (std::strcmp(iface, wl_seat_interface.name) == 0 && !g_seat)
        g_seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
}

// Has nothing to do but must exist: libwayland aborts on an event whose listener entry is null.
void GlobalRemove(void*, wl_registry*, uint32_t) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return std::fprintf(stderr, "virtual_keyboard LAYOUT CODE...\n"), 2;
    wl_display* d = wl_display_connect(nullptr);
    if (!d) return std::fprintf(stderr, "virtual_keyboard: no Wayland display\n"), 2;
    wl_registry* r = wl_display_get_registry(d);
    static const wl_registry_listener listener = {Global, GlobalRemove};
    wl_registry_add_listener(r, &listener, nullptr);
    // The globals arrive as events, so Global has run for them only once this round trip returns.
    wl_display_roundtrip(d);
    if (!g_manager || !g_seat) return std::fprintf(stderr, "virtual_keyboard: the compositor has no virtual keyboards\n"), 2;

    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names = {"evdev", "pc105", argv[1], nullptr, nullptr};
    xkb_keymap* keymap = ctx ? xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!keymap) return std::fprintf(stderr, "virtual_keyboard: no keymap for %s\n", argv[1]), 2;
    xkb_state* state = xkb_state_new(keymap);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    // Counts the closing NUL, which goes to the compositor with the text.
    const size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != static_cast<ssize_t>(size)) return std::perror("virtual_keyboard"), 2;
    std::free(text);

    zwp_virtual_keyboard_v1* kb = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g_manager, g_seat);
    zwp_virtual_keyboard_v1_keymap(kb, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(size));
    wl_display_roundtrip(d);
    close(fd);
    usleep(300000);  // the device known to the clients before its keys
    uint32_t t = 1;
    for (int i = 2; i < argc; ++i) {
        const char* a = argv[i];
        // Without a sign both are true: 30 gives a press and a release, +42 only a press, -42 only
        // a release.
        const bool press = *a != '-', release = *a != '+';
        if (*a == '+' || *a == '-') ++a;
        const uint32_t code = static_cast<uint32_t>(std::atoi(a));
        for (bool down : {true, false}) {
            if (down ? !press : !release) continue;
            // xkb keycodes lie 8 above evdev's, so 30 is 38 here while the protocol below gets 30.
            // The update comes before the modifiers are read, so that +42 already reports Shift
            // for the key that follows.
            xkb_state_update_key(state, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
            zwp_virtual_keyboard_v1_key(kb, t += 10, code, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
            zwp_virtual_keyboard_v1_modifiers(kb, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                              xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                              xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                                              xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
            wl_display_roundtrip(d);
            usleep(30000);
        }
    }
    zwp_virtual_keyboard_v1_destroy(kb);
    zwp_virtual_keyboard_manager_v1_destroy(g_manager);
    wl_seat_destroy(g_seat);
    wl_registry_destroy(r);
    // Gets the destroy requests to the compositor before the connection closes.
    wl_display_roundtrip(d);
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    xkb_context_unref(ctx);
    wl_display_disconnect(d);
    return 0;
}
