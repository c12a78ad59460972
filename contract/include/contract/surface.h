// The screen surface and the geometry the platform clips with. Coordinates
// here are plain ints in screen pixels; right and bottom are exclusive.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace platform {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;

    bool Empty() const { return right <= left || bottom <= top; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool Contains(const Rect& r) const {
        return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
    }
    Rect Intersect(const Rect& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
    Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    bool operator==(const Rect&) const = default;
};

// A set of pixels kept as non-overlapping rectangles. Windows are few, so a
// plain list stays short.
class Region {
public:
    Region() = default;
    explicit Region(const Rect& r) {
        if (!r.Empty()) rects_.push_back(r);
    }

    bool Empty() const { return rects_.empty(); }
    std::span<const Rect> Rects() const { return rects_; }
    Rect Bounds() const;
    bool Contains(int x, int y) const;

    void Clear() { rects_.clear(); }
    // The region becomes r, in the memory it has.
    void Set(const Rect& r) {
        rects_.clear();
        if (!r.Empty()) rects_.push_back(r);
    }
    void Union(const Rect& r);
    void Union(const Region& r);
    void Subtract(const Rect& r);
    void Subtract(const Region& r);
    void Intersect(const Rect& r);
    void Intersect(const Region& r);
    void Offset(int dx, int dy);

    bool operator==(const Region& o) const;  // same pixels

private:
    std::vector<Rect> rects_;
};

// The largest screen side the platform draws, in pixels (a window larger
// than that is drawn in part).
inline constexpr int kLargestScreenSide = 16384;

// 32-bit pixels, 0x00RRGGBB, row after row. The pixels are the surface's
// own, or memory a host lends it (a window's pixels), so that drawing needs
// no copy to be shown. A copy of a surface always owns its pixels.
class Surface {
public:
    // Changes are tracked in tiles of this many pixels square unless the
    // surface's owner asks for finer ones (TrackChangesIn).
    static constexpr int kTile = 16;

    // Pixels from one row to the next for memory laid out for a surface
    // `width` wide: the surface's own and what hosts lend. A row of a
    // multiple of 1024 bytes would put a column's pixels in a few cache sets
    // (every row in one set of a 4 KB-way first-level cache at 1024 pixels),
    // and walks down a column (frame sides, steep lines) would evict each
    // other; one cache line more spreads them over all sets.
    static constexpr int StrideFor(int width) { return width > 0 && width % 256 == 0 ? width + 16 : width; }

    Surface() = default;
    Surface(int width, int height, uint32_t fill = 0)
        : width_(width), height_(height), stride_(StrideFor(width)),
          pixels_(static_cast<size_t>(stride_) * height, fill), data_(pixels_.data()) {
        MakeTiles();
    }
    // Draws from the start in `lent` (rows `stride` pixels apart), whose
    // picture the lender has put there; the lender keeps it alive until
    // UseOwnMemory().
    Surface(int width, int height, uint32_t* lent, int stride)
        : width_(width), height_(height), stride_(stride), data_(lent) {
        MakeTiles();
    }
    Surface(const Surface& o);
    Surface& operator=(const Surface& o);
    Surface(Surface&& o) noexcept;
    Surface& operator=(Surface&& o) noexcept;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Stride() const { return stride_; }  // pixels from one row to the next
    Rect Bounds() const { return {0, 0, width_, height_}; }
    uint32_t* Row(int y) { return data_ + static_cast<ptrdiff_t>(y) * stride_; }
    const uint32_t* Row(int y) const { return data_ + static_cast<ptrdiff_t>(y) * stride_; }
    uint32_t At(int x, int y) const { return Row(y)[x]; }

    // Draws from now on into `pixels` (rows `stride` pixels apart), which
    // first receives the picture (unless it is the memory drawn in already);
    // the lender keeps it alive until UseOwnMemory().
    void UseMemory(uint32_t* pixels, int stride);
    void UseOwnMemory();
    bool Borrowed() const { return data_ != pixels_.data(); }

    // Changed areas since the last TakeChanges(), for hosts that present or
    // record only what changed: whole tiles, merged into rectangles. The
    // list is the surface's own, kept until the next TakeChanges().
    void MarkChanged(const Rect& r);
    // The same for the one-pixel outline just inside r, which lies on the
    // surface: the tiles its four sides touch, a walk down the tile rows.
    void MarkOutline(const Rect& r);
    // Tiles of `tile` pixels square from now on: 16, 8 or 4 (another size
    // is taken as the next of these below it, at least 4). A host that shows
    // each pixel k times as large asks for tiles k times smaller, so that
    // what it sends for a change stays the size it is at scale 1. What had
    // changed is kept as the whole surface.
    void TrackChangesIn(int tile);
    int Tile() const { return 1 << shift_; }
    // The same for a box at most a tile wide and high, on the drawing path:
    // a few bits set, no branch.
    void MarkSmall(int x0, int y0, int x1, int y1) {
        x0 = std::clamp(x0, 0, width_ - 1), x1 = std::clamp(x1, 0, width_ - 1);
        y0 = std::clamp(y0, 0, height_ - 1), y1 = std::clamp(y1, 0, height_ - 1);
        const int ta = y0 >> shift_, tb = y1 >> shift_, l = x0 >> shift_, r = x1 >> shift_;
        MarkTile(ta, l), MarkTile(ta, r), MarkTile(tb, l), MarkTile(tb, r);
    }
    // For a line on the screen, on the drawing path: MarkRows once with the
    // first and last row it draws on, and MarkTileAt for a pixel in each
    // tile it touches (a bit set, no branch), or MarkTileSpan for a run of
    // pixels along a row.
    void MarkRows(int y0, int y1);
    // `T` is the surface's Tile(), known where the line is drawn.
    template <int T = kTile>
    void MarkTileAt(int x, int y) {
        constexpr int kShift = std::countr_zero(unsigned{T});
        const unsigned tx = static_cast<unsigned>(x) >> kShift, ty = static_cast<unsigned>(y) >> kShift;
        bits_[static_cast<size_t>(ty) * words_x_ + tx / 64] |= uint64_t{1} << (tx & 63);
    }
    // The tiles of the pixels x0 to x1 (x0 <= x1) on row y, a word at a time.
    template <int T = kTile>
    void MarkTileSpan(int x0, int x1, int y) {
        constexpr int kShift = std::countr_zero(unsigned{T});
        MarkColumns(bits_.data() + static_cast<size_t>(static_cast<unsigned>(y) >> kShift) * words_x_,
                    static_cast<unsigned>(x0) >> kShift, static_cast<unsigned>(x1) >> kShift);
    }
    const std::vector<Rect>& TakeChanges();
    bool HasChanges() const;

private:
    // The tile rows t0 to t1 as having a changed tile.
    void MarkTileRows(int t0, int t1);
    // The tile columns t0 to t1 (t0 <= t1) of the tile row whose words
    // begin at `words`: a long thin run costs its words, not its tiles.
    static void MarkColumns(uint64_t* words, unsigned t0, unsigned t1) {
        const uint64_t first = ~uint64_t{0} << (t0 & 63), last = ~uint64_t{0} >> (63 - (t1 & 63));
        if (t0 / 64 == t1 / 64) {
            words[t0 / 64] |= first & last;
            return;
        }
        words[t0 / 64] |= first;
        for (unsigned w = t0 / 64 + 1; w < t1 / 64; ++w) words[w] = ~uint64_t{0};
        words[t1 / 64] |= last;
    }
    void MakeTiles();
    // TakeChanges for rows of tiles that take one word each.
    const std::vector<Rect>& OneWordRows(uint32_t* begun);
    // A bit for each tile, and one for each tile row that has a changed
    // tile, so that collecting the changes reads only the rows that changed.
    void MarkTile(int ty, int tx) {
        bits_[static_cast<size_t>(ty) * words_x_ + static_cast<unsigned>(tx) / 64] |= uint64_t{1} << (tx & 63);
        row_bits_[static_cast<unsigned>(ty) / 64] |= uint64_t{1} << (ty & 63);
    }

    int width_ = 0, height_ = 0, stride_ = 0;
    std::vector<uint32_t> pixels_;
    uint32_t* data_ = nullptr;
    int shift_ = std::countr_zero(unsigned{kTile});  // a tile is 1 << shift_ pixels square
    int tiles_x_ = 0, tiles_y_ = 0, words_x_ = 0;
    std::vector<uint64_t> bits_;      // row after row of tiles, words_x_ words each
    std::vector<uint64_t> row_bits_;  // the tile rows with a changed tile
    std::vector<Rect> changes_;       // TakeChanges' own: what it gave last (its memory kept),
    std::vector<uint32_t> column_rect_;  // and its rectangle last begun at each tile column
};

}  // namespace platform
