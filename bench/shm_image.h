// The least code for a whole-screen image in shared memory: made in the
// default visual, attached to the server, and detached and freed at the
// end. Nothing more, so that a bare reference does only this work.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstddef>

namespace bench {

class ShmImage {
public:
    // Attached() tells whether it worked.
    ShmImage(Display* dpy, unsigned width, unsigned height) : dpy_(dpy) {
        const int scr = DefaultScreen(dpy);
        img_ = XShmCreateImage(dpy, DefaultVisual(dpy, scr), DefaultDepth(dpy, scr), ZPixmap, nullptr, &shm_, width,
                               height);
        if (!img_) return;
        shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(img_->bytes_per_line) * height, IPC_CREAT | 0600);
        shm_.shmaddr = img_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shmctl(shm_.shmid, IPC_RMID, nullptr);  // gone with the last detach
        shm_.readOnly = False;
        attached_ = XShmAttach(dpy, &shm_);
    }
    ~ShmImage() {
        if (!img_) return;
        if (attached_) {
            XShmDetach(dpy_, &shm_);
            XSync(dpy_, False);
        }
        shmdt(shm_.shmaddr);
        img_->data = nullptr;
        XDestroyImage(img_);
    }
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;

    bool Attached() const { return attached_; }
    XImage* Image() const { return img_; }

private:
    Display* dpy_;
    XImage* img_ = nullptr;
    XShmSegmentInfo shm_{};
    bool attached_ = false;
};

}  // namespace bench
