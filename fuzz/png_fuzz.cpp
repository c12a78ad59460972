// The desktop picture loader: any file is read as a picture within the
// screen limit or refused with a reason.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/media/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memfd_create("picture", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    platform::Surface picture;
    std::string error;
    bool ok = app::ReadPng("/proc/self/fd/" + std::to_string(fd), picture, error);
    close(fd);
    if (ok && (picture.Width() < 1 || picture.Width() > 16384 || picture.Height() < 1 || picture.Height() > 16384))
        std::abort();
    if (!ok && error.empty()) std::abort();
    return 0;
}
