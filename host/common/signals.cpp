#include "host/common/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace host {

namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_signalled = 0;

void OnSignal(int) {
    g_signalled = 1;
    char c = 1;
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &c, 1);
}

}  // namespace

int InstallEndSignals() {
    if (g_pipe[0] >= 0) return g_pipe[0];
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
    return g_pipe[0];
}

bool EndSignalled() { return g_signalled != 0; }

void DrainEndSignals() {
    char buf[16];
    while (g_pipe[0] >= 0 && read(g_pipe[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace host
