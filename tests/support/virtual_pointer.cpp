// A pointer of its own for the live Wayland tests, through the compositor's
// virtual-pointer protocol (as a remote desktop would feed one). One device
// for the whole run, driven by lines on standard input:
//   move DX DY | click | wheel
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace {

// Turns each line of input into pointer events, closed with a frame and a round trip, so that the
// compositor has handled one line before the next is read. The device is made before the first
// line and destroyed at the end of input, so whoever feeds the pipe decides how long it stays.
// Global fills the manager and the seat during the first round trip; only the manager is required.
zwlr_virtual_pointer_manager_v1* g_manager = nullptr;
wl_seat* g_seat = nullptr;

void Global(void*, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
    if (std::strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        g_manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(iface, wl_seat_interface.name) == 0 && !g_seat)
        g_seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
}

void GlobalRemove(void*, wl_registry*, uint32_t) {}

}  // namespace

int main() {
    wl_display* d = wl_display_connect(nullptr);
    if (!d) return std::fprintf(stderr, "virtual_pointer: no Wayland display\n"), 2;
    wl_registry* r = wl_display_get_registry(d);
    static const wl_registry_listener listener = {Global, GlobalRemove};
    wl_registry_add_listener(r, &listener, nullptr);
    wl_display_roundtrip(d);
    if (!g_manager) return std::fprintf(stderr, "virtual_pointer: the compositor has no virtual pointers\n"), 2;
    zwlr_virtual_pointer_v1* p = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g_manager, g_seat);
    wl_display_roundtrip(d);
    uint32_t t = 1;
    char line[128];
    while (std::fgets(line, sizeof line, stdin)) {
        int dx = 0, dy = 0;
        // Times rise by 10 a line, which leaves room for a click's release at t + 1: press at 11,
        // release at 12, next line at 21.
        t += 10;
        // Both numbers must parse; a line such as "move 5" falls through to the error message.
        if (std::sscanf(line, "move %d %d", &dx, &dy) == 2) {
            zwlr_virtual_pointer_v1_motion(p, t, wl_fixed_from_int(dx), wl_fixed_from_int(dy));
        } else if (std::strncmp(line, "click", 5) == 0) {
            zwlr_virtual_pointer_v1_button(p, t, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
            // Gives the press a frame of its own; the release is closed by the frame after the
            // branches.
            zwlr_virtual_pointer_v1_frame(p);
            zwlr_virtual_pointer_v1_button(p, t + 1, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (std::strncmp(line, "wheel", 5) == 0) {
            zwlr_virtual_pointer_v1_axis_source(p, WL_POINTER_AXIS_SOURCE_WHEEL);
            zwlr_virtual_pointer_v1_axis_discrete(p, t, WL_POINTER_AXIS_VERTICAL_SCROLL, wl_fixed_from_int(15), 1);
        } else {
            std::fprintf(stderr, "virtual_pointer: give move DX DY, click or wheel\n");
            // Nothing was sent, so there is no frame to close.
            continue;
        }
        zwlr_virtual_pointer_v1_frame(p);
        wl_display_roundtrip(d);
    }
    zwlr_virtual_pointer_v1_destroy(p);
    zwlr_virtual_pointer_manager_v1_destroy(g_manager);
    if (g_seat) wl_seat_destroy(g_seat);
    wl_registry_destroy(r);
    wl_display_roundtrip(d);
    wl_display_disconnect(d);
    return 0;
}
