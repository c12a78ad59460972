// Shared memory the compositor can read: a file of its own, mapped here.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace host::wayland {

// Owns the file, its mapping and the pool made from it; the buffers belong to whoever asks for
// them.
class ShmBlock {
public:
    // A size of 0 is raised to 4, as an empty mapping fails. Any failed step leaves the pool null,
    // which Ok reports, and the destructor undoes the steps that succeeded.
    ShmBlock(wl_shm* shm, size_t size) : size_(std::max<size_t>(size, 4)) {
        fd_ = memfd_create("lumo5", MFD_CLOEXEC);
        if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(size_)) != 0) return;
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (p == MAP_FAILED) return;
        data_ = static_cast<uint8_t*>(p);
        pool_ = wl_shm_create_pool(shm, fd_, static_cast<int32_t>(size_));
    }
    ~ShmBlock() {
        if (pool_) wl_shm_pool_destroy(pool_);
        if (data_) munmap(data_, size_);
        if (fd_ >= 0) close(fd_);
    }
    // A copy would unmap and close the same memory twice.
    ShmBlock(const ShmBlock&) = delete;
    ShmBlock& operator=(const ShmBlock&) = delete;
    bool Ok() const { return pool_ != nullptr; }
    uint8_t* Data() const { return data_; }
    // Offset and stride are in bytes, width and height in pixels. Call only when Ok.
    wl_buffer* Buffer(size_t offset, int w, int h, int stride, uint32_t format) const {
        return wl_shm_pool_create_buffer(pool_, static_cast<int32_t>(offset), w, h, stride, format);
    }

private:
    size_t size_;
    int fd_ = -1;
    uint8_t* data_ = nullptr;
    wl_shm_pool* pool_ = nullptr;
};

}  // namespace host::wayland
