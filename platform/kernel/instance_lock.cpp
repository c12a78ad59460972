#include "platform/kernel/instance_lock.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// FNV-1a: the directory's path may be longer than a socket name.
uint64_t Hash(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

socklen_t Address(const std::string& name, sockaddr_un& addr) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    size_t len = std::min(name.size(), sizeof addr.sun_path - 1);
    std::memcpy(addr.sun_path + 1, name.data(), len);  // leading NUL: the abstract namespace
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
}

enum class Holder { Nobody, Us, Someone };

// Who listens on a name that is taken: one of our own processes, or
// anybody else (another user, a socket that does not even listen, or one
// whose queue stays full). The connection never blocks.
Holder HolderOf(const sockaddr_un& addr, socklen_t size, int& wait_ms) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Holder::Someone;
    Holder h = Holder::Someone;
    // A full queue is a holder that has not yet taken a flood of
    // connections off it: it gets a moment to catch up, taken from `wait_ms`
// (names squatted with full queues cost that moment once, not each).
    int rc;
    while ((rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), size)) != 0 && errno == EAGAIN &&
           wait_ms > 0) {
        ::usleep(2000);
        wait_ms -= 2;
    }
    if (rc == 0) {
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid()) h = Holder::Us;
    }
    ::close(fd);
    return h;
}

}  // namespace

std::string InstanceLock::Name(const std::string& module, const std::filesystem::path& profile_dir, uid_t uid,
                               int n) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::weakly_canonical(std::filesystem::absolute(profile_dir, ec), ec);
    char name[128];
    std::snprintf(name, sizeof name, "telvora-%u-%s-%016llx-%d", static_cast<unsigned>(uid), module.c_str(),
                  static_cast<unsigned long long>(Hash(dir.string())), n);
    return name;
}

InstanceLock::InstanceLock(const std::string& module, const std::filesystem::path& profile_dir) {
    int wait_ms = 200;
    for (int n = 0; n < kNames; ++n) {
        sockaddr_un addr;
        socklen_t size = Address(Name(module, profile_dir, ::geteuid(), n), addr);
        if (fd_ < 0) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0) return;  // no sockets at all: nobody else can be seen either
            if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), size) == 0 && ::listen(fd, SOMAXCONN) == 0) {
                fd_ = fd;
                continue;  // a copy that started while this name was squatted holds a later one
            }
            int err = errno;
            ::close(fd);
            if (err != EADDRINUSE) return;
        }
        if (HolderOf(addr, size, wait_ms) == Holder::Us) {
            first_ = false;
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

void InstanceLock::TakeChecks() {
    if (fd_ < 0) return;
    for (int c; (c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) ::close(c);
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}
}  // namespace platform
