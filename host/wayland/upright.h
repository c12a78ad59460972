// An output's capture turned into what the output shows: the compositor
// copies the output's buffer as it is scanned out, which a rotated or
// flipped output holds turned (and some renderers bottom row first).
#pragma once

#include <cstdint>

namespace host::wayland {

struct CapturedBuffer {
    const uint8_t* data = nullptr;
    int width = 0, height = 0, stride = 0;  // stride in bytes
    bool bgr = false;                       // 0xAABBGGRR rather than 0xAARRGGBB
    bool y_invert = false;                  // the first row is the bottom one
    int transform = 0;                      // the output's wl_output.transform
};

// Writes the output's picture, upright at its logical size `width` x
// `height` (the buffer scaled to it, each pixel the nearest), 0x00RRGGBB
// into `out`, rows `out_stride` pixels apart.
void Upright(const CapturedBuffer& in, uint32_t* out, int width, int height, int out_stride);

}  // namespace host::wayland
