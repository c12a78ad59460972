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
// accepted; so the holder accepts and closes every connection on a thread
// of its own, and neither many checks nor another user's connections can
// fill the queue and make the name look unheld.
#pragma once

#include <pthread.h>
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

    // The abstract socket name (without its leading NUL) of the series'
    // `n`th name for `uid`.
    static std::string Name(const std::string& module, const std::filesystem::path& profile_dir, uid_t uid, int n);
    static constexpr int kNames = 16;

private:
    void StartAccepting();

    int fd_ = -1;
    bool first_ = true;
    // The accepting thread, told to stop through the pipe's write end. A
    // forked child inherits the object but not the thread: only the
    // process that started it joins it.
    pthread_t acceptor_{};
    int stop_ = -1, stop_read_ = -1;
    pid_t owner_ = -1;
};

}  // namespace platform
