// Input of its own for the live tests on a headless mutter, which has no
// virtual-keyboard protocol: a remote-desktop session of mutter's D-Bus
// interface, whose virtual devices join the seat; and what a monitor shows,
// which mutter tells no client but a screen cast through PipeWire. Driven
// by its arguments, in order:
//   press:KEYSYM | release:KEYSYM | move:DX,DY | wait:MS | keyboard |
//   shot:CONNECTOR:FILE.png (one frame of the cast, written by GStreamer;
//   status 3 when there is no cast to be had, 4 when the cast gave no frame
//   in time: mutter sends one when the monitor is painted, and one painted
//   before the reader was ready is lost, so a cast of a still screen may
//   never give one; a new cast paints again)
// mutter makes each device when it is first used: the seat's keyboard or
// pointer appears with that event (the keyboard only with a press). mutter
// 48 (Debian 13) delivers that first press before any client has the new
// keyboard, so it reaches no one (mutter 43 delivers it); "keyboard" makes
// the keyboard appear with a Shift press and release, whichever it does.
#include <gio/gio.h>
#include <sys/wait.h>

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

GVariant* CallScreenCast(const std::string& path, const char* iface, const char* method, GVariant* args,
                         const GVariantType* reply) {
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_sync(g_bus, "org.gnome.Mutter.ScreenCast", path.c_str(), iface, method, args,
                                              reply, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!r) {
        std::fprintf(stderr, "mutter_input: %s: %s\n", method, error->message);
        g_error_free(error);
    }
    return r;
}

std::string TakePath(GVariant* r) {
    const char* p = nullptr;
    g_variant_get(r, "(&o)", &p);
    std::string path = p;
    g_variant_unref(r);
    return path;
}

void StreamAdded(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* args, gpointer node) {
    g_variant_get(args, "(u)", static_cast<guint32*>(node));
}

enum class Cast { kShot, kNone, kNoFrame };

// One frame of a monitor through a screen cast.
Cast Shot(const std::string& connector, const std::string& file) {
    GVariant* r = CallScreenCast("/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast", "CreateSession",
                                 g_variant_new_parsed("(@a{sv} {},)"), G_VARIANT_TYPE("(o)"));
    if (!r) return Cast::kNone;
    const std::string session = TakePath(r);
    const char* kSession = "org.gnome.Mutter.ScreenCast.Session";
    r = CallScreenCast(session, kSession, "RecordMonitor",
                       g_variant_new_parsed("(%s, {'cursor-mode': <@u 0>})", connector.c_str()), G_VARIANT_TYPE("(o)"));
    if (!r) return Cast::kNone;
    const std::string stream = TakePath(r);
    guint32 node = 0;
    guint watch = g_dbus_connection_signal_subscribe(g_bus, nullptr, "org.gnome.Mutter.ScreenCast.Stream",
                                                     "PipeWireStreamAdded", stream.c_str(), nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, StreamAdded, &node, nullptr);
    r = CallScreenCast(session, kSession, "Start", nullptr, nullptr);
    if (r) g_variant_unref(r);
    // The stream's node, which takes seconds on a loaded machine.
    for (int i = 0; r && i < 1000 && node == 0; ++i) {
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(10000);
    }
    g_dbus_connection_signal_unsubscribe(g_bus, watch);
    Cast got = r && node != 0 ? Cast::kShot : Cast::kNone;
    if (got == Cast::kShot) {
        // The node by its id, which the session manager links it to; the
        // reader waits for its one frame only so long.
        const std::string cmd = "timeout 10 gst-launch-1.0 -q pipewiresrc path=" + std::to_string(node) +
                                " num-buffers=1 ! videoconvert ! pngenc ! filesink location=" + file;
        const int status = std::system(cmd.c_str());
        if (status != 0) got = WIFEXITED(status) && WEXITSTATUS(status) == 124 ? Cast::kNoFrame : Cast::kNone;
    }
    r = CallScreenCast(session, kSession, "Stop", nullptr, nullptr);
    if (r) g_variant_unref(r);
    return got;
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
        } else if (std::strcmp(a, "keyboard") == 0) {
            ok = Call("NotifyKeyboardKeysym", g_variant_new("(ub)", 0xffe1u, TRUE)) &&  // Shift_L
                 Call("NotifyKeyboardKeysym", g_variant_new("(ub)", 0xffe1u, FALSE));
        } else if (std::strncmp(a, "move:", 5) == 0) {
            double dx = 0, dy = 0;
            std::sscanf(a + 5, "%lf,%lf", &dx, &dy);
            ok = Call("NotifyPointerMotionRelative", g_variant_new("(dd)", dx, dy));
        } else if (std::strncmp(a, "shot:", 5) == 0) {
            const char* colon = std::strchr(a + 5, ':');
            if (!colon) return std::fprintf(stderr, "mutter_input: shot:CONNECTOR:FILE\n"), 2;
            const Cast got = Shot(std::string(a + 5, colon), colon + 1);
            if (got != Cast::kShot) return got == Cast::kNone ? 3 : 4;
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
