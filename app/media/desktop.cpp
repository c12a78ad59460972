#include "app/media/desktop.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace app {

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

namespace {

// The built-in picture: a sky with a sun and stars, three ridges far to near
// and a lake that mirrors them. What depends on the row alone is worked out
// once a row, what depends on a shade once for every shade: the same
// integers as pixel by pixel, at a cost that follows the picture's area.
class Landscape {
public:
    Landscape(int w, int h)
        : w_(w), h_(h), horizon_(h * 62 / 100), sun_x_(w * 68 / 100), sun_y_(horizon_ - h / 4),
          sun_r_(std::max(2, h / 14)), glow_(4 * sun_r_ * sun_r_), shade_range_(h / 3),
          mirrored_(static_cast<size_t>(w)) {
        const Ridge ridges[3] = {
            {horizon_ - h / 12, h / 7, std::max(8, w / 5), 11, 0x7A5A9E},
            {horizon_ - h / 40, h / 10, std::max(6, w / 8), 23, 0x4A3578},
            {horizon_ + h / 60, h / 16, std::max(4, w / 12), 37, 0x2A1E50},
        };
        for (int k = 0; k < 3; ++k) {
            const Ridge& r = ridges[k];
            tops_[k].resize(static_cast<size_t>(w));
            for (int x = 0; x < w; ++x) {
                int n = Noise(x, r.period, r.seed) * 3 + Noise(x, std::max(2, r.period / 4), r.seed + 1);
                tops_[k][static_cast<size_t>(x)] = r.base - r.amp * n / 4096;
            }
            // Each ridge darkens with the depth below its top: one colour for each depth.
            shades_[k].resize(static_cast<size_t>(std::max(shade_range_, 0)) + 1);
            for (int t = 0; t <= std::max(shade_range_, 0); ++t)
                shades_[k][static_cast<size_t>(t)] = Mix(r.color, 0x120C24, t, shade_range_);
        }
    }

    void Row(int y, uint32_t* out) {
        if (y < horizon_)
            LandRow(y, out);
        else
            LakeRow(y, out);
    }

private:
    struct Ridge {
        int base, amp, period;
        uint32_t seed, color;
    };

    void SkyRow(int y, uint32_t* out) const {
        const int horizon = horizon_;
        const uint32_t base = y < horizon / 2 ? Mix(0x0B1D51, 0x5B3F8C, y, horizon / 2)
                                              : Mix(0x5B3F8C, 0xF29E4C, y - horizon / 2, horizon - horizon / 2);
        const int dy = y - sun_y_;
        for (int x = 0; x < w_; ++x) {
            uint32_t c = base;
            int dx = x - sun_x_;
            int d2 = dx * dx + dy * dy;
            if (d2 <= sun_r_ * sun_r_) {
                out[x] = Mix(0xFFE29A, 0xFFF6D5, sun_r_ * sun_r_ - d2, sun_r_ * sun_r_);
                continue;
            }
            if (d2 < glow_) c = Mix(c, 0xFFD27F, (glow_ - d2) / 3, glow_);
            // A few stars in the dark upper sky.
            if (y < horizon / 3 && (Hash(static_cast<uint32_t>(y * 7919 + x)) & 1023) == 0) c = 0xE8E8FF;
            out[x] = c;
        }
    }

    void LandRow(int y, uint32_t* out) const {
        SkyRow(y, out);
        for (int x = 0; x < w_; ++x)
            for (int k = 0; k < 3; ++k) {
                int depth = y - tops_[k][static_cast<size_t>(x)];
                if (depth >= 0) out[x] = shades_[k][static_cast<size_t>(std::min(depth, std::max(shade_range_, 0)))];
            }
    }

    // The lake mirrors the land, darker, broken by ripples.
    void LakeRow(int y, uint32_t* out) {
        int depth = y - horizon_;
        int my = std::max(0, horizon_ - 1 - depth);
        int ripple = (Hash(static_cast<uint32_t>(y)) % 5) - 2;
        LandRow(my, mirrored_.data());
        // Mix with the lake's colour at this depth, one table per channel.
        const int range = std::max(1, h_ - horizon_) * 3 / 2;
        const int t = std::clamp(depth, 0, range);
        uint8_t dim[3][256];
        const int lake[3] = {0x0A, 0x10, 0x30};
        for (int ch = 0; ch < 3; ++ch)
            for (int a = 0; a < 256; ++a)
                dim[ch][a] = static_cast<uint8_t>(a + (lake[ch] - a) * t / std::max(range, 1));
        const int shift = ripple * (depth / 8 + 1) % 7;
        for (int x = 0; x < w_; ++x) {
            int sx = std::clamp(x + shift, 0, w_ - 1);
            uint32_t m = mirrored_[static_cast<size_t>(sx)];
            uint32_t c = uint32_t(dim[0][m >> 16 & 255]) << 16 | uint32_t(dim[1][m >> 8 & 255]) << 8 | dim[2][m & 255];
            if (std::abs(x - sun_x_) < sun_r_ * 3 && (Hash(static_cast<uint32_t>(y * 131 + x / 16)) & 63) == 0)
                c = Mix(c, 0xFFE29A, 2, 3);
            out[x] = c;
        }
    }

    int w_, h_, horizon_, sun_x_, sun_y_, sun_r_, glow_, shade_range_;
    std::vector<int> tops_[3];
    std::vector<uint32_t> shades_[3];
    std::vector<uint32_t> mirrored_;
};

}  // namespace

platform::Surface BuiltInDesktop(int w, int h) {
    platform::Surface s(w, h);
    Landscape scene(w, h);
    for (int y = 0; y < h; ++y) scene.Row(y, s.Row(y));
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

}  // namespace app
