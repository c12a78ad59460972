#include "host/x11/x11_image.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/common/signals.h"

namespace host {

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

ErrorTrap::ErrorTrap(Display* dpy) : dpy_(dpy) {
    XSync(dpy_, False);
    previous_ = XSetErrorHandler(IgnoreXErrors);
}

ErrorTrap::~ErrorTrap() {
    XSync(dpy_, False);
    XSetErrorHandler(previous_);
}

bool Exists(Display* dpy, Drawable d) {
    ::Window root;
    int x, y;
    unsigned w, h, border, depth;
    return XGetGeometry(dpy, d, &root, &x, &y, &w, &h, &border, &depth) != 0;
}

XImageBuffer::XImageBuffer(Display* dpy, Visual* visual, int depth, int width, int height, bool shared_only)
    : dpy_(dpy) {
    const auto w = static_cast<unsigned>(width), h = static_cast<unsigned>(height);
    if (XShmQueryExtension(dpy)) {
        image_ = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm_, w, h);
        if (image_) {
            shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * height, IPC_CREAT | 0600);
            shm_.shmaddr = shm_.shmid >= 0 ? static_cast<char*>(shmat(shm_.shmid, nullptr, 0)) : reinterpret_cast<char*>(-1);
            if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);  // gone with the last detach
            if (shm_.shmaddr != reinterpret_cast<char*>(-1)) {
                // No recency kept for these pages (all of them are in use
                // while the image lives): unmapping them, at the process's
                // end mostly, then skips moving each on the kernel's lists.
                madvise(shm_.shmaddr, static_cast<size_t>(image_->bytes_per_line) * height, MADV_RANDOM);
                image_->data = shm_.shmaddr;
                shm_.readOnly = False;
                bool attached;
                {
                    ErrorTrap trap(dpy);
                    attached = XShmAttach(dpy, &shm_);
                }
                if (attached) {
                    shared_ = true;
                    return;
                }
                shmdt(shm_.shmaddr);
            }
            image_->data = nullptr;
            XDestroyImage(image_);
            image_ = nullptr;
        }
    }
    if (shared_only) return;
    char* data = static_cast<char*>(std::calloc(static_cast<size_t>(width) * height, 4));
    image_ = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, data, w, h, 32, 0);
    if (!image_) std::free(data);
}

XImageBuffer::~XImageBuffer() { Free(); }

XImageBuffer::XImageBuffer(XImageBuffer&& o) noexcept { *this = std::move(o); }

XImageBuffer& XImageBuffer::operator=(XImageBuffer&& o) noexcept {
    if (this == &o) return *this;
    Free();
    dpy_ = std::exchange(o.dpy_, nullptr);
    image_ = std::exchange(o.image_, nullptr);
    shm_ = o.shm_;
    shared_ = std::exchange(o.shared_, false);
    // A shared image finds its segment through the segment info it was made with.
    if (shared_) image_->obdata = reinterpret_cast<char*>(&shm_);
    return *this;
}

void XImageBuffer::Free() {
    if (!image_) return;
    if (shared_) {
        XShmDetach(dpy_, &shm_);
        XSync(dpy_, False);
        shmdt(shm_.shmaddr);
        image_->data = nullptr;
    }
    XDestroyImage(image_);
    image_ = nullptr;
    shared_ = false;
}

bool XImageBuffer::GetShared(Drawable d, int x, int y, int width) {
    if (!shared_) return false;
    if (width <= 0 || width >= image_->width) {
        ErrorTrap trap(dpy_);
        return XShmGetImage(dpy_, d, image_, x, y, AllPlanes);
    }
    // The server writes rows as long as the image it is told of, which
    // would reach past the drawable: an image as narrow, on the same memory,
    // then its rows moved apart to this one's, the last first.
    XImage narrow = *image_;
    narrow.width = width;
    narrow.bytes_per_line = (width * image_->bits_per_pixel + 31) / 32 * 4;
    bool got;
    {
        ErrorTrap trap(dpy_);
        got = XShmGetImage(dpy_, d, &narrow, x, y, AllPlanes);
    }
    if (!got) return false;
    const size_t from = static_cast<size_t>(narrow.bytes_per_line), to = static_cast<size_t>(image_->bytes_per_line);
    for (int row = image_->height - 1; row > 0; --row)
        std::memmove(image_->data + static_cast<size_t>(row) * to, image_->data + static_cast<size_t>(row) * from, from);
    return true;
}

void XImageBuffer::Put(Drawable d, GC gc, int x, int y, int w, int h) {
    const auto uw = static_cast<unsigned>(w), uh = static_cast<unsigned>(h);
    if (shared_)
        XShmPutImage(dpy_, d, gc, image_, x, y, x, y, uw, uh, False);
    else
        XPutImage(dpy_, d, gc, image_, x, y, x, y, uw, uh);
}

Pixmap XImageBuffer::SharedPixmap(Drawable d) const {
    int major, minor;
    Bool pixmaps = False;
    if (!shared_ || !XShmQueryVersion(dpy_, &major, &minor, &pixmaps) || !pixmaps || XShmPixmapFormat(dpy_) != ZPixmap)
        return 0;
    // The server's rows of a pixmap this wide are 32-bit padded, as the image's must be.
    const int pad = image_->bits_per_pixel * image_->width;
    if (image_->bytes_per_line != (pad + 31) / 32 * 4) return 0;
    ErrorTrap trap(dpy_);
    Pixmap p = XShmCreatePixmap(dpy_, d, image_->data, const_cast<XShmSegmentInfo*>(&shm_),
                                static_cast<unsigned>(image_->width), static_cast<unsigned>(image_->height),
                                static_cast<unsigned>(image_->depth));
    return p && Exists(dpy_, p) ? p : 0;
}

PixelFormat::Channel::Channel(unsigned long m) : mask(m) {
    if (!m) return;
    shift = std::countr_zero(m);
    bits = std::popcount(m);
}

PixelFormat::PixelFormat(unsigned long red, unsigned long green, unsigned long blue)
    : red_(red), green_(green), blue_(blue) {}

void EndWhenTheServerGoes() {
    XSetIOErrorHandler([](Display*) -> int { EndNow("the X server went away"); });
}

}  // namespace host
