// Xlib's images as the hosts use them: in shared memory where the server
// has it, with X errors trapped where a failure is no reason to end, and
// true-colour pixel layouts turned into the platform's and back.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>

namespace host {

// While it lives, X errors are ignored (a window someone else owns may go
// at any moment; a server may refuse shared memory). Requests sent before
// are synchronised first, and those sent under it at the end.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* dpy);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    Display* dpy_;
    int (*previous_)(Display*, XErrorEvent*);
};

// An error handler that ignores every error, for a connection that lives
// among windows it does not own.
int IgnoreXErrors(Display*, XErrorEvent*);

// Whether the server has `d` (one it may have refused to make): a round
// trip, so that errors of the requests before it have come back too.
bool Exists(Display* dpy, Drawable d);

// A ZPixmap image of `width` x `height` in a visual's layout, in memory
// shared with the server when it can (then the picture does not travel
// through the socket), else in memory of its own (unless `shared_only`:
// then none).
class XImageBuffer {
public:
    XImageBuffer() = default;
    XImageBuffer(Display* dpy, Visual* visual, int depth, int width, int height, bool shared_only = false);
    ~XImageBuffer();
    XImageBuffer(XImageBuffer&& o) noexcept;
    XImageBuffer& operator=(XImageBuffer&& o) noexcept;

    explicit operator bool() const { return image_ != nullptr; }
    XImage* Image() const { return image_; }
    bool Shared() const { return shared_; }
    // The area at (x, y) of a drawable into a shared image, `width` columns
    // of it (none: all) at the start of each of its rows.
    bool GetShared(Drawable d, int x, int y, int width = 0);
    // The image's area (x, y, w, h) onto a drawable, at the same place.
    void Put(Drawable d, GC gc, int x, int y, int w, int h);
    // A pixmap (for `d`'s screen) whose pixels are the shared image's own:
    // the server reads them at each use, with no copy put first. None where
    // the server has no shared pixmaps of the image's layout. The caller
    // frees it before the image goes.
    Pixmap SharedPixmap(Drawable d) const;

private:
    void Free();

    Display* dpy_ = nullptr;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    bool shared_ = false;
};

// A true-colour layout: where each channel sits in a pixel.
class PixelFormat {
public:
    explicit PixelFormat(const XImage& img) : PixelFormat(img.red_mask, img.green_mask, img.blue_mask) {}
    PixelFormat(unsigned long red, unsigned long green, unsigned long blue);

    bool TrueColour() const { return red_.mask && green_.mask && blue_.mask; }
    // 0x00RRGGBB in 32-bit pixels, low byte first: the platform's own.
    static bool Native(const XImage& img) {
        return img.bits_per_pixel == 32 && img.red_mask == 0xFF0000 && img.green_mask == 0xFF00 &&
               img.blue_mask == 0xFF && img.byte_order == LSBFirst && img.bytes_per_line % 4 == 0;
    }
    // A pixel of this layout as 0x00RRGGBB, and back.
    uint32_t ToRgb(unsigned long pixel) const {
        return red_.ToByte(pixel) << 16 | green_.ToByte(pixel) << 8 | blue_.ToByte(pixel);
    }
    unsigned long FromRgb(uint32_t rgb) const {
        return red_.FromByte(rgb >> 16 & 255) | green_.FromByte(rgb >> 8 & 255) | blue_.FromByte(rgb & 255);
    }

private:
    struct Channel {
        explicit Channel(unsigned long m);
        unsigned long mask;
        int shift = 0, bits = 0;
        uint32_t ToByte(unsigned long pixel) const {
            unsigned long v = (pixel & mask) >> shift;
            return static_cast<uint32_t>(bits >= 8 ? v >> (bits - 8) : v * 255 / ((1u << bits) - 1));
        }
        unsigned long FromByte(uint32_t v8) const {
            if (!mask) return 0;
            unsigned long v = bits >= 8 ? static_cast<unsigned long>(v8) << (bits - 8) : v8 >> (8 - bits);
            return (v << shift) & mask;
        }
    };
    Channel red_, green_, blue_;
};

// From now on a lost X server connection ends the process at once with
// the run's end status and one line of our own, instead of Xlib's message
// and status 1.
void EndWhenTheServerGoes();

}  // namespace host
