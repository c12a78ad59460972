// lumo5 as installed among xscreensaver's hacks (also run by xsecurelock):
// the program itself, where the hack's options come with one dash as well
// (-root, -window-id ID, -window, -speed MS, -intro N), as hacks take them,
// and where no option means a window of its own.
#include <string>
#include <vector>

#include "app/run.h"
#include "host/common/signals.h"

int main(int argc, char** argv) {
    // Before anything else: an end signal that comes while the run starts
    // up ends it as one that comes later does, never by the default action.
    host::InstallEndSignals();
    std::vector<std::string> args;
    bool target = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        for (const char* name : {"-root", "-window-id", "-window", "-speed", "-intro", "-help"})
            if (a == name) a = "-" + a;
        target = target || a == "--root" || a == "--window-id" || a == "--window" || a.rfind("--window-id=", 0) == 0;
        args.push_back(a);
    }
    if (!target) args.insert(args.begin(), "--window");
    const int status = app::Main(args);
    if (host::EndSignalled()) host::EndWith(status);  // at once: the daemon may be waiting for it
    return status;
}
