/*
 * Fills the output picture by walking its pixels and looking up, for each, the captured pixel it
 * came from. Scaling and the flip are applied to the coordinates first, then the quarter turn,
 * then the bottom-up row order. Going backwards this way leaves no holes at any scale.
 */
#include "host/wayland/upright.h"

#include <cstring>
#include <vector>

namespace host::wayland {

void Upright(const CapturedBuffer& in, uint32_t* out, int width, int height, int out_stride) {
    if (!in.data || in.width <= 0 || in.height <= 0 || width <= 0 || height <= 0) return;
    // wl_output.transform: a flip around the vertical axis first (4-7),
    // then a turn counter-clockwise by a quarter per step.
    const bool flipped = in.transform & 4;
    const int quarter = in.transform & 3;
    const bool sideways = quarter & 1;
    // The buffer's size as the output is seen.
    const int seen_w = sideways ? in.height : in.width;
    const int seen_h = sideways ? in.width : in.height;
    std::vector<int> column(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        // Rounds down, so u stays below seen_w: from 200 to 100 columns, x 99 reads 198.
        int u = static_cast<int>(static_cast<int64_t>(x) * seen_w / width);
        column[static_cast<size_t>(x)] = flipped ? seen_w - 1 - u : u;
    }
    for (int y = 0; y < height; ++y) {
        const int v = static_cast<int>(static_cast<int64_t>(y) * seen_h / height);
        uint32_t* dst = out + static_cast<int64_t>(y) * out_stride;
        for (int x = 0; x < width; ++x) {
            const int u = column[static_cast<size_t>(x)];
            int bx = u, by = v;
            switch (quarter) {
                // A 1080 x 1920 buffer is seen as 1920 x 1080; its top left pixel comes from
                // column 0, row 1919.
                case 1: bx = v, by = seen_w - 1 - u; break;
                case 2: bx = seen_w - 1 - u, by = seen_h - 1 - v; break;
                case 3: bx = seen_h - 1 - v, by = u; break;
                default: break;
            }
            if (in.y_invert) by = in.height - 1 - by;
            uint32_t p;
            std::memcpy(&p, in.data + static_cast<int64_t>(by) * in.stride + static_cast<int64_t>(bx) * 4, 4);
            // The top byte is dropped either way; with bgr, 0xFF112233 becomes 0x332211.
            dst[x] = in.bgr ? (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF) : p & 0xFFFFFF;
        }
    }
}

}  // namespace host::wayland
