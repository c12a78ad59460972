// The one writer of the screen's pixels. Fills, outlines, lines, glyphs,
// icons, block transfers and stretches all go through a canvas: it steps
// rows by the surface's stride (a host may lend memory whose rows are wider
// than the screen) and tells the surface what changed. Coordinates are
// screen pixels; every clip lies within the screen.
#pragma once

#include <cstdint>

#include "contract/surface.h"

namespace platform {

// Raster operations of the block transfers, on 0x00RRGGBB pixels:
// source, source AND destination, source XOR destination, source AND
// pattern.
enum class Rop { Copy, And, Xor, Merge };

class Canvas {
public:
    explicit Canvas(Surface& target) : s_(target) {}

    void Fill(const Region& clip, const Rect& r, uint32_t px);
    // A one-pixel outline just inside r.
    void Frame(const Region& clip, const Rect& r, uint32_t px);
    // Every pixel of r within clip inverted.
    void Invert(const Region& clip, const Rect& r);
    // From (x0, y0) included to (x1, y1) excluded. Every line is drawn by
    // this one routine, so drawing a segment again covers the same pixels.
    void Line(const Region& clip, int x0, int y0, int x1, int y1, uint32_t px);
    // `picture`'s pixels (a surface of the target's size) over `area`.
    void Show(const Surface& picture, const Region& area);
    // The non-zero bytes of a w x h mask (one byte a pixel) at (x, y). It
    // tells no change: a line of text tells its cell once, by Changed().
    void Mask(const Region& clip, int x, int y, int w, int h, const uint8_t* bits, uint32_t px);
    void Changed(const Rect& r) { s_.MarkChanged(r); }
    // A picture of `size` rows of `size` characters, each a hexadecimal
    // index into `palette` or '.' for a transparent pixel, at (x, y).
    void Picture(const Region& clip, int x, int y, const char* const* rows, int size, const uint32_t* palette);
    // Moves the pixels of `dst` from those at (dst + shift), combined by
    // `rop` (with the pattern `pat`), as if the whole source were read
    // first.
    void Move(const Region& dst, int shift_x, int shift_y, Rop rop, uint32_t pat);
    void Move(const Rect& dst, int shift_x, int shift_y, Rop rop, uint32_t pat);  // dst not empty
    // Stretches `src` onto `dst` within `area` (dst clipped, not empty):
    // shrinking ANDs the pixels merged into one, growing repeats them;
    // source pixels off the screen read as its nearest edge.
    void Stretch(const Region& area, const Rect& dst, const Rect& src);

private:
    Surface& s_;
};

// The widest vectors a stretch may use, in pixels: 16 (the default, as far
// as the processor has them), 8 or 4; tests run each path on one machine.
void LimitStretchLanes(int lanes);

}  // namespace platform
