// Runs a piece of a test in a child process: each module run gets the
// fresh data segment it has on the real platform, and a crash there fails
// the test instead of the runner.
#pragma once

#include <functional>
#include <string>

namespace testing_support {

struct ChildResult {
    int status = -1;       // exit status, or -1 when the child did not exit normally
    std::string report;    // what the child wrote to its report
};

ChildResult InChild(const std::function<int(std::string& report)>& body);

}  // namespace testing_support
