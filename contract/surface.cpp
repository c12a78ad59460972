#include "contract/surface.h"

#include <bit>
#include <cstring>
#include <utility>

namespace platform {

Rect Region::Bounds() const {
    if (rects_.empty()) return {};
    Rect b = rects_.front();
    for (const Rect& r : rects_) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

bool Region::Contains(int x, int y) const {
    return std::any_of(rects_.begin(), rects_.end(), [&](const Rect& r) { return r.Contains(x, y); });
}

void Region::Union(const Rect& r) {
    if (r.Empty()) return;
    Subtract(r);
    rects_.push_back(r);
}

void Region::Union(const Region& o) {
    for (const Rect& r : o.rects_) Union(r);
}

void Region::Subtract(const Rect& cut) {
    if (cut.Empty()) return;
    std::vector<Rect> out;
    out.reserve(rects_.size() + 4);
    for (const Rect& r : rects_) {
        Rect i = r.Intersect(cut);
        if (i.Empty()) {
            out.push_back(r);
            continue;
        }
        // Up to four pieces: the bands above and below, then left and right of the cut.
        if (r.top < i.top) out.push_back({r.left, r.top, r.right, i.top});
        if (i.bottom < r.bottom) out.push_back({r.left, i.bottom, r.right, r.bottom});
        if (r.left < i.left) out.push_back({r.left, i.top, i.left, i.bottom});
        if (i.right < r.right) out.push_back({i.right, i.top, r.right, i.bottom});
    }
    rects_ = std::move(out);
}

void Region::Subtract(const Region& o) {
    for (const Rect& r : o.rects_) Subtract(r);
}

void Region::Intersect(const Rect& clip) {
    // In place: a piece is written no later than it is read.
    auto out = rects_.begin();
    for (const Rect& r : rects_) {
        Rect i = r.Intersect(clip);
        if (!i.Empty()) *out++ = i;
    }
    rects_.erase(out, rects_.end());
}

void Region::Intersect(const Region& o) {
    if (o.rects_.size() == 1) return Intersect(o.rects_.front());
    std::vector<Rect> out;
    for (const Rect& a : rects_)
        for (const Rect& b : o.rects_) {
            Rect i = a.Intersect(b);
            if (!i.Empty()) out.push_back(i);
        }
    rects_ = std::move(out);
}

void Region::Offset(int dx, int dy) {
    for (Rect& r : rects_) r = r.Offset(dx, dy);
}

bool Region::operator==(const Region& o) const {
    Region a = *this;
    a.Subtract(o);
    Region b = o;
    b.Subtract(*this);
    return a.Empty() && b.Empty();
}

Surface::Surface(const Surface& o)
    : width_(o.width_), height_(o.height_), stride_(StrideFor(o.width_)), pixels_(static_cast<size_t>(stride_) * o.height_),
      data_(pixels_.data()), shift_(o.shift_), tiles_x_(o.tiles_x_), tiles_y_(o.tiles_y_), words_x_(o.words_x_), bits_(o.bits_),
      row_bits_(o.row_bits_) {
    for (int y = 0; y < height_; ++y) std::copy_n(o.Row(y), width_, Row(y));
}

Surface& Surface::operator=(const Surface& o) {
    if (this != &o) *this = Surface(o);
    return *this;
}

Surface::Surface(Surface&& o) noexcept { *this = std::move(o); }

Surface& Surface::operator=(Surface&& o) noexcept {
    bool borrowed = o.Borrowed();
    width_ = o.width_;
    height_ = o.height_;
    stride_ = o.stride_;
    pixels_ = std::move(o.pixels_);
    data_ = borrowed ? o.data_ : pixels_.data();
    shift_ = o.shift_;
    tiles_x_ = o.tiles_x_;
    tiles_y_ = o.tiles_y_;
    words_x_ = o.words_x_;
    bits_ = std::move(o.bits_);
    row_bits_ = std::move(o.row_bits_);
    o.width_ = o.height_ = o.stride_ = o.tiles_x_ = o.tiles_y_ = o.words_x_ = 0;
    o.pixels_.clear();
    o.data_ = nullptr;
    o.bits_.clear();
    o.row_bits_.clear();
    return *this;
}

void Surface::UseMemory(uint32_t* pixels, int stride) {
    if (pixels == data_ && stride == stride_) return;
    for (int y = 0; y < height_; ++y) std::copy_n(Row(y), width_, pixels + static_cast<ptrdiff_t>(y) * stride);
    data_ = pixels;
    stride_ = stride;
    pixels_ = std::vector<uint32_t>();  // the memory given back, not only emptied
}

void Surface::UseOwnMemory() {
    if (!Borrowed()) return;
    const int stride = StrideFor(width_);
    std::vector<uint32_t> own(static_cast<size_t>(stride) * height_);
    for (int y = 0; y < height_; ++y) std::copy_n(Row(y), width_, own.data() + static_cast<size_t>(y) * stride);
    pixels_ = std::move(own);
    data_ = pixels_.data();
    stride_ = stride;
}

void Surface::MakeTiles() {
    const int tile = Tile();
    tiles_x_ = (width_ + tile - 1) / tile;
    tiles_y_ = (height_ + tile - 1) / tile;
    words_x_ = (tiles_x_ + 63) / 64;
    bits_.assign(static_cast<size_t>(words_x_) * tiles_y_, 0);
    row_bits_.assign(static_cast<size_t>((tiles_y_ + 63) / 64), 0);
}

void Surface::TrackChangesIn(int tile) {
    const int shift = tile >= 16 ? 4 : tile >= 8 ? 3 : 2;
    if (shift == shift_) return;
    const bool changed = HasChanges();
    shift_ = shift;
    MakeTiles();
    if (changed) MarkChanged(Bounds());
}

void Surface::MarkChanged(const Rect& r) {
    Rect c = r.Intersect(Bounds());
    if (c.Empty()) return;
    const unsigned x0 = static_cast<unsigned>(c.left) >> shift_, x1 = static_cast<unsigned>(c.right - 1) >> shift_;
    const int t0 = c.top >> shift_, t1 = (c.bottom - 1) >> shift_;
    uint64_t* words = bits_.data() + static_cast<size_t>(t0) * words_x_;
    for (int ty = t0; ty <= t1; ++ty, words += words_x_) MarkColumns(words, x0, x1);
    MarkTileRows(t0, t1);
}

void Surface::MarkOutline(const Rect& r) {
    const unsigned x0 = static_cast<unsigned>(r.left) >> shift_, x1 = static_cast<unsigned>(r.right - 1) >> shift_;
    const int t0 = r.top >> shift_, t1 = (r.bottom - 1) >> shift_;
    // The top and bottom tile rows from the first tile column to the last,
    // the sides' two tiles on each tile row between.
    uint64_t* words = bits_.data() + static_cast<size_t>(t0) * words_x_;
    MarkColumns(words, x0, x1);
    if (t1 != t0) {
        const uint64_t left = uint64_t{1} << (x0 & 63), right = uint64_t{1} << (x1 & 63);
        for (int ty = t0 + 1; ty < t1; ++ty) {
            words += words_x_;
            words[x0 / 64] |= left;
            words[x1 / 64] |= right;
        }
        MarkColumns(words + words_x_, x0, x1);
    }
    MarkTileRows(t0, t1);
}

void Surface::MarkRows(int y0, int y1) {
    MarkTileRows(std::max(std::min(y0, y1), 0) >> shift_, std::min(std::max(y0, y1), height_ - 1) >> shift_);
}

void Surface::MarkTileRows(int t0, int t1) {
    for (int w = t0 / 64; w <= t1 / 64; ++w) {
        const int a = std::max(t0 - w * 64, 0), b = std::min(t1 - w * 64, 63);
        row_bits_[static_cast<size_t>(w)] |= (~uint64_t{0} >> (63 - b)) & (~uint64_t{0} << a);
    }
}

bool Surface::HasChanges() const {
    return std::any_of(row_bits_.begin(), row_bits_.end(), [](uint64_t w) { return w != 0; });
}

// The runs of `x` (its firsts and lasts given) that meet `s`, told by their
// last tiles. Where `s` meets a run, adding the run's first tile to the run
// without the tiles of `s` stops the carry inside the run; else the carry
// leaves the run, to the tile after its last.
static uint64_t LastsMeeting(uint64_t x, uint64_t firsts, uint64_t lasts, uint64_t s) {
    uint64_t sum;
    const uint64_t carry = __builtin_add_overflow(x & ~s, firsts, &sum);
    return lasts & ~(sum >> 1 | carry << 63);
}

// Rows of one word: a row's runs that the row above has too, tile for
// tile, continue their rectangles with no work; where the two rows differ
// (and beside), the runs above end their rectangles and the runs of this
// row begin new ones. A rectangle begun is taken to end with its row; one
// that went on further is told its bottom where it ends. Rows are visited
// where they changed and the row after each.
const std::vector<Rect>& Surface::OneWordRows(uint32_t* begun) {
    std::vector<Rect>& out = changes_;
    out.clear();
    const int shift = shift_, width = width_, height = height_, tiles_y = tiles_y_;
    uint64_t* const bits = bits_.data();
    // The tiles of the row above, its runs' firsts and lasts, and the lasts
    // of those that went on from the row above it.
    uint64_t above = 0, above_firsts = 0, above_lasts = 0, above_went_on = 0;
    size_t n = 0;
    uint64_t carry = 0;  // the row after the last of a word of rows
    const size_t words = row_bits_.size();
    for (size_t rw = 0; rw <= words; ++rw) {
        const uint64_t changed = rw < words ? std::exchange(row_bits_[rw], 0) : 0;
        // The rows that changed and the row after each (whose tiles are
        // clear), where the runs above end.
        for (uint64_t rows = changed | changed << 1 | carry; rows; rows &= rows - 1) {
            const int ty = static_cast<int>(rw * 64) + std::countr_zero(rows);
            const uint64_t c = ty < tiles_y ? std::exchange(bits[ty], 0) : 0;
            const uint64_t firsts = c & ~(c << 1), lasts = c & ~(c >> 1);
            const uint64_t d = c ^ above, spread = d | d << 1 | d >> 1;
            uint64_t began = 0;
            if (d) {
                const int top = ty << shift;  // also the bottom of a rectangle that ends above (at most the screen's)
                for (uint64_t e = LastsMeeting(above, above_firsts, above_lasts, spread) & above_went_on; e; e &= e - 1) {
                    const int last = std::countr_zero(e);
                    const int first = 63 - std::countl_zero(above_firsts & (~uint64_t{0} >> (63 - last)));
                    out[begun[first]].bottom = std::min(top, height);
                }
                began = LastsMeeting(c, firsts, lasts, spread);
                const int bottom = std::min((ty + 1) << shift, height);
                for (uint64_t e = began; e; e &= e - 1) {
                    const int last = std::countr_zero(e);
                    const int first = 63 - std::countl_zero(firsts & (~uint64_t{0} >> (63 - last)));
                    begun[first] = static_cast<uint32_t>(n++);
                    out.push_back({first << shift, top, std::min((last + 1) << shift, width), bottom});
                }
            }
            above = c, above_firsts = firsts, above_lasts = lasts, above_went_on = lasts & ~began;
        }
        carry = changed >> 63;
    }
    return out;
}

const std::vector<Rect>& Surface::TakeChanges() {
    std::vector<Rect>& out = changes_;
    out.clear();
    // Runs of changed tiles in each tile row, rows top to bottom; a run that
    // continues the same run of the row above extends that rectangle
    // downward. The rectangle last begun at each tile column is kept by the
    // column: a run continues it when it reaches down to this row and ends
    // where the run ends (a row's runs do not overlap, so no other one can),
    // one look-up for a run instead of a walk along the row above.
    if (column_rect_.size() != static_cast<size_t>(tiles_x_)) column_rect_.assign(static_cast<size_t>(tiles_x_), 0);
    uint32_t* const begun = column_rect_.data();
    // In locals: a rectangle stored may alias them as far as the compiler
    // knows, which would have it load them anew for each run. The count of
    // rectangles too: taken from the list, it would wait for the store of
    // the list's end by the run before.
    const int shift = shift_, width = width_, height = height_, words_x = words_x_;
    size_t n = 0;
    if (words_x == 1) return OneWordRows(begun);  // screens up to 64 tiles wide
    for (size_t rw = 0; rw < row_bits_.size(); ++rw) {
        for (uint64_t rows = std::exchange(row_bits_[rw], 0); rows; rows &= rows - 1) {
            const int ty = static_cast<int>(rw * 64) + std::countr_zero(rows);
            const int top = ty << shift, bottom = std::min((ty + 1) << shift, height);
            auto run = [&](int start, int end) {
                const int left = start << shift, right = std::min(end << shift, width);
                const size_t i = begun[start];
                if (i < n && out[i].bottom == top && out[i].left == left && out[i].right == right) {
                    out[i].bottom = bottom;
                } else {
                    begun[start] = static_cast<uint32_t>(n++);
                    out.push_back({left, top, right, bottom});
                }
            };
            uint64_t* words = bits_.data() + static_cast<size_t>(ty) * words_x;
            int start = -1;  // of a run that reaches the end of the word before
            for (int w = 0; w < words_x; ++w) {
                uint64_t v = std::exchange(words[w], 0);
                const int base = w * 64;
                if (start >= 0) {
                    const int ones = std::countr_zero(~v);  // those that continue the run
                    if (ones == 64) continue;
                    run(start, base + ones);
                    start = -1;
                    v &= ~uint64_t{0} << ones;
                }
                // Each run: its first one, then the ones after it (the zeros
                // shifted in above end a run that reaches the word's end).
                while (v) {
                    const int first = std::countr_zero(v);
                    const int end = first + std::countr_zero(~(v >> first));
                    if (end == 64) {
                        start = base + first;
                        break;
                    }
                    run(base + first, base + end);
                    v &= ~uint64_t{0} << end;
                }
            }
            if (start >= 0) run(start, words_x * 64);
        }
    }
    return out;
}

}  // namespace platform
