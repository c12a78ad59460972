// Input of its own for the live tests on a headless mutter, which has no
// virtual-keyboard protocol: a remote-desktop session of mutter's D-Bus
// interface, whose virtual devices join the seat. Driven by its arguments,
// in order:
//   press:KEYSYM | release:KEYSYM | move:DX,DY | wait:MS
// mutter makes each device when it is first used: the seat's keyboard or
// pointer appears with that event.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

GDBusConnection* g_bus = nullptr;
std::string g_session;

bool Call(const char* method, GVariant* args) {
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_sync(g_bus, "org.gnome.Mutter.RemoteDesktop", g_session.c_str(),
                                              "org.gnome.Mutter.RemoteDesktop.Session", method, args, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!r) {
        std::fprintf(stderr, "mutter_input: %s: %s\n", method, error->message);
        g_error_free(error);
        return false;
    }
    g_variant_unref(r);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    GError* error = nullptr;
    g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!g_bus) return std::fprintf(stderr, "mutter_input: no session bus: %s\n", error->message), 2;
    GVariant* r = g_dbus_connection_call_sync(g_bus, "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                              "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr,
                                              G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!r) return std::fprintf(stderr, "mutter_input: no remote-desktop session: %s\n", error->message), 2;
    const char* path = nullptr;
    g_variant_get(r, "(&o)", &path);
    g_session = path;
    g_variant_unref(r);
    if (!Call("Start", nullptr)) return 2;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        bool ok = true;
        const bool press = std::strncmp(a, "press:", 6) == 0;
        if (press || std::strncmp(a, "release:", 8) == 0) {
            auto sym = static_cast<guint32>(std::strtoul(std::strchr(a, ':') + 1, nullptr, 0));
            ok = Call("NotifyKeyboardKeysym", g_variant_new("(ub)", sym, press));
        } else if (std::strncmp(a, "move:", 5) == 0) {
            double dx = 0, dy = 0;
            std::sscanf(a + 5, "%lf,%lf", &dx, &dy);
            ok = Call("NotifyPointerMotionRelative", g_variant_new("(dd)", dx, dy));
        } else if (std::strncmp(a, "wait:", 5) == 0) {
            g_usleep(static_cast<gulong>(std::atol(a + 5)) * 1000);
        } else {
            return std::fprintf(stderr, "mutter_input: what is \"%s\"?\n", a), 2;
        }
        if (!ok) return 1;
    }
    Call("Stop", nullptr);
    g_object_unref(g_bus);
    return 0;
}
