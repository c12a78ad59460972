#include <string>
#include <vector>

#include "app/run.h"
#include "host/common/signals.h"

int main(int argc, char** argv) {
    // Before anything else: an end signal that comes while the run starts
    // up ends it as one that comes later does, never by the default action.
    host::InstallEndSignals();
    const int status = app::Main(std::vector<std::string>(argv + 1, argv + argc));
    if (host::EndSignalled()) host::EndWith(status);  // at once, often as the system goes down
    return status;
}
