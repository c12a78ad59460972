// xtest_keys CODE...: X keycodes pressed through XTest, as a real keyboard
// sends them, so that the server's own layout decides what they type (no
// mapping of a spare key, as typing tools make): +N press, -N release, N
// press and release. The display is $DISPLAY.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "xtest_keys: no display\n");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool press = *a != '-', release = *a != '+';
        if (*a == '+' || *a == '-') ++a;
        const unsigned code = static_cast<unsigned>(std::atoi(a));
        for (bool down : {true, false}) {
            if (down ? !press : !release) continue;
            XTestFakeKeyEvent(d, code, down, CurrentTime);
            XSync(d, False);
            usleep(30000);  // each event its own moment, as typed
        }
    }
    XCloseDisplay(d);
    return 0;
}
