#include "host/common/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace host {

namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_signalled = 0;
volatile sig_atomic_t g_end_status = 0;
volatile sig_atomic_t g_within_ms = 0;  // 0: the whole grace
volatile sig_atomic_t g_quick = 0;      // the armed deadline is EndWithin's
timer_t g_deadline;
bool g_have_deadline = false;

// timer_settime may be called from a handler; alarm's whole seconds are
// too coarse for EndWithin.
void Arm(long ms) {
    if (!g_have_deadline) {
        alarm(static_cast<unsigned>((ms + 999) / 1000));
        return;
    }
    itimerspec t{};
    t.it_value.tv_sec = ms / 1000;
    t.it_value.tv_nsec = ms % 1000 * 1000000;
    timer_settime(g_deadline, 0, &t, nullptr);
}

void OnSignal(int) {
    if (!g_signalled) {
        g_quick = g_within_ms > 0;
        Arm(g_quick ? g_within_ms : kEndGraceSeconds * 1000L);
    }
    g_signalled = 1;
    char c = 1;
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &c, 1);
}

void OnStuck(int) {
    // An expiry that came before the deadline was put off counts for nothing.
    itimerspec left{};
    if (g_have_deadline && timer_gettime(g_deadline, &left) == 0 && (left.it_value.tv_sec || left.it_value.tv_nsec))
        return;
    if (g_quick) _exit(g_end_status);
    EndNow("the run did not end after the end signal; ended at once");
}

}  // namespace

int InstallEndSignals() {
    if (g_pipe[0] >= 0) return g_pipe[0];
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    sigevent ev{};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGALRM;
    g_have_deadline = timer_create(CLOCK_MONOTONIC, &ev, &g_deadline) == 0;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // Neither handler runs inside the other: the deadline is armed once,
    // with the kind it was armed for.
    sigaddset(&sa.sa_mask, SIGALRM);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
    sa.sa_handler = OnStuck;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&sa.sa_mask, sig);
    sigaction(SIGALRM, &sa, nullptr);
    return g_pipe[0];
}

void SetEndStatus(int status) { g_end_status = status; }

void EndWithin(int ms) { g_within_ms = ms > 0 ? ms : 0; }

void EndAfterWrites() {
    sigset_t block, was;
    sigemptyset(&block);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGALRM}) sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &was);
    g_within_ms = 0;
    if (g_signalled && g_quick) {
        g_quick = 0;
        Arm(kEndGraceSeconds * 1000L);
    }
    sigprocmask(SIG_SETMASK, &was, nullptr);
}

void EndNow(const char* why) {
    // Only what a signal handler may call.
    const char prefix[] = "lumo5: ";
    [[maybe_unused]] ssize_t n = write(2, prefix, sizeof prefix - 1);
    n = write(2, why, strlen(why));
    n = write(2, "\n", 1);
    _exit(g_end_status);
}

void EndWith(int status) {
    std::fflush(nullptr);
    _exit(status);
}

bool EndSignalled() { return g_signalled != 0; }

void DrainEndSignals() {
    char buf[16];
    while (g_pipe[0] >= 0 && read(g_pipe[0], buf, sizeof buf) > 0) {
    }
}

}  // namespace host
