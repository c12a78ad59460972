// The desktop picture reader against files libpng writes: every colour
// type and depth shown as a picture viewer shows it, and files that end
// early or come through pipes.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "app/media/png.h"
#include "support/fixtures.h"

using namespace testing_support;

namespace {

// Builds small pictures as lists of samples, has libpng write them to a file in a temporary
// directory, reads that file back with app::ReadPng and compares size and pixels with what went
// in. A Picture holds 16-bit samples whatever its depth, and Write narrows them, so samples must
// hold width times height times channels values before Write is called. The setters return the
// picture itself, so a test case can describe one in a single expression. The last test sends the
// same file bytes through a pipe and expects the same picture or the same kind of refusal.
struct Picture {
    Picture(int type, int bits, std::vector<uint16_t> s = {}) : color_type(type), depth(bits), samples(std::move(s)) {}
    Picture& Palette(std::vector<png_color> p, std::vector<png_byte> alpha = {}) {
        palette = std::move(p);
        trns_alpha = std::move(alpha);
        return *this;
    }
    // The comma expression assigns and then yields the picture, so calls chain. The fields of
    // png_color_16 run index, red, green, blue, grey: {0, 0, 0, 0, 77} makes grey 77 transparent,
    // {0, 1, 2, 3, 0} the colour 1, 2, 3.
    Picture& Transparent(png_color_16 c) { return trns = c, *this; }
    Picture& Interlaced() { return interlaced = true, *this; }

    int color_type, depth;
    std::vector<uint16_t> samples;  // row after row, the file's channels of each pixel
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<png_byte> trns_alpha;  // palette alpha
    std::optional<png_color_16> trns;  // the transparent grey or colour
};

// Samples per pixel as the file stores them: a palette pixel is one index, not three colours. RGBA
// takes the default branch.
int Channels(int color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_GRAY: case PNG_COLOR_TYPE_PALETTE: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        default: return 4;
    }
}

// Written by libpng itself, the reader's independent peer.
void Write(const std::string& path, int w, int h, const Picture& p) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, p.depth, p.color_type, p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!p.palette.empty()) png_set_PLTE(png, info, p.palette.data(), static_cast<int>(p.palette.size()));
    // One tRNS chunk serves two uses: a list of alphas, one for each palette entry from the first,
    // or a single grey or colour that counts as transparent. The unused one is passed as null.
    if (!p.trns_alpha.empty() || p.trns) {
        png_color_16 colour = p.trns.value_or(png_color_16{});
        png_set_tRNS(png, info, p.trns_alpha.empty() ? nullptr : p.trns_alpha.data(),
                     static_cast<int>(p.trns_alpha.size()), p.trns ? &colour : nullptr);
    }
    png_write_info(png, info);
    // Packing lets the rows below hold one sample a byte at depths 1, 2 and 4 too; libpng squeezes
    // them into bits. Without it a row of bytes would be taken as already packed.
    if (p.depth < 8) png_set_packing(png);
    if (p.depth == 16) png_set_swap(png);  // our samples are host-order words
    const int n = Channels(p.color_type), bytes = p.depth == 16 ? 2 : 1;
    // The cast comes first so that the whole product is computed as size_t and not as int.
    std::vector<png_byte> pixels(size_t(w) * h * n * bytes);
    for (size_t i = 0; i < size_t(w) * h * n; ++i) {
        if (bytes == 2)
            std::memcpy(&pixels[2 * i], &p.samples[i], 2);
        else
            pixels[i] = static_cast<png_byte>(p.samples[i]);
    }
    std::vector<png_bytep> rows(h);
    // png_write_image wants a pointer for each row. It gets the whole picture at once and so makes
    // the Adam7 passes itself when the header asks for them.
    for (int y = 0; y < h; ++y) rows[y] = pixels.data() + size_t(y) * w * n * bytes;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// One pixel of each kind, alone in a 3x2 picture: 16-bit files show their
