#include "host/common/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

namespace host {

namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_signalled = 0;
volatile sig_atomic_t g_end_status = 0;

void OnSignal(int) {
    if (!g_signalled) alarm(kEndGraceSeconds);
    g_signalled = 1;
    char c = 1;
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &c, 1);
}

void OnStuck(int) { EndNow("the run did not end after the end signal; ended at once"); }

}  // namespace

int InstallEndSignals() {
    if (g_pipe[0] >= 0) return g_pipe[0];
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
    sa.sa_handler = OnStuck;
    sigaction(SIGALRM, &sa, nullptr);
    return g_pipe[0];
}

void SetEndStatus(int status) { g_end_status = status; }

void EndNow(const char* why) {
    // Only what a signal handler may call.
    const char prefix[] = "lumo5: ";
    [[maybe_unused]] ssize_t n = write(2, prefix, sizeof prefix - 1);
    n = write(2, why, strlen(why));
    n = write(2, "\n", 1);
    _exit(g_end_status);
}

bool EndSignalled() { return g_signalled != 0; }

void DrainEndSignals() {
    char buf[16];
    while (g_pipe[0] >= 0 && read(g_pipe[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace host
