// Runs a piece of a test in a child process: each module run gets the
// fresh data segment it has on the real platform, and a crash there fails
// the test instead of the runner.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace testing_support {

struct ChildResult {
    int status = -1;       // exit status, or -1 when the child did not exit normally
    std::string report;    // what the child wrote to its report
};

ChildResult InChild(const std::function<int(std::string& report)>& body);

// The exit status of a child started elsewhere (128 + the signal that ended
// it), or -1 while it still runs after `within`.
int WaitFor(pid_t pid, std::chrono::milliseconds within);
// Ends that child if it still runs: SIGTERM, then SIGKILL after 3 s.
void Stop(pid_t pid);

}  // namespace testing_support
