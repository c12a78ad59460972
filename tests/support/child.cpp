/*
 * Runs test work in forked children and turns how each one ended into a number. InChild sends the
 * body's report back through a pipe and its return value as the exit status, and its child exits
 * without returning into the test. WaitFor polls a child started elsewhere, and Stop builds on it
 * to end one.
 */
#include "support/child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testing_support {

ChildResult InChild(const std::function<int(std::string& report)>& body) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    // Text still in the stdio buffers would be copied into the child and printed twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string report;
        int status = body(report);
        size_t done = 0;
        while (done < report.size()) {
            ssize_t n = write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fds[1]);
        std::fflush(nullptr);
        std::exit(status);  // runs the sanitizers' leak check in the child too
    }
    // While the parent held this end open, the read loop would never see the pipe's end.
    close(fds[1]);
    ChildResult r;
    char buf[4096];
    // Read before waiting: a report larger than the pipe holds would block the child in write, and
    // waitpid would never return.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.report.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return r;
}

int WaitFor(pid_t pid, std::chrono::milliseconds within) {
    auto end = std::chrono::steady_clock::now() + within;
    do {
        int ws = 0;
        if (waitpid(pid, &ws, WNOHANG) == pid) return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return -1;
}

void Stop(pid_t pid) {
    if (pid <= 0 || WaitFor(pid, std::chrono::milliseconds(0)) != -1) return;
    kill(pid, SIGTERM);
    if (WaitFor(pid, std::chrono::seconds(3)) == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace testing_support