// high bytes, and partly transparent pixels are their colour scaled by the
// alpha (a plain blend over black in the file's values).
TEST(Picture, EveryColourTypeAsViewersShowIt) {
    struct Case {
        const char* name;
        Picture picture;  // samples: one pixel, repeated
        // Expected pixel as 0xRRGGBB: 200, 100, 50 is 0xC86432. With alpha 128 each channel
        // becomes value * 128 / 255, so 100, 50, 25 or 0x643219. Grey of 4 bits is spread over the
        // byte: 5 * 17 = 85 = 0x55.
        uint32_t shown;
    } cases[] = {
        {"grey 8", Picture(PNG_COLOR_TYPE_GRAY, 8, {128}), 0x808080},
        {"grey 16", Picture(PNG_COLOR_TYPE_GRAY, 16, {32932}), 0x808080},
        {"grey 1", Picture(PNG_COLOR_TYPE_GRAY, 1, {1}), 0xFFFFFF},
        {"grey 4", Picture(PNG_COLOR_TYPE_GRAY, 4, {5}), 0x555555},
        {"grey, transparent", Picture(PNG_COLOR_TYPE_GRAY, 8, {77}).Transparent({0, 0, 0, 0, 77}), 0},
        {"grey alpha 8", Picture(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {200, 128}), 0x646464},
        {"grey alpha 16", Picture(PNG_COLOR_TYPE_GRAY_ALPHA, 16, {200 * 257, 128 * 257}), 0x646464},
        {"RGB 8", Picture(PNG_COLOR_TYPE_RGB, 8, {200, 100, 50}), 0xC86432},
        {"RGB 16", Picture(PNG_COLOR_TYPE_RGB, 16, {0xC8FF, 0x6400, 0x3280}), 0xC86432},
        {"RGB, transparent", Picture(PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}).Transparent({0, 1, 2, 3, 0}), 0},
        {"RGBA 8", Picture(PNG_COLOR_TYPE_RGBA, 8, {200, 100, 50, 128}), 0x643219},
        {"RGBA 8 opaque", Picture(PNG_COLOR_TYPE_RGBA, 8, {200, 100, 50, 255}), 0xC86432},
        {"RGBA 8 clear", Picture(PNG_COLOR_TYPE_RGBA, 8, {200, 100, 50, 0}), 0},
        {"RGBA 16", Picture(PNG_COLOR_TYPE_RGBA, 16, {200 * 257, 100 * 257, 50 * 257, 128 * 257}), 0x643219},
        {"palette", Picture(PNG_COLOR_TYPE_PALETTE, 8, {1}).Palette({{0, 0, 0}, {200, 100, 50}}), 0xC86432},
        {"palette 2, alpha", Picture(PNG_COLOR_TYPE_PALETTE, 2, {1}).Palette({{0, 0, 0}, {200, 100, 50}}, {255, 128}),
         0x643219},
    };
    for (const Case& c : cases) {
        TempDir d;
        Picture p = c.picture;
        // The case gives one pixel's samples; they are repeated for the 3 * 2 = 6 pixels that
        // Write reads, so an RGBA case grows from 4 samples to 24.
        std::vector<uint16_t> one = p.samples;
        p.samples.clear();
        for (int i = 0; i < 6; ++i) p.samples.insert(p.samples.end(), one.begin(), one.end());
        Write(d.File("p.png"), 3, 2, p);
        platform::Surface s;
        std::string error;
        ASSERT_TRUE(app::ReadPng(d.File("p.png"), s, error)) << c.name << ": " << error;
        ASSERT_EQ(s.Width(), 3) << c.name;
        ASSERT_EQ(s.Height(), 2) << c.name;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(Hex(s.Row(y)[x]), Hex(c.shown)) << c.name << " at " << x << "," << y;
    }
}

