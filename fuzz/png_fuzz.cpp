// The desktop picture loader: any file is read as a picture within the
// screen limit or refused with a reason. The input's chunk checksums are
// repaired first, so that mutations reach the decoder instead of stopping
// at the first checksum.
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/media/png.h"

namespace {

uint32_t Big(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The signature, then each whole chunk with its checksum set right.
std::vector<uint8_t> Repaired(const uint8_t* data, size_t size) {
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> b(data, data + size);
    if (b.size() < 8) return b;
    std::memcpy(b.data(), kSignature, 8);
    for (size_t at = 8; at + 12 <= b.size();) {
        uint32_t len = Big(&b[at]);
        if (len > b.size() - at - 12) break;
        uLong crc = crc32(0, &b[at + 4], static_cast<uInt>(len + 4));
        for (int i = 0; i < 4; ++i) b[at + 8 + len + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 12 + len;
    }
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file = Repaired(data, size);
    int fd = memfd_create("picture", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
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
