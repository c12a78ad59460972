// Tells whether another process runs the same module on the same profile
// directory: an abstract Unix socket named after both, bound for the life of
// this process. Nothing is written, and the name vanishes with the process,
// however it ends.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

class InstanceLock {
public:
    InstanceLock(const std::string& module, const std::filesystem::path& profile_dir);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool First() const { return first_; }

private:
    int fd_ = -1;
    bool first_ = true;
};

}  // namespace platform