// Interlaced files land each pass's pixels where they belong.
TEST(Picture, InterlacedPixelsInPlace) {
    TempDir d;
    // Neither side is a multiple of 8, the size of an Adam7 block: 37 leaves 5 columns and 19
    // leaves 3 rows, so the passes also meet blocks cut off at the right and the bottom.
    const int w = 37, h = 19;
    for (int depth : {8, 16}) {
        Picture p = Picture(PNG_COLOR_TYPE_RGB, depth).Interlaced();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t px = PositionPixel(x, y);
                // Red, green and blue in file order. Times 257 repeats the byte in both halves of
                // the word, 0x12 becoming 0x1212, so both depths must show the same pixel.
                for (int shift : {16, 8, 0}) p.samples.push_back(uint16_t(((px >> shift) & 0xFF) * (depth == 16 ? 257 : 1)));
            }
        Write(d.File("i.png"), w, h, p);
        platform::Surface s;
        std::string error;
        ASSERT_TRUE(app::ReadPng(d.File("i.png"), s, error)) << error;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(Hex(s.Row(y)[x]), Hex(PositionPixel(x, y))) << depth << ": " << x << "," << y;
    }
}

// A file that ends early is refused with a reason, whether a regular file
// or a pipe, and a pipe's picture is read as the file's.
TEST(Picture, ShortFilesAndPipes) {
    TempDir d;
    Picture p(PNG_COLOR_TYPE_RGB, 8);
    // The index runs to 4095, so i >> 4 stays within a byte. Its low eight bits in red and high
    // eight in green make all 4096 pixels different, and a shifted or repeated one shows.
    for (int i = 0; i < 64 * 64; ++i) p.samples.insert(p.samples.end(), {uint16_t(i & 0xFF), uint16_t(i >> 4), 7});
    Write(d.File("whole.png"), 64, 64, p);
    const std::string whole = d.Read("whole.png");
    d.Write("cut.png", whole.substr(0, whole.size() / 2));
    platform::Surface from_file, s;
    std::string error;
    ASSERT_TRUE(app::ReadPng(d.File("whole.png"), from_file, error)) << error;
    EXPECT_FALSE(app::ReadPng(d.File("cut.png"), s, error));
    EXPECT_FALSE(error.empty());

    auto through_pipe = [](const std::string& bytes, platform::Surface& out, std::string& why) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        // A pipe holds only a limited number of bytes, so writing it all before reading could
        // block for ever. The thread feeds it while ReadPng reads; it uses the locals by reference
        // and must be joined before they go.
        std::thread writer([&] {
            for (size_t done = 0; done < bytes.size();) {
                ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += size_t(n);
            }
            // The reader sees the end of the data only once the write end is closed; without this
            // a cut picture would leave it waiting for more.
            close(fds[1]);
        });
        bool ok = app::ReadPng("/proc/self/fd/" + std::to_string(fds[0]), out, why);
        // Closed before the join: while a read end is open, a writer stuck on a full pipe after an
        // early refusal would wait for ever.
        close(fds[0]);
        writer.join();
        return ok;
    };
    ASSERT_TRUE(through_pipe(whole, s, error)) << error;
    ASSERT_EQ(s.Width(), 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(s.Row(y)[x], from_file.Row(y)[x]) << x << "," << y;
    EXPECT_FALSE(through_pipe(whole.substr(0, whole.size() / 2), s, error));
    EXPECT_FALSE(error.empty());
    std::string claim;
    std::FILE* f = std::fopen((std::string(LUMO5_SOURCE_DIR) + "/tests/data/short_for_its_size.png").c_str(), "rb");
    ASSERT_TRUE(f);
    // The int keeps EOF apart from a data byte 0xFF.
    for (int c; (c = std::fgetc(f)) != EOF;) claim += static_cast<char>(c);
    std::fclose(f);
    EXPECT_FALSE(through_pipe(claim, s, error));
    EXPECT_NE(error.find("too short for a picture of 16384x16384"), std::string::npos) << error;
}

}  // namespace
