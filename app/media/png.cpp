#include "app/media/png.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace app {

namespace {

// The file as libpng reads it: counted, and served first from what was
// read ahead to check the file's length.
struct Source {
    int fd = -1;
    std::vector<png_byte> ahead;
    size_t ahead_pos = 0;
    uint64_t total = 0;  // bytes taken from the file so far
    std::string error;   // libpng's message, or ours for a failed read
};

// Reads up to `n` bytes from the file itself; fewer only at its end.
size_t ReadFd(Source& src, png_bytep data, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::read(src.fd, data + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            src.error = std::strerror(errno);
            break;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    src.total += done;
    return done;
}

void ReadData(png_structp png, png_bytep data, size_t n) {
    auto& src = *static_cast<Source*>(png_get_io_ptr(png));
    size_t from_ahead = std::min(n, src.ahead.size() - src.ahead_pos);
    if (from_ahead) std::memcpy(data, src.ahead.data() + src.ahead_pos, from_ahead);
    src.ahead_pos += from_ahead;
    if (from_ahead < n && ReadFd(src, data + from_ahead, n - from_ahead) < n - from_ahead) {
        if (src.error.empty()) src.error = "the file ends early";
        png_longjmp(png, 1);
    }
}

void OnError(png_structp png, png_const_charp message) {
    auto& src = *static_cast<Source*>(png_get_error_ptr(png));
    if (src.error.empty()) src.error = message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// The two steps that may end in libpng's error jump; they hold no object
// of their own that a jump would skip.
bool ReadInfo(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    return true;
}

// Pixels come as 8-bit channels with alpha, in the byte order that makes a
// 32-bit word 0xAARRGGBB.
bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_expand(png);  // palette to RGB, small greys to 8 bits, tRNS to alpha
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    if constexpr (std::endian::native == std::endian::little) {
        png_set_bgr(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    } else {
        png_set_swap_alpha(png);
        png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(png_get_image_width(png, info)) * 4) png_error(png, "unexpected row format");
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    explicit Reader(Source& src) {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, OnError, OnWarning);
        if (png) info = png_create_info_struct(png);
        if (info) png_set_read_fn(png, &src, ReadData);
    }
    ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
};

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool ReadPng(const std::string& path, platform::Surface& out, std::string& error) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    Source src;
    src.fd = file.fd;
    Reader r(src);
    if (!r.info) {
        error = "out of memory";
        return false;
    }
    if (!ReadInfo(r.png, r.info)) {
        error = src.error.empty() ? "not a PNG file" : src.error;
        return false;
    }
    const png_uint_32 w = png_get_image_width(r.png, r.info), h = png_get_image_height(r.png, r.info);
    if (w == 0 || h == 0 || w > 16384 || h > 16384) {
        error = "picture size out of range (1x1 to 16384x16384)";
        return false;
    }
    // Deflate packs at most 1032 bytes into one, so a file shorter than its
    // pixels allow cannot hold them. The file is read ahead until it is
    // long enough before the frame is allocated, whatever kind of file it
    // is (a pipe tells no size).
    const uint64_t pixels = uint64_t(w) * h;
    const bool truecolour = png_get_color_type(r.png, r.info) & PNG_COLOR_MASK_COLOR &&
                            !(png_get_color_type(r.png, r.info) & PNG_COLOR_MASK_PALETTE);
    const uint64_t least_bytes = truecolour ? pixels * 3 : pixels / 8;  // 8-bit RGB, or 1-bit grey or palette
    const uint64_t least_file = least_bytes > 1024 ? (least_bytes - 1024 + 1031) / 1032 : 0;
    while (src.total < least_file) {
        size_t have = src.ahead.size();
        src.ahead.resize(have + std::min<uint64_t>(least_file - src.total, 1 << 16));
        size_t got = ReadFd(src, src.ahead.data() + have, src.ahead.size() - have);
        src.ahead.resize(have + got);
        if (got == 0) {
            error = src.error.empty() ? "the file is too short for a picture of " + std::to_string(w) + "x" +
                                            std::to_string(h)
                                      : src.error;
            return false;
        }
    }
    platform::Surface picture(static_cast<int>(w), static_cast<int>(h));
    std::vector<png_bytep> rows(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = reinterpret_cast<png_bytep>(picture.Row(static_cast<int>(y)));
    if (!ReadRows(r.png, r.info, rows.data())) {
        error = src.error.empty() ? "cannot decode the PNG file" : src.error;
        return false;
    }
    // Shown over black, as picture viewers show it: each channel scaled by
    // the alpha, in the file's own values.
    for (png_uint_32 y = 0; y < h; ++y) {
        uint32_t* row = picture.Row(static_cast<int>(y));
        for (png_uint_32 x = 0; x < w; ++x) {
            uint32_t p = row[x], a = p >> 24;
            if (a != 255) {
                auto blend = [a](uint32_t c) { return (c * a + 127) / 255; };
                p = blend((p >> 16) & 0xFF) << 16 | blend((p >> 8) & 0xFF) << 8 | blend(p & 0xFF);
            }
            row[x] = p & 0xFFFFFF;
        }
    }
    out = std::move(picture);
    return true;
}

bool WritePng(const std::string& path, const platform::Surface& s, std::string& error) {
    std::vector<png_byte> buf(static_cast<size_t>(s.Width()) * s.Height() * 3);
    for (int y = 0; y < s.Height(); ++y) {
        const uint32_t* row = s.Row(y);
        png_byte* dst = buf.data() + static_cast<size_t>(y) * s.Width() * 3;
        for (int x = 0; x < s.Width(); ++x) {
            dst[3 * x] = static_cast<png_byte>(row[x] >> 16);
            dst[3 * x + 1] = static_cast<png_byte>(row[x] >> 8);
            dst[3 * x + 2] = static_cast<png_byte>(row[x]);
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(s.Width());
    image.height = static_cast<png_uint_32>(s.Height());
    image.format = PNG_FORMAT_RGB;
    // Opened and closed here rather than by png_image_write_to_file, which
    // removes the file it failed to write, whatever it was (a device).
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    errno = 0;
    bool written = png_image_write_to_stdio(&image, file, 0, buf.data(), 0, nullptr) && std::fflush(file) == 0;
    int write_errno = errno;
    bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = write_errno ? std::strerror(write_errno)
                : !closed  ? std::strerror(errno)
                : image.message[0] ? image.message
                                   : "cannot write the PNG file";
        return false;
    }
    return true;
}

}  // namespace app
