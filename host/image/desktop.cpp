#include "host/image/desktop.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace host {

namespace {

uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Smooth value noise in 0..1023 along x, integer only so that every
// machine draws the same picture.
int Noise(int x, int period, uint32_t seed) {
    int cell = x / period, t = (x % period) * 1024 / period;
    int a = static_cast<int>(Hash(static_cast<uint32_t>(cell) * 2654435761U + seed) & 1023);
    int b = static_cast<int>(Hash(static_cast<uint32_t>(cell + 1) * 2654435761U + seed) & 1023);
    int s = t * t * (3 * 1024 - 2 * t) / (1024 * 1024);  // smoothstep
    return a + (b - a) * s / 1024;
}

uint32_t Mix(uint32_t c0, uint32_t c1, int t, int range) {
    t = std::clamp(t, 0, range);
    auto ch = [&](int shift) {
        int a = static_cast<int>((c0 >> shift) & 255), b = static_cast<int>((c1 >> shift) & 255);
        return static_cast<uint32_t>(a + (b - a) * t / std::max(range, 1)) << shift;
    };
    return ch(16) | ch(8) | ch(0);
}

}  // namespace

platform::Surface BuiltInDesktop(int w, int h) {
    platform::Surface s(w, h);
    int horizon = h * 62 / 100;
    int sun_x = w * 68 / 100, sun_y = horizon - h / 4, sun_r = std::max(2, h / 14);
    // Three ridges, far to near.
    struct Ridge {
        int base, amp, period;
        uint32_t seed, color;
    } ridges[] = {
        {horizon - h / 12, h / 7, std::max(8, w / 5), 11, 0x7A5A9E},
        {horizon - h / 40, h / 10, std::max(6, w / 8), 23, 0x4A3578},
        {horizon + h / 60, h / 16, std::max(4, w / 12), 37, 0x2A1E50},
    };
    std::vector<int> tops[3];
    for (int k = 0; k < 3; ++k) {
        tops[k].resize(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x) {
            int n = Noise(x, ridges[k].period, ridges[k].seed) * 3 + Noise(x, std::max(2, ridges[k].period / 4), ridges[k].seed + 1);
            tops[k][static_cast<size_t>(x)] = ridges[k].base - ridges[k].amp * n / 4096;
        }
    }
    // What depends on the row alone is worked out once a row, what depends
    // on a shade once for every shade: the same integers as pixel by pixel,
    // at a cost that follows the picture's area.
    const int glow = 4 * sun_r * sun_r;
    auto sky_row = [&](int y, uint32_t* out) {
        const uint32_t base = y < horizon / 2 ? Mix(0x0B1D51, 0x5B3F8C, y, horizon / 2)
                                              : Mix(0x5B3F8C, 0xF29E4C, y - horizon / 2, horizon - horizon / 2);
        const int dy = y - sun_y;
        for (int x = 0; x < w; ++x) {
            uint32_t c = base;
            int dx = x - sun_x;
            int d2 = dx * dx + dy * dy;
            if (d2 <= sun_r * sun_r) {
                out[x] = Mix(0xFFE29A, 0xFFF6D5, sun_r * sun_r - d2, sun_r * sun_r);
                continue;
            }
            if (d2 < glow) c = Mix(c, 0xFFD27F, (glow - d2) / 3, glow);
            // A few stars in the dark upper sky.
            if (y < horizon / 3 && (Hash(static_cast<uint32_t>(y * 7919 + x)) & 1023) == 0) c = 0xE8E8FF;
            out[x] = c;
        }
    };
    // Each ridge darkens with the depth below its top: one colour for each depth.
    const int shade_range = h / 3;
    std::vector<uint32_t> shades[3];
    for (int k = 0; k < 3; ++k) {
        shades[k].resize(static_cast<size_t>(std::max(shade_range, 0)) + 1);
        for (int t = 0; t <= std::max(shade_range, 0); ++t)
            shades[k][static_cast<size_t>(t)] = Mix(ridges[k].color, 0x120C24, t, shade_range);
    }
    auto land_row = [&](int y, uint32_t* out) {
        sky_row(y, out);
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) {
                int depth = y - tops[k][static_cast<size_t>(x)];
                if (depth >= 0) out[x] = shades[k][static_cast<size_t>(std::min(depth, std::max(shade_range, 0)))];
            }
    };
    std::vector<uint32_t> mirrored(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        uint32_t* row = s.Row(y);
        if (y < horizon) {
            land_row(y, row);
            continue;
        }
        // The lake mirrors the land, darker, broken by ripples.
        int depth = y - horizon;
        int my = std::max(0, horizon - 1 - depth);
        int ripple = (Hash(static_cast<uint32_t>(y)) % 5) - 2;
        land_row(my, mirrored.data());
        // Mix with the lake's colour at this depth, one table per channel.
        const int range = std::max(1, h - horizon) * 3 / 2;
        const int t = std::clamp(depth, 0, range);
        uint8_t dim[3][256];
        const int lake[3] = {0x0A, 0x10, 0x30};
        for (int ch = 0; ch < 3; ++ch)
            for (int a = 0; a < 256; ++a)
                dim[ch][a] = static_cast<uint8_t>(a + (lake[ch] - a) * t / std::max(range, 1));
        const int shift = ripple * (depth / 8 + 1) % 7;
        for (int x = 0; x < w; ++x) {
            int sx = std::clamp(x + shift, 0, w - 1);
            uint32_t m = mirrored[static_cast<size_t>(sx)];
            uint32_t c = uint32_t(dim[0][m >> 16 & 255]) << 16 | uint32_t(dim[1][m >> 8 & 255]) << 8 | dim[2][m & 255];
            if (std::abs(x - sun_x) < sun_r * 3 && (Hash(static_cast<uint32_t>(y * 131 + x / 16)) & 63) == 0)
                c = Mix(c, 0xFFE29A, 2, 3);
            row[x] = c;
        }
    }
    return s;
}

void PlaceDesktop(platform::Surface& screen, const platform::Surface& picture) {
    int w = std::min(screen.Width(), picture.Width());
    for (int y = 0; y < screen.Height(); ++y) {
        uint32_t* row = screen.Row(y);
        std::fill(row, row + screen.Width(), 0u);
        if (y < picture.Height()) std::copy_n(picture.Row(y), w, row);
    }
    screen.MarkChanged(screen.Bounds());
}

}  // namespace host
