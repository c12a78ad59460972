#include "app/media/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace app {

bool ReadPng(const std::string& path, platform::Surface& out, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = image.message[0] ? image.message : "not a PNG file";
        return false;
    }
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
        png_image_free(&image);
        error = "picture size out of range (1x1 to 16384x16384)";
        return false;
    }
    // Deflate packs at most 1032 bytes into one, so a file shorter than its
    // pixels allow cannot hold them: refuse it before allocating the frame.
    std::error_code ec;
    uintmax_t file_size = std::filesystem::file_size(path, ec);
    uint64_t pixels = uint64_t(image.width) * image.height;
    bool truecolour = (image.format & PNG_FORMAT_FLAG_COLOR) && !(image.format & PNG_FORMAT_FLAG_COLORMAP);
    uint64_t least_bytes = truecolour ? pixels * 3 : pixels / 8;  // 8-bit RGB, or 1-bit grey or palette
    if (!ec && least_bytes > uint64_t(file_size) * 1032 + 1024) {
        png_image_free(&image);
        error = "the file is too short for a picture of " + std::to_string(image.width) + "x" +
                std::to_string(image.height);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> buf(PNG_IMAGE_SIZE(image));
    // Transparent pixels are shown over black.
    png_color black{0, 0, 0};
    if (!png_image_finish_read(&image, &black, buf.data(), 0, nullptr)) {
        error = image.message[0] ? image.message : "cannot decode the PNG file";
        png_image_free(&image);
        return false;
    }
    int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    out = platform::Surface(w, h);
    for (int y = 0; y < h; ++y) {
        uint32_t* row = out.Row(y);
        const png_byte* src = buf.data() + static_cast<size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x)
            row[x] = (uint32_t(src[3 * x]) << 16) | (uint32_t(src[3 * x + 1]) << 8) | src[3 * x + 2];
    }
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
