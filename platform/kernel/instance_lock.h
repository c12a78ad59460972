// Tells whether another process of this user runs the same module on the
// same profile directory: an abstract Unix socket named after the user, the
// module and the directory, bound and listening for the life of this
// process. Nothing is written, and the name vanishes with the process,
// however it ends.
//
// Abstract names have no owner, so anyone could bind ours first: a name
// held by a socket of another user (the kernel's peer credentials tell)
// counts for nothing, and the next name of the series is taken instead.
// Were all of them taken, every copy would run: the check gives way, never
// the saver.
//
// A check is a connection, which waits in the holder's listen queue until
// accepted; so the holder takes every connection off the queue whenever it
// waits for input (TakeChecks), and neither many checks nor another user's
// connections can keep the queue full and make the name look unheld.
#pragma once

#include <sys/types.h>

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
    // Accepts and closes the connections (checks) queued on a held name.
    void TakeChecks();

    // The abstract socket name (without its leading NUL) of the series'
    // `n`th name for `uid`.
    static std::string Name(const std::string& module, const std::filesystem::path& profile_dir, uid_t uid, int n);
    static constexpr int kNames = 16;

private:
    int fd_ = -1;
    bool first_ = true;
};

}  // namespace platform
