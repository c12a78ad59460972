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
}  // namespace

InstanceLock::InstanceLock(const std::string& module, const std::filesystem::path& profile_dir) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::weakly_canonical(std::filesystem::absolute(profile_dir, ec), ec);
    char name[96];
    int n = std::snprintf(name, sizeof name, "telvora-%s-%016llx", module.c_str(),
                          static_cast<unsigned long long>(Hash(dir.string())));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    size_t len = std::min(static_cast<size_t>(n), sizeof addr.sun_path - 1);
    std::memcpy(addr.sun_path + 1, name, len);  // leading NUL: the abstract namespace
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;  // no sockets at all: nobody else can be seen either
    socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), size) != 0) {
        first_ = errno != EADDRINUSE;
        ::close(fd);
        return;
    }
    fd_ = fd;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
